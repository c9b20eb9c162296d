#pragma once
// What the pitch tests share: sessions on the stand-in models over the
// installed runtime, progress recording and synthetic audio.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/onnx/runtime_library.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"

namespace mln::pitch::test {

// The runtime setup installs; fails the test when it is missing.
onnx::ExactRuntimeLibrary installed_runtime();

BasicPitchSession open_basic_pitch(const std::filesystem::path& model);
CrepeSession open_crepe(const std::filesystem::path& model, std::uint64_t batch_size);

// Every fraction a run reported, in order.
struct ProgressLog {
  std::vector<float> fractions;
  ProgressCallback callback() {
    return [this](float f) { fractions.push_back(f); };
  }
};

// Mono buffer with sample i = (i + 1) x step: every value tells its index.
pcm::AudioBuffer index_ramp(std::uint64_t samples, std::uint32_t rate, float step);

}  // namespace mln::pitch::test
