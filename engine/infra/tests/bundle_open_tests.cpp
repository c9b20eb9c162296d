/*
 * Crafts project bundles as ZIP archives, damages them in one chosen way and checks what opening
 * and decoding report. The fixture makes a manifest that fits its parts, and a test steps in
 * before the digests are taken, before the manifest is rendered or after the entries are laid out;
 * that moment decides which check is reached. Opening verifies the structure, the digests and the
 * project document, while decoding reads the audio again and repeats the digest check. The crafted
 * bundles of a test share one path, so crafting another replaces the file that an earlier result
 * was opened from.
 */
#include "engine/infra/bundle_open.hpp"

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/sha256.hpp"
#include "engine/infra/tests/bundle_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_bytes.hpp"
#include "tests/support/zip_bytes.hpp"

namespace mln::infra {
namespace {

using namespace test_fixtures;
using test::ZipTestEntry;
namespace fs = std::filesystem;

constexpr std::uint64_t GiB = 1073741824;

// Goes through a real file, so the bytes are exactly what the WAV writer produces. The scratch
// file stays in place.
std::string wav_bytes(const pcm::AudioBuffer& b, const fs::path& scratch) {
  EXPECT_TRUE(codec::write_wav_file(scratch, b));
  return test::read_bytes_file(scratch);
}

// The schema is set after the document has been prepared, so a test can ask for a version that
// preparation would not give. The default of 2 agrees with what a default manifest declares.
std::string project_text(std::uint32_t schema = 2) {
  auto d = domain::prepare_project_document_for_bundle(document());
  d.schema_version = schema;
  return domain::project_document_to_json(d);
}

// Size and digest come from the content itself, so the asset verifies unless a case changes one
// side afterwards.
BundleAsset asset_for(std::string entry, std::string name, const std::string& content) {
  return BundleAsset{std::move(entry), std::move(name), "audio/wav", content.size(),
                     sha256_hex(content)};
}

// A bundle built by hand: a valid manifest for the given parts, which a case
// may then change before it is rendered, and entries a case may change after.
struct Crafted {
  std::string project = project_text();
  // An empty source or bass leaves the part out of both the manifest and the archive.
  std::string source;
  std::string bass;
  BundleManifest manifest;
  std::vector<ZipTestEntry> entries;
};

class BundleOpen : public ::testing::Test {
 protected:
  BundleOpen() {
    source_ = wav_bytes(tone(2, 1000, 220.0f), dir_ / "s.wav");
    bass_ = wav_bytes(tone(1, 800, 55.0f), dir_ / "b.wav");
  }

  // The three hooks run at different moments. A change in `parts` comes before sizes and digests
  // are taken, so the bundle stays consistent and verifies even when its content is nonsense.
  // `manifest_change` makes the manifest disagree with the parts. `entries_change` works on the
  // finished list, where it can also spoil the rendered manifest text.
  fs::path craft(const std::function<void(Crafted&)>& parts = {},
                 const std::function<void(BundleManifest&)>& manifest_change = {},
                 const std::function<void(std::vector<ZipTestEntry>&)>& entries_change = {}) {
    Crafted c;
    c.source = source_;
    c.bass = bass_;
    if (parts) parts(c);
    c.manifest.project_size_bytes = c.project.size();
    c.manifest.project_sha256 = sha256_hex(c.project);
    if (!c.source.empty()) c.manifest.source = asset_for("assets/source.wav", "take.wav", c.source);
    if (!c.bass.empty()) {
      c.manifest.stems["bass"] = asset_for(std::string(kBassStemEntry), "bass.wav", c.bass);
    }
    if (manifest_change) manifest_change(c.manifest);
    // Cases address entries by position: 0 is the manifest, 1 the project, 2 the source and 3 the
    // bass. Leaving out the source moves the bass to 2.
    c.entries = {{"manifest.json", *render_manifest_json(c.manifest)}, {"project.json", c.project}};
    if (!c.source.empty()) c.entries.push_back({"assets/source.wav", c.source});
    if (!c.bass.empty()) c.entries.push_back({std::string(kBassStemEntry), c.bass});
    if (entries_change) entries_change(c.entries);
    // A fixed name: a second call within a test overwrites the first bundle.
    const auto p = dir_ / "crafted.mlnproj";
    test::write_bytes_file(p, test::build_zip(c.entries));
    return p;
  }

