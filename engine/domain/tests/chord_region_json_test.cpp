/*
 * Checks how chord regions are normalised and how regions and key signatures pass to JSON and
 * back. Regions are built from chord symbols, run through normalize_chord_regions and flattened by
 * lane into one string, so a whole result is compared as text. The JSON tests match written text
 * exactly, then feed texts through the parser and the wire reader, error messages included. A last
 * test covers how the display mode text is recognised.
 */
#include "engine/domain/chord_region_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/harmony/chord.hpp"
#include "core/json/parse.hpp"

namespace mln::domain {
namespace {

using harmony::ChordRegion;

// A symbol that does not parse leaves chord empty; passing "" is how the tests get a region
// without a chord.
ChordRegion region(std::string_view symbol, std::uint64_t start, std::uint64_t end, float confidence = 0.8f) {
  ChordRegion r;
  if (auto chord = harmony::parse_chord_symbol(symbol)) r.chord = *chord;
  r.start_ms = start;
  r.end_ms = end;
  r.confidence = confidence;
  return r;
}

// An empty list gives "", the expected text when everything is dropped. fmt prints the shortest
// text that reads back to the same float, so 0.8f shows as 0.8.
std::string lane(const std::vector<ChordRegion>& regions) {
  std::string out;
  for (const auto& r : regions) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}-{}@{}", harmony::chord_region_name(r), r.start_ms, r.end_ms, r.confidence);
  }
  return out;
}

// Starts 40 ms apart compete and the more confident region survives: a winning G takes over the
// earlier start (0-1500), while a winning C keeps its own end, 1000. Starts 500 ms apart both
// stay, the earlier cut at the later start. Equal names then merge across a gap of up to 80 ms
// inclusive and keep the higher confidence.
TEST(ChordRegions, Normalisation) {
  const struct {
    const char* what;
    std::vector<ChordRegion> in;
    const char* out;
  } cases[] = {
      {"no length", {region("C", 500, 500), region("G", 600, 700)}, "G:600-700@0.8"},
      {"no chord", {region("", 0, 100), region("xyz", 0, 100)}, ""},
      {"close starts, later more confident", {region("C", 0, 1000, 0.9f), region("G", 40, 1500, 0.95f)},
       "G:0-1500@0.95"},
      {"close starts, earlier more confident", {region("C", 0, 1000, 0.95f), region("G", 40, 1500, 0.9f)},
       "C:0-1000@0.95"},
      {"overlap cuts the earlier", {region("C", 0, 1000), region("G", 500, 1500)}, "C:0-500@0.8 G:500-1500@0.8"},
      {"cut then merged", {region("C", 0, 1000), region("C", 500, 1500)}, "C:0-1500@0.8"},
      {"gap of 60 merges", {region("C", 0, 1000, 0.5f), region("C", 1060, 2000, 0.7f)}, "C:0-2000@0.7"},
      {"gap of 81 stays apart", {region("C", 0, 1000, 0.5f), region("C", 1081, 2000, 0.7f)},
       "C:0-1000@0.5 C:1081-2000@0.7"},
      {"gap of 80 merges", {region("C", 0, 1000, 0.5f), region("C", 1080, 2000, 0.7f)}, "C:0-2000@0.7"},
      {"names compare as text", {region("Am", 0, 1000), region("A", 1000, 2000)}, "Am:0-1000@0.8 A:1000-2000@0.8"},
      {"sorted by start", {region("G", 2000, 3000), region("C", 0, 1000)}, "C:0-1000@0.8 G:2000-3000@0.8"},
      {"equal starts: most confident first",
       {region("C", 0, 1000, 0.2f), region("G", 0, 1000, 0.9f)}, "G:0-1000@0.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lane(normalize_chord_regions(c.in)), c.out) << c.what;
}

TEST(ChordRegions, NamesThatAreDropped) {
  // The last but one name shows that "unknown" is matched inside a longer name and in any case.
  for (const char* name : {"N", "n", " n ", "Unknown", "C-UNKNOWN-ish", "  "}) {
    ChordRegion r = region("C", 0, 100);
    // The region is parsed from "C" first because chord must hold a value before its symbol can be
    // overwritten.
    r.chord->symbol = name;  // as a stored name could read
    EXPECT_TRUE(normalize_chord_regions({r}).empty()) << name;
  }
}

TEST(ChordRegions, NanConfidenceNeverWinsAndIsReplacedOnMerge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Starts 10 ms apart compete, and 0.4 beats NaN although every ordered comparison with NaN is
  // false.
  EXPECT_EQ(lane(normalize_chord_regions({region("C", 0, 1000, 0.4f), region("G", 10, 900, nan)})),
            "C:0-1000@0.4");
  // Here the regions touch and merge. A plain std::max(nan, 0.6f) would return its first argument,
  // the NaN.
  EXPECT_EQ(lane(normalize_chord_regions({region("C", 0, 1000, nan), region("C", 1000, 2000, 0.6f)})),
            "C:0-2000@0.6");
}

std::string written(const ChordRegion& r) {
  json::Writer w(json::Layout::Compact);
  write_chord_region_json(w, r);
  return w.take();
}

TEST(ChordRegions, WrittenForm) {
  ChordRegion am7 = region("Am7", 0, 2000, 0.95f);
  am7.degree = "6m7";
  EXPECT_EQ(written(am7),
            R"({"chordName":"Am7","root":"A","quality":"m7","bass":null,"degree":"6m7",)"
            R"("startMs":0,"endMs":2000,"confidence":0.95})");
  // An empty quality is a plain major chord; null is kept for a region with no chord at all.
  EXPECT_EQ(written(region("C/E", 5, 6, 1.0f)),
            R"({"chordName":"C/E","root":"C","quality":"","bass":"E","degree":null,)"
            R"("startMs":5,"endMs":6,"confidence":1.0})");
  ChordRegion none = region("", 1, 2, 0.0f);
  ASSERT_FALSE(none.chord);
  EXPECT_EQ(written(none),
            R"({"chordName":"N","root":null,"quality":null,"bass":null,"degree":null,)"
            R"("startMs":1,"endMs":2,"confidence":0.0})");
}

// The text must be valid JSON, since the value is dereferenced even after a failed EXPECT. ASSERT
// cannot be used in a function that returns a value.
json::DataResult<ChordRegion> read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return chord_region_from_wire(std::move(*v));
}

TEST(ChordRegions, ReadBack) {
  auto n = read(R"({"chordName":"N","root":null,"startMs":1,"endMs":2,"confidence":0.5})");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->chord);
  auto alias = read(R"({"chord":" Am7 ","startMs":1,"endMs":2,"confidence":1.7})");
  ASSERT_TRUE(alias);
  ASSERT_TRUE(alias->chord);
  EXPECT_EQ(alias->chord->symbol, "Am7");
  EXPECT_EQ(alias->chord->quality, harmony::ChordQuality::Minor7);
  EXPECT_EQ(alias->confidence, 1.0f);
  // Regions may also come as arrays in field order, where the trailing degree can be left out.
  // Confidence is clamped to 0..1, so -0.2 reads as 0 just as 1.7 above reads as 1.
  EXPECT_EQ(read(R"(["G", 1, 2, -0.2])")->confidence, 0.0f);
  EXPECT_EQ(read(R"(["G", 1, 2, 0.5, "5"])")->degree, "5");
  // The alias `chord` fills the same field as `chordName`, so giving both is a duplicate, reported
  // under the main name.
  EXPECT_EQ(read(R"({"chord":"A","chordName":"B","startMs":1,"endMs":2,"confidence":1})").error().message(),
            "duplicate field `chordName`");
  EXPECT_EQ(read(R"({"startMs":1,"endMs":2,"confidence":1})").error().message(),
            "missing field `chordName`");
  EXPECT_EQ(read(R"(["G", 1, 2])").error().message(),
            "invalid length 3, expected struct ChordRegionWire with 5 elements");

  // No text holds a NaN, but a caller's wire record can: it becomes 0.
  EXPECT_EQ(chord_region_from_wire_record({.chord_name = "C", .confidence = std::nanf("")}).confidence, 0.0f);

  ChordRegion slash = region("D/F#", 10, 20, 0.25f);
  slash.degree = "5/7";
  auto back = read(written(slash));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, slash);
}

