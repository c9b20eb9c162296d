// Verifying the model file: digests, the process-wide cache, packed models,
// and the failures the separator reports.

#include "core/demix/model_verification.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "core/base/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/separation_fixtures.hpp"
#include "tests/support/packed_model_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::demix {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;

// Folds success and failure into one string, so a test can compare the outcome and the exact error
// text in a single check.
std::string verify(const fs::path& path, std::string_view digest, const SeparationContext& context = {}) {
  auto r = verify_model_file(path, digest, context);
  return r ? "(verified)" : r.error().message();
}

// `path` is initialised from `dir`, so `dir` has to stay declared before it.
struct ModelFile {
  test::TempDir dir;
  fs::path path = dir / "model.onnx";
  std::string digest;

  explicit ModelFile(std::string_view text = "model bytes\n") {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test reads it.
    std::ofstream(path, std::ios::binary) << text;
    digest = sha256_hex(text);
  }
};

// Rewrites one byte and puts size and modification time back as they were.
void change_a_byte_keeping_size_and_mtime(const fs::path& path) {
  struct stat before {};
  // ASSERT_EQ needs a void function and leaves only this helper when it fails; the calling test
  // goes on.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    // Opening for both reading and writing does not truncate, so "model bytes" becomes "Model
    // bytes" and the size stays the same.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put('M');
  }
  // The times go back only after the block above has closed the stream, since its flush would set
  // a new modification time.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(VerifyModelFile, AMatchIsRememberedUntilTheFileChangesItsSizeOrTime) {
  ModelFile model;
  RecordingSink first, second, third;
  EXPECT_EQ(verify(model.path, model.digest, {.sink = first.sink()}), "(verified)");
  // 0.22 is reported before the file is judged and 0.28 only after a match, so a mismatch ends the
  // list at 0.22, as the third call shows.
  EXPECT_EQ(first.fractions(), (std::vector<float>{0.22f, 0.28f}));

  // The cache answers: a changed byte under the same size and time passes.
  change_a_byte_keeping_size_and_mtime(model.path);
  EXPECT_EQ(verify(model.path, model.digest, {.sink = second.sink()}), "(verified)");
  EXPECT_EQ(second.fractions(), (std::vector<float>{0.22f, 0.28f}));

  // A new modification time makes it hash the file again, and see the change.
  fs::last_write_time(model.path, fs::last_write_time(model.path) + std::chrono::seconds(5));
  EXPECT_EQ(verify(model.path, model.digest, {.sink = third.sink()}),
            "inference failed: model checksum mismatch: " + model.path.string());
  EXPECT_EQ(third.fractions(), (std::vector<float>{0.22f}));
}

TEST(VerifyModelFile, ExpectingAnotherDigestIsAnotherKey) {
  ModelFile model;
  ASSERT_EQ(verify(model.path, model.digest), "(verified)");
  // The file has just matched under its own digest, so a cache keyed by the file alone would
  // wrongly answer "(verified)" here.
  EXPECT_EQ(verify(model.path, std::string(64, '0')), "inference failed: model checksum mismatch: " + model.path.string());
}

TEST(VerifyModelFile, DigestCaseDirectoriesAndMissingFiles) {
  ModelFile model;
  std::string upper = model.digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  test::TempDir dir;
  // A directory under the model's name exists but cannot be read as a file, so it gives the
  // system's error text, while a missing path gets a message of its own.
  fs::create_directory(dir / "model.onnx");
  const struct {
    fs::path path;
    std::string digest;
    std::string expected;
  } cases[] = {
      {model.path, upper, "(verified)"},
      {dir / "model.onnx", model.digest, "io error: Is a directory"},
      {dir / "missing.onnx", model.digest, "inference failed: model file does not exist: " + (dir / "missing.onnx").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.path, c.digest), c.expected) << c.path;
}

TEST(VerifyModelFile, APackedModelIsJudgedByTheModelItHolds) {
  test::TempDir dir;
  std::vector<std::byte> model(300000);
  // The cast keeps the low eight bits, which gives varied bytes that are the same on every run: i
  // = 1, 2, 3 give 247, 238 and 230.
  for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<std::byte>((i * 7919) >> 5);
  const std::string model_digest = sha256_hex(model);
  const fs::path packed = dir / "model.onnx.tpak";
  test::write_file_bytes(packed, test::pack_model(model, 4));
  EXPECT_EQ(verify(packed, model_digest), "(verified)");
  auto container_digest = sha256_file_hex(packed);
  ASSERT_TRUE(container_digest);
  // The digest of the packed file's own bytes is refused, so a caller must pass the digest of the
  // unpacked model.
  EXPECT_EQ(verify(packed, *container_digest), "inference failed: model checksum mismatch: " + packed.string());
}

TEST(VerifyModelFile, CancellingStopsBeforeTheNextBlock) {
  ModelFile model(std::string(3 * 65536, 'x'));
  cancel::CancellationToken token;
  RecordingSink sink;
  sink.on_event = [&](const ProgressEvent& e) {
    // 0.22 comes before the verdict, so the cancel lands while the file is still unverified. The
    // error must not leave a cache entry, which the second call checks.
    if (e.fraction == 0.22f) token.request_cancel();
  };
  EXPECT_EQ(verify(model.path, model.digest, {.sink = sink.sink(), .token = token}), "operation cancelled");
  // Not remembered: a later call hashes and passes.
  EXPECT_EQ(verify(model.path, model.digest), "(verified)");
}

}  // namespace
}  // namespace mln::demix
