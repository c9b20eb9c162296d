/*
 * Checks where the service looks for its ONNX models and for the runtime library, using a fake
 * process made of a temporary directory and a map of variables. Resource directories come first,
 * as an ordered candidate list; model lookups walk that list, and the runtime search then starts
 * from the Basic Pitch model that was found. Order is the main subject, since an earlier place
 * must win over a later one. The tests also pin which bad overrides are passed over and which stop
 * the lookup with an error. The last test uses the real process environment instead.
 */
#include "engine/service/model_discovery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "core/base/sha256.hpp"
#include "engine/service/model_digests.hpp"
#include "engine/service/pitch_model_availability.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces existing content. One byte is enough for the model
// tests, because they depend on the path and not on what the file holds.
void touch(const fs::path& path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before any lookup runs.
  std::ofstream(path, std::ios::binary) << text;
}

// A fake process: its variables and an executable at <root>/app/bin/marrowline.
struct FakeProcess {
  test::TempDir dir;
  // The transparent comparator lets find() take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> vars;

  // Needs the directory to exist. Resolving symlinks here gives expected and found paths the same
  // spelling on systems whose temporary folder is a link.
  fs::path root() const { return fs::canonical(dir.path()); }
  fs::path exe_dir() const { return root() / "app/bin"; }
  fs::path resources() const { return exe_dir() / "resources"; }

