/*
 * Checks how project bundles are opened, screened, read and verified, using small zip files built
 * in a temporary directory. The fixture writes the given entries to one fixed path and opens the
 * result, and the tests pass that archive to the scan, the bounded read or the asset check. An
 * entry's optional third value is the size it declares, which lets a few stored bytes pose as
 * gigabytes or disagree with their own header. Expected messages are compared word for word,
 * except where the reader's own detail follows a prefix.
 */
#include "engine/infra/bundle_entries.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/sha256.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_bytes.hpp"

namespace mln::infra {
namespace {

using test::ZipTestEntry;

constexpr std::uint64_t GiB = 1073741824;

class BundleEntries : public ::testing::Test {
 protected:
  // Every call overwrites the same b.mlnproj, so the file on disk is the one from the latest call.
  Result<ZipReader, TextError> open(const std::vector<ZipTestEntry>& entries) {
    const auto path = dir_ / "b.mlnproj";
    test::write_bytes_file(path, test::build_zip(entries));
    return open_bundle_archive(path);
  }
  // An empty string means the scan accepted the archive; the "open: " prefix keeps a failure to
  // open from passing for a scan refusal.
  std::string scan_error(const std::vector<ZipTestEntry>& entries) {
    auto archive = open(entries);
    if (!archive) return "open: " + archive.error().text;
    auto r = scan_bundle_archive(*archive);
    return r ? "" : r.error().text;
  }
  test::TempDir dir_;
};

TEST_F(BundleEntries, ScreenOfTheCentralDirectory) {
  std::vector<ZipTestEntry> eight;
  for (int i = 0; i < 8; ++i) eight.push_back({"e" + std::to_string(i), "x"});
  std::vector<ZipTestEntry> nine = eight;
  // The ninth entry also declares too much: the count is refused first.
  nine.push_back({"e8", "x", 2 * GiB});

  struct Case {
    const char* what;
    std::vector<ZipTestEntry> entries;
    std::string error;
  } cases[] = {
      {"eight entries", eight, ""},
      {"nine entries", nine, "Project bundle contains too many archive entries."},
      {"directory", {{"assets/", ""}}, "Project bundle must not contain directory entries."},
      {"backslash directory", {{"assets\\", ""}}, "Project bundle must not contain directory entries."},
      {"parent step", {{"a/../b", "x"}}, "Unsafe archive path 'a/../b' in project bundle."},
      {"absolute", {{"/etc/x", "x"}}, "Unsafe archive path '/etc/x' in project bundle."},
      {"backslash", {{"a\\b", "x"}}, "Unsafe archive path 'a\\b' in project bundle."},
      {"duplicate", {{"a", "x"}, {"a", "y"}}, "Duplicate archive entry 'a' in project bundle."},
      {"1 GiB passes", {{"big", "x", GiB}}, ""},
      {"over 1 GiB", {{"big", "x", GiB + 1}}, "Archive entry 'big' exceeds size limit."},
      {"over 3 GiB", {{"a", "x", GiB}, {"b", "x", GiB}, {"c", "x", GiB}, {"d", "x", 1}},
       "Archive expanded size exceeds safe limit."},
  };
  // The limits are inclusive: eight entries pass, and so does one of exactly 1 GiB. In the last
  // case three entries of 1 GiB reach 3 GiB exactly, and the single byte of 'd' tips the total
  // over, though no entry is too large by itself.
  for (const Case& c : cases) EXPECT_EQ(scan_error(c.entries), c.error) << c.what;

  auto archive = open({{"manifest.json", "{}"}, {"assets/x", "12345"}});
  auto map = scan_bundle_archive(*archive);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("assets/x"), 5u);
}

// A file that exists but is no zip gets the bundle prefix, while a missing file gives the bare
// system message.
TEST_F(BundleEntries, OpeningSomethingThatIsNoArchive) {
  const auto path = dir_ / "fake.mlnproj";
  test::write_bytes_file(path, "PK but nothing more");
  auto r = open_bundle_archive(path);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Invalid Marrowline project bundle: ")) << r.error().text;
  auto missing = open_bundle_archive(dir_ / "none.mlnproj");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

TEST_F(BundleEntries, BoundedEntryReads) {
  auto archive = open({{"a.json", "hello"}, {"lying", "abc", 5}, {"short", "abcdef", 4}});
  ASSERT_TRUE(archive);
  // The limit is inclusive: "hello" is 5 bytes, so 5 lets it through and 4 refuses it.
  auto ok = read_bundle_entry(*archive, "a.json", 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ok->data()), ok->size()), "hello");

  auto over = read_bundle_entry(*archive, "a.json", 4);
  EXPECT_EQ(over.error().text, "Bundle entry 'a.json' exceeds safe size limit.");
  auto missing = read_bundle_entry(*archive, "manifest.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Bundle entry 'manifest.json' missing: "))
      << missing.error().text;
  // Declared sizes that disagree with the stored data: less data than
  // declared is the reader's own refusal; more shows in the extra byte read.
  EXPECT_EQ(read_bundle_entry(*archive, "lying", 100).error().text, "Zip archive inconsistent");
  EXPECT_EQ(read_bundle_entry(*archive, "short", 100).error().text,
            "Bundle entry 'short' expanded size mismatch.");
  // Size and digest both fit the first four bytes, "abcd", so a check of those alone would
  // succeed; only the fifth stored byte gives the mismatch away.
  BundleAsset longer{"short", "s.wav", "audio/wav", 4, sha256_hex(std::string("abcd"))};
  EXPECT_EQ(verify_bundle_asset(*archive, longer).error().text,
            "Bundle asset 'short' exceeded declared size.");
}

TEST_F(BundleEntries, StreamedAssetVerification) {
  const std::string content(200000, 'q');
  auto archive = open({{"assets/source.wav", content}});
  ASSERT_TRUE(archive);
  BundleAsset a{"assets/source.wav", "s.wav", "audio/wav", content.size(), sha256_hex(content)};
  EXPECT_TRUE(verify_bundle_asset(*archive, a));
  // The digest compares without regard to letter case.
  BundleAsset upper = a;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_bundle_asset(*archive, upper));

  // The size stays right here, so only the digest can fail; below, the digest stays right and the
  // size is one byte too many.
  BundleAsset wrong = a;
  wrong.sha256 = sha256_hex(std::string("other"));
  EXPECT_EQ(verify_bundle_asset(*archive, wrong).error().text,
            "Bundle asset 'assets/source.wav' failed SHA-256 verification.");
  BundleAsset size = a;
  size.size_bytes += 1;
  EXPECT_EQ(verify_bundle_asset(*archive, size).error().text,
            "Bundle asset 'assets/source.wav' size mismatch.");
  BundleAsset gone = a;
  gone.entry = "assets/source.flac";
  EXPECT_TRUE(verify_bundle_asset(*archive, gone).error().text.starts_with(
      "Bundle asset 'assets/source.flac' missing: "));

  // This is the path open() wrote to above; the function takes the file itself instead of an open
  // archive, and refuses a wrong digest with the same message.
  const auto path = dir_ / "b.mlnproj";
  auto bytes = read_verified_bundle_asset(path, a);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), content.size());
  EXPECT_EQ(read_verified_bundle_asset(path, wrong).error().text,
            "Bundle asset 'assets/source.wav' failed SHA-256 verification.");
}

}  // namespace
}  // namespace mln::infra