TEST(KeySignatures, WrittenAndRead) {
  json::Writer w(json::Layout::Compact);
  write_key_signature_json(w, {.tonic = "E", .mode = "minor", .confidence = 0.95f});
  EXPECT_EQ(w.text(), R"({"tonic":"E","mode":"minor","confidence":0.95})");
  // JSON has no NaN, so the writer puts null in its place.
  json::Writer nan(json::Layout::Compact);
  write_key_signature_json(nan, {.tonic = "E", .mode = "minor", .confidence = std::nanf("")});
  EXPECT_EQ(nan.text(), R"({"tonic":"E","mode":"minor","confidence":null})");

  // Field names are case-sensitive: "Tonic" is skipped like "extra" and does not count as a second
  // tonic.
  auto v = json::parse(R"({"Tonic":"x","tonic":"C","mode":"major","confidence":1,"extra":[]})");
  auto key = key_signature_from_json(std::move(*v));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->tonic, "C");
  EXPECT_EQ(key->confidence, 1.0f);
  auto missing = json::parse(R"({"tonic":"C","mode":"major"})");
  EXPECT_EQ(key_signature_from_json(std::move(*missing)).error().message(), "missing field `confidence`");

  EXPECT_EQ(key_signature_field_index("tonic"), 0u);
  EXPECT_EQ(key_signature_field_index("mode"), 1u);
  EXPECT_EQ(key_signature_field_index("confidence"), 2u);
  EXPECT_EQ(key_signature_field_index("Mode"), std::nullopt);
}

TEST(DisplayMode, DegreeInAnyCaseTrimmed) {
  EXPECT_TRUE(is_degree_display_mode("degree"));
  EXPECT_TRUE(is_degree_display_mode("  Degree \t"));
  // The bytes are U+3000, the ideographic space, so trimming goes beyond ASCII blanks. The literal
  // is split because the hex escape would otherwise swallow the D and E that follow.
  EXPECT_TRUE(is_degree_display_mode("\xE3\x80\x80" "DEGREE"));
  EXPECT_FALSE(is_degree_display_mode("degrees"));
  EXPECT_FALSE(is_degree_display_mode(""));
  EXPECT_FALSE(is_degree_display_mode("absolute"));
}

}  // namespace
}  // namespace mln::domain
