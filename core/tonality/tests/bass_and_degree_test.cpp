#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/tonality/bass_and_degree.hpp"

namespace mln::tonality {
namespace {

ChordSegment seg(float start, float end, std::uint8_t bass, std::uint8_t root = 0,
                 ChordKind kind = ChordKind::Major) {
  ChordSegment s;
  s.start_s = start;
  s.end_s = end;
  s.bass = bass;
  s.root = root;
  s.kind = kind;
  return s;
}

std::vector<std::uint8_t> basses(const std::vector<ChordSegment>& segments) {
  std::vector<std::uint8_t> out;
  for (const auto& s : segments) out.push_back(s.bass);
  return out;
}

TEST(StabilizeBass, BriefBassTakesTheOneBefore) {
  // C with E, a passing G, E again.
  std::vector<ChordSegment> run{seg(0, 2, 4), seg(2, 2.2f, 7), seg(2.2f, 4.2f, 4)};
  stabilize_bass(run, 0.45f);
  EXPECT_EQ(basses(run), (std::vector<std::uint8_t>{4, 4, 4}));
}

TEST(StabilizeBass, LeadingNoBassTakesTheFirstStrongBass) {
  std::vector<ChordSegment> run{seg(0, 0.3f, kNoBass, 9, ChordKind::Minor), seg(0.3f, 3.3f, 9, 9, ChordKind::Minor)};
  stabilize_bass(run, 0.45f);
  EXPECT_EQ(basses(run), (std::vector<std::uint8_t>{9, 9}));
}

TEST(StabilizeBass, RecurringBassSurvives) {
  // G twice for 0.5 s in a 6 s run of C: each shorter than the long length
  // (0.75) but 1.0 s in total.
  std::vector<ChordSegment> run{seg(0, 2, 0), seg(2, 2.5f, 7), seg(2.5f, 4.5f, 0), seg(4.5f, 5, 7),
                                seg(5, 6, 0)};
  stabilize_bass(run, 0.45f);
  EXPECT_EQ(basses(run), (std::vector<std::uint8_t>{0, 7, 0, 7, 0}));
  // Once only, it is passing.
  std::vector<ChordSegment> once{seg(0, 2, 0), seg(2, 2.5f, 7), seg(2.5f, 4.5f, 0)};
  stabilize_bass(once, 0.45f);
  EXPECT_EQ(basses(once), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(StabilizeBass, GapOrNoChordStartsANewRun) {
  // After a gap the brief G has no E before it and takes the run's anchor C.
  std::vector<ChordSegment> gap{seg(0, 2, 4), seg(2.5f, 2.7f, 7), seg(2.7f, 5, 0)};
  stabilize_bass(gap, 0.45f);
  EXPECT_EQ(basses(gap), (std::vector<std::uint8_t>{4, 0, 0}));
  std::vector<ChordSegment> touching{seg(0, 2, 4), seg(2, 2.2f, 7), seg(2.2f, 4.5f, 0)};
  stabilize_bass(touching, 0.45f);
  EXPECT_EQ(basses(touching), (std::vector<std::uint8_t>{4, 4, 0}));
  // NoChord segments are left alone and split runs.
  std::vector<ChordSegment> split{seg(0, 2, 4), seg(2, 3, kNoBass, 0, ChordKind::NoChord), seg(3, 3.2f, 7),
                                  seg(3.2f, 5, 0)};
  stabilize_bass(split, 0.45f);
  EXPECT_EQ(basses(split), (std::vector<std::uint8_t>{4, kNoBass, 0, 0}));
  // A run with no strong bass at all has none.
  std::vector<ChordSegment> weak{seg(0, 0.2f, 7), seg(0.2f, 0.4f, 4)};
  stabilize_bass(weak, 0.45f);
  EXPECT_EQ(basses(weak), (std::vector<std::uint8_t>{kNoBass, kNoBass}));
}

KeySegment key(std::uint8_t tonic, KeyMode mode) {
  KeySegment k;
  k.tonic = tonic;
  k.mode = mode;
  k.confidence = 1.0f;
  return k;
}

TEST(DegreeLabel, DiatonicDegreesWithKindSuffix) {
  struct Case {
    std::uint8_t root;
    ChordKind kind;
    KeySegment key;
    std::optional<std::string> label;
  };
  const auto C = key(0, KeyMode::Major);
  const auto Am = key(9, KeyMode::Minor);
  const std::vector<Case> cases{
      {0, ChordKind::Dominant7, C, "17"},
      {2, ChordKind::Minor7, C, "2m"},
      {7, ChordKind::Major, C, "5"},
      {1, ChordKind::Major, C, std::nullopt},
      {11, ChordKind::Diminished, C, "7dim"},
      {5, ChordKind::Major, Am, "6"},
      {7, ChordKind::Major, Am, "7"},
      {2, ChordKind::HalfDiminished7, C, "2m7b5"},
      {7, ChordKind::SevenSus4, C, "57sus4"},
      {5, ChordKind::Major7, C, "4maj7"},
      {0, ChordKind::Sus2, C, "1"},
      {0, ChordKind::NoChord, C, std::nullopt},
      {0, ChordKind::Major, key(0, KeyMode::NoKey), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(degree_label(c.root, c.kind, c.key), c.label)
        << int(c.root) << " kind " << int(static_cast<std::uint8_t>(c.kind));
  }
}

}  // namespace
}  // namespace mln::tonality
