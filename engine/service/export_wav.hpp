#pragma once
// The WAV stem export: one audio buffer (the bass stem, or the backing
// without bass) as 16-bit PCM, staged as ".marrowline-wav-XXXXXX.wav" beside
// the target and renamed over it. The samples are written through the
// exclusively created descriptor, never by name, so a link planted at the
// staging name cannot redirect them.
//
// Thread: any (the worker calls it, one export at a time).

#include <filesystem>
#include <string_view>

#include "core/base/publish.hpp"
#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::service {

inline constexpr std::string_view kWavTempPrefix = ".marrowline-wav-";
inline constexpr std::string_view kWavTempSuffix = ".wav";

// "Failed to stage WAV export: {}" when the staging file cannot be created
// (a missing folder among others), "Failed to encode WAV: {}" around the
// writer's text, the system's text when syncing fails, and "Failed to
// publish WAV '{}': {}" when the rename fails (a directory at the target).
// `file_system` null: the real one.
Result<void, TextError> export_wav_stem(const std::filesystem::path& target, const pcm::AudioBuffer& stem,
                                        FileSystem* file_system = nullptr);

}  // namespace mln::service
