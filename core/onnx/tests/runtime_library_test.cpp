// Finding and describing the runtime library; nothing is loaded here.

#include "core/onnx/runtime_library.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/sha256.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::onnx {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the content is on disk
// before the caller goes on. An existing file is replaced, which the verification test relies on.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string discover_error(const RuntimeSearchPaths& search) {
  auto r = discover_runtime_library(search);
  return r ? "(found " + r->string() + ")" : r.error().text;
}

// The directory list holds a usable library throughout, so the errors below show that a bad
// explicit path ends the search instead of falling back to it.
TEST(DiscoverRuntimeLibrary, ExplicitLibraryIsTakenOrRefusedWithoutSearching) {
  test::TempDir dir;
  write_text(dir / "d/libonnxruntime.so", "x");
  write_text(dir / "mine.so", "x");
  const std::vector<fs::path> dirs{dir / "d"};

  auto found = discover_runtime_library({.explicit_library = dir / "mine.so", .directories = dirs});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "mine.so");
  EXPECT_EQ(discover_error({.explicit_library = dir / "missing.so", .directories = dirs}),
            "explicit ONNX Runtime library is not a file: " + (dir / "missing.so").string());
  EXPECT_EQ(discover_error({.explicit_library = dir / "d", .directories = dirs}),
            "explicit ONNX Runtime library is not a file: " + (dir / "d").string());
}

// Inside each directory linux-x64 is tried before the directory itself, and in both the bare name
// before the versioned one. All of one directory's candidates are tried before the next
// directory's.
TEST(DiscoverRuntimeLibrary, DirectoriesComeFirstThenNamesInOrder) {
  test::TempDir dir;
  write_text(dir / "a/libonnxruntime.so.1.26.0", "x");
  write_text(dir / "b/libonnxruntime.so", "x");
  write_text(dir / "b/linux-x64/libonnxruntime.so.1.26.0", "x");
  fs::create_directories(dir / "a/linux-x64/libonnxruntime.so");  // a directory is no library

  auto first = discover_runtime_library({.directories = {dir / "a", dir / "b"}});
  ASSERT_TRUE(first);
  // The directory posing as a/linux-x64/libonnxruntime.so is passed over, and the versioned file
  // in a still beats both files in b.
  EXPECT_EQ(*first, dir / "a/libonnxruntime.so.1.26.0");
  auto second = discover_runtime_library({.directories = {dir / "b"}});
  ASSERT_TRUE(second);
  // The subdirectory outranks the name order: its versioned file wins over the bare name directly
  // in b.
  EXPECT_EQ(*second, dir / "b/linux-x64/libonnxruntime.so.1.26.0");
}

TEST(DiscoverRuntimeLibrary, NothingFoundListsEverySearchedPath) {
  EXPECT_EQ(discover_error({.directories = {"/nonexistent/x"}}),
            "ONNX Runtime binary was not found. Searched: /nonexistent/x/linux-x64/libonnxruntime.so, "
            "/nonexistent/x/linux-x64/libonnxruntime.so.1.26.0, /nonexistent/x/libonnxruntime.so, "
            "/nonexistent/x/libonnxruntime.so.1.26.0");
  // With no directories there are no candidates, and the list is replaced by a fixed phrase.
  EXPECT_EQ(discover_error({}), "ONNX Runtime binary was not found. Searched: no supported platform candidates");
}

TEST(DescribeExactRuntimeLibrary, GivesCanonicalPathSizeAndDigest) {
  test::TempDir dir;
  write_text(dir / "real/libonnxruntime.so", "not really a library");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The path goes through a symlink twice and back up once; canonicalising reduces it to the file
  // under real.
  auto library = describe_exact_runtime_library(dir / "link/../link/libonnxruntime.so");
  ASSERT_TRUE(library) << library.error().message();
  EXPECT_EQ(library->path, fs::canonical(dir / "real/libonnxruntime.so"));
  // The text is 20 characters long and written in binary mode, so the size matches it exactly.
  EXPECT_EQ(library->size, 20u);
  EXPECT_EQ(library->sha256, sha256_hex(std::string_view("not really a library")));
  EXPECT_TRUE(verify_exact_runtime_library(*library));
}

// The path is resolved before the file type is looked at: a missing file fails at resolving, while
// a directory gets through that step and is named by its canonical path.
TEST(DescribeExactRuntimeLibrary, RefusesUnresolvableDirectoryAndEmptyFiles) {
  test::TempDir dir;
  write_text(dir / "empty.so", "");
  auto missing = describe_exact_runtime_library(dir / "missing.so");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "model runtime unavailable: exact ONNX Runtime library " + (dir / "missing.so").string() +
                " cannot be resolved: No such file or directory");
  auto directory = describe_exact_runtime_library(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(),
            "model runtime unavailable: exact ONNX Runtime library is not a file: " +
                fs::canonical(dir.path()).string());
  // An empty file exists and can be hashed, but a size of zero is not accepted as an expectation
  // to verify against later.
  auto empty = describe_exact_runtime_library(dir / "empty.so");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "model runtime unavailable: exact ONNX Runtime expectation needs nonzero bytes and lowercase SHA-256");
}

TEST(VerifyExactRuntimeLibrary, ReportsAChangedFileWithBothMeasurements) {
  test::TempDir dir;
  write_text(dir / "lib.so", "first build");
  auto library = describe_exact_runtime_library(dir / "lib.so");
  ASSERT_TRUE(library);
  // Same path, new content: 11 bytes become 13, and the message carries size and digest for both,
  // the expected pair coming from the earlier description.
  write_text(dir / "lib.so", "second build!");
  auto verified = verify_exact_runtime_library(*library);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(),
            "model runtime unavailable: exact ONNX Runtime integrity failed at " + library->path.string() +
                ": expected 11 bytes/" + sha256_hex(std::string_view("first build")) + ", actual 13 bytes/" +
                sha256_hex(std::string_view("second build!")));

  // A file that has gone is an Io error and not an integrity failure, since there is nothing to
  // measure.
  fs::remove(dir / "lib.so");
  auto gone = verify_exact_runtime_library(*library);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ModelRuntimeError::Kind::Io);
  EXPECT_EQ(gone.error().message(), "model runtime io error: No such file or directory");
}

}  // namespace
}  // namespace mln::onnx
