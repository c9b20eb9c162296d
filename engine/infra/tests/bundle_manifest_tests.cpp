/*
 * Pins down the manifest of a project bundle: its exact written bytes, the JSON forms the reader
 * accepts, the validation rules and the helpers for names, media types and file digests. Most
 * tests run a table of cases through one function and compare the error text, with an empty text
 * standing for acceptance. Reading and validating are separate steps here: a manifest may render
 * and parse well and still be refused by validation. The validation cases start from one valid
 * manifest and break it, so a message can be traced to the change that caused it.
 */
#include "engine/infra/bundle_manifest.hpp"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_bytes.hpp"

namespace mln::infra {
namespace {

// Has the shape of a SHA-256 digest, 64 hex digits, but belongs to no content. That is enough
// here, since manifest validation looks at the form and has no files to compare with.
const std::string kDigest(64, 'a');

BundleAsset asset(std::string entry, std::string name = "bass.wav", std::uint64_t size = 10) {
  return BundleAsset{std::move(entry), std::move(name), "audio/wav", size, kDigest};
}

// The base for the validation cases: source and both stems present, sizes 100 + 3 * 10 = 130
// bytes, far below the limits. It has to stay valid, or cases would report a fault they did not
// introduce.
BundleManifest valid_manifest() {
  BundleManifest m;
  m.project_size_bytes = 100;
  m.project_sha256 = kDigest;
  m.source = asset("assets/source.wav", "song.wav");
  m.stems["bass"] = asset(std::string(kBassStemEntry));
  m.stems["accompaniment"] = asset(std::string(kAccompanimentStemEntry), "accompaniment.wav");
  return m;
}

// Turns acceptance into an empty string, so tables can hold accepted and refused cases in one
// column.
std::string check(const BundleManifest& m) {
  auto r = validate_bundle_manifest(m);
  return r ? "" : r.error().text;
}

TEST(BundleManifest, RendersInWrittenOrderAndReadsBack) {
  BundleManifest m;
  m.project_size_bytes = 7;
  m.project_sha256 = kDigest;
  // Bass goes in first, yet the expected text has accompaniment first: stems are written in name
  // order, not in order of insertion.
  m.stems["bass"] = asset(std::string(kBassStemEntry));
  m.stems["accompaniment"] = asset(std::string(kAccompanimentStemEntry), "accompaniment.wav");
  const auto text = render_manifest_json(m);
  ASSERT_TRUE(text);
  const std::string expected =
      "{\n"
      "  \"bundleVersion\": 1,\n"
      "  \"product\": \"marrowline\",\n"
      "  \"projectSchemaVersion\": 2,\n"
      "  \"projectEntry\": \"project.json\",\n"
      "  \"projectSizeBytes\": 7,\n"
      "  \"projectSha256\": \"" + kDigest + "\",\n"
      "  \"stems\": {\n"
      "    \"accompaniment\": {\n"
      "      \"entry\": \"assets/stems/accompaniment.wav\",\n"
      "      \"originalName\": \"accompaniment.wav\",\n"
      "      \"mediaType\": \"audio/wav\",\n"
      "      \"sizeBytes\": 10,\n"
      "      \"sha256\": \"" + kDigest + "\"\n"
      "    },\n"
      "    \"bass\": {\n"
      "      \"entry\": \"assets/stems/bass.wav\",\n"
      "      \"originalName\": \"bass.wav\",\n"
      "      \"mediaType\": \"audio/wav\",\n"
      "      \"sizeBytes\": 10,\n"
      "      \"sha256\": \"" + kDigest + "\"\n"
      "    }\n"
      "  }\n"
      "}";
  // Compares the whole text, so a change in spacing, key order or the missing final newline fails
  // here.
  EXPECT_EQ(*text, expected);
  auto back = parse_bundle_manifest(*text);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, m);