  std::string open_error(const fs::path& p) {
    auto r = open_project_bundle(p);
    return r ? "" : r.error().text;
  }

  test::TempDir dir_;
  std::string source_;
  std::string bass_;
};

// The first failing check decides the message, so the cases also fix the order of the checks.
// Removing project.json, for example, is reported as unreferenced entries and not as a missing
// project.
TEST_F(BundleOpen, VerificationMessagesInOrder) {
  auto manifest_change = [this](std::function<void(BundleManifest&)> f) { return craft({}, f); };
  auto entries_change = [this](std::function<void(std::vector<ZipTestEntry>&)> f) {
    return craft({}, {}, f);
  };
  // A project text with a manifest made for it, or put in place of the one
  // the manifest describes.
  auto project_change = [this](std::string text, bool keep_manifest_digest) {
    // The manifest still describes the old text, so the size or digest check stops the bundle
    // before the new text is parsed.
    if (keep_manifest_digest) {
      return craft({}, {}, [text](std::vector<ZipTestEntry>& e) { e[1].content = text; });
    }
    // Here the manifest is made for the new text, so verification passes and the parser and the
    // project checks get to see it.
    return craft([text](Crafted& c) { c.project = text; });
  };
  auto upper = [](std::string s) {
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  std::string altered = project_text();
  // One letter for another keeps the length. The size check passes, and the digest has to find the
  // change.
  altered[altered.find("Pocket")] = 'R';

  struct Case {
    const char* what;
    // Called in the loop, not while the table is built: all cases write to the same path, so each
    // bundle must be made just before it is opened.
    std::function<fs::path()> make;
    std::string error;  // a prefix; empty: opens
  } cases[] = {
      {"valid", [&] { return entries_change([](auto&) {}); }, ""},
      {"upper-case digests", [&] {
         return manifest_change([&](BundleManifest& m) {
           m.project_sha256 = upper(m.project_sha256);
           m.source->sha256 = upper(m.source->sha256);
           m.stems["bass"].sha256 = upper(m.stems["bass"].sha256);
         });
       }, ""},
      {"nine entries", [&] {
         return entries_change([](auto& e) {
           // Four regular entries and five more make nine. The count is refused before anyone asks
           // whether these names are referenced.
           for (int i = 0; i < 5; ++i) e.push_back({"x" + std::to_string(i), "x"});
         });
       }, "Project bundle contains too many archive entries."},
      {"directory", [&] { return entries_change([](auto& e) { e.push_back({"assets/", ""}); }); },
       "Project bundle must not contain directory entries."},
      {"parent step", [&] { return entries_change([](auto& e) { e.push_back({"../evil", "x"}); }); },
       "Unsafe archive path '../evil' in project bundle."},
      {"duplicate", [&] { return entries_change([](auto& e) { e.push_back(e[1]); }); },
       "Duplicate archive entry 'project.json' in project bundle."},
      {"over 1 GiB", [&] {
         // The content is a single byte; it is the third value, 2 GiB, that breaks the limit.
         return entries_change([](auto& e) { e.push_back({"huge", "x", 2 * GiB}); });
       }, "Archive entry 'huge' exceeds size limit."},
      {"over 3 GiB", [&] {
         return entries_change([](auto& e) {
           // Each entry is exactly 1 GiB, which is allowed for one entry. Three of them plus the
           // regular entries go past 3 GiB.
           for (int i = 0; i < 3; ++i) e.push_back({"big" + std::to_string(i), "x", GiB});
         });
       }, "Archive expanded size exceeds safe limit."},
      {"no manifest", [&] { return entries_change([](auto& e) { e.erase(e.begin()); }); },
       "Bundle entry 'manifest.json' missing: "},
      {"manifest not JSON", [&] {
         // The text has 20 characters, and its end is reported as column 21, one past the last.
         return entries_change([](auto& e) { e[0].content = "{\"bundleVersion\": 1,"; });
       }, "Invalid project bundle manifest: EOF while parsing a value at line 1 column 21"},
      {"manifest duplicate key", [&] {
         return entries_change([](auto& e) {
           // Position 1 is right after the opening brace, so the inserted product comes first and
           // the original one becomes the duplicate.
           e[0].content.insert(1, "\"product\": \"marrowline\",");
         });
       }, "Invalid project bundle manifest: duplicate field `product`"},
      {"bundle version", [&] { return manifest_change([](BundleManifest& m) { m.bundle_version = 2; }); },
       "Unsupported project bundle version 2."},
      {"asset missing", [&] { return entries_change([](auto& e) { e.pop_back(); }); },
       "Bundle asset 'assets/stems/bass.wav' is missing."},
      {"asset size", [&] {
         // The content is untouched, and the difference of one byte is reported as a size
         // mismatch, not as a failed digest.
         return manifest_change([](BundleManifest& m) { m.source->size_bytes += 1; });
       }, "Bundle asset 'assets/source.wav' size mismatch."},
      {"extra entry", [&] { return entries_change([](auto& e) { e.push_back({"notes.txt", "hi"}); }); },
       "Project bundle contains unreferenced entries."},
      {"no project.json", [&] { return entries_change([](auto& e) { e.erase(e.begin() + 1); }); },
       "Project bundle contains unreferenced entries."},
      {"project size", [&] {
         return manifest_change([](BundleManifest& m) { m.project_size_bytes += 1; });
       }, "Embedded project size does not match manifest."},
      {"altered project", [&] { return project_change(altered, true); },
       "Embedded project failed SHA-256 verification."},
      {"schema mismatch", [&] {
         // Version 1 is acceptable to manifest validation on its own. The bundle fails because the
         // embedded document says 2.
         return manifest_change([](BundleManifest& m) { m.project_schema_version = 1; });
       }, "Project schema version does not match bundle manifest."},
      {"project not JSON", [&] { return project_change("{\"product\"", false); },
       "Invalid project JSON: EOF while parsing an object at line 1 column 11"},
      {"project without product", [&] { return project_change(R"({"schemaVersion":2})", false); },
       "Missing project product identifier."},
      {"project product case", [&] {
         // The product is compared exactly. Neither a capital letter nor, in the next case,
         // surrounding spaces are forgiven.
         return project_change(R"({"schemaVersion":2,"product":"Marrowline"})", false);
       }, "This project belongs to 'Marrowline', not Marrowline."},
      {"project product spaces", [&] {
         return project_change(R"({"schemaVersion":2,"product":" marrowline "})", false);
       }, "This project belongs to ' marrowline ', not Marrowline."},
      {"project product with a terminal escape", [&] {
         // After JSON decoding the product holds an escape character, a backslash and a quote. The
         // message spells out the escape character and leaves the other two as they are.
         return project_change(R"({"schemaVersion":2,"product":"\u001b[2J\\\"x"})", false);
       }, "This project belongs to '\\u{1B}[2J\\\"x', not Marrowline."},
      {"negative schema", [&] {
         // A number that is not a non-negative integer counts as no version at all, so the message
         // says missing and not unsupported.
         return project_change(R"({"schemaVersion":-2,"product":"marrowline"})", false);
       }, "Missing project schema version."},
      {"fractional schema", [&] {
         return project_change(R"({"schemaVersion":2.5,"product":"marrowline"})", false);
       }, "Missing project schema version."},
      {"schema 3", [&] {
         return project_change(R"({"schemaVersion":3,"product":"marrowline"})", false);
       }, "Unsupported project schema version 3."},
      {"project data", [&] {
         return project_change(R"({"schemaVersion":2,"product":"marrowline","project":{"title":5}})",
                               false);
       }, "Invalid project data: invalid type: integer `5`, expected a string"},
      {"altered source", [&] {
         // Flipping the lowest bit is sure to change the byte and keeps the length, so the digest
         // check has to catch it.
         return entries_change([](auto& e) { e[2].content[60] = static_cast<char>(e[2].content[60] ^ 1); });
       }, "Bundle asset 'assets/source.wav' failed SHA-256 verification."},
      {"altered stem", [&] {
         return entries_change([](auto& e) { e[3].content[50] = static_cast<char>(e[3].content[50] ^ 1); });
       }, "Bundle asset 'assets/stems/bass.wav' failed SHA-256 verification."},
  };
  for (const Case& c : cases) {
    const fs::path p = c.make();
    const std::string error = open_error(p);
    // Every text starts with the empty string, so a prefix test would let any error pass for a
    // case that should open.
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    }
  }
}

TEST_F(BundleOpen, LegacyFilesAndWhatIsNoBundle) {
  const auto p = dir_ / "legacy.json";
  auto legacy = document();
  legacy.schema_version = 1;
  test::write_bytes_file(p, domain::project_document_to_json(legacy));
  auto opened = open_project_bundle(p);
  ASSERT_TRUE(opened) << opened.error().text;
  // A standalone file opens with a document but no bundle, so there is nothing to hand to
  // decode_bundle_audio.
  EXPECT_FALSE(opened->bundle);
  EXPECT_EQ(opened->document, legacy);  // a legacy file keeps its paths

  test::write_bytes_file(p, project_text(2));
  EXPECT_EQ(open_error(p), "Standalone JSON projects are only supported for legacy schema v1.");

  // A file beginning with the ZIP signature is treated as an archive; a lone "P" is not enough and
  // goes to the JSON parser. The size limit is 16777216 bytes: one more is refused as too large,
  // while a file of exactly that size is parsed, and its last byte is reported at column 16777216.
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "Invalid project JSON: EOF while parsing a value at line 1 column 1"},
      {"P", "Invalid project JSON: expected value at line 1 column 1"},
      {"PK\x03\x04 but no archive", "Invalid Marrowline project bundle: "},
      {std::string(16777216, ' ') + "x", "The legacy Marrowline project JSON is too large."},
      {std::string(16777215, ' ') + "x", "Invalid project JSON: expected value at line 1 column 16777216"},
  };
  for (const Case& c : cases) {
    test::write_bytes_file(p, c.bytes);
    const std::string error = open_error(p);
    EXPECT_TRUE(error.starts_with(c.error)) << c.bytes.size() << ": " << error;
  }
  // With no writer on the pipe, a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(open_error(dir_ / "pipe"), "'pipe' is not a regular file.");
  EXPECT_EQ(open_error(dir_ / "none.mlnproj"), "No such file or directory");
}

