/*
 * Draws the mixer pane: a row of monitor presets above three stem strips and a master strip. Pure
 * helpers turn the document, the meter levels and the available size into what is shown, while the
 * drawing code hands the controls copies and sends what the user does as actions. The presets are
 * drawn first and the strips are laid out in the space that remains. The preset index links the
 * label table, the enabled flags and the detection from mute and solo states, so all three must
 * keep one order.
 */
#include "app/views/dock/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/state/text_catalog.hpp"
#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace mln::app {

namespace {

using tessel::Color32;

struct StemStripSpec {
  MixerStrip strip;
  const char* id;
  const char* label_key;
  Color32 dark;
  Color32 light;
  tessel::IconId icon;
};

// Array order is the order on screen, left to right. The id texts seed the widget ids and have to
// stay distinct.
constexpr std::array<StemStripSpec, 3> kStemStrips{{
    {MixerStrip::Bass, "mr-strip-bass", "mixer.bass", Color32::rgb(20, 184, 166), Color32::rgb(13, 148, 136), 102},
    {MixerStrip::Backing, "mr-strip-backing", "mixer.backing", Color32::rgb(99, 102, 241), Color32::rgb(79, 70, 229), 43},
    {MixerStrip::Synth, "mr-strip-synth", "mixer.synth", Color32::rgb(245, 158, 11), Color32::rgb(217, 119, 6), 115},
}};

constexpr std::array<const char*, kMonitorPresetCount> kPresetKeys{
    "mixer.orig", "mixer.no_bass", "mixer.backing_synth", "mixer.bass_solo", "mixer.synth_only"};

const domain::StemMixState& strip_state(const domain::SessionDocument& doc, MixerStrip strip) noexcept {
  switch (strip) {
    case MixerStrip::Bass: return doc.bass_strip;
    case MixerStrip::Backing: return doc.backing_strip;
    case MixerStrip::Synth: break;
  }
  return doc.synth_strip;
}

bool has_audio(const domain::SessionDocument& doc) noexcept { return doc.audio_metadata.has_value(); }

float unit_level(float level) noexcept { return std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f; }

// A finite size at least `floor`, or `fallback`.
float strip_extent(float size, float floor, float fallback) noexcept {
  return std::isfinite(size) ? std::max(size, floor) : fallback;
}

void show_presets(tessel::Region& ui, const domain::SessionDocument& doc, std::uint8_t language,
                  std::vector<AppAction>& actions) {
  const auto enabled = monitor_presets_enabled(doc);
  std::vector<tessel::SegmentOption> options;
  for (std::size_t i = 0; i < kMonitorPresetCount; ++i) {
    options.push_back({std::string(app_text(language, kPresetKeys[i])), tessel::ICON_NONE,
                       static_cast<std::uint8_t>(enabled[i] ? 1 : 0)});
  }
  // An index past the options highlights nothing.
  std::uint32_t selection = monitor_preset_of(doc).value_or(kMonitorPresetCount);
  tessel::SegmentedConfig config;
  config.width = ui.available_width();
  config.id = tessel::Id::from_text("mr-mix-presets").value();
  config.size = tessel::ControlSize::Small;
  tessel::ChildSpec scope;
  scope.disabled = !has_audio(doc) && doc.notes.empty();
  ui.child(scope, [&](tessel::Region& row) {
    const tessel::Response r = tessel::segmented_control(config, row, selection, options);
    if (r.changed && selection < kMonitorPresetCount) {
      push_action(actions, actions::SetMonitorMode{static_cast<std::uint8_t>(selection)});
    }
  });
}

void show_strips(tessel::Region& ui, const FrameView& view, const tessel::Theme& theme, std::uint8_t language,
                 float content_height, std::vector<AppAction>& actions) {
  const domain::SessionDocument& doc = *view.document;
  const tessel::Vec2 avail = ui.available_size();
  const StripsRowLayout layout = strips_row_layout(avail.x, avail.y, content_height);
  tessel::ChildSpec spec;
  // The layout's floors can make this rectangle larger than the space available, so in a very
  // small pane the strips extend beyond it instead of collapsing.
  spec.max_rect = tessel::Rect::from_min_size(ui.next_widget_rect({0.0f, 0.0f}).min, {layout.width, layout.height});
  spec.layout = tessel::Layout::left_to_right(tessel::Align::Min);
  ui.child(spec, [&](tessel::Region& row) {
    row.expand_to_include(*spec.max_rect);
    tessel::set_item_spacing(row, {layout.gap, row.spacing().y});
    const std::string solo_tip(app_text(language, "mixer.solo_tip"));
    const std::string mute_tip(app_text(language, "mixer.mute_tip"));

    for (const StemStripSpec& s : kStemStrips) {
      const MixerStrip i = s.strip;
      const StemStripView sv = stem_strip_view(doc, view.meter_levels, i);
      float gain = sv.gain;
      tessel::StripConfig c;
      c.colour = theme.dark ? s.dark : s.light;
      c.id = tessel::Id::from_text(s.id).value();
      c.label = std::string(app_text(language, s.label_key));
      c.value = &gain;
      c.solo_tip = solo_tip;
      c.mute_tip = mute_tip;
      c.meter = sv.meter;
      c.width = layout.strip_width;
      c.height = layout.strip_height;
      c.interactive = sv.live;
      c.compact = layout.compact;
      c.solo = sv.solo;
      c.mute = sv.mute;
      c.icon = layout.icons ? s.icon : tessel::ICON_NONE;
      const tessel::StripResponse r = tessel::channel_strip(c, row);
      if (r.changed) push_action(actions, actions::SetStripGain{i, gain});
      if (r.solo_clicked) push_action(actions, actions::ToggleSolo{i});
      if (r.mute_clicked) push_action(actions, actions::ToggleMute{i});
    }

    float master = doc.master_gain;
    tessel::StripConfig m;
    m.colour = theme.accent;
    m.id = tessel::Id::from_text("mr-strip-master").value();
    m.label = std::string(app_text(language, "mixer.master"));
    m.value = &master;
    m.toggle_label = "0 dB";
    // Lit while the gain is close to 1.0, which is 0 dB (20 * log10(1) = 0). Clicking it sends
    // exactly 1.0, after any gain change from the same pass, so the reset comes last.
    m.toggle_on = master_at_unity(doc.master_gain);
    m.toggle_tip = std::string(app_text(language, "common.reset"));
    m.meter = master_meter(view.meter_levels);
    m.width = layout.strip_width;
    m.height = layout.strip_height;
    m.compact = layout.compact;
    m.icon = layout.icons ? tessel::IconId{122} : tessel::ICON_NONE;
    const tessel::StripResponse r = tessel::channel_strip(m, row);
    if (r.changed) push_action(actions, actions::SetMasterGain{master});
    if (r.toggle_clicked) push_action(actions, actions::SetMasterGain{1.0f});
  });
}

}  // namespace

