/*
 * Turns pitch-model activations and decoded note candidates into fingered bass notes.
 * cluster_note_onsets filters the candidates, reduces near-simultaneous starts to one span and
 * passes the result on as FingeringInput, the type that merge_rearticulated_notes takes and
 * returns and that build_fingered_notes consumes. Activations are evidence beside that path: the
 * merge step asks them for onsets, and low_onsets_below_range searches them for notes under the
 * range. Clustering and merging compare whole milliseconds while FingeringInput carries seconds,
 * so the later steps convert back first. No state outlives a call.
 */
#include "engine/service/note_postprocess.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/domain/note_ops.hpp"

namespace mln::service {
namespace {

constexpr std::uint64_t kClusterWindowMs = 70;
constexpr std::uint64_t kMergeGapMs = 90;
constexpr float kRearticulationOnset = 0.52f;
constexpr std::uint64_t kOnsetReachMs = 40;
// Both sides of an energy dip must exceed this. Without it, all-zero levels would pass the ratio
// test as 0 <= 0.
constexpr float kSilentLevel = 1.1920929e-7f;

// NaN goes to 0 as well.
float clamp01(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Frame times become whole milliseconds so that they compare directly with note times.
std::uint64_t frame_ms(std::uint64_t frame) noexcept {
  return seconds_to_ms(static_cast<double>(pitch::basic_pitch_frame_time(frame)));
}

}  // namespace

Result<pitch::BasicPitchActivations, TextError> fuse_basic_pitch_activations(
    pitch::BasicPitchActivations raw, pitch::BasicPitchActivations enhanced) {
  const std::uint64_t raw_frames = raw.note.size() / pitch::kBasicPitchBins;
  const std::uint64_t enhanced_frames = enhanced.note.size() / pitch::kBasicPitchBins;
  if (raw_frames != enhanced_frames) {
    return text_error(fmt::format("Basic Pitch raw/enhanced shapes differ: {}x{} vs {}x{}", raw_frames,
                                  pitch::kBasicPitchBins, enhanced_frames, pitch::kBasicPitchBins));
  }
  // The raw run's storage takes the result.
  std::vector<float> note = std::move(raw.note);
  // Equal frame counts still allow different lengths, since the division drops a partial last row.
  // Cutting to the shorter length keeps the index valid in both runs.
  note.resize(std::min(note.size(), enhanced.note.size()));
  for (std::size_t i = 0; i < note.size(); ++i) {
    const float r = clamp01(note[i]);
    // The geometric mean can raise the raw value but never lower it: raw 0.25 with enhanced 0.81
    // gives 0.45, while raw 0.5 with enhanced 0.2 gives about 0.32 and stays 0.5. A raw 0 stays 0
    // whatever the enhanced run says.
    note[i] = std::max(r, std::sqrt(r * clamp01(enhanced.note[i])));
  }
  std::vector<float> onset = std::move(raw.onset);
  onset.resize(std::min(onset.size(), enhanced.onset.size()));
  for (std::size_t i = 0; i < onset.size(); ++i) {
    // There is no max with the raw value here, so a zero in either run removes the onset, and 0.64
    // with 0.25 gives 0.4.
    onset[i] = std::sqrt(clamp01(onset[i]) * clamp01(enhanced.onset[i]));
  }
  auto fused = pitch::make_basic_pitch_activations(std::move(note), std::move(onset));
  if (!fused) return text_error(fmt::format("Basic Pitch activation fusion failed: {}", fused.error().message()));
  return std::move(*fused);
}

std::optional<NoteSpan> filter_note_candidates(const pitch::NoteCandidate& candidate, std::uint8_t low,
                                               std::uint8_t high, bool keep_all) {
  // Rejecting reversed and empty spans first also keeps the unsigned subtraction below from
  // wrapping.
  if (candidate.start_ms >= candidate.end_ms || candidate.pitch < low || candidate.pitch > high) return std::nullopt;
  // Every sort key must be finite for the clustering's ordering to be one.
  const float confidence = std::isfinite(candidate.confidence) ? clamp01(candidate.confidence) : 0.0f;
  const std::uint64_t duration = candidate.end_ms - candidate.start_ms;
  if (!keep_all) {
    // The demands grow with pitch. At pitch 60, a 150 ms candidate with confidence 0.4 is dropped
    // for being under 0.46; at pitch 55 the same candidate stays, because only the 0.34 and 110 ms
    // limits apply there.
    const bool dropped = duration < 110 || confidence < 0.3f ||
                         (candidate.pitch >= 59 && (duration < 140 || confidence < 0.46f)) ||
                         (candidate.pitch >= 52 && confidence < 0.34f);
    if (dropped) return std::nullopt;
  }
  return NoteSpan{candidate.start_ms, candidate.end_ms, candidate.pitch, candidate.velocity, confidence};
}

NoteSpan pick_cluster_representative(std::span<const NoteSpan> cluster) {
  const NoteSpan* best = &cluster.front();
  for (const NoteSpan& span : cluster.subspan(1)) {
    // The <= on pitch lets a later span replace an equal one. Confidences must not be NaN, or both
    // comparisons would fail and the result would depend on position; filter_note_candidates
    // ensures that.
    if (span.confidence > best->confidence ||
        (span.confidence == best->confidence && span.pitch <= best->pitch)) {
      best = &span;
    }
  }
  return *best;
}

std::optional<domain::FingeringInput> to_fingering_inputs(const NoteSpan& span) {
  if (span.end_ms <= span.start_ms) return std::nullopt;
  domain::FingeringInput input;
  input.start_s = static_cast<double>(span.start_ms) / 1000.0;
  input.duration_s = static_cast<double>(span.end_ms - span.start_ms) / 1000.0;
  // The limit is applied before narrowing to eight bits: a pitch of 300 becomes 127, where a bare
  // cast would give 44.
  input.pitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(span.pitch, 127));
  input.velocity = std::min<std::uint8_t>(span.velocity, 127);
  return input;
}

std::vector<domain::FingeringInput> cluster_note_onsets(std::vector<pitch::NoteCandidate> candidates,
                                                        std::uint8_t low, std::uint8_t high, bool keep_all) {
  std::vector<NoteSpan> spans;
  spans.reserve(candidates.size());
  for (const pitch::NoteCandidate& candidate : candidates) {
    if (auto span = filter_note_candidates(candidate, low, high, keep_all)) spans.push_back(*span);
  }
  // Grouping needs ascending starts, since it takes consecutive spans and measures from the first
  // one.
  std::stable_sort(spans.begin(), spans.end(), [](const NoteSpan& a, const NoteSpan& b) {
    if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.pitch < b.pitch;
  });

  std::vector<NoteSpan> representatives;
  for (std::size_t first = 0; first < spans.size();) {
    // The window is anchored at the cluster's first start and does not slide with each member.
    // Starts at 1000, 1060 and 1120 give one cluster of the first two and a new one at 1120,
    // although neighbours are only 60 ms apart.
    std::size_t end = first + 1;
    while (end < spans.size() && saturating_sub(spans[end].start_ms, spans[first].start_ms) <= kClusterWindowMs) ++end;
    representatives.push_back(pick_cluster_representative(std::span(spans).subspan(first, end - first)));
    first = end;
  }
  // Leaves one note sounding at a time: 100..500 followed by a start at 300 becomes 100..300. The
  // cut cannot empty a span, because a representative starts at most 70 ms after its cluster's
  // first start and the next cluster begins later than that.
  for (std::size_t i = 0; i + 1 < representatives.size(); ++i) {
    if (representatives[i].end_ms > representatives[i + 1].start_ms) {
      representatives[i].end_ms = representatives[i + 1].start_ms;
    }
  }

  std::vector<domain::FingeringInput> out;
  out.reserve(representatives.size());
  for (const NoteSpan& span : representatives) {
    if (auto input = to_fingering_inputs(span)) out.push_back(*input);
  }
  return out;
}

float max_onset_activation_near(const pitch::BasicPitchActivations& activations, std::uint64_t t_ms,
                                std::uint8_t low, std::uint8_t high) {
  const std::uint64_t frames = activations.frames();
  // Saturating arithmetic keeps the window valid near zero: t_ms of 20 searches from 0 to 60. If
  // no frame is late enough, the search below yields the frame count and the loop does not run.
  const std::uint64_t from_ms = saturating_sub(t_ms, kOnsetReachMs);
  const std::uint64_t to_ms = saturating_add(t_ms, kOnsetReachMs);
  // Frame times only grow, so the frames in reach are one run.
  std::uint64_t frame = *std::ranges::partition_point(
      std::views::iota(std::uint64_t{0}, frames), [&](std::uint64_t f) { return frame_ms(f) < from_ms; });
  // Raising the lower bound keeps the bin subtraction below from wrapping. If the bounds cross, no
  // pitch is visited and the result is 0.
  const std::uint32_t first_pitch = std::max<std::uint32_t>(low, pitch::kBasicPitchLowestPitch);
  const std::uint32_t last_pitch = std::min<std::uint32_t>(high, 108);
  float best = 0.0f;
  for (; frame < frames && frame_ms(frame) <= to_ms; ++frame) {
    for (std::uint32_t p = first_pitch; p <= last_pitch; ++p) {
      const std::uint64_t index = frame * pitch::kBasicPitchBins + (p - pitch::kBasicPitchLowestPitch);
      // The size check covers an onset array shorter than the frame count implies. A NaN fails the
      // comparison and is ignored.
      if (index < activations.onset.size() && activations.onset[index] > best) best = activations.onset[index];
    }
  }
  return best;
}

std::vector<LowOnset> low_onsets_below_range(const pitch::BasicPitchActivations& activations, std::uint8_t low) {
  constexpr float kPeak = 0.35f;
  constexpr float kSustain = 0.15f;
  constexpr std::uint64_t kSustainFrames = 8;
  constexpr double kSameOnsetS = 0.06;
  constexpr double kSameNoteS = 0.15;
  constexpr std::uint64_t kBins = pitch::kBasicPitchBins;
  const std::uint64_t frames = std::min(activations.note.size(), activations.onset.size()) / kBins;
  // A peak needs a neighbour on each side, hence three frames. The first test also keeps the
  // subtraction on the next line positive.
  if (low <= pitch::kBasicPitchLowestPitch || frames < 3) return {};
  const std::uint64_t lowest_kept = std::min<std::uint64_t>(low - pitch::kBasicPitchLowestPitch, kBins - 1);
  const auto onset = [&](std::uint64_t f, std::uint64_t b) { return activations.onset[f * kBins + b]; };
  const auto sustain = [&](std::uint64_t f, std::uint64_t b) {
    // Near the end of the recording the average covers just the frames that remain, so a late note
    // is not diluted by missing ones.
    const std::uint64_t end = std::min(f + kSustainFrames, frames);
    float sum = 0.0f;
    for (std::uint64_t g = f; g < end; ++g) sum += activations.note[g * kBins + b];
    return sum / static_cast<float>(end - f);
  };

  struct Peak {
    double time_s = 0.0;
    std::uint8_t pitch = 0;
    float onset = 0.0f;
  };
  std::vector<Peak> peaks;
  for (std::uint64_t b = 0; b < lowest_kept; ++b) {
    for (std::uint64_t f = 1; f + 1 < frames; ++f) {
      const float o = onset(f, b);
      // On a plateau the last frame is chosen: in 0.4, 0.5, 0.5, 0.3 the second 0.5 is the peak,
      // so equal values do not count twice. The negated form also rejects NaN.
      if (!(o >= kPeak && o >= onset(f - 1, b) && o > onset(f + 1, b))) continue;
      const float level = sustain(f, b);
      if (!(level >= kSustain && level >= sustain(f, lowest_kept))) continue;
      peaks.push_back({static_cast<double>(pitch::basic_pitch_frame_time(f)),
                       static_cast<std::uint8_t>(pitch::kBasicPitchLowestPitch + b), o});
    }
  }
  // Peaks were collected bin by bin, but the counting below looks back in time and needs them in
  // time order. Being stable, the sort leaves simultaneous peaks lowest pitch first.
  std::ranges::stable_sort(peaks, {}, &Peak::time_s);

  std::vector<Peak> counted;
  for (const Peak& peak : peaks) {
    // The stronger peak takes over the entry together with its time, so the 60 ms window moves
    // with it. Peaks at 0.00, 0.05 and 0.10 s with onsets 0.4, 0.6 and 0.5 leave only the one at
    // 0.05.
    if (!counted.empty() && peak.time_s - counted.back().time_s < kSameOnsetS) {
      if (peak.onset > counted.back().onset) counted.back() = peak;
      continue;
    }
    bool same_note = false;
    // Looks past the latest entry because another pitch may lie between: with pitch 30 at 0.00 s
    // and 35 at 0.07 s counted, a peak at pitch 30 at 0.14 s is still matched to the first and
    // dropped.
    for (auto earlier = counted.rbegin(); earlier != counted.rend() && peak.time_s - earlier->time_s < kSameNoteS;
         ++earlier) {
      same_note = same_note || std::abs(int{peak.pitch} - int{earlier->pitch}) <= 1;
    }
    if (!same_note) counted.push_back(peak);
  }
  std::vector<LowOnset> out;
  out.reserve(counted.size());
  for (const Peak& peak : counted) out.push_back({peak.time_s, peak.pitch});
  return out;
}

std::vector<std::uint8_t> onsets_below_range(const pitch::BasicPitchActivations& activations, std::uint8_t low) {
  std::vector<std::uint8_t> pitches;
  for (const LowOnset& o : low_onsets_below_range(activations, low)) pitches.push_back(o.pitch);
  return pitches;
}

bool has_energy_dip_before(std::span<const pitch::CrepeTrackFrame> track, std::uint64_t t_ms) {
  // For t_ms of 1000 the windows are 820 up to 920, 920 up to 1000, and 1000 through 1100. At 80
  // ms or earlier the first window is empty, so the answer is false.
  const std::uint64_t pre_from = saturating_sub(t_ms, 180);
  const std::uint64_t dip_from = saturating_sub(t_ms, 80);
  const std::uint64_t post_to = saturating_add(t_ms, 100);
  float pre = 0.0f;
  float dip = std::numeric_limits<float>::infinity();
  float post = 0.0f;
  for (const pitch::CrepeTrackFrame& frame : track) {
    const std::uint64_t t = frame.time_ms;
    if (t >= pre_from && t < dip_from) {
      if (frame.rms > pre) pre = frame.rms;
    } else if (t >= dip_from && t < t_ms) {
      if (frame.rms < dip) dip = frame.rms;
    } else if (t >= t_ms && t <= post_to) {
      if (frame.rms > post) post = frame.rms;
    }
  }
  // An infinite dip means no frame fell in the middle window. With 0.5 before and 0.4 after, the
  // limit is 0.36, so a dip of 0.3 counts and 0.38 does not.
  return std::isfinite(dip) && pre > kSilentLevel && post > kSilentLevel && dip <= 0.9f * std::min(pre, post);
}

std::vector<domain::FingeringInput> merge_rearticulated_notes(std::vector<domain::FingeringInput> inputs,
                                                              const pitch::BasicPitchActivations& activations,
                                                              std::span<const pitch::CrepeTrackFrame> track,
                                                              std::uint8_t low, std::uint8_t high) {
  std::stable_sort(inputs.begin(), inputs.end(), [](const domain::FingeringInput& a, const domain::FingeringInput& b) {
    return seconds_to_ms(a.start_s) < seconds_to_ms(b.start_s);
  });
  std::vector<domain::FingeringInput> out;
  out.reserve(inputs.size());
  for (const domain::FingeringInput& input : inputs) {
    // Only the last output note is compared, so a different pitch in between prevents a merge.
    if (!out.empty() && out.back().pitch == input.pitch) {
      domain::FingeringInput& prev = out.back();
      const std::uint64_t prev_start = seconds_to_ms(prev.start_s);
      const std::uint64_t prev_end = saturating_add(prev_start, seconds_to_ms(prev.duration_s));
      const std::uint64_t cur_start = seconds_to_ms(input.start_s);
      const std::uint64_t cur_end = saturating_add(cur_start, seconds_to_ms(input.duration_s));
      // Overlapping notes saturate to a gap of 0 and therefore qualify too.
      if (saturating_sub(cur_start, prev_end) <= kMergeGapMs) {
        const bool rearticulated = max_onset_activation_near(activations, cur_start, low, high) >= kRearticulationOnset &&
                                   has_energy_dip_before(track, cur_start);
        if (!rearticulated) {
          // A note at 1000..1500 followed by one at 1560..1900 becomes 0.9 s long from 1000,
          // keeping the first one's velocity. The max matters when the later note ends inside the
          // earlier. Further fragments are measured against the extended end.
          prev.duration_s = static_cast<double>(saturating_sub(std::max(prev_end, cur_end), prev_start)) / 1000.0;
          continue;
        }
      }
    }
    out.push_back(input);
  }
  return out;
}

std::vector<domain::Note> build_fingered_notes(std::span<const domain::FingeringInput> inputs,
                                               domain::Tuning tuning) {
  const auto open = domain::open_string_pitches(tuning);
  std::vector<domain::Note> notes;
  notes.reserve(inputs.size());
  std::vector<domain::BusySpan> placed;
  placed.reserve(inputs.size());
  std::optional<domain::PreviousPosition> previous;
  std::uint64_t counter = domain::kNoteIdCounterWithoutIds;  // the first id is "note-2"
  domain::NoteIdCounter ids(counter);
  for (const domain::FingeringInput& input : inputs) {
    // Each choice receives the notes placed so far and the previous position, so input order
    // affects the fingering.
    const domain::FretPosition place = domain::choose_fingering(input, open, previous, placed);
    const std::uint64_t start = seconds_to_ms(input.start_s);
    // The stored end uses at least kShortestNoteMs, and later choices see this lengthened span as
    // well.
    const std::uint64_t end = saturating_add(start, std::max(seconds_to_ms(input.duration_s), domain::kShortestNoteMs));
    placed.push_back({place.string, start, end});
    previous = domain::PreviousPosition{place.string, place.fret, end};
    const domain::PitchAtPosition sounding = domain::pitch_at_position(tuning, place.string, place.fret);
    domain::Note note;
    note.id = ids.next();
    note.start_ms = start;
    note.end_ms = end;
    note.string = place.string;
    note.fret = place.fret;
    // Taken from the chosen string and fret, not from the input, so that pitch and position agree.
    note.pitch = sounding.pitch;
    note.confidence = 0.9f;
    note.technique = domain::Technique::Normal;
    // Velocity 0 is raised to 1 because MIDI reads a note-on with velocity 0 as a note-off.
    note.velocity = std::clamp<std::uint8_t>(input.velocity, 1, 127);
    note.source_stem = "bass";
    notes.push_back(std::move(note));
  }
  // Sorting comes after numbering, so ids follow input order.
  domain::sort_notes(notes);
  return notes;
}

}  // namespace mln::service
