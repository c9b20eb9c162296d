// Note decoding.
//
//   the largest remaining cell (for tracing)
//   the planes of one decode
//   onset plane, peaks, onset notes, traced notes
//   the entry

#include "core/pitch/note_decoding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"

namespace mln::pitch {

namespace {

constexpr std::uint64_t kBins = kBasicPitchBins;
constexpr std::uint64_t kEnergyTolerance = 11;  // silent frames that end a note
constexpr std::uint64_t kMinDurationMs = 30;
// Loops over frames ask the token at each multiple of 256, which bounds the wait without a token
// read per frame.
constexpr std::uint64_t kCheckEvery = 256;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// The largest cell of R over frames 0..n-1 and bins lo..hi, the first in
// scan order (frame by frame, bin by bin) among equals, kept up to date as
// cells are cleared: tracing asks for it once per note, and a full scan
// each time would be quadratic in the length of the song. Each frame keeps
// its own largest bin; a tree over the frames keeps the largest of those.
class LargestCell {
 public:
  // Needs at least one frame and lo <= hi, and keeps a reference to `r`, which must outlive this
  // object and stay in place. The leaves are padded to a power of two: 5 frames give 8 leaves at
  // tree_[8..15], where 13 to 15 keep the default node.
  LargestCell(const std::vector<float>& r, std::uint64_t frames, std::uint64_t lo, std::uint64_t hi)
      : r_(r), lo_(lo), hi_(hi) {
    while (leaves_ < frames) leaves_ *= 2;
    tree_.assign(2 * leaves_, Node{});
    for (std::uint64_t f = 0; f < frames; ++f) tree_[leaves_ + f] = frame_best(f);
    // Children have the higher indices, so going down fills them before their parent. With one
    // frame the root is itself the leaf, and the loop does not run.
    for (std::uint64_t i = leaves_ - 1; i >= 1; --i) tree_[i] = better(tree_[2 * i], tree_[2 * i + 1]);
  }

  // (frame, bin, value) of the largest cell.
  void largest(std::uint64_t& frame, std::uint64_t& bin, float& value) const noexcept {
    const Node& top = tree_[1];
    frame = top.frame;
    bin = top.bin;
    value = top.value;
  }

  // Frame f of R changed.
  void refresh(std::uint64_t f) noexcept {
    std::uint64_t i = leaves_ + f;
    tree_[i] = frame_best(f);
    for (i /= 2; i >= 1; i /= 2) tree_[i] = better(tree_[2 * i], tree_[2 * i + 1]);
  }

 private:
  struct Node {
    // Padding loses to every real frame: minus infinity is below any finite activation, and the
    // huge frame number loses ties.
    float value = -std::numeric_limits<float>::infinity();
    std::uint64_t frame = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t bin = 0;
  };
  static Node better(const Node& a, const Node& b) noexcept {
    if (a.value != b.value) return a.value > b.value ? a : b;
    return a.frame <= b.frame ? a : b;
  }
  Node frame_best(std::uint64_t f) const noexcept {
    Node best{.value = r_[static_cast<std::size_t>(f * kBins + lo_)], .frame = f, .bin = lo_};
    for (std::uint64_t b = lo_ + 1; b <= hi_; ++b) {
      const float v = r_[static_cast<std::size_t>(f * kBins + b)];
      if (v > best.value) best = Node{.value = v, .frame = f, .bin = b};
    }
    return best;
  }

  const std::vector<float>& r_;
  std::uint64_t lo_;
  std::uint64_t hi_;
  std::uint64_t leaves_ = 1;
  std::vector<Node> tree_;
};

// Holds the state of one decode. note_ is never written and supplies the levels of finished notes,
// while remaining_ is a copy whose cells are zeroed as notes claim them. The steps run in the
// order derive_onset_plane, find_onset_peaks, track_onset_note for each peak, trace_melodia_notes;
// each returns false only when cancelled. Config, token and activations are held by reference and
// must outlive it.
class Decoder {
 public:
  Decoder(const NoteDecodeConfig& config, const std::optional<cancel::CancellationToken>& cancellation,
          const BasicPitchActivations& activations, std::uint64_t frames, std::uint64_t lo, std::uint64_t hi)
      : config_(config), cancellation_(cancellation), note_(activations.note), n_(frames), lo_(lo), hi_(hi) {
    const std::size_t count = static_cast<std::size_t>(n_ * kBins);
    onset_.assign(activations.onset.begin(), activations.onset.begin() + static_cast<std::ptrdiff_t>(count));
    remaining_.assign(activations.note.begin(), activations.note.begin() + static_cast<std::ptrdiff_t>(count));
    for (float& v : onset_) v = finite_or_zero(v);
    for (float& v : remaining_) v = finite_or_zero(v);
  }