// Each flag asks for the material its preset plays: audio for the original, stems to drop or
// single out the bass, notes for the synth, both for backing with synth. A song with notes but no
// audio or stems offers preset 4 alone.
std::array<bool, kMonitorPresetCount> monitor_presets_enabled(const domain::SessionDocument& doc) noexcept {
  const bool stems = doc.stems_available;
  const bool notes = !doc.notes.empty();
  return {has_audio(doc), stems, stems && notes, stems, notes};
}

std::optional<std::uint8_t> monitor_preset_of(const domain::SessionDocument& doc) noexcept {
  const bool mb = doc.bass_strip.muted, sb = doc.bass_strip.soloed;
  const bool mk = doc.backing_strip.muted, sk = doc.backing_strip.soloed;
  const bool ms = doc.synth_strip.muted, ss = doc.synth_strip.soloed;
  // Checked first because it is also a case of muted bass, which the branch below would turn into
  // none. The remaining flags are not looked at here.
  if (mb && mk && ss) return 4;
  if (mk && sb && ms) return 3;
  if (mb) {
    // With the bass muted, the synth decides: muted gives 1, unmuted gives 2. A muted backing, or
    // a solo on backing or synth, matches no preset.
    if (mk || ss || sk) return std::nullopt;
    return ms ? 1 : 2;
  }
  // The original is recognised by the muted synth, with backing unmuted and no solo on bass or
  // backing; a mixer with nothing muted or soloed matches no preset.
  if (ms && !mk && !sb && !sk) return 0;
  return std::nullopt;
}

