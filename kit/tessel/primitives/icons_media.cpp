// Icons 100-130: audio, transport, music, media devices.

#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// The cone stays left of x = 9.6, which leaves the right half free for the waves or the mute cross
// that the volume icons add.
void speaker_cone(const IconFrame& f) {
  outline(f, {{2.8f, 7.6f}, {5.8f, 7.6f}, {9.6f, 4.0f}, {9.6f, 16.0f}, {5.8f, 12.4f}, {2.8f, 12.4f}}, 0.6f);
}

// Angle 0 points right, so sweeping 0.85 rad to either side gives an arc that opens away from the
// cone. With r = 3 it peaks at x = 13.4, with r = 6 at 16.4; the shared centre keeps the waves
// concentric.
void sound_wave(const IconFrame& f, float r) { icon_arc(f, 10, 10.4f, 10.0f, r, -0.85f, 0.85f); }

void microphone(const IconFrame& f) {
  icon_rect_centred(f, 7.2f, 2.8f, 12.8f, 12.0f, 2.8f);
  // With y growing downward, angles 0 to pi pass below the centre, so this is a cradle from (15,
  // 9.4) through (10, 14.4) to (5, 9.4). The stand starts at that lowest point.
  icon_arc(f, 12, 10.0f, 9.4f, 5.0f, 0.0f, icon_pi);
  seg(f, 10.0f, 14.4f, 10.0f, 17.0f);
}

// The two opposed arrows of the repeat loop.
void repeat_loop(const IconFrame& f) {
  // The second arrow is the first turned by half a revolution about (10, 10): (3.6, 9.6) becomes
  // (16.4, 10.4). Edit both together to keep the loop symmetric.
  polyline(f, {{3.6f, 9.6f}, {3.6f, 6.4f}, {15.8f, 6.4f}}, 1.6f);
  polyline(f, {{13.4f, 4.0f}, {15.8f, 6.4f}, {13.4f, 8.8f}});
  polyline(f, {{16.4f, 10.4f}, {16.4f, 13.6f}, {4.2f, 13.6f}}, 1.6f);
  polyline(f, {{6.6f, 11.2f}, {4.2f, 13.6f}, {6.6f, 16.0f}});
}

}  // namespace