  const BundleManifest bare = [] {
    BundleManifest b;
    b.project_size_bytes = 1;
    b.project_sha256 = kDigest;
    return b;
  }();
  const auto bare_text = render_manifest_json(bare);
  // A manifest without a source leaves the key out instead of writing null, while empty stems stay
  // as a one-line object.
  EXPECT_EQ(bare_text->find("source"), std::string::npos);
  EXPECT_TRUE(bare_text->ends_with("\"stems\": {}\n}"));
  EXPECT_EQ(check(bare), "");
}

// The quotes in originalName are written with backslashes, and sizeBytes is the largest unsigned
// 64-bit value, 2^64 - 1. All its digits must survive, which a detour through a double would not
// allow.
const char* const kFullManifestText = R"json({
  "bundleVersion": 1,
  "product": "marrowline",
  "projectSchemaVersion": 1,
  "projectEntry": "project.json",
  "projectSizeBytes": 100,
  "projectSha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "source": {
    "entry": "assets/source.wav",
    "originalName": "take \"1\".m4a",
    "mediaType": "audio/mp4",
    "sizeBytes": 18446744073709551615,
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "stems": {
    "accompaniment": {
      "entry": "assets/stems/accompaniment.wav",
      "originalName": "accompaniment.wav",
      "mediaType": "audio/wav",
      "sizeBytes": 10,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    },
    "bass": {
      "entry": "assets/stems/bass.wav",
      "originalName": "bass.wav",
      "mediaType": "audio/wav",
      "sizeBytes": 10,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    }
  }
})json";
// What a default manifest renders to. Its zero size and empty digest would fail validation, which
// shows that rendering does not validate.
const char* const kBareManifestText = R"json({
  "bundleVersion": 1,
  "product": "marrowline",
  "projectSchemaVersion": 2,
  "projectEntry": "project.json",
  "projectSizeBytes": 0,
  "projectSha256": "",
  "stems": {}
})json";

// The source and both stems present, then none of them: the bytes of
// manifest.json that stored bundles depend on.
TEST(BundleManifest, WrittenTextWithAndWithoutSourceAndStems) {
  BundleManifest full = valid_manifest();
  full.project_schema_version = 1;
  full.source->original_name = "take \"1\".m4a";
  full.source->media_type = "audio/mp4";
  // Far above the 1 GiB that validation allows for an asset. The value is there to test how
  // numbers are written, not whether the manifest is acceptable.
  full.source->size_bytes = 18446744073709551615u;
  const auto full_text = render_manifest_json(full);
  ASSERT_TRUE(full_text);
  EXPECT_EQ(*full_text, kFullManifestText);

  const auto bare_text = render_manifest_json(BundleManifest{});
  ASSERT_TRUE(bare_text);
  EXPECT_EQ(*bare_text, kBareManifestText);
}

TEST(BundleManifest, ReadingRulesOfTheJsonForm) {
  // An object left open on purpose: each case that uses it adds further fields and the closing
  // brace. It has no stems, so the first case also proves that stems may be missing.
  const std::string head =
      R"({"bundleVersion":1,"product":"marrowline","projectSchemaVersion":2,)"
      R"("projectEntry":"project.json","projectSizeBytes":5,"projectSha256":")" + kDigest + "\"";
  // Unknown fields are skipped and a null source counts as no source, but a repeated known field
  // is an error. Missing fields are reported in declaration order, so a text with nothing but
  // bundleVersion complains about product first. 4294967296 is 2^32, one more than a u32 can hold.
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {head + "}", ""},
      {head + R"(,"unknown":[1,2],"source":null})", ""},
      {head + "} x", "trailing characters at line 1 column"},
      {head + R"(,"product":"marrowline"})", "duplicate field `product`"},
      {R"({"bundleVersion":1})", "missing field `product`"},
      {head + R"(,"source":{"entry":"assets/source.wav"}})", "missing field `originalName`"},
      {R"([1,"marrowline",2,"project.json",5])", "invalid length 5, expected struct BundleManifest with 8 elements"},
      {head + R"(,"source":["assets/source.wav","a.wav"]})", "invalid length 2, expected struct BundleAsset with 5 elements"},
      {R"({"bundleVersion":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"bundleVersion":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"bundleVersion":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"3", "invalid type: integer `3`, expected struct BundleManifest"},
  };
  for (const Case& c : cases) {
    auto r = parse_bundle_manifest(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().text;
    } else {
      ASSERT_FALSE(r) << c.text;
      // Compares the beginning only, because a message may go on with a position. The
      // trailing-characters case stops before its column number for that reason.
      EXPECT_TRUE(r.error().text.starts_with(c.error)) << c.text << " gave " << r.error().text;
    }
  }
  // Array form with all eight values, and a repeated stem name: the later wins.
  auto array = parse_bundle_manifest(R"([1,"marrowline",2,"project.json",5,")" + kDigest +
                                     R"(",null,{"bass":["x","a","b",1,"c"],"bass":["assets/stems/bass.wav","bass.wav","audio/wav",3,"d"]}])");
  ASSERT_TRUE(array) << array.error().text;
  // The first bass value has size 1 and the second 3, so 3 proves that the later one replaced it.
  // This differs from the fields of the manifest itself, where a repeated name is an error.
  EXPECT_EQ(array->stems.at("bass").size_bytes, 3u);
  // The seventh array value is null, which fills the place of the source without creating one.
  EXPECT_FALSE(array->source);
}