  DiscoveryEnvironment env() const {
    DiscoveryEnvironment e;
    // Captures this object, so the environment must not outlive it. A variable changed later is
    // seen by environments made earlier, and one set to an empty string stays distinct from one
    // that is unset.
    e.variable = [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // The executable is only a path here; no file is created for it.
    e.executable = exe_dir() / "marrowline";
    return e;
  }

  // Basic Pitch and CREPE in the resources folder, the runtime beside them.
  void install_pitch_models() {
    touch(resources() / "models/basic-pitch-onnx/model.onnx");
    touch(resources() / "models/crepe-onnx/full.onnx");
  }
  fs::path install_runtime() {
    // This sits in the platform subfolder linux-x64 under models/onnxruntime.
    const fs::path lib = resources() / "models/onnxruntime/linux-x64/libonnxruntime.so";
    touch(lib, "runtime bytes");
    return lib;
  }
};

TEST(ResourceDirCandidates, FollowTheVariableTheExecutableThenFixedPlaces) {
  FakeProcess p;
  p.vars["MARROWLINE_RESOURCES"] = "/srv/res";
  const fs::path e = p.exe_dir();
  // The executable's own folder gives three places, the sibling Resources folder three more, and
  // the fixed system paths close the list. The fixture creates none of the folders under its root,
  // so candidates are listed without checking that they exist.
  const std::vector<fs::path> expected{"/srv/res",
                                       e / "resources",
                                       e / "resources/models",
                                       e,
                                       e.parent_path() / "Resources/resources",
                                       e.parent_path() / "Resources/resources/models",
                                       e.parent_path() / "Resources",
                                       "/usr/bin/resources",
                                       "/usr/share/marrowline/resources",
                                       "/opt/marrowline/resources"};
  EXPECT_EQ(resource_dir_candidates(p.env()), expected);
}

TEST(ResourceDirCandidates, DropConsecutiveDuplicatesEmptyVariablesAndUnknownExecutables) {
  FakeProcess p;
  p.vars["MARROWLINE_RESOURCES"] = (p.exe_dir() / "resources/").string();  // same components
  auto with_duplicate = resource_dir_candidates(p.env());
  ASSERT_GE(with_duplicate.size(), 2u);
  // The first spelling is kept, trailing slash included. std::filesystem treats "resources/" as
  // having an extra empty component, so a plain == would not have seen it as equal to the
  // executable's "resources"; the lookup has to ignore that difference to drop the second one.
  EXPECT_EQ(with_duplicate[0], p.exe_dir() / "resources/");
  EXPECT_EQ(with_duplicate[1], p.exe_dir() / "resources/models");

  // A variable set to nothing must act like an unset one, or it would add an empty path at the
  // front of the list.
  p.vars["MARROWLINE_RESOURCES"] = "";
  DiscoveryEnvironment env = p.env();
  env.executable.reset();
  EXPECT_EQ(resource_dir_candidates(env),
            (std::vector<fs::path>{"/usr/bin/resources", "/usr/share/marrowline/resources",
                                   "/opt/marrowline/resources"}));
  env.executable = "/marrowline";  // in the root: no parent above it
  // The parent of "/" is "/" itself in std::filesystem, so without a check the Resources entries
  // would show up here as "/Resources/...".
  EXPECT_EQ(resource_dir_candidates(env),
            (std::vector<fs::path>{"/resources", "/resources/models", "/", "/usr/bin/resources",
                                   "/usr/share/marrowline/resources", "/opt/marrowline/resources"}));
}

TEST(FindBassSeparationModel, TakesTheVariableThenTheCandidatesAndPackedSiblings) {
  FakeProcess p;
  EXPECT_EQ(find_bass_separation_model(p.env()), std::nullopt);

  // The steps below add files from the least preferred place to the most preferred, so each new
  // file must take over from the one before.
  touch(p.resources() / "htdemucs_ft_bass.onnx");
  EXPECT_EQ(find_bass_separation_model(p.env()), p.resources() / "htdemucs_ft_bass.onnx");
  // The packed sibling of an earlier candidate comes before a later plain file.
  touch(p.resources() / "htdemucs-ft-bass/htdemucs_ft_bass.onnx.tpak");
  EXPECT_EQ(find_bass_separation_model(p.env()), p.resources() / "htdemucs-ft-bass/htdemucs_ft_bass.onnx.tpak");
  touch(p.resources() / "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx");
  // The models/ subfolder outranks both earlier finds, plain or packed.
  EXPECT_EQ(find_bass_separation_model(p.env()), p.resources() / "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx");

  p.vars["MARROWLINE_BASS_MODEL"] = p.root().string();  // a directory: ignored
  // A bad value falls through to the candidates. The runtime's variable behaves differently: there
  // a directory is an error.
  EXPECT_EQ(find_bass_separation_model(p.env()), p.resources() / "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx");
  touch(p.root() / "mine.onnx");
  p.vars["MARROWLINE_BASS_MODEL"] = (p.root() / "mine.onnx").string();
  EXPECT_EQ(find_bass_separation_model(p.env()), p.root() / "mine.onnx");
}

TEST(PitchModelStatus, NotFoundIsAStatus) {
  // A missing model yields a filled-in status with ready false, so callers can show the message
  // without handling an error.
  const PitchModelStatus bp = basic_pitch_model_status({});
  EXPECT_EQ(bp.runtime, "onnx");
  EXPECT_EQ(bp.model_id, "basic-pitch-onnx");
  EXPECT_EQ(bp.message, "Basic Pitch ONNX model is not available in the explicitly configured model paths.");
  EXPECT_EQ(bp.model_file, std::nullopt);
  EXPECT_FALSE(bp.ready);
  const PitchModelStatus crepe = crepe_model_status({});
  EXPECT_EQ(crepe.model_id, "crepe-onnx-full-v1.1.0");
  EXPECT_EQ(crepe.message, "CREPE full ONNX v1.1.0 is not available in the explicitly configured model paths.");
  EXPECT_FALSE(crepe.ready);
}

TEST(PitchModelStatus, ExplicitFilesNeedAnAcceptedExtension) {
  test::TempDir dir;
  touch(dir / "model.ORT");
  touch(dir / "model.pt");
  touch(dir / "model.onnx.bak");
  touch(dir / "root/models/basic-pitch-onnx/model.onnx");
  const std::vector<fs::path> roots{dir / "root"};

  const PitchModelStatus upper = basic_pitch_model_status({.roots = roots, .explicit_file = dir / "model.ORT"});
  // The extension is compared without regard to case, while the path is returned as it was given.
  EXPECT_EQ(upper.model_file, dir / "model.ORT");
  EXPECT_TRUE(upper.ready);
  // The digest in the message is the constant from model_digests.hpp; the file here holds a single
  // byte.
  EXPECT_EQ(upper.message, fmt::format("Basic Pitch ONNX model is ready (SHA-256 {}).", kBasicPitchModelSha256));
  // Wrong type, wrong final extension and absent file are treated alike: the explicit path is
  // skipped and the roots are searched.
  for (const char* ignored : {"model.pt", "model.onnx.bak", "missing.onnx"}) {
    EXPECT_EQ(basic_pitch_model_status({.roots = roots, .explicit_file = dir / ignored}).model_file,
              dir / "root/models/basic-pitch-onnx/model.onnx")
        << ignored;
  }
}

TEST(PitchModelStatus, RootsComeFirstThenCandidates) {
  test::TempDir dir;
  touch(dir / "a/models/basic-pitch-onnx/model.ort");
  touch(dir / "b/models/basic-pitch-onnx/model.ort");
  touch(dir / "b/models/basic-pitch-onnx/model.onnx");
  fs::create_directories(dir / "c/models/crepe-onnx/full.onnx");  // a directory is no model
  touch(dir / "d/crepe-onnx/full.onnx");
  // Both file names are tried in one root before the next root is looked at, so the .ort in a
  // beats the .onnx in b.
  EXPECT_EQ(basic_pitch_model_status({.roots = {dir / "a", dir / "b"}}).model_file,
            dir / "a/models/basic-pitch-onnx/model.ort");
  const PitchModelStatus crepe = crepe_model_status({.roots = {dir / "c", dir / "d"}});
  // Root c is passed over because its full.onnx is a directory. Root d shows that the models/
  // level may be left out.
  EXPECT_EQ(crepe.model_file, dir / "d/crepe-onnx/full.onnx");
  EXPECT_EQ(crepe.message, fmt::format("CREPE full ONNX v1.1.0 is ready (SHA-256 {}).", kCrepeModelSha256));
}

TEST(PitchModelStatus, FindsPackedSiblings) {
  test::TempDir dir;
  touch(dir / "r/models/crepe-onnx/full.onnx.tpak");
  touch(dir / "r/basic-pitch-onnx/model.onnx.tpak");
  touch(dir / "explicit.ort.tpak");
  EXPECT_EQ(crepe_model_status({.roots = {dir / "r"}}).model_file, dir / "r/models/crepe-onnx/full.onnx.tpak");
  EXPECT_EQ(basic_pitch_model_status({.roots = {dir / "r"}}).model_file, dir / "r/basic-pitch-onnx/model.onnx.tpak");
  // An explicit path may name the packed file itself, provided the name under .tpak has an
  // accepted extension.
  EXPECT_EQ(basic_pitch_model_status({.explicit_file = dir / "explicit.ort.tpak"}).model_file,
            dir / "explicit.ort.tpak");
  // Nothing exists at explicit.ort, but its packed sibling does, and that is the path returned.
  EXPECT_EQ(basic_pitch_model_status({.explicit_file = dir / "explicit.ort"}).model_file, dir / "explicit.ort.tpak");
}

TEST(LocateAiModels, ReportsTheBasicPitchModelFirst) {
  FakeProcess p;
  // With the runtime in place, the missing models are the only possible cause of the errors below.
  p.install_runtime();
  auto none = locate_ai_models(p.env());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text,
            "Basic Pitch ONNX model missing: Basic Pitch ONNX model is not available in the explicitly configured "
            "model paths.");
  touch(p.resources() / "models/basic-pitch-onnx/model.onnx");
  auto no_crepe = locate_ai_models(p.env());
  ASSERT_FALSE(no_crepe);
  EXPECT_EQ(no_crepe.error().text,
            "CREPE full ONNX model missing: CREPE full ONNX v1.1.0 is not available in the explicitly configured "
            "model paths.");
  // The Basic Pitch model is present by now, yet its flag is false: the flag reports whether the
  // pitch models can be used together, and CREPE is still missing.
  EXPECT_EQ(probe_ai_models(p.env()).basic_pitch, false);
}