  bool cancelled() const noexcept { return cancellation_ && cancellation_->is_cancelled(); }
  bool cancelled_at(std::uint64_t frame) const noexcept { return frame % kCheckEvery == 0 && cancelled(); }

  float note(std::uint64_t f, std::uint64_t b) const noexcept {
    const std::uint64_t i = f * kBins + b;
    return i < note_.size() ? finite_or_zero(note_[static_cast<std::size_t>(i)]) : 0.0f;
  }
  float& onset(std::uint64_t f, std::uint64_t b) noexcept { return onset_[static_cast<std::size_t>(f * kBins + b)]; }
  float& remaining(std::uint64_t f, std::uint64_t b) noexcept {
    return remaining_[static_cast<std::size_t>(f * kBins + b)];
  }

  bool derive_onset_plane();
  bool find_onset_peaks(std::vector<std::pair<std::uint64_t, std::uint64_t>>& peaks);
  bool track_onset_note(std::uint64_t s, std::uint64_t b);
  bool trace_melodia_notes();

  std::vector<NoteCandidate> take_candidates() { return std::move(candidates_); }

 private:
  // Bins b-1..b+1 of frame f, within 0..87.
  void clear_around(std::uint64_t f, std::uint64_t b) noexcept {
    // Takes the neighbouring pitches too, so energy beside a note is not left to be found as
    // another note. Bin 0 clears 0 and 1, bin 87 clears 86 and 87.
    for (std::uint64_t c = b == 0 ? 0 : b - 1; c <= std::min<std::uint64_t>(b + 1, kBins - 1); ++c) {
      remaining(f, c) = 0.0f;
    }
    if (largest_) largest_->refresh(f);
  }
  // clamp(mean of N[f][b] for f in first..last-1, 0, 1); nullopt on cancel.
  std::optional<float> amplitude(std::uint64_t first, std::uint64_t last, std::uint64_t b) const;
  void push_note_candidate(std::uint64_t first, std::uint64_t last, std::uint64_t b, float amplitude);

  const NoteDecodeConfig& config_;
  const std::optional<cancel::CancellationToken>& cancellation_;
  const std::vector<float>& note_;
  std::uint64_t n_;
  std::uint64_t lo_;
  std::uint64_t hi_;
  std::vector<float> onset_;
  std::vector<float> remaining_;
  std::optional<LargestCell> largest_;
  std::vector<NoteCandidate> candidates_;
};

// Blends rises of the note plane into the onset plane, scaled so that the steepest rise equals the
// strongest onset. With c = 0.8 and d = 0.4, a rise of 0.2 becomes 0.2 / 0.4 x 0.8 = 0.4 and lifts
// an onset of 0.3 to 0.4, while one of 0.5 stays.
bool Decoder::derive_onset_plane() {
  if (!config_.infer_onsets) return true;
  float c = 0.0f;
  for (std::uint64_t f = 0; f < n_; ++f) {
    if (cancelled_at(f)) return false;
    for (std::uint64_t b = lo_; b <= hi_; ++b) c = std::max(c, onset(f, b));
  }
  std::vector<float> inferred(static_cast<std::size_t>(n_ * kBins), 0.0f);
  float d = 0.0f;
  if (n_ >= 3) {
    for (std::uint64_t f = 2; f < n_; ++f) {
      if (cancelled_at(f)) return false;
      for (std::uint64_t b = lo_; b <= hi_; ++b) {
        const float now = note(f, b);
        // The smaller of the rises over one and two frames, so coming back from a one-frame dip is
        // no onset: 0.6, 0.1, 0.6 gives min(0.5, 0) = 0.
        const float rise = std::max(0.0f, std::min(now - note(f - 1, b), now - note(f - 2, b)));
        inferred[static_cast<std::size_t>(f * kBins + b)] = rise;
        d = std::max(d, rise);
      }
    }
  }
  // A flat note plane or a silent onset plane leaves the onsets alone; this also keeps the
  // division below from dividing by 0.
  if (!(d > kEpsilon && c > kEpsilon)) return true;
  for (std::uint64_t f = 0; f < n_; ++f) {
    if (cancelled_at(f)) return false;
    for (std::uint64_t b = lo_; b <= hi_; ++b) {
      float& o = onset(f, b);
      o = std::max(o, inferred[static_cast<std::size_t>(f * kBins + b)] / d * c);
    }
  }
  return true;
}

// Frames 0 and n_ - 1 lack a neighbour and are not peaks, and two equal values side by side at the
// top give none, as both comparisons are strict. Peaks come out by falling frame, then falling
// bin.
bool Decoder::find_onset_peaks(std::vector<std::pair<std::uint64_t, std::uint64_t>>& peaks) {
  if (n_ < 3) return true;
  for (std::uint64_t f = 1; f + 1 < n_; ++f) {
    if (cancelled_at(f)) return false;
    for (std::uint64_t b = lo_; b <= hi_; ++b) {
      const float o = onset(f, b);
      if (o >= config_.onset_threshold && o > onset(f - 1, b) && o > onset(f + 1, b)) peaks.emplace_back(f, b);
    }
  }
  // Later onsets first, so an earlier note does not swallow a later one.
  std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a > b; });
  return true;
}