TEST(BundleManifest, ValidationRulesInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(BundleManifest&);
    std::string error;
  } cases[] = {
      {"valid", [](BundleManifest&) {}, ""},
      {"bundle version 2", [](BundleManifest& m) { m.bundle_version = 2; m.product = "x"; },
       "Unsupported project bundle version 2."},
      {"product", [](BundleManifest& m) { m.product = "Marrowline"; },
       "This bundle belongs to 'Marrowline', not Marrowline."},
      {"product with escapes", [](BundleManifest& m) { m.product = "x\x1B]0;owned\x07\xC2\x9B"; },
       "This bundle belongs to 'x\\u{1B}]0;owned\\u{07}\\u{9B}', not Marrowline."},
      {"schema 3", [](BundleManifest& m) { m.project_schema_version = 3; },
       "Unsupported project schema version 3."},
      {"schema 1", [](BundleManifest& m) { m.project_schema_version = 1; }, ""},
      {"entry", [](BundleManifest& m) { m.project_entry = "Project.json"; },
       "Invalid project entry path in bundle manifest."},
      {"project 0", [](BundleManifest& m) { m.project_size_bytes = 0; },
       "Project document size in bundle manifest is out of bounds."},
      {"project 16 MiB", [](BundleManifest& m) { m.project_size_bytes = 16777216; }, ""},
      {"project 16 MiB + 1", [](BundleManifest& m) { m.project_size_bytes = 16777217; },
       "Project document size in bundle manifest is out of bounds."},
      {"project digest", [](BundleManifest& m) { m.project_sha256.pop_back(); },
       "Project asset SHA-256 digest is malformed."},
      {"upper-case digest", [](BundleManifest& m) { m.project_sha256 = std::string(64, 'F'); }, ""},
      {"digest of 65", [](BundleManifest& m) { m.source->sha256 += "a"; },
       "Project asset SHA-256 digest is malformed."},
      {"digest letter g", [](BundleManifest& m) { m.source->sha256[3] = 'g'; },
       "Project asset SHA-256 digest is malformed."},
      {"source .bin", [](BundleManifest& m) { m.source->entry = "assets/source.bin"; }, ""},
      {"source prefix only", [](BundleManifest& m) { m.source->entry = "assets/source"; }, ""},
      {"source capital", [](BundleManifest& m) { m.source->entry = "Assets/source.wav"; },
       "Source asset must reside under assets/source."},
      {"source parent step", [](BundleManifest& m) { m.source->entry = "assets/source/../x"; },
       "Unsafe entry path in project bundle."},
      {"source absolute", [](BundleManifest& m) { m.source->entry = "/assets/source.wav"; },
       "Unsafe entry path in project bundle."},
      {"source backslash", [](BundleManifest& m) { m.source->entry = "assets\\source.wav"; },
       "Unsafe entry path in project bundle."},
      {"source empty", [](BundleManifest& m) { m.source->entry = ""; },
       "Unsafe entry path in project bundle."},
      {"asset 1 GiB", [](BundleManifest& m) { m.source->size_bytes = 1073741824; }, ""},
      {"asset 1 GiB + 1", [](BundleManifest& m) { m.source->size_bytes = 1073741825; },
       "Project asset 'assets/source.wav' has invalid size."},
      {"asset 0", [](BundleManifest& m) { m.stems["bass"].size_bytes = 0; },
       "Project asset 'assets/stems/bass.wav' has invalid size."},
      {"both stems bad", [](BundleManifest& m) {
         // Bass is spoiled first, yet accompaniment is reported, because stems are checked in name
         // order.
         m.stems["bass"].size_bytes = 0;
         m.stems["accompaniment"].size_bytes = 0;
       }, "Project asset 'assets/stems/accompaniment.wav' has invalid size."},
      {"stem name", [](BundleManifest& m) { m.stems["drums"] = m.stems["bass"]; },
       "Unsupported stem 'drums' in project bundle."},
      {"stem entry", [](BundleManifest& m) { m.stems["bass"].entry = std::string(kAccompanimentStemEntry); },
       "Unexpected stem entry 'assets/stems/accompaniment.wav' in project bundle."},
      {"over 3 GiB", [](BundleManifest& m) {
         // Each size is at its own limit and passes alone. Together they make 3 GiB + 16 MiB, so
         // it is the rule for the total that refuses them.
         m.project_size_bytes = 16777216;
         m.source->size_bytes = 1073741824;
         m.stems["bass"].size_bytes = 1073741824;
         m.stems["accompaniment"].size_bytes = 1073741824;
       }, "Project bundle total size exceeds safe limit."},
      {"exactly 3 GiB", [](BundleManifest& m) {
         // 1 + 1073741823 + 2 * 1073741824 = 3221225472 bytes, exactly 3 GiB. The total may reach
         // the limit but not pass it.
         m.project_size_bytes = 1;
         m.source->size_bytes = 1073741823;
         m.stems["bass"].size_bytes = 1073741824;
         m.stems["accompaniment"].size_bytes = 1073741824;
       }, ""},
  };
  for (const Case& c : cases) {
    // A fresh manifest for each case keeps one change from leaking into the next.
    BundleManifest m = valid_manifest();
    c.change(m);
    // Compares the full message, unlike the reading test, which accepts a prefix.
    EXPECT_EQ(check(m), c.error) << c.what;
  }
}