// Follows the same contract as the other icon groups: true after drawing, false with nothing drawn
// when the id has no case here.
bool paint_icons_media(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::SlidersVertical:
      seg(f, 5.0f, 3.4f, 5.0f, 16.6f);
      seg(f, 3.2f, 12.2f, 6.8f, 12.2f);
      seg(f, 10.0f, 3.4f, 10.0f, 16.6f);
      seg(f, 8.2f, 7.0f, 11.8f, 7.0f);
      seg(f, 15.0f, 3.4f, 15.0f, 16.6f);
      seg(f, 13.2f, 13.4f, 16.8f, 13.4f);
      break;
    case icon::SlidersHorizontal:
      // These are the coordinates of SlidersVertical with x and y swapped, so the knobs at 12.2,
      // 7.0 and 13.4 correspond one to one.
      seg(f, 3.4f, 5.0f, 16.6f, 5.0f);
      seg(f, 12.2f, 3.2f, 12.2f, 6.8f);
      seg(f, 3.4f, 10.0f, 16.6f, 10.0f);
      seg(f, 7.0f, 8.2f, 7.0f, 11.8f);
      seg(f, 3.4f, 15.0f, 16.6f, 15.0f);
      seg(f, 13.4f, 13.2f, 13.4f, 16.8f);
      break;
    case icon::Waveform: {
      constexpr float xs[] = {3.6f, 6.8f, 10.0f, 13.2f, 16.4f};
      constexpr float half[] = {2.0f, 4.8f, 6.6f, 4.0f, 2.2f};
      // Bars extend equally above and below y = 10; the middle one runs from 3.4 to 16.6. The loop
      // bound is fixed at 5, so both arrays must keep five entries.
      for (int i = 0; i < 5; ++i) seg(f, xs[i], 10.0f - half[i], xs[i], 10.0f + half[i]);
      break;
    }
    case icon::Levels: {
      constexpr float tops[] = {13.6f, 11.4f, 9.2f, 6.8f, 4.2f};
      for (int i = 0; i < 5; ++i) {
        // Bars stand at x = 4, 7, 10, 13 and 16 on a common baseline of 16.2. A smaller value in
        // tops means a taller bar, from 2.6 units up to 12.
        const float x = 4.0f + 3.0f * static_cast<float>(i);
        seg(f, x, 16.2f, x, tops[i], 1.6f);
      }
      break;
    }
    // The triangle's box is centred on x = 11.1, not 10, because its area is weighted to the left:
    // the centroid falls at (6 + 16.2 + 6) / 3 = 9.4.
    case icon::Play: fill(f, {{6.0f, 3.9f}, {16.2f, 10.0f}, {6.0f, 16.1f}}, 1.15f); break;
    case icon::Pause:
      icon_fill_rect(f, 5.4f, 4.0f, 8.6f, 16.0f, 1.0f);
      icon_fill_rect(f, 11.4f, 4.0f, 14.6f, 16.0f, 1.0f);
      break;
    case icon::Stop: icon_fill_rect(f, 4.6f, 4.6f, 15.4f, 15.4f, 1.6f); break;
    case icon::Record:
      icon_dot(f, 10.0f, 10.0f, 4.6f);
      icon_ring(f, 10.0f, 10.0f, 7.2f);
      break;
    case icon::SkipBack:
      seg(f, 5.0f, 4.8f, 5.0f, 15.2f, 1.95f);
      fill(f, {{15.2f, 4.6f}, {7.4f, 10.0f}, {15.2f, 15.4f}}, 1.0f);
      break;
    case icon::SkipForward:
      // Mirror image of SkipBack through x = 10, so 15.2 becomes 4.8 and 7.4 becomes 12.6.
      fill(f, {{4.8f, 4.6f}, {12.6f, 10.0f}, {4.8f, 15.4f}}, 1.0f);
      seg(f, 15.0f, 4.8f, 15.0f, 15.2f, 1.95f);
      break;
    case icon::Rewind:
      // The right triangle's tip touches the left triangle's back edge at x = 10. FastForward
      // mirrors the pair.
      fill(f, {{10.0f, 5.0f}, {3.0f, 10.0f}, {10.0f, 15.0f}}, 0.9f);
      fill(f, {{17.0f, 5.0f}, {10.0f, 10.0f}, {17.0f, 15.0f}}, 0.9f);
      break;
    case icon::FastForward:
      fill(f, {{3.0f, 5.0f}, {10.0f, 10.0f}, {3.0f, 15.0f}}, 0.9f);
      fill(f, {{10.0f, 5.0f}, {17.0f, 10.0f}, {10.0f, 15.0f}}, 0.9f);
      break;
    case icon::Repeat: repeat_loop(f); break;
    case icon::RepeatOnce:
      repeat_loop(f);
      // The digit spans y 8.3 to 11.7, centred between the loop's two long lines at 6.4 and 13.6.
      polyline(f, {{9.0f, 8.9f}, {10.2f, 8.3f}, {10.2f, 11.7f}}, 0.3f);
      break;
    case icon::Shuffle:
      // The two strands are reflections in y = 10 and cross at (9.8, 10).
      polyline(f, {{3.4f, 6.0f}, {6.6f, 6.0f}, {13.0f, 14.0f}, {16.4f, 14.0f}}, 1.2f);
      polyline(f, {{14.0f, 11.6f}, {16.4f, 14.0f}, {14.0f, 16.4f}});
      polyline(f, {{3.4f, 14.0f}, {6.6f, 14.0f}, {13.0f, 6.0f}, {16.4f, 6.0f}}, 1.2f);
      polyline(f, {{14.0f, 3.6f}, {16.4f, 6.0f}, {14.0f, 8.4f}});
      break;
    case icon::Music:
      polyline(f, {{8.0f, 14.0f}, {8.0f, 4.2f}, {16.0f, 3.0f}, {16.0f, 13.0f}});
      // The second beam lies 3 units below the top one and keeps its slope, a rise of 1.2 over 8
      // units. The note heads reach x = 7.9 and 15.9, just touching their stems at 8 and 16.
      seg(f, 8.0f, 7.2f, 16.0f, 6.0f);
      icon_dot(f, 5.6f, 14.5f, 2.3f);
      icon_dot(f, 13.6f, 13.5f, 2.3f);
      break;
    case icon::VolumeHigh:
      speaker_cone(f);
      sound_wave(f, 3.0f);
      sound_wave(f, 6.0f);
      break;
    case icon::VolumeLow:
      speaker_cone(f);
      sound_wave(f, 3.0f);
      break;
    case icon::VolumeMute:
      speaker_cone(f);
      seg(f, 12.6f, 7.8f, 16.8f, 12.2f);
      seg(f, 16.8f, 7.8f, 12.6f, 12.2f);
      break;
    case icon::Microphone: microphone(f); break;
    case icon::MicrophoneOff:
      microphone(f);
      slash(f);
      break;
    case icon::Headphones:
      // Angles pi to 2 pi go over the top. The band ends at 10 - 6.6 = 3.4 and 10 + 6.6 = 16.6,
      // level with y = 11, which are the outer top corners of the two cups.
      icon_arc(f, 16, 10.0f, 11.0f, 6.6f, icon_pi, 2.0f * icon_pi);
      icon_rect_centred(f, 3.4f, 11.0f, 6.6f, 16.6f, 1.4f);
      icon_rect_centred(f, 13.4f, 11.0f, 16.6f, 16.6f, 1.4f);
      break;
    case icon::Speaker:
      icon_rect_centred(f, 4.4f, 2.8f, 15.6f, 17.2f, 2.0f);
      icon_ring(f, 10.0f, 6.4f, 1.4f);
      icon_ring(f, 10.0f, 12.4f, 3.2f);
      break;
    case icon::Piano:
      icon_rect_centred(f, 3.0f, 3.6f, 17.0f, 16.4f, 1.6f);
      // The separators divide the 14-unit width into four keys of 3.5. They start at y = 11.4,
      // where the black keys end, and the black keys are centred on the separators at 6.5 and
      // 13.5.
      for (float x : {6.5f, 10.0f, 13.5f}) seg(f, x, 11.4f, x, 16.4f);
      icon_fill_rect(f, 5.4f, 3.6f, 7.6f, 11.4f, 0.4f);
      icon_fill_rect(f, 12.4f, 3.6f, 14.6f, 11.4f, 0.4f);
      break;
    case icon::Metronome:
      outline(f, {{7.0f, 3.2f}, {13.0f, 3.2f}, {16.0f, 16.8f}, {4.0f, 16.8f}}, 1.0f);
      seg(f, 5.2f, 13.4f, 14.8f, 13.4f);
      // The pendulum pivots on the crossbar at (10, 13.4) and leans across the sloping right side
      // of the case.
      seg(f, 10.0f, 13.4f, 14.6f, 5.6f);
      break;
    case icon::LoopPlus:
      // The path stops at (11.2, 5.2) and starts at (15.4, 10.4), leaving the upper right corner
      // open for the plus sign.
      polyline(f, {{15.4f, 10.4f}, {15.4f, 14.4f}, {3.6f, 14.4f}, {3.6f, 5.2f}, {11.2f, 5.2f}}, 2.0f);
      polyline(f, {{9.2f, 3.2f}, {11.2f, 5.2f}, {9.2f, 7.2f}});
      plus_sign(f, 15.2f, 5.4f, 2.0f);
      break;
    case icon::TuningFork: {
      IconPath p;
      p.to(6.8f, 3.2f).to(6.8f, 8.0f);
      // Sweeping from pi down to 0 passes through pi/2, the lowest point with y downward, so this
      // forms the U. It begins at (6.8, 8), where the left prong ended, and bottoms out at y =
      // 11.2, where the stem starts.
      p.arc(10.0f, 8.0f, 3.2f, icon_pi, 0.0f, 10);
      p.to(13.2f, 3.2f);
      p.stroke(f);
      seg(f, 10.0f, 11.2f, 10.0f, 17.0f);
      break;
    }
    case icon::MidiPort:
      circle_frame(f);
      for (int k = 0; k < 5; ++k) {
        // Five pins need four gaps, hence the division by 4: 45 degree steps from (6, 10.6) over
        // (10, 6.6) to (14, 10.6).
        const float a = icon_pi + icon_pi * static_cast<float>(k) / 4.0f;
        icon_dot(f, 10.0f + 4.0f * std::cos(a), 10.6f + 4.0f * std::sin(a), 0.85f);
      }
      seg(f, 9.0f, 14.8f, 11.0f, 14.8f);
      break;
    case icon::Cable:
      seg(f, 8.4f, 2.8f, 8.4f, 5.0f);
      seg(f, 11.6f, 2.8f, 11.6f, 5.0f);
      icon_rect_centred(f, 6.4f, 5.0f, 13.6f, 10.4f, 1.4f);
      seg(f, 10.0f, 10.4f, 10.0f, 12.4f, 1.8f);
      // The lead starts at the lower end of the plug's stub, (10, 12.4), so moving one means
      // moving the other.
      icon_cubic(f, 12, {10.0f, 12.4f}, {10.0f, 17.0f}, {15.4f, 12.2f}, {16.4f, 16.6f});
      break;
    case icon::Video:
      icon_rect_centred(f, 2.8f, 5.6f, 12.8f, 14.4f, 1.8f);
      // The lens hood shares the body's right edge at x = 12.8.
      outline(f, {{12.8f, 8.6f}, {17.2f, 6.0f}, {17.2f, 14.0f}, {12.8f, 11.4f}}, 0.6f);
      break;
    case icon::Camera:
      outline(f, {{2.8f, 6.4f}, {6.4f, 6.4f}, {7.8f, 4.2f}, {12.2f, 4.2f}, {13.6f, 6.4f}, {17.2f, 6.4f}, {17.2f, 16.0f},
                  {2.8f, 16.0f}}, 1.2f);
      icon_ring(f, 10.0f, 11.0f, 3.0f);
      break;
    default: return false;
  }
  return true;
}

}  // namespace tessel
