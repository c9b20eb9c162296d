// CREPE refinement.
//
//   bins and times
//   frame mask
//   pitch track
//   segments and ghost rescue
//   confirmation

#include "core/pitch/crepe_refinement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/base/int128.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/measure/note_measurement.hpp"
#include "core/pcm/channel_conversion.hpp"

namespace mln::pitch {

namespace {

// A float sum of squared weights at or under this counts as zero in build_crepe_track, which then
// falls back to a single bin instead of dividing.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kMaskActivation = 0.16f;
constexpr std::uint64_t kCandidateMarginMs = 30;
constexpr std::uint64_t kFrameMarginMs = 20;
constexpr std::uint64_t kSlotMs = 10;
constexpr std::uint64_t kNeighbourBins = 4;
constexpr float kVoicedRms = 1e-7f;
constexpr float kConfirmConfidence = 0.35f;
constexpr std::uint64_t kMinSegmentMs = 60;
constexpr std::uint64_t kUnstableTolerance = 2;
constexpr std::uint64_t kNearStartMs = 80;
constexpr float kRescueOnset = 0.22f;
constexpr float kRescueNote = 0.25f;

float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : b - a; }

// The cap at 127 keeps the result a valid index into the 128-entry histograms.
std::uint8_t rounded_midi(float pitch) noexcept {
  return std::min<std::uint8_t>(round_saturating<std::uint8_t>(pitch), 127);
}

// Built once, on the first call, then shared. Bins are 20 cents apart, so five make a semitone:
// bin 0 comes out at about MIDI 23.46, bin 5 at 24.46 and bin 359 at 95.26.
const std::array<float, kCrepeBins>& bin_midi_table() {
  static const std::array<float, kCrepeBins> table = [] {
    std::array<float, kCrepeBins> out{};
    for (std::uint64_t b = 0; b < kCrepeBins; ++b) {
      const double cents = 20.0 * static_cast<double>(b) + 1997.379408437619;
      const double hz = 10.0 * std::pow(2.0, cents / 1200.0);
      out[b] = 12.0f * std::log2(static_cast<float>(hz) / 440.0f) + 69.0f;
    }
    return out;
  }();
  return table;
}

// Basic Pitch's pitch window within low..high, as bins; empty when lo > hi.
struct BinRange {
  // The defaults form an empty range. Both ends are inclusive and unsigned, so a loop has to test
  // lo <= hi instead of computing a length.
  std::uint64_t lo = 1;
  std::uint64_t hi = 0;
};

// Clamping is done in int before the subtraction, so a pitch under kBasicPitchLowestPitch cannot
// wrap round to a huge bin.
BinRange basic_pitch_bins(int low, int high) noexcept {
  const int lo = std::max(low, static_cast<int>(kBasicPitchLowestPitch));
  const int hi = std::min(high, static_cast<int>(kBasicPitchLowestPitch + kBasicPitchBins - 1));
  if (lo > hi) return {};
  return {static_cast<std::uint64_t>(lo - kBasicPitchLowestPitch), static_cast<std::uint64_t>(hi - kBasicPitchLowestPitch)};
}

// An index past the end of the plane reads as 0, as does a non-finite value. The bin must stay
// below kBasicPitchBins, or the index lands in the next frame's row.
float plane_value(const std::vector<float>& plane, std::uint64_t frame, std::uint64_t bin) noexcept {
  const std::uint64_t i = frame * kBasicPitchBins + bin;
  return i < plane.size() ? finite_or_zero(plane[static_cast<std::size_t>(i)]) : 0.0f;
}

// The ms of each Basic Pitch frame, in order (the times never decrease).
std::vector<std::uint64_t> basic_pitch_frame_ms(std::uint64_t frames) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(frames));
  for (std::uint64_t i = 0; i < frames; ++i) out[static_cast<std::size_t>(i)] = seconds_to_ms(basic_pitch_frame_time(i));
  return out;
}