TEST(LocateAiModels, GivesTheModelsAndTheExactRuntime) {
  FakeProcess p;
  p.install_pitch_models();
  const fs::path lib = p.install_runtime();
  touch(p.resources() / "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx.tpak");

  auto set = locate_ai_models(p.env());
  ASSERT_TRUE(set) << set.error().text;
  EXPECT_EQ(set->basic_pitch_model, p.resources() / "models/basic-pitch-onnx/model.onnx");
  EXPECT_EQ(set->crepe_model, p.resources() / "models/crepe-onnx/full.onnx");
  EXPECT_EQ(set->bass_model, p.resources() / "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx.tpak");
  ASSERT_TRUE(set->runtime_library);
  EXPECT_EQ(set->runtime_library->path, lib);
  // The text "runtime bytes" is 13 bytes long. Size and digest describe the content found on disk,
  // which ties the result to that exact library.
  EXPECT_EQ(set->runtime_library->size, 13u);
  EXPECT_EQ(set->runtime_library->sha256, sha256_hex(std::string_view("runtime bytes")));

  const ModelAvailability all = probe_ai_models(p.env());
  EXPECT_TRUE(all.bass_separation_model && all.basic_pitch && all.crepe && all.onnx_runtime);
}

TEST(LocateAiModels, EnvironmentOverridesWin) {
  FakeProcess p;
  p.install_pitch_models();
  p.install_runtime();
  touch(p.root() / "elsewhere/bp.onnx");
  touch(p.root() / "elsewhere/crepe.onnx");
  touch(p.root() / "elsewhere/ort.so", "another runtime");
  p.vars["MARROWLINE_BASIC_PITCH_ONNX"] = (p.root() / "elsewhere/bp.onnx").string();
  p.vars["TOLVANE_SOFTWARE_CREPE_ONNX"] = (p.root() / "elsewhere/crepe.onnx").string();
  p.vars["ORT_DYLIB_PATH"] = (p.root() / "elsewhere/ort.so").string();
  auto set = locate_ai_models(p.env());
  ASSERT_TRUE(set) << set.error().text;
  EXPECT_EQ(set->basic_pitch_model, p.root() / "elsewhere/bp.onnx");
  EXPECT_EQ(set->crepe_model, p.root() / "elsewhere/crepe.onnx");
  // The bass model is optional: the set is still complete without one.
  EXPECT_EQ(set->bass_model, std::nullopt);
  EXPECT_EQ(set->runtime_library->path, p.root() / "elsewhere/ort.so");

  // An explicit runtime that is not a file ends the lookup, even though a usable one is installed
  // in the resources folder.
  p.vars["ORT_DYLIB_PATH"] = p.root().string();
  auto dir = locate_ai_models(p.env());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text,
            "model runtime unavailable: explicit ONNX Runtime library is not a file: " + p.root().string());
  const ModelAvailability flags = probe_ai_models(p.env());
  // Both pitch models are found, but without a runtime they cannot run, so their flags are false
  // too.
  EXPECT_FALSE(flags.bass_separation_model || flags.basic_pitch || flags.crepe || flags.onnx_runtime);
}

