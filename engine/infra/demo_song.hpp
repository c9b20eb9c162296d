#pragma once
// The built-in demo song "Midnight Pocket Groove": a transcribed bass line
// with chords, key, tempo and overview, and synthesised audio for it, all
// made from small tables and formulas so every run gives the same song.
// Also the synth-track renderer that turns any notes into stereo audio.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/pcm/audio_buffer.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::infra {

inline constexpr std::string_view kDemoGrooveTitle = "Midnight Pocket Groove";
inline constexpr std::string_view kDemoGrooveSourceId = "built-in://midnight-pocket-groove";
inline constexpr std::uint32_t kDemoGrooveSampleRate = 44100;
inline constexpr std::uint64_t kDemoGrooveLengthMs = 17143;  // eight bars at 112 BPM
inline constexpr std::uint64_t kDemoGrooveFrames = 756006;

// Every buffer stereo, interleaved, 44100 Hz.
struct DemoGrooveAudio {
  pcm::AudioBuffer mix;
  pcm::AudioBuffer bass;           // the bass stem
  pcm::AudioBuffer accompaniment;  // the backing without bass
};

domain::SessionDocument build_demo_groove_document();

// The mix, bass and backing of the document's notes and tempo, as long as
// its session length.
DemoGrooveAudio render_demo_groove_audio(const domain::SessionDocument& document);

// The worker's progress text for a synth render.
inline constexpr std::string_view kRenderingSynthText = "Rendering synth track…";

// How far a render has come, 0..1; called on the rendering thread.
using RenderProgress = std::function<void(float)>;

// Stereo at 44100 Hz, at least one second long.
pcm::AudioBuffer render_synth_track(std::span<const domain::Note> notes, std::uint64_t length_ms,
                                    const RenderProgress& progress = {});

struct BassVoice {
  std::vector<float> left;
  std::vector<float> right;
};

// The notes rendered with the bass synthesizer into `frames` frames per side;
// `progress`, when given, hears of each whole percent of the notes done.
BassVoice render_bass_voice(std::span<const domain::Note> notes, std::uint64_t frames,
                            const RenderProgress& progress = {});

// The demo's drawn overview: a beat pulse plus the sounding notes' envelopes.
std::vector<waveform::WaveformColumn> demo_waveform_columns(std::span<const domain::Note> notes,
                                                            std::uint64_t columns);

std::string_view demo_groove_file_name() noexcept;

}  // namespace mln::infra
