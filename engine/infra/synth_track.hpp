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
// begin at `from_ms`: 20 s from there, when more than a minute is left;
// none for a shorter track, which renders whole at once.
std::optional<SynthSpan> synth_head_span(std::uint64_t length_ms, std::uint64_t from_ms) noexcept;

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

// `synth` scaled so its RMS equals the reference's, both measured over
// `over` (the whole of each when empty), never past full scale; silence on
// either side leaves it unchanged.
pcm::AudioBuffer level_matched_synth(pcm::AudioBuffer synth, const pcm::AudioBuffer& reference,
                                     std::optional<SynthSpan> over = std::nullopt);

struct BassVoice {
  std::vector<float> left;
  std::vector<float> right;
};

// The notes rendered with the bass synthesizer into `frames` frames per side;
// `progress`, when given, hears of each whole percent of the notes done.
BassVoice render_bass_voice(std::span<const domain::Note> notes, std::uint64_t frames,
                            const RenderProgress& progress = {});

}  // namespace mln::infra
