#pragma once
// The synth track: a document's notes rendered with the bass synthesizer into
// stereo audio, the whole track or only the stretch around the playhead, and
// levelled to the recording it plays beside.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/cancel/cancellation_token.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "engine/domain/note.hpp"

namespace mln::infra {

inline constexpr std::uint32_t kSynthTrackRate = 44100;

// The worker's progress text for a synth render.
inline constexpr std::string_view kRenderingSynthText = "Rendering synth track…";

// How far a render has come, 0..1; called on the rendering thread.
using RenderProgress = std::function<void(float)>;

// A stretch of the track, [from_ms, to_ms).
struct SynthSpan {
  std::uint64_t from_ms = 0;
  std::uint64_t to_ms = 0;
};

// The stretch a track of `length_ms` renders first when playback is to
// begin at `from_ms`: 3 s from there, when more than 6 s are left; none for
// a shorter rest, which renders whole at once.
std::optional<SynthSpan> synth_head_span(std::uint64_t length_ms, std::uint64_t from_ms) noexcept;

// The track rendered stretch by stretch from where playback begins, so the
// first stretch plays while the next ones render, each well before the
// playhead gets there. A stretch holds the track up to its end as
// render_synth_span gives it for [from_ms, end); the last one is the whole
// track, as render_synth_track gives it (to rounding: the notes are summed
// in another order). Notes that end before the playhead come last, after
// the stretch that reaches the track's end: they matter only once the
// playhead goes back. Every note is rendered once in all.
class SynthStretches {
 public:
  SynthStretches(std::span<const domain::Note> notes, std::uint64_t length_ms, std::uint64_t from_ms);

  // The next stretch: first synth_head_span's (the whole track when there
  // is none), then on to synth_stretch_end each time. A `cancel` token that
  // is cancelled stops it between notes; what comes back then is
  // unfinished. Not to be called once done.
  pcm::AudioBuffer next(const RenderProgress& progress = {}, const cancel::CancellationToken* cancel = nullptr);

  // What the stretch given last covers: [from_ms, its end).
  SynthSpan covered() const noexcept { return {from_ms_, rendered_to_ms_}; }
  // The stretch given last was the whole track.
  bool done() const noexcept { return done_; }

 private:
  std::vector<const domain::Note*> notes_;  // by onset
  std::vector<bool> added_;
  std::vector<float> sum_;     // the notes added so far, one channel
  std::vector<float> shaped_;  // sum_ shaped, as far as it is final
  std::uint64_t shaped_frames_ = 0;
  std::uint64_t length_ms_ = 0;
  std::uint64_t from_ms_ = 0;
  std::uint64_t rendered_to_ms_ = 0;
  bool started_ = false;
  bool done_ = false;
};

// Where the stretch after one ending at `rendered_to_ms` ends: half as far
// again as rendered from `from_ms` (at least 1.5 s on), and the track's end
// once less than half that would be left after it. Growing stretches keep the
// copies few on a long track, and each renders while the one before it
// plays, even where the render is barely faster than playback.
std::uint64_t synth_stretch_end(std::uint64_t length_ms, std::uint64_t from_ms, std::uint64_t rendered_to_ms) noexcept;

// Stereo at 44100 Hz, at least one second long. A `cancel` token that is
// cancelled stops the render between notes; what comes back then is
// unfinished.
pcm::AudioBuffer render_synth_track(std::span<const domain::Note> notes, std::uint64_t length_ms,
                                    const RenderProgress& progress = {},
                                    const cancel::CancellationToken* cancel = nullptr);

// render_synth_track's track up to the end of `span` (or of the track), with
// only the notes that sound within `span` rendered (they sound there exactly
// as in the whole track); silence before it. Quick for a stretch near the
// start of a long track.
pcm::AudioBuffer render_synth_span(std::span<const domain::Note> notes, std::uint64_t length_ms, SynthSpan span,
                                   const RenderProgress& progress = {},
                                   const cancel::CancellationToken* cancel = nullptr);

// The one gain a synth track is levelled by: the reference's RMS over the
// RMS of `synth`, each over the whole, never past `synth`'s full scale; none
// when either is silent. Every stretch of a render and every later render
// of the session's notes takes the same gain, so the level never steps
// when the whole track replaces the stretches or an edit re-renders it.
std::optional<double> synth_level_gain(const pcm::AudioBuffer& synth, const pcm::AudioBuffer& reference);

// `synth` times `gain`, held within full scale.
pcm::AudioBuffer scaled_synth(pcm::AudioBuffer synth, double gain);

// `synth` scaled by synth_level_gain (unchanged when there is none).
pcm::AudioBuffer level_matched_synth(pcm::AudioBuffer synth, const pcm::AudioBuffer& reference);

struct BassVoice {
  std::vector<float> left;
  std::vector<float> right;
};

// The notes rendered with the bass synthesizer into `frames` frames per side;
// `progress`, when given, hears of each whole percent of the notes done.
BassVoice render_bass_voice(std::span<const domain::Note> notes, std::uint64_t frames,
                            const RenderProgress& progress = {});

}  // namespace mln::infra