TEST(RuntimeSearchDirectories, ClimbFromTheModelOnlyUpToItsResourcesRoot) {
  const std::vector<fs::path> roots{"/opt/app/resources", "/usr/share/marrowline/resources"};
  // Each level from the model's folder up to the root adds models/onnxruntime and onnxruntime, and
  // the root then adds itself. The root's own models/onnxruntime is missing from its place because
  // the models level already listed the same path. The other root follows with its three entries.
  EXPECT_EQ(runtime_search_directories("/opt/app/resources/models/basic-pitch-onnx/model.onnx", roots),
            (std::vector<fs::path>{
                "/opt/app/resources/models/basic-pitch-onnx/models/onnxruntime",
                "/opt/app/resources/models/basic-pitch-onnx/onnxruntime",
                "/opt/app/resources/models/models/onnxruntime",
                "/opt/app/resources/models/onnxruntime",
                "/opt/app/resources/onnxruntime",
                "/opt/app/resources",
                "/usr/share/marrowline/resources/models/onnxruntime",
                "/usr/share/marrowline/resources/onnxruntime",
                "/usr/share/marrowline/resources",
            }));
  // A model outside every resources root adds nothing of its own.
  EXPECT_EQ(runtime_search_directories("/home/u/models/model.onnx", roots).front(),
            "/opt/app/resources/models/onnxruntime");
}

