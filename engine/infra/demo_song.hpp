#pragma once
// The built-in demo song "Midnight Pocket Groove": a transcribed bass line
// with chords, key, tempo and overview, and synthesised audio for it, all
// made from small tables and formulas so every run gives the same song.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/pcm/audio_buffer.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/synth_track.hpp"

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

// The demo's drawn overview: a beat pulse plus the sounding notes' envelopes.
std::vector<waveform::WaveformColumn> demo_waveform_columns(std::span<const domain::Note> notes,
                                                            std::uint64_t columns);

std::string_view demo_groove_file_name() noexcept;

}  // namespace mln::infra
