/*
 * Exercises the mixer pane at two levels: direct calls to the helpers that work out strip state,
 * presets, metering and row sizes, and whole frames drawn through a view harness. The frame tests
 * edit doc, draw with show(), then look up widgets or painted shapes to find where to click. A
 * click only takes effect during the next show(), so the checks on pushed actions come after a
 * second draw. The pane reports changes as actions and the tests never apply them, so doc keeps
 * the state each test gave it.
 */
#include "app/views/dock/mixer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/tests/view_harness.hpp"

namespace mln::app {
namespace {

using tessel::AccessRole;

struct MixerFixture : ::testing::Test, testing::ViewHarness {
  // Widths here are pane widths. The strips get 20 px less, so the default 384 matches the 364 px
  // content width used in the StripsRow test.
  void show(tessel::Vec2 size = {384.0f, 300.0f}) {
    run(size, [&](tessel::Region& pane) { show_mixer_pane(pane, view, actions); });
  }
  // Default-constructed metadata is enough, because what counts is that the optional holds a
  // value.
  void with_audio() { doc.audio_metadata = domain::AudioMetadata{}; }
  const tessel::AccessNode& preset(std::string_view label) { return at(label, AccessRole::RadioButton); }
};

// The document may hold solo and mute flags for strips that cannot sound. stem_strip_view has to
// mask them, so all three flags read false until the strip's source exists.
TEST_F(MixerFixture, WithoutStemsOrNotesTheStripsAreNotLiveAndTheirPresetsAreOff) {
  with_audio();
  doc.bass_strip = {1.0f, true, true};
  doc.backing_strip = {1.0f, true, false};
  doc.synth_strip = {1.0f, true, true};
  for (const MixerStrip s : {MixerStrip::Bass, MixerStrip::Backing, MixerStrip::Synth}) {
    const StemStripView v = stem_strip_view(doc, {}, s);
    EXPECT_FALSE(v.live) << int(s);
    EXPECT_FALSE(v.solo) << int(s);
    EXPECT_FALSE(v.mute) << int(s);
  }
  show();
  EXPECT_TRUE(preset("Orig").enabled);
  EXPECT_FALSE(preset("NoBass").enabled);
  EXPECT_FALSE(preset("+Synth").enabled);
  EXPECT_FALSE(at("Bass", AccessRole::RadioButton).enabled);
  EXPECT_FALSE(preset("Synth").enabled);

  // The stored flags were never cleared, so they show again as soon as stems make bass and backing
  // live. Synth depends on notes instead and stays masked.
  doc.stems_available = true;
  EXPECT_TRUE(stem_strip_view(doc, {}, MixerStrip::Bass).solo);
  EXPECT_TRUE(stem_strip_view(doc, {}, MixerStrip::Backing).mute);
  EXPECT_FALSE(stem_strip_view(doc, {}, MixerStrip::Synth).live) << "no notes";
  EXPECT_FALSE(stem_strip_view(doc, {}, MixerStrip::Synth).mute);
  // The array is ordered by preset index. Entries 2 and 4 involve the synth and need notes, which
  // is why only those two are still false here.
  EXPECT_EQ(monitor_presets_enabled(doc), (std::array<bool, 5>{true, true, false, true, false}));
  add_note();
  EXPECT_TRUE(stem_strip_view(doc, {}, MixerStrip::Synth).solo);
  EXPECT_EQ(monitor_presets_enabled(doc), (std::array<bool, 5>{true, true, true, true, true}));
}

// The stems flag alone must not enable anything: this session has neither audio metadata nor a
// remaining note.
TEST_F(MixerFixture, AnEmptySessionDisablesTheWholePresetRow) {
  add_note();
  doc.stems_available = true;
  doc.notes.clear();
  show();
  for (auto label : {"Orig", "NoBass", "+Synth", "Synth"}) EXPECT_FALSE(preset(label).enabled) << label;
}

TEST(MonitorPreset, HighlightFollowsTheStripStates) {
  struct Case {
    const char* name;
    domain::StemMixState bass, backing, synth;
    // The expected preset index, or nullopt where the mute and solo flags match no preset and no
    // button may be highlighted.
    std::optional<std::uint8_t> preset;
  };
  // The fields are gain, muted, solo. Gain stays at 1 throughout, so the cases differ in their
  // flags only.
  const domain::StemMixState on{}, muted{1.0f, true, false}, soloed{1.0f, false, true};
  const Case cases[] = {
      {"bass muted only", muted, on, on, 2},
      {"bass and synth muted", muted, on, muted, 1},
      {"bass soloed, others muted", soloed, muted, muted, 3},
      {"synth soloed, others muted", muted, muted, soloed, 4},
      {"synth muted only", on, on, muted, 0},
      {"bass muted with a backing solo", muted, soloed, on, std::nullopt},
      {"everything playing", on, on, on, std::nullopt},
      {"synth muted, bass soloed", soloed, on, muted, std::nullopt},
  };
  for (const Case& c : cases) {
    domain::SessionDocument doc = domain::new_session_document(false, true);
    doc.bass_strip = c.bass;
    doc.backing_strip = c.backing;
    doc.synth_strip = c.synth;
    EXPECT_EQ(monitor_preset_of(doc), c.preset) << c.name;
  }
}

// Bass muted with the other two playing is preset 2, the "+Synth" button. Clicking "NoBass" must
// then push index 1.
TEST_F(MixerFixture, PickingAPresetPushesItsIndexAndTheHighlightShows) {
  with_audio();
  add_note();
  doc.stems_available = true;
  doc.bass_strip.muted = true;
  doc.backing_strip = {};
  doc.synth_strip = {};
  show();
  EXPECT_EQ(preset("+Synth").selected, std::optional<bool>(true));
  // selected is an optional, so comparing against true accepts both false and no value as not
  // highlighted.
  EXPECT_NE(preset("NoBass").selected, std::optional<bool>(true));
  h.click(preset("NoBass").rect.center());
  show();
  ASSERT_EQ(pushed<actions::SetMonitorMode>().size(), 1u);
  EXPECT_EQ(pushed<actions::SetMonitorMode>()[0].preset, 1);
}

TEST_F(MixerFixture, MasterUnityMeterAndReset) {
  EXPECT_TRUE(master_at_unity(1.01f));
  EXPECT_FALSE(master_at_unity(1.02f));
  MeterLevels levels;
  // A NaN peak must not spread into the meter: the other channel's 0.4 wins. With 3.0 on the left,
  // the louder channel is cut to full scale, 1.0.
  levels.peak_left = std::numeric_limits<float>::quiet_NaN();
  levels.peak_right = 0.4f;
  EXPECT_FLOAT_EQ(master_meter(levels), 0.4f);
  levels.peak_left = 3.0f;
  EXPECT_FLOAT_EQ(master_meter(levels), 1.0f);

  // The gain has to be away from unity for the reset to have something to do.
  doc.master_gain = 1.6f;
  show();
  const auto reset = text_rect("0 dB");
  ASSERT_TRUE(reset);
  h.click(reset->center());
  show();
  ASSERT_EQ(pushed<actions::SetMasterGain>().size(), 1u);
  EXPECT_FLOAT_EQ(pushed<actions::SetMasterGain>()[0].gain, 1.0f);
}

TEST_F(MixerFixture, LiveStripButtonsPushTheirStripAndDeadOnesNothing) {
  with_audio();
  doc.stems_available = true;
  show();
  // Strip order bass, backing, synth: the first "S" is the bass strip's.
  auto letters = [&](std::string_view letter) {
    std::vector<tessel::Rect> found;
    for (const auto& t : mln::test::shapes_of<tessel::TextShape>(out)) {
      // A text shape stores its position and its laid-out size separately. Joined, they give a
      // rectangle whose centre can be clicked.
      if (t.shape.galley->text == letter) found.push_back(tessel::Rect::from_min_size(t.shape.pos, t.shape.galley->size));
    }
    return found;
  };
  const auto solos = letters("S");
  const auto mutes = letters("M");
  ASSERT_EQ(solos.size(), 3u);
  ASSERT_EQ(mutes.size(), 3u);
  h.click(mutes[1].center());
  show();
  ASSERT_EQ(pushed<actions::ToggleMute>().size(), 1u);
  EXPECT_EQ(pushed<actions::ToggleMute>()[0].strip, MixerStrip::Backing);
  h.click(solos[2].center());  // synth: no notes, not live
  show();
  // Passes only because each run starts with an empty action list. Otherwise the ToggleMute from
  // the previous draw would still be there.
  EXPECT_TRUE(actions.empty());
}

TEST(StripsRow, SizesFollowTheContentWidth) {
  // A 300 px pane leaves 280 px of content: 4 px gaps and 67 px strips.
  const StripsRowLayout narrow = strips_row_layout(280.0f, 200.0f, 276.0f);
  EXPECT_FLOAT_EQ(narrow.gap, 4.0f);
  EXPECT_FLOAT_EQ(narrow.strip_width, 67.0f);
  EXPECT_TRUE(narrow.compact);
  EXPECT_FALSE(narrow.icons);

  // Three 5 px gaps leave 349 of 364 px, and a quarter of that is 87.25.
  const StripsRowLayout wide = strips_row_layout(364.0f, 240.0f, 276.0f);
  EXPECT_FLOAT_EQ(wide.gap, 5.0f);
  EXPECT_FLOAT_EQ(wide.strip_width, 87.25f);
  EXPECT_FALSE(wide.compact);
  EXPECT_TRUE(wide.icons);
  EXPECT_FALSE(strips_row_layout(364.0f, 160.0f, 276.0f).icons) << "below 170 px: no icons";
  EXPECT_TRUE(strips_row_layout(364.0f, 240.0f, 200.0f).compact) << "a short pane";

  // A NaN width falls back to the 256 px minimum, giving (256 - 3 * 4) / 4 = 61 px strips, and the
  // height of 10 is raised to 116.
  const StripsRowLayout tiny = strips_row_layout(std::numeric_limits<float>::quiet_NaN(), 10.0f, 158.0f);
  EXPECT_FLOAT_EQ(tiny.width, 256.0f);
  EXPECT_FLOAT_EQ(tiny.strip_width, 61.0f);
  EXPECT_FLOAT_EQ(tiny.strip_height, 116.0f);
}

TEST_F(MixerFixture, APaneThreeHundredWideLaysOutFourStripsOf67Px) {
  show({300.0f, 300.0f});
  int strips = 0;
  for (const auto& r : mln::test::shapes_of<tessel::RectShape>(out)) {
    // Strips have no label to search by, so they are recognised by their 8 px corners and a height
    // above 100 px. The final count of four keeps the loop from passing when nothing matches.
    if (r.shape.radius == tessel::CornerRadius::same(8) && r.shape.rect.height() > 100.0f) {
      EXPECT_FLOAT_EQ(r.shape.rect.width(), 67.0f);
      EXPECT_GE(r.shape.rect.left(), 30.0f);
      ++strips;
    }
  }
  EXPECT_EQ(strips, 4);
}

}  // namespace
}  // namespace mln::app
