#include "engine/infra/synth_track.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/playback/bass_synth.hpp"

namespace mln::infra {
namespace {

using domain::Note;

// A note sounds at most 8000 ms plus its 140 ms tail after its onset.
constexpr std::uint64_t kLongestSoundMs = 8140;

std::uint64_t frames_for_ms(std::uint64_t ms) noexcept {
  return round_saturating<std::uint64_t>(static_cast<double>(ms) / 1000.0 * kSynthTrackRate);
}

// The frames a render has written to, [begin, end).
struct Touched {
  std::uint64_t begin = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t end = 0;
};

// The first stretch renders in a few milliseconds even on a busy machine,
// where the render gets a small share of a CPU: Play sounds at once.
constexpr std::uint64_t kHeadMs = 3'000;

pcm::AudioBuffer note_sound(const Note& note) {
  const std::uint64_t held = saturating_sub(note.end_ms, note.start_ms);
  return playback::synthesize_bass_note(note.pitch, note.velocity, static_cast<std::uint8_t>(note.technique),
                                        std::max<std::uint64_t>(held, 70), kSynthTrackRate);
}

// The track's sound at one frame from the notes' sum.
float shaped_sample(float sum) noexcept { return std::clamp(std::tanh(1.12f * sum), -0.98f, 0.98f); }

// Adds the note's sound into every `stride`-th float of `out` (`frames`
// frames), at its onset.
Touched add_note_sound(const Note& note, float* out, std::size_t stride, std::uint64_t frames) {
  const std::uint64_t first = frames_for_ms(note.start_ms);
  if (first >= frames) return {};
  const pcm::AudioBuffer sound = note_sound(note);
  const std::size_t count = std::min<std::size_t>(sound.samples.size(), static_cast<std::size_t>(frames - first));
  float* at = out + static_cast<std::size_t>(first) * stride;
  for (std::size_t i = 0; i < count; ++i) at[i * stride] += 1.05f * sound.samples[i];
  return {first, first + count};
}

// Reports each whole percent of `count` notes done.
class PercentReporter {
 public:
  PercentReporter(const RenderProgress& progress, std::size_t count) : progress_(progress), count_(count) {}
  void at(std::size_t done) {
    if (!progress_ || count_ == 0) return;
    const std::size_t percent = done * 100 / count_;
    if (percent <= reported_) return;
    reported_ = percent;
    progress_(static_cast<float>(percent) / 100.0f);
  }

 private:
  const RenderProgress& progress_;
  std::size_t count_;
  std::size_t reported_ = 0;
};

// The notes in `notes` rendered into a track of `length_ms`: the sound is
// summed on the left channel, then shaped into both.
pcm::AudioBuffer render_notes(std::span<const Note* const> notes, std::uint64_t length_ms,
                              const RenderProgress& progress, const cancel::CancellationToken* cancel) {
  const std::uint64_t frames = frames_for_ms(std::max<std::uint64_t>(length_ms, 1000));
  pcm::AudioBuffer out;
  out.layout = pcm::ChannelLayout::stereo();
  out.sample_rate = kSynthTrackRate;
  out.planar = false;
  // Cleared a piece at a time: a long track's buffer takes a while to clear,
  // and a cancelled render stops between the pieces too.
  const auto samples = static_cast<std::size_t>(frames * 2);
  constexpr std::size_t kClearStep = std::size_t{1} << 22;
  out.samples.reserve(samples);
  for (std::size_t cleared = 0; cleared < samples;) {
    if (cancel && cancel->is_cancelled()) return out;
    cleared = std::min(samples, cleared + kClearStep);
    out.samples.resize(cleared);
  }
  PercentReporter report(progress, notes.size());
  Touched touched;
  for (std::size_t n = 0; n < notes.size(); ++n) {
    if (cancel && cancel->is_cancelled()) return out;
    report.at(n);
    const Touched note = add_note_sound(*notes[n], out.samples.data(), 2, frames);
    touched = {std::min(touched.begin, note.begin), std::max(touched.end, note.end)};
  }
  // Silence stays silent: only what the notes reach is shaped.
  for (std::size_t i = static_cast<std::size_t>(touched.begin); i < static_cast<std::size_t>(touched.end); ++i) {
    const float x = shaped_sample(out.samples[2 * i]);
    out.samples[2 * i] = x;
    out.samples[2 * i + 1] = x;
  }
  return out;
}

struct Level {
  double rms = 0.0;
  float peak = 0.0f;
};

// RMS and peak over every sample of every channel.
Level level_of(const pcm::AudioBuffer& buffer) {
  double sum = 0.0;
  float peak = 0.0f;
  for (const float x : buffer.samples) {
    if (!std::isfinite(x)) continue;
    sum += static_cast<double>(x) * static_cast<double>(x);
    peak = std::max(peak, std::abs(x));
  }
  const std::size_t counted = buffer.samples.size();
  return {counted == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(counted)), peak};
}

}  // namespace