TEST(BundleManifest, OriginalNames) {
  const std::string unsafe = "A project asset has an unsafe original file name.";
  // A name of 255 bytes passes and 256 fails. Separators of both kinds, control characters and
  // broken UTF-8 are refused, but of names beginning with dots only "." and ".." are, so "...wav"
  // passes. The name with a zero byte is given an explicit length, since a string built from the
  // bare literal would end after "a" and be valid.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b.wav", false},
      {"a\\b.wav", false},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"del\x7f", false},
      {"next\xc2\x85line", false},   // U+0085
      {"bad\xff utf8", false},
      {"My Song [live] (2).wav", true},
      {"\xd0\x91\xd0\xb0\xd1\x81.flac", true},  // Cyrillic
      {"...wav", true},
  };
  for (const Case& c : cases) {
    auto r = validate_original_name(c.name);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // A wrong result is already recorded by the check above. Testing r again keeps the loop from
    // reading a value or an error that is not there.
    if (c.ok && r) {
      EXPECT_EQ(*r, c.name);
    }
    if (!c.ok && !r) {
      EXPECT_EQ(r.error().text, unsafe);
    }
  }
}

TEST(BundleManifest, SourceExtensionsAndMediaTypes) {
  // The extension is what follows the last dot, in lower case: "a.b.Mp3" gives mp3. Twelve
  // characters are kept and thirteen fall back to bin, as do a missing or empty extension, a name
  // whose sole dot comes first, and a hyphen in the extension. An unknown extension such as aiff
  // keeps its entry name but gets the general media type.
  struct Case {
    std::string name;
    std::string entry;
    std::string media_type;
  } cases[] = {
      {"song.FLAC", "assets/source.flac", "audio/flac"},
      {"song.wav", "assets/source.wav", "audio/wav"},
      {"a.b.Mp3", "assets/source.mp3", "audio/mpeg"},
      {"take.m4a", "assets/source.m4a", "audio/mp4"},
      {"take.opus", "assets/source.opus", "audio/ogg"},
      {"take.aiff", "assets/source.aiff", "application/octet-stream"},
      {"noextension", "assets/source.bin", "application/octet-stream"},
      {".hidden", "assets/source.bin", "application/octet-stream"},
      {"trailing.", "assets/source.bin", "application/octet-stream"},
      {"long.abcdefghijklm", "assets/source.bin", "application/octet-stream"},
      {"twelve.abcdefghijkl", "assets/source.abcdefghijkl", "application/octet-stream"},
      {"hyphen.mp-3", "assets/source.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_asset_entry(c.name), c.entry) << c.name;
    EXPECT_EQ(media_type_for_extension(source_asset_extension(c.name)), c.media_type) << c.name;
  }
  // The lookup itself knows lower case only. song.FLAC works above because source_asset_extension
  // lowers the letters first, so calling this with a raw extension gives the general type.
  EXPECT_EQ(media_type_for_extension(std::string("WAV")), "application/octet-stream");
}

TEST(BundleManifest, FileDigestNeedsARegularFileAndStopsAtTheBound) {
  test::TempDir dir;
  test::write_bytes_file(dir / "a.bin", "abcdef");
  // The bound of 100 is above the six bytes of the file, so the whole content is hashed. A bound
  // below the size is no error: the digest then covers just the beginning, and a caller who needs
  // the whole file has to check its size separately.
  EXPECT_EQ(*bundle_file_sha256_hex(dir / "a.bin", 100),
            "bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721");
  // Only the first three bytes: "abc".
  EXPECT_EQ(*bundle_file_sha256_hex(dir / "a.bin", 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Nobody writes to this pipe. An ordinary blocking open for reading would wait forever, so an
  // implementation that opens before it looks at the file type would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto fifo = bundle_file_sha256_hex(dir / "pipe", 100);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text, "'pipe' is not a regular file.");
  auto missing = bundle_file_sha256_hex(dir / "none", 100);
  ASSERT_FALSE(missing);
  // A missing file gives the text of the system error, without the file name that the message for
  // a pipe carries.
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

}  // namespace
}  // namespace mln::infra
