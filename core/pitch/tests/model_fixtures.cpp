/*
 * Opens model sessions on the installed runtime, which is described again for each session, and
 * builds synthetic audio. Failures become exceptions carrying the loader's message, so a test
 * stops at the cause instead of using an empty result.
 */
#include "core/pitch/tests/model_fixtures.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/tiny_models.hpp"

namespace mln::pitch::test {

onnx::ExactRuntimeLibrary installed_runtime() {
  const std::filesystem::path path = mln::test::installed_onnx_runtime();
  auto library = onnx::describe_exact_runtime_library(path);
  if (!library) throw std::runtime_error("scripts/setup installs " + path.string() + ": " + library.error().message());
  return *library;
}

BasicPitchSession open_basic_pitch(const std::filesystem::path& model) {
  auto session = load_basic_pitch_with_runtime(model, installed_runtime());
  if (!session) throw std::runtime_error(session.error().message());
  // Moved out of the local result, so the caller owns the session.
  return std::move(*session);
}

CrepeSession open_crepe(const std::filesystem::path& model, std::uint64_t batch_size) {
  auto session = load_crepe_with_runtime(model, batch_size, installed_runtime());
  if (!session) throw std::runtime_error(session.error().message());
  return std::move(*session);
}

pcm::AudioBuffer index_ramp(std::uint64_t samples, std::uint32_t rate, float step) {
  pcm::AudioBuffer buffer{.layout = pcm::ChannelLayout::mono(), .samples = {}, .sample_rate = rate, .planar = false};
  buffer.samples.resize(samples);
  // Starting at one step rather than zero keeps the first sample distinct from zero padding.
  for (std::uint64_t i = 0; i < samples; ++i) buffer.samples[i] = static_cast<float>(i + 1) * step;
  return buffer;
}

}  // namespace mln::pitch::test