std::optional<float> Decoder::amplitude(std::uint64_t first, std::uint64_t last, std::uint64_t b) const {
  float sum = 0.0f;
  for (std::uint64_t f = first; f < last; ++f) {
    if (cancelled_at(f)) return std::nullopt;
    // Reads the untouched plane, so cells already cleared for other notes still count at full
    // level.
    sum += note(f, b);
  }
  const float mean = last > first ? sum / static_cast<float>(last - first) : 0.0f;
  return std::clamp(mean, 0.0f, 1.0f);
}

// `last` is one past the final frame. A note over frame 0 alone would end at 12 ms and is
// stretched to 30; if start plus 30 overflowed, the end would be the largest integer.
void Decoder::push_note_candidate(std::uint64_t first, std::uint64_t last, std::uint64_t b, float amplitude) {
  const std::uint64_t start_ms = seconds_to_ms(basic_pitch_frame_time(first));
  const std::uint64_t end_ms = std::max(seconds_to_ms(basic_pitch_frame_time(last)),
                                        checked_add(start_ms, kMinDurationMs).value_or(UINT64_MAX));
  candidates_.push_back(NoteCandidate{
      .source = "basic-pitch",
      .start_ms = start_ms,
      .end_ms = end_ms,
      .confidence = amplitude,
      .pitch = static_cast<std::uint8_t>(b + kBasicPitchLowestPitch),
      .velocity = std::min<std::uint8_t>(round_saturating<std::uint8_t>(amplitude * 127.0f), 127),
  });
}

// Follows bin b from the peak until 11 silent frames in a row or the final frame, then takes the
// silent tail off again; shorter gaps stay inside the note. With s = 10, energy up to frame 24 and
// silence from 25, i stops at 36 with k = 11, so e = 25 and the note covers frames 10 to 24.
bool Decoder::track_onset_note(std::uint64_t s, std::uint64_t b) {
  const std::uint64_t last = n_ - 1;
  if (s >= last) return true;
  std::uint64_t i = s + 1;
  std::uint64_t k = 0;
  while (i < last && k < kEnergyTolerance) {
    if (cancelled_at(i)) return false;
    // Cells claimed by a later note are 0 by now and count as silence under a positive threshold.
    k = remaining(i, b) < config_.frame_threshold ? k + 1 : 0;
    ++i;
  }
  const std::uint64_t e = i - k;
  // Too short notes return before anything is cleared, leaving their energy for tracing. The limit
  // is strict: 11 frames fail a limit of 11, 12 pass.
  if (e - s <= config_.min_onset_frames) return true;
  const auto level = amplitude(s, e, b);
  if (!level) return false;
  for (std::uint64_t f = s; f < e; ++f) {
    if (cancelled_at(f)) return false;
    clear_around(f, b);
  }
  push_note_candidate(s, e, b, *level);
  return true;
}