// Frames [first, last) whose ms lie in [from, to].
std::pair<std::size_t, std::size_t> frames_between(const std::vector<std::uint64_t>& ms, std::uint64_t from,
                                                   std::uint64_t to) {
  const auto first = std::lower_bound(ms.begin(), ms.end(), from);
  // Searching on from first keeps last >= first, so the pair is a valid, possibly empty, range. A
  // frame exactly at `to` is included.
  const auto last = std::upper_bound(first, ms.end(), to);
  return {static_cast<std::size_t>(first - ms.begin()), static_cast<std::size_t>(last - ms.begin())};
}

// The peak of a pitch histogram, ties to the higher pitch.
std::uint8_t histogram_peak(const std::array<float, 128>& histogram) noexcept {
  // The >= would carry an all-zero histogram to 127, so callers ask for a peak only after they
  // have counted a frame.
  std::size_t best = 0;
  for (std::size_t p = 1; p < histogram.size(); ++p) {
    if (histogram[p] >= histogram[best]) best = p;
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

float crepe_bin_midi(std::uint64_t bin) noexcept { return bin_midi_table()[std::min(bin, kCrepeBins - 1)]; }

// ---- frame mask ---------------------------------------------------------------

std::vector<std::uint8_t> crepe_frame_mask(std::uint64_t duration_ms, const BasicPitchActivations& activations,
                                           std::span<const NoteCandidate> candidates, std::uint8_t low,
                                           std::uint8_t high) {
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(duration_ms / kSlotMs + 4), 0);
  const auto mark = [&](std::uint64_t from_ms, std::uint64_t to_ms) {
    // Clamping to the last slot cuts off spans that run past the end; one that starts beyond the
    // mask marks nothing. A candidate at 100..250 ms is widened to 70..280 ms and marks slots 7 to
    // 28.
    const std::uint64_t last = std::min<std::uint64_t>(to_ms / kSlotMs, mask.size() - 1);
    for (std::uint64_t s = from_ms / kSlotMs; s <= last; ++s) mask[static_cast<std::size_t>(s)] = 1;
  };
  for (const NoteCandidate& c : candidates) {
    mark(saturating_sub(c.start_ms, kCandidateMarginMs), saturating_add(c.end_ms, kCandidateMarginMs));
  }
  const BinRange bins = basic_pitch_bins(low, high);
  const std::uint64_t frames = activations.note.size() / kBasicPitchBins;
  // An empty bin range ends the loop at once, leaving only the slots marked for candidates.
  for (std::uint64_t i = 0; i < frames && bins.lo <= bins.hi; ++i) {
    bool active = false;
    // One bin at the threshold is enough, so the scan of a frame stops at the first.
    for (std::uint64_t b = bins.lo; b <= bins.hi && !active; ++b) {
      active = plane_value(activations.note, i, b) >= kMaskActivation;
    }
    if (!active) continue;
    const std::uint64_t t = seconds_to_ms(basic_pitch_frame_time(i));
    mark(saturating_sub(t, kFrameMarginMs), saturating_add(t, kFrameMarginMs));
  }
  return mask;
}

// ---- pitch track ----------------------------------------------------------------

std::vector<CrepeTrackFrame> build_crepe_track(const CrepeActivations& activations, const pcm::AudioBuffer& level_audio,
                                               std::uint8_t low, std::uint8_t high) {
  const std::uint64_t frames = activations.probabilities.size() / kCrepeBins;
  std::vector<CrepeTrackFrame> track;
  if (frames == 0) return track;
  track.reserve(static_cast<std::size_t>(frames));

  const std::array<float, kCrepeBins>& midi = bin_midi_table();
  std::array<bool, kCrepeBins> in_range{};
  const float lowest = static_cast<float>(low) - 0.5f;
  const float highest = static_cast<float>(high) + 0.5f;
  // The half semitone on each side takes in the bins that round to the outer pitches. With low =
  // high = 60 the range is 59.5..60.5, which holds bins 181 to 185 (about 59.66 to 60.46).
  for (std::uint64_t b = 0; b < kCrepeBins; ++b) in_range[b] = lowest <= midi[b] && midi[b] <= highest;

  // The RMS loop indexes samples as frame times channels, so planar audio is interleaved first.
  // `samples` may refer to this buffer, which therefore has to live as long as the loop below.
  const pcm::AudioBuffer interleaved = level_audio.planar ? pcm::to_interleaved(level_audio) : pcm::AudioBuffer{};
  const std::vector<float>& samples = level_audio.planar ? interleaved.samples : level_audio.samples;
  const std::uint64_t rate = std::max<std::uint32_t>(level_audio.sample_rate, 1);
  const std::uint64_t channels = std::max<std::uint64_t>(level_audio.channel_count(), 1);
  const std::uint64_t audio_frames = samples.size() / channels;
  // Half the RMS window, 5 ms in audio frames: 240 at 48 kHz. The minimum of 1 keeps the window
  // from being empty at very low rates.
  const std::uint64_t half =
      std::max<std::uint64_t>(round_saturating<std::uint64_t>(static_cast<double>(rate) * 0.005), 1);

  for (std::uint64_t c = 0; c < frames; ++c) {
    const float* row = activations.probabilities.data() + c * kCrepeBins;
    CrepeTrackFrame frame;
    frame.time_ms = round_saturating<std::uint64_t>(static_cast<double>(c) * 160.0 / 16000.0 * 1000.0);

    // Stays empty when no bin lies in range. The confidence is then 0 and the pitch falls back to
    // that of bin 0.
    std::optional<std::uint64_t> best;
    for (std::uint64_t b = 0; b < kCrepeBins; ++b) {
      if (in_range[b] && (!best || finite_or_zero(row[b]) >= finite_or_zero(row[*best]))) best = b;
    }
    const std::uint64_t e = best.value_or(0);
    frame.confidence = best ? std::clamp(finite_or_zero(row[e]), 0.0f, 1.0f) : 0.0f;

    float weighted = 0.0f;
    float weights = 0.0f;
    // Squaring lets the peak dominate: activations of 0.8 at the peak and 0.4 one bin higher weigh
    // 0.64 and 0.16, which moves the pitch up by 0.2 x 0.16 / 0.8 = 0.04 semitone. Neighbours
    // outside the range are left out, so the mean cannot drift beyond it.
    for (std::uint64_t b = saturating_sub(e, kNeighbourBins);
         b <= std::min(e + kNeighbourBins, kCrepeBins - 1); ++b) {
      if (!in_range[b]) continue;
      const float a = std::max(finite_or_zero(row[b]), 0.0f);
      const float w = a * a;
      weighted += midi[b] * w;
      weights += w;
    }
    // A row with next to no activation would divide by about zero, so it takes the strongest bin's
    // own pitch.
    frame.pitch = weights > kEpsilon ? weighted / weights : midi[e];

    // 128 bits keep the product of time and rate from overflowing. At 1000 ms and 48 kHz the
    // centre is frame 48000 and the window 47760 to 48240, cut to the audio there is.
    const uint128_t centre = static_cast<uint128_t>(frame.time_ms) * rate / 1000;
    const uint128_t from = centre > half ? centre - half : 0;
    const uint128_t to = std::min<uint128_t>(centre + half, audio_frames);
    // A frame wholly past the end of the audio keeps an RMS of 0 and so counts as unvoiced.
    if (from < to) {
      double sum = 0.0;
      const auto first = static_cast<std::size_t>(from * channels);
      const auto last = static_cast<std::size_t>(to * channels);
      for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
      // The divisor counts samples of all channels, so this is one level across them, not a sum
      // over channels.
      frame.rms = static_cast<float>(std::sqrt(sum / static_cast<double>(last - first)));
    }
    frame.voiced = frame.rms > kVoicedRms;
    track.push_back(frame);
  }
  return track;
}

// ---- segments and ghost rescue ----------------------------------------------------

std::vector<CrepeSegment> crepe_segments(std::span<const CrepeTrackFrame> track, std::uint8_t low,
                                         std::uint8_t high) {
  std::vector<measure::PitchFrame> frames;
  frames.reserve(track.size());
  for (const CrepeTrackFrame& f : track) {
    frames.push_back({.pitch = f.pitch, .confidence = f.confidence, .voiced = f.voiced});
  }
  // The flags are read below with the track's own indices, one per frame. A frame counts as stable
  // when its flag is in_range, and it is then filed under the median, not its raw pitch.
  const std::vector<measure::MedianPitchFlag> stability =
      measure::median_pitch_flags(frames, 0, frames.size(), low, high);

  std::vector<CrepeSegment> segments;
  // State of the segment being built. Its end is taken from last_stable, while unstable_run counts
  // the unstable frames since then.
  bool open = false;
  std::size_t first = 0;
  std::size_t last_stable = 0;
  std::array<float, 128> histogram{};
  float confidence_sum = 0.0f;
  std::uint64_t stable_count = 0;
  std::uint64_t unstable_run = 0;

  // The end is the last stable frame plus its 10 ms slot, so trailing unstable frames add no
  // length. Stable frames from 100 to 150 ms give 100..160 ms, just long enough; ending at 140 ms
  // they would be dropped.
  const auto close = [&] {
    if (open && stable_count > 0) {
      const std::uint64_t start_ms = track[first].time_ms;
      const std::uint64_t end_ms = saturating_add(track[last_stable].time_ms, kSlotMs);
      if (saturating_sub(end_ms, start_ms) >= kMinSegmentMs) {
        segments.push_back({.start_ms = start_ms,
                            .end_ms = end_ms,
                            .confidence = confidence_sum / static_cast<float>(stable_count),
                            .pitch = histogram_peak(histogram)});
      }
    }
    // The reset also runs when the segment was too short, so nothing of it leaks into the next
    // one.
    open = false;
    histogram.fill(0.0f);
    confidence_sum = 0.0f;
    stable_count = 0;
    unstable_run = 0;
  };

  for (std::size_t i = 0; i < track.size(); ++i) {
    if (stability[i].in_range) {
      const std::uint8_t pitch = stability[i].median;
      if (open && stable_count > 0) {
        const std::uint8_t peak = histogram_peak(histogram);
        // The median is compared with the segment's peak so far, not with the previous frame. With
        // a peak of 60, a 61 is absorbed, while a 62 closes the segment and opens the next one
        // with this same frame.
        if (abs_diff(pitch, peak) > 1) close();
      }
      if (!open) {
        open = true;
        first = i;
      }
      const float c = track[i].confidence;
      // Squared confidence lets clear frames outvote many weak ones: one at 0.9 adds 0.81, three
      // at 0.5 together 0.75.
      histogram[pitch] += c * c;
      confidence_sum += c;
      ++stable_count;
      last_stable = i;
      unstable_run = 0;
    } else if (open && ++unstable_run > kUnstableTolerance) {
      close();
    }
  }
  // A segment may still be open when the track ends.
  close();
  return segments;
}

std::vector<NoteCandidate> rescue_ghost_notes(std::vector<NoteCandidate> candidates,
                                              const BasicPitchActivations& activations,
                                              std::span<const CrepeTrackFrame> track, std::uint8_t low,
                                              std::uint8_t high) {
  const std::vector<CrepeSegment> segments = crepe_segments(track, low, high);
  // The smaller plane sets the count, so both evidence checks cover the same frames.
  const std::uint64_t frames =
      std::min(activations.note.size(), activations.onset.size()) / kBasicPitchBins;
  const std::vector<std::uint64_t> frame_ms = basic_pitch_frame_ms(segments.empty() ? 0 : frames);
  const BinRange onset_bins = basic_pitch_bins(low, high);

  for (const CrepeSegment& segment : segments) {
    // Rescued notes join the same vector, so they can also suppress later segments. A nearby start
    // counts at any pitch; the pitch matters only for a candidate that covers the segment's start.
    const bool sounding = std::any_of(candidates.begin(), candidates.end(), [&](const NoteCandidate& c) {
      if (abs_diff(c.start_ms, segment.start_ms) <= kNearStartMs) return true;
      const bool covers = c.start_ms <= segment.start_ms && segment.start_ms < c.end_ms;
      const std::uint64_t apart = abs_diff(c.pitch, segment.pitch);
      return covers && (apart == 0 || apart == 1 || apart == 12);
    });
    if (sounding) continue;

    float onset = 0.0f;
    const auto [onset_first, onset_last] =
        frames_between(frame_ms, saturating_sub(segment.start_ms, kNearStartMs), saturating_add(segment.start_ms, kNearStartMs));
    // Onset evidence may come from any pitch in low..high within 80 ms of the start, whereas the
    // note evidence below must lie within a semitone of the segment's pitch and inside its span.
    for (std::size_t i = onset_first; i < onset_last && onset_bins.lo <= onset_bins.hi; ++i) {
      for (std::uint64_t b = onset_bins.lo; b <= onset_bins.hi; ++b) {
        onset = std::max(onset, plane_value(activations.onset, i, b));
      }
    }
    const BinRange note_bins = basic_pitch_bins(std::max(static_cast<int>(segment.pitch) - 1, 0),
                                                std::min(static_cast<int>(segment.pitch) + 1, 127));
    float note = 0.0f;
    const auto [note_first, note_last] = frames_between(frame_ms, segment.start_ms, segment.end_ms);
    for (std::size_t i = note_first; i < note_last && note_bins.lo <= note_bins.hi; ++i) {
      for (std::uint64_t b = note_bins.lo; b <= note_bins.hi; ++b) {
        note = std::max(note, plane_value(activations.note, i, b));
      }
    }
    if (!(onset >= kRescueOnset && note >= kRescueNote)) continue;

    // Geometric mean of both models' evidence: 0.64 and 0.36 give 0.48, and a velocity of 61. The
    // cap covers activations above 1.
    const float confidence = std::min(std::sqrt(segment.confidence * note), 1.0f);
    candidates.push_back(NoteCandidate{
        .source = "crepe-ghost-rescue",
        .start_ms = segment.start_ms,
        .end_ms = segment.end_ms,
        .confidence = confidence,
        .pitch = segment.pitch,
        .velocity = std::min<std::uint8_t>(round_saturating<std::uint8_t>(confidence * 127.0f), 127),
    });
  }
  // Rescued notes were appended at the end, so order has to be restored; equal start and pitch
  // keep their relative order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const NoteCandidate& a, const NoteCandidate& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.pitch < b.pitch;
  });
  return candidates;
}

