// The runtime search near a model: the candidate list and the guard that
// keeps shared, writable directories out of it. Nothing is loaded here.

#include "core/onnx/runtime_near_model.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/base/log.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::onnx {
namespace {

namespace fs = std::filesystem;

// A scratch folder in the build tree (the tests' working directory): the
// system's temporary folder is writable by everyone, so nothing in it counts
// as private.
class PrivateDir {
 public:
  // mkdtemp fills in the X characters within the string itself, hence the writable copy. It
  // creates the folder with mode 0700; 0755 then lets others read it but not write.
  PrivateDir() {
    std::string pattern = (fs::current_path() / "private-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::permissions(path_, fs::perms(0755));
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~PrivateDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  fs::path operator/(const fs::path& name) const { return path_ / name; }
  const fs::path& path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// The mode is set in a separate step because the umask would otherwise strip bits such as the
// write bits of 0777. Only the last directory gets it; parents created on the way keep the
// default.
fs::path make_dir(const fs::path& dir, unsigned mode) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(mode));
  return dir;
}

// Each level gives Frameworks, models/onnxruntime and onnxruntime, in that order, and the model
// path itself counts as the first level. Seven levels give 21 paths, less one duplicate that keeps
// its earlier, nearer place.
TEST(RuntimeDirectoriesNearModel, ClimbFromTheModelToTheRootNearestFirst) {
  const auto dirs = runtime_directories_near_model("/opt/app/resources/models/basic-pitch-onnx/model.onnx");
  const std::vector<fs::path> expected{
      "/opt/app/resources/models/basic-pitch-onnx/model.onnx/Frameworks",
      "/opt/app/resources/models/basic-pitch-onnx/model.onnx/models/onnxruntime",
      "/opt/app/resources/models/basic-pitch-onnx/model.onnx/onnxruntime",
      "/opt/app/resources/models/basic-pitch-onnx/Frameworks",
      "/opt/app/resources/models/basic-pitch-onnx/models/onnxruntime",
      "/opt/app/resources/models/basic-pitch-onnx/onnxruntime",
      "/opt/app/resources/models/Frameworks",
      "/opt/app/resources/models/models/onnxruntime",
      "/opt/app/resources/models/onnxruntime",
      "/opt/app/resources/Frameworks",
      // resources/models/onnxruntime is listed already
      "/opt/app/resources/onnxruntime",
      "/opt/app/Frameworks",
      "/opt/app/models/onnxruntime",
      "/opt/app/onnxruntime",
      "/opt/Frameworks",
      "/opt/models/onnxruntime",
      "/opt/onnxruntime",
      "/Frameworks",
      "/models/onnxruntime",
      "/onnxruntime",
  };
  EXPECT_EQ(dirs, expected);
}

// The climb has to start from the working directory's full path, or it would end at m and never
// reach the root.
TEST(RuntimeDirectoriesNearModel, RelativeModelPathIsMadeAbsoluteFirst) {
  const auto dirs = runtime_directories_near_model("m/model.onnx");
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs.front(), fs::current_path() / "m/model.onnx/Frameworks");
  EXPECT_EQ(dirs.back(), fs::path("/onnxruntime"));
  for (const fs::path& dir : dirs) EXPECT_TRUE(dir.is_absolute()) << dir;
}

TEST(PrivateDirectory, OnlyDirectoriesNoOneButTheOwnerCanWrite) {
  PrivateDir root;
  if (!is_private_directory(root.path())) GTEST_SKIP() << "the build tree itself is writable by others";
  make_dir(root / "open", 0777);
  make_dir(root / "group", 0775);
  make_dir(root / "others", 0757);
  // The sticky bit restricts deleting other users' files, but anyone can still add one, so the
  // directory is not private.
  make_dir(root / "sticky", 01777);
  // Its own mode is fine, but whoever can write to its parent could swap the whole directory, so
  // the parents count too.
  make_dir(root / "open/inner", 0755);
  make_dir(root / "mine", 0700);
  // The link sits in a private folder, yet it is judged by where it leads.
  fs::create_directory_symlink(root / "open/inner", root / "link-into-open");
  std::ofstream(root / "file") << "x";

  struct Case {
    const char* name;
    bool is_private;
  };
  for (const Case& c : {Case{"mine", true}, Case{"open", false}, Case{"group", false}, Case{"others", false},
                        Case{"sticky", false}, Case{"open/inner", false}, Case{"link-into-open", false},
                        Case{"missing", false}, Case{"file", false}}) {
    EXPECT_EQ(is_private_directory(root / c.name), c.is_private) << c.name;
  }
  EXPECT_TRUE(is_private_directory(root.path()));
  // Everything below the shared temporary folder is out.
  test::TempDir tmp;
  EXPECT_FALSE(is_private_directory(tmp.path()));
}

TEST(BindRuntimeNearModel, SkipsALibraryPlantedInAWritableDirectory) {
  PrivateDir root;
  if (!is_private_directory(root.path())) GTEST_SKIP() << "the build tree itself is writable by others";
  make_dir(root / "models/bp", 0755);
  std::ofstream(root / "models/bp/model.onnx") << "not a model";
  // This is a real candidate for the model: climbing from models/bp/model.onnx reaches models,
  // whose onnxruntime folder is on the list.
  make_dir(root / "models/onnxruntime", 0777);
  std::ofstream(root / "models/onnxruntime/libonnxruntime.so") << "planted";

  // Must exist before the search runs, so that it records the message checked at the end.
  LogCapture capture;
  auto bound = bind_runtime_near_model(root / "models/bp/model.onnx");
  ASSERT_FALSE(bound);
  const std::string text = bound.error().message();
  EXPECT_NE(text.find("ONNX Runtime binary was not found"), std::string::npos) << text;
  // The error lists the paths searched, so the library's absence from it shows that the directory
  // was dropped before the search, not merely that loading failed.
  EXPECT_EQ(text.find("models/onnxruntime/libonnxruntime.so"), std::string::npos) << text;
  // The skipped directory is named in the log, which tells a user why a library lying there was
  // not found.
  EXPECT_TRUE(capture.contains("onnx", (root / "models/onnxruntime").string())) << text;
}

}  // namespace
}  // namespace mln::onnx