TEST(LocateAiModels, NeverSearchesAboveTheResourcesRoot) {
  FakeProcess p;
  p.install_pitch_models();
  // Libraries beside the executable's parent and above it are not ours to load.
  touch(p.root() / "app/onnxruntime/libonnxruntime.so");
  touch(p.root() / "onnxruntime/libonnxruntime.so");
  // The right library has a version after .so and lies directly in onnxruntime, with no platform
  // subfolder; both are accepted.
  touch(p.root() / "app/bin/resources/models/basic-pitch-onnx/onnxruntime/libonnxruntime.so.1.26.0");
  auto set = locate_ai_models(p.env());
  ASSERT_TRUE(set) << set.error().text;
  EXPECT_EQ(set->runtime_library->path,
            p.resources() / "models/basic-pitch-onnx/onnxruntime/libonnxruntime.so.1.26.0");

  // Only the decoys above the resources root remain, so finding a library now would mean the
  // search had climbed too far.
  fs::remove_all(p.resources() / "models/basic-pitch-onnx/onnxruntime");
  auto missing = locate_ai_models(p.env());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with(
      "model runtime unavailable: ONNX Runtime binary was not found. Searched: " +
      (p.resources() / "models/basic-pitch-onnx/models/onnxruntime/linux-x64/libonnxruntime.so").string()))
      << missing.error().text;
  // The error lists the searched places, so the absence of the decoy folders shows that they were
  // not even tried.
  EXPECT_EQ(missing.error().text.find((p.root() / "onnxruntime/").string()), std::string::npos);
  EXPECT_EQ(missing.error().text.find((p.root() / "app/onnxruntime/").string()), std::string::npos);
}

TEST(LocateAiModels, ReadsTheProcessEnvironment) {
  FakeProcess p;
  p.install_pitch_models();
  p.install_runtime();
  // Changes the real environment of the test process, which the overloads without arguments read.
  ASSERT_EQ(::setenv("MARROWLINE_RESOURCES", p.resources().c_str(), 1), 0);
  // Overrides inherited from the shell would win over the resources folder and make the result
  // depend on the machine.
  for (const char* name : {"MARROWLINE_BASS_MODEL", "MARROWLINE_BASIC_PITCH_ONNX", "TOLVANE_SOFTWARE_CREPE_ONNX",
                           "ORT_DYLIB_PATH"}) {
    ::unsetenv(name);
  }
  // Only the first candidate is checked, since the next ones follow from where the test binary
  // happens to be.
  EXPECT_EQ(resource_dir_candidates().front(), p.resources());
  auto set = locate_ai_models();
  ASSERT_TRUE(set) << set.error().text;
  EXPECT_EQ(set->basic_pitch_model, p.resources() / "models/basic-pitch-onnx/model.onnx");
  EXPECT_TRUE(probe_ai_models().onnx_runtime);
}

}  // namespace
}  // namespace mln::service