// ---- confirmation ------------------------------------------------------------------

std::vector<NoteCandidate> confirm_with_crepe(std::span<const NoteCandidate> candidates,
                                              std::span<const CrepeTrackFrame> track) {
  std::vector<NoteCandidate> out;
  for (const NoteCandidate& candidate : candidates) {
    std::array<float, 128> histogram{};
    std::uint64_t count = 0;
    float sum = 0.0f;
    // The track is in time order, as built.
    const auto first = std::lower_bound(track.begin(), track.end(), candidate.start_ms,
                                        [](const CrepeTrackFrame& f, std::uint64_t t) { return f.time_ms < t; });
    for (auto it = first; it != track.end() && it->time_ms <= candidate.end_ms; ++it) {
      if (!(it->voiced && it->confidence >= kConfirmConfidence)) continue;
      histogram[rounded_midi(it->pitch)] += it->confidence * it->confidence;
      ++count;
      sum += it->confidence;
    }
    // One agreeing frame is not enough, and the check also keeps the division below away from
    // zero.
    if (count < 2) continue;
    // Start, end and velocity stay those of the candidate; pitch, confidence and source are
    // replaced.
    NoteCandidate confirmed = candidate;
    confirmed.pitch = histogram_peak(histogram);
    // Geometric mean of the candidate's confidence and the mean of the counted frames: 0.5 with
    // frames at 0.70 and 0.74 gives sqrt(0.5 x 0.72) = 0.6.
    confirmed.confidence =
        std::sqrt(std::clamp(candidate.confidence, 0.0f, 1.0f) * sum / static_cast<float>(count));
    confirmed.source = "basic-pitch+crepe";
    out.push_back(std::move(confirmed));
  }
  return out;
}

}  // namespace mln::pitch