std::optional<SynthSpan> synth_head_span(std::uint64_t length_ms, std::uint64_t from_ms) noexcept {
  constexpr std::uint64_t kWholeAtOnceMs = 2 * kHeadMs;
  if (from_ms >= length_ms || length_ms - from_ms <= kWholeAtOnceMs) return std::nullopt;
  return SynthSpan{from_ms, from_ms + kHeadMs};
}

std::uint64_t synth_stretch_end(std::uint64_t length_ms, std::uint64_t from_ms, std::uint64_t rendered_to_ms) noexcept {
  const std::uint64_t step = std::max(kHeadMs / 2, saturating_sub(rendered_to_ms, from_ms) / 2);
  const std::uint64_t end = saturating_add(rendered_to_ms, step);
  if (end >= length_ms || length_ms - end < step / 2) return length_ms;
  return end;
}

SynthStretches::SynthStretches(std::span<const Note> notes, std::uint64_t length_ms, std::uint64_t from_ms)
    : length_ms_(length_ms), from_ms_(std::min(from_ms, length_ms)), rendered_to_ms_(from_ms_) {
  notes_.reserve(notes.size());
  for (const Note& note : notes) notes_.push_back(&note);
  std::stable_sort(notes_.begin(), notes_.end(), [](const Note* a, const Note* b) { return a->start_ms < b->start_ms; });
  added_.assign(notes_.size(), false);
  // Room for the whole track, touched only as the stretches reach it.
  const auto frames = static_cast<std::size_t>(frames_for_ms(std::max<std::uint64_t>(length_ms, 1000)));
  sum_.reserve(frames);
  shaped_.reserve(frames);
}

pcm::AudioBuffer SynthStretches::next(const RenderProgress& progress, const cancel::CancellationToken* cancel) {
  // The stretch ends at its end; once one has reached the track's end, the
  // notes before the playhead follow alone.
  std::uint64_t end = length_ms_;
  bool everything = false;
  if (!started_) {
    const auto head = synth_head_span(length_ms_, from_ms_);
    if (head) end = head->to_ms;
    everything = !head;
  } else if (rendered_to_ms_ < length_ms_) {
    end = synth_stretch_end(length_ms_, from_ms_, rendered_to_ms_);
  } else {
    everything = true;
  }
  const auto total = static_cast<std::size_t>(frames_for_ms(std::max<std::uint64_t>(length_ms_, 1000)));
  const auto out_frames =
      static_cast<std::size_t>(frames_for_ms(std::max<std::uint64_t>(std::min(length_ms_, end), 1000)));

  // Every note not added yet that sounds from the playhead on before the
  // stretch's end (or every note left).
  std::vector<std::size_t> due;
  std::size_t left = 0;
  for (std::size_t n = 0; n < notes_.size(); ++n) {
    const Note& note = *notes_[n];
    if (added_[n]) continue;
    ++left;
    if (everything || (note.start_ms < end && saturating_add(note.start_ms, kLongestSoundMs) > from_ms_)) {
      due.push_back(n);
    }
  }
  const bool whole = end >= length_ms_ && due.size() == left;
  PercentReporter report(progress, due.size());
  // Shaped again from the first frame a new note reaches, or from where the
  // last stretch ended (notes ring on past it); before the first stretch's
  // notes all is silence, which stays as it is.
  std::size_t reshape_from = started_ ? static_cast<std::size_t>(shaped_frames_) : total;
  for (std::size_t i = 0; i < due.size(); ++i) {
    if (cancel && cancel->is_cancelled()) return {};
    report.at(i);
    const Note& note = *notes_[due[i]];
    added_[due[i]] = true;
    const auto first = static_cast<std::size_t>(frames_for_ms(note.start_ms));
    if (first >= total) continue;
    const pcm::AudioBuffer sound = note_sound(note);
    const std::size_t count = std::min(sound.samples.size(), total - first);
    if (sum_.size() < first + count) sum_.resize(first + count, 0.0f);
    for (std::size_t k = 0; k < count; ++k) sum_[first + k] += 1.05f * sound.samples[k];
    reshape_from = std::min(reshape_from, first);
  }
  if (cancel && cancel->is_cancelled()) return {};

  // Frames before the stretch's end are final: no later note reaches them.
  shaped_.resize(std::max(shaped_.size(), out_frames), 0.0f);
  for (std::size_t i = reshape_from; i < out_frames; ++i) shaped_[i] = i < sum_.size() ? shaped_sample(sum_[i]) : 0.0f;
  shaped_frames_ = std::max<std::uint64_t>(shaped_frames_, out_frames);

  pcm::AudioBuffer out;
  out.layout = pcm::ChannelLayout::stereo();
  out.sample_rate = kSynthTrackRate;
  out.planar = false;
  out.samples.resize(2 * out_frames);
  for (std::size_t i = 0; i < out_frames; ++i) out.samples[2 * i] = out.samples[2 * i + 1] = shaped_[i];
  started_ = true;
  rendered_to_ms_ = std::max(rendered_to_ms_, std::min(end, length_ms_));
  done_ = whole;
  if (whole) {
    // Nothing further comes: the working copies go now.
    std::vector<float>().swap(sum_);
    std::vector<float>().swap(shaped_);
  }
  return out;
}