TEST_F(BundleOpen, DecodingTheAudioOfABundle) {
  // Source alone.
  const auto alone = craft([](Crafted& c) { c.bass.clear(); });
  auto opened = open_project_bundle(alone);
  ASSERT_TRUE(opened) << opened.error().text;
  auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_TRUE(audio) << audio.error().text;
  // Two layers: the outer one tells whether decoding worked, the inner one whether there was audio
  // to return.
  ASSERT_TRUE(audio->has_value());
  EXPECT_EQ((*audio)->source.frame_count(), 1000u);
  EXPECT_EQ((*audio)->source.channel_count(), 2u);
  EXPECT_FALSE((*audio)->bass);
  EXPECT_FALSE((*audio)->accompaniment);
  EXPECT_EQ((*audio)->source_name, "take.wav");
  // The size of the encoded WAV in the archive, not of the decoded samples.
  EXPECT_EQ((*audio)->source_size, source_.size());

  // A stem whose bytes verify but do not decode fails the whole call.
  const auto broken = craft([](Crafted& c) { c.bass = std::string(400, 'z'); });
  // The digest was taken over the 400 meaningless bytes, so opening succeeds and the fault shows
  // up in decoding.
  opened = open_project_bundle(broken);
  ASSERT_TRUE(opened) << opened.error().text;
  audio = decode_bundle_audio(*opened->bundle);
  ASSERT_FALSE(audio);
  EXPECT_TRUE(audio.error().text.starts_with(
      "Embedded bass stem decode failed: Failed to decode embedded audio: "))
      << audio.error().text;

  // The second read checks the digest again: a bundle changed after the open.
  const auto good = craft();
  opened = open_project_bundle(good);
  ASSERT_TRUE(opened);
  // Replaces the file that `opened` came from, after it has passed every check. The size is
  // unchanged, so the digest has to reveal the new content.
  craft({}, {}, [](std::vector<ZipTestEntry>& e) {
    e[2].content[70] = static_cast<char>(e[2].content[70] ^ 1);
  });
  audio = decode_bundle_audio(*opened->bundle);
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().text, "Bundle asset 'assets/source.wav' failed SHA-256 verification.");
}