// Takes the largest remaining cell, follows its bin forwards and backwards, and repeats until no
// cell exceeds frame_threshold. Every turn zeroes at least that cell, so the loop ends for a
// threshold of 0 or more. Cells are cleared even when the note proves too short, unlike in
// track_onset_note.
bool Decoder::trace_melodia_notes() {
  // Built after the onset notes are cleared; from here on each change to remaining_ must be
  // followed by a refresh.
  largest_.emplace(remaining_, n_, lo_, hi_);
  const std::uint64_t last = n_ - 1;
  for (;;) {
    std::uint64_t m = 0;
    std::uint64_t b = 0;
    float v = 0.0f;
    largest_->largest(m, b, v);
    if (cancelled()) return false;
    if (v <= config_.frame_threshold) return true;
    remaining(m, b) = 0.0f;
    largest_->refresh(m);

    // Example: in a long song, peak m = 20 lies in energy from frame 10 to 24. j stops at 36 with
    // k = 11, raised to 12, so end = 24, one frame before the first silent one.
    std::uint64_t j = m + 1;
    std::uint64_t k = 1;
    if (j < last) {
      k = 0;
      do {
        if (cancelled_at(j)) return false;
        k = remaining(j, b) < config_.frame_threshold ? k + 1 : 0;
        clear_around(j, b);
        ++j;
      } while (j < last && k < kEnergyTolerance);
      ++k;
    }
    const std::uint64_t end = j - k;

    // In the same example f walks down to 1, as frame 0 is not visited, with k = 9 silent frames,
    // so start = 1 + 9 = 10 and the note has 14 frames.
    std::uint64_t start = m;
    if (m > 1) {
      std::uint64_t f = m;
      k = 0;
      do {
        --f;
        if (cancelled_at(f)) return false;
        k = remaining(f, b) < config_.frame_threshold ? k + 1 : 0;
        clear_around(f, b);
      } while (f >= 2 && k < kEnergyTolerance);
      start = f + k;
    }

    if (end <= start || end - start <= config_.min_melodia_frames) continue;
    const auto level = amplitude(start, end, b);
    if (!level) return false;
    push_note_candidate(start, end, b, *level);
  }
}

}  // namespace

NoteDecodeConfig one_run_decode_config(std::uint8_t min_pitch, std::uint8_t max_pitch) noexcept {
  return {.min_melodia_frames = 11, .min_onset_frames = 11, .onset_threshold = 0.5f, .frame_threshold = 0.3f,
          .min_pitch = min_pitch, .max_pitch = max_pitch, .infer_onsets = true, .melodia = true};
}

// With melodia off, min_melodia_frames is not read. An onset note needs at least 7 frames here
// against 12 in the single run.
NoteDecodeConfig fused_stem_decode_config(std::uint8_t min_pitch, std::uint8_t max_pitch) noexcept {
  return {.min_melodia_frames = 11, .min_onset_frames = 6, .onset_threshold = 0.5f, .frame_threshold = 0.3f,
          .min_pitch = min_pitch, .max_pitch = max_pitch, .infer_onsets = false, .melodia = false};
}

Result<std::vector<NoteCandidate>, PitchError> decode_note_candidates(
    const NoteDecodeConfig& config, const std::optional<cancel::CancellationToken>& cancellation,
    const BasicPitchActivations& activations) {
  const auto cancelled = [&] { return cancellation && cancellation->is_cancelled(); };
  const auto stop = [] { return std::unexpected(PitchError::cancelled()); };
  if (cancelled()) return stop();
  if (activations.note.size() < kBins || activations.onset.size() < kBins || config.max_pitch < config.min_pitch ||
      config.max_pitch < kBasicPitchLowestPitch) {
    return std::vector<NoteCandidate>{};
  }
  const std::uint64_t lo = saturating_sub(config.min_pitch, kBasicPitchLowestPitch);
  // The check above ensures that max_pitch is not below the lowest pitch, so this does not go
  // negative. A min_pitch 90 above the lowest gives lo = 90 and hi at most 87: an empty range.
  const std::uint64_t hi = std::min<std::uint64_t>(config.max_pitch - kBasicPitchLowestPitch, kBins - 1);
  if (hi < lo) return std::vector<NoteCandidate>{};
  const std::uint64_t n = std::min(activations.note.size(), activations.onset.size()) / kBins;

  Decoder decoder(config, cancellation, activations, n, lo, hi);
  if (!decoder.derive_onset_plane()) return stop();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> peaks;
  if (!decoder.find_onset_peaks(peaks)) return stop();
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i % kCheckEvery == 0 && cancelled()) return stop();
    if (!decoder.track_onset_note(peaks[i].first, peaks[i].second)) return stop();
  }
  if (config.melodia && !decoder.trace_melodia_notes()) return stop();
  if (cancelled()) return stop();

  std::vector<NoteCandidate> candidates = decoder.take_candidates();
  std::stable_sort(candidates.begin(), candidates.end(), [](const NoteCandidate& a, const NoteCandidate& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.pitch < b.pitch;
  });
  return candidates;
}

}  // namespace mln::pitch