pcm::AudioBuffer render_synth_track(std::span<const Note> notes, std::uint64_t length_ms,
                                    const RenderProgress& progress, const cancel::CancellationToken* cancel) {
  std::vector<const Note*> all;
  all.reserve(notes.size());
  for (const Note& note : notes) all.push_back(&note);
  return render_notes(all, length_ms, progress, cancel);
}

pcm::AudioBuffer render_synth_span(std::span<const Note> notes, std::uint64_t length_ms, SynthSpan span,
                                   const RenderProgress& progress, const cancel::CancellationToken* cancel) {
  std::vector<const Note*> sounding;
  for (const Note& note : notes) {
    if (note.start_ms < span.to_ms && saturating_add(note.start_ms, kLongestSoundMs) > span.from_ms) {
      sounding.push_back(&note);
    }
  }
  // Up to the stretch's end only: a whole-length buffer of a long song is
  // hundreds of megabytes to clear before the first note.
  return render_notes(sounding, std::min(length_ms, span.to_ms), progress, cancel);
}

std::optional<double> synth_level_gain(const pcm::AudioBuffer& synth, const pcm::AudioBuffer& reference) {
  constexpr double kSilent = 1e-6;  // -120 dBFS
  const Level own = level_of(synth);
  const Level wanted = level_of(reference);
  if (own.rms < kSilent || wanted.rms < kSilent) return std::nullopt;
  // A louder reference never drives the synth past full scale.
  return std::min(wanted.rms / own.rms, 1.0 / static_cast<double>(own.peak));
}

pcm::AudioBuffer scaled_synth(pcm::AudioBuffer synth, double gain) {
  // A gain found on other notes may take a louder note past full scale.
  for (float& x : synth.samples) x = std::clamp(static_cast<float>(static_cast<double>(x) * gain), -1.0f, 1.0f);
  return synth;
}

pcm::AudioBuffer level_matched_synth(pcm::AudioBuffer synth, const pcm::AudioBuffer& reference) {
  const std::optional<double> gain = synth_level_gain(synth, reference);
  return gain ? scaled_synth(std::move(synth), *gain) : std::move(synth);
}

BassVoice render_bass_voice(std::span<const Note> notes, std::uint64_t frames, const RenderProgress& progress) {
  BassVoice voice;
  voice.left.assign(static_cast<std::size_t>(frames), 0.0f);
  PercentReporter report(progress, notes.size());
  for (std::size_t n = 0; n < notes.size(); ++n) {
    report.at(n);
    add_note_sound(notes[n], voice.left.data(), 1, frames);
  }
  voice.right = voice.left;
  return voice;
}

}  // namespace mln::infra