// What opens saves again: a stem of eight channels comes back as stereo
// (the layout separation makes, and the WAV staging writes), and a stem that
// does not last as long as the recording is none of it.
TEST_F(BundleOpen, StemsAreFittedToTheRecordingOrRefused) {
  const auto eight = craft([](Crafted& c) {
    const auto bytes = test::wav_bytes({.channels = 8, .sample_rate = 22050, .data = test::pcm_s16_ramp(1000, 8)});
    // The length is passed along because audio data contains zero bytes, where a plain C string
    // would end.
    c.bass.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
  auto opened = open_project_bundle(eight);
  ASSERT_TRUE(opened) << opened.error().text;
  auto audio = decode_bundle_audio(*opened->bundle);
  // The conditional keeps error() from being called when decoding worked but returned no audio.
  ASSERT_TRUE(audio && *audio) << (audio ? "no audio" : audio.error().text);
  ASSERT_TRUE((*audio)->bass);
  EXPECT_EQ((*audio)->bass->channel_count(), 2u);
  EXPECT_EQ((*audio)->bass->frame_count(), 1000u);
  EXPECT_EQ((*audio)->bass->sample_rate, 22050u);
  BundleContent content;
  // The source is taken over from the open bundle, while the bass goes in as decoded samples, so
  // the save handles both kinds of content at once.
  content.source = FromBundle{*clone_bundle_source_info(*opened->bundle)};
  // Moves the samples out, so the decoded bass must not be used after this line.
  content.bass = pcm::share_audio_buffer(std::move(*(*audio)->bass));
  // A second name leaves the bundle that supplies the source in place.
  auto saved = save_project_bundle(dir_ / "again.mlnproj", opened->document, std::move(content));
  EXPECT_TRUE(saved) << saved.error().text;

  // 66150 frames at 22050 Hz last 3.0 s, while the source has 1000 frames, about 0.045 s, shown as
  // 0.0 s. The digests match, so opening succeeds, and the lengths are compared when the audio is
  // decoded.
  const auto longer = craft([&](Crafted& c) { c.bass = wav_bytes(tone(1, 3 * 22050, 55.0f), dir_ / "long.wav"); });
  opened = open_project_bundle(longer);
  ASSERT_TRUE(opened) << opened.error().text;
  audio = decode_bundle_audio(*opened->bundle);
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().text, "Embedded bass stem lasts 3.0 s, but the recording lasts 0.0 s.");
}

}  // namespace
}  // namespace mln::infra