StemStripView stem_strip_view(const domain::SessionDocument& doc, const MeterLevels& levels,
                              MixerStrip strip) noexcept {
  const domain::StemMixState& state = strip_state(doc, strip);
  StemStripView v;
  // A strip is live when it has material. Solo and mute are masked by that, so a strip without
  // material looks neutral while the document keeps its flags; the gain is passed through as
  // stored.
  v.live = strip == MixerStrip::Synth ? !doc.notes.empty() : doc.stems_available;
  v.solo = v.live && state.soloed;
  v.mute = v.live && state.muted;
  v.gain = state.volume;
  v.meter = unit_level(strip == MixerStrip::Bass      ? levels.bass
                       : strip == MixerStrip::Backing ? levels.backing
                                                      : levels.synth);
  return v;
}

float master_meter(const MeterLevels& levels) noexcept {
  const float a = levels.peak_left;
  const float b = levels.peak_right;
  // Takes the larger channel and ignores one that is NaN: NaN and 0.4 give 0.4. With both NaN,
  // unit_level turns the result into 0.
  const float larger = std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
  return unit_level(larger);
}

bool master_at_unity(float gain) noexcept { return std::abs(gain - 1.0f) < 0.015f; }

StripsRowLayout strips_row_layout(float available_width, float available_height, float content_height) noexcept {
  StripsRowLayout l;
  // The floor first: a NaN size takes it.
  l.width = std::max(256.0f, available_width);
  l.height = std::max(116.0f, available_height);
  l.gap = l.width < 336.0f ? 4.0f : 5.0f;
  // Four strips share the width less three gaps: at 300 px the gap is 4, so each gets (300 - 12) /
  // 4 = 72; at 336 px the gap is 5 and each gets 80.25.
  const float sw = std::max((l.width - 3.0f * l.gap) / 4.0f, 46.0f);
  l.compact = l.width < 336.0f || content_height < 208.0f || l.height < 156.0f;
  l.icons = !l.compact && l.height >= 170.0f;
  // An infinite size passes the floors above, so the strip falls back to 84 by 200 here; finite
  // sizes are kept to at least 46 by 108.
  l.strip_width = strip_extent(sw, 46.0f, 84.0f);
  l.strip_height = strip_extent(l.height, 108.0f, 200.0f);
  return l;
}

void show_mixer_pane(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions) {
  if (view.document == nullptr) return;
  const tessel::Theme theme = tessel::current_theme(ui);
  const std::uint8_t language = tessel::active_language_byte(ui.ctx());
  const tessel::Vec2 avail = ui.available_size();
  const float w = std::max(280.0f, avail.x);
  const float h = std::max(180.0f, avail.y);
  // The 20 and 16 taken off are the frame's margins, 10 + 10 across and 8 + 8 down, so the two
  // must change together.
  const float content_w = std::max(w - 20.0f, 256.0f);
  const float content_h = std::max(h - 16.0f, 158.0f);

  tessel::FrameSpec frame;
  frame.inner = tessel::Margin{10, 10, 8, 8};
  frame.fill = theme.surface;
  tessel::show_frame(ui, frame, [&](tessel::Region& inner) {
    tessel::ChildSpec spec;
    spec.max_rect = tessel::Rect::from_min_size(inner.next_widget_rect({0.0f, 0.0f}).min, {content_w, content_h});
    spec.layout = tessel::Layout::top_down();
    inner.child(spec, [&](tessel::Region& content) {
      content.expand_to_include(*spec.max_rect);
      tessel::set_vertical_spacing(content, 7.0f);
      show_presets(content, *view.document, language, actions);
      // Passes the height of the whole content, presets included, for the compact test; the height
      // left for the strips is measured separately inside.
      show_strips(content, view, theme, language, content_h, actions);
    });
  });
}

}  // namespace mln::app
