#pragma once
// What the separator and separation-stage tests share: the installed
// runtime, stand-in models with their own digests, synthetic stereo clips,
// and a recording progress sink. Header only: include it from executables
// that link mln::demix.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/demix/separation.hpp"
#include "core/onnx/runtime_library.hpp"
#include "tests/support/standin_models.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::demix::testing {

inline onnx::ExactRuntimeLibrary installed_runtime() {
  auto library = onnx::describe_exact_runtime_library(test::installed_onnx_runtime());
  if (!library) throw std::runtime_error("scripts/setup installs the runtime: " + library.error().message());
  return *library;
}

// A stand-in model with the digest it really has.
inline SeparationModelFile standin(std::string_view name) {
  const std::filesystem::path path = test::standin_model(name);
  auto digest = sha256_file_hex(path);
  if (!digest) throw std::runtime_error("stand-in model missing: " + path.string());
  return {.path = path, .sha256 = *digest};
}

inline SeparationConfig standin_config(std::string_view name) {
  return set_separation_runtime_library(set_separation_model({}, standin(name)), installed_runtime());
}

// Interleaved 44.1 kHz stereo: two tones and a little deterministic noise.
inline pcm::AudioBuffer stereo_clip(std::uint64_t frames) {
  pcm::AudioBuffer b{.layout = pcm::ChannelLayout::stereo(), .samples = {}, .sample_rate = 44100, .planar = false};
  b.samples.resize(2 * frames);
  std::uint32_t noise = 12345;
  for (std::uint64_t f = 0; f < frames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
    const double t = static_cast<double>(f) / 44100.0;
    b.samples[2 * f] = static_cast<float>(0.4 * std::sin(2 * M_PI * 55.0 * t)) + 0.05f * n;
    b.samples[2 * f + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 330.0 * t)) - 0.05f * n;
  }
  return b;
}

inline pcm::AudioBuffer to_planar(const pcm::AudioBuffer& in) {
  pcm::AudioBuffer out = in;
  out.planar = true;
  const std::size_t frames = in.samples.size() / 2;
  for (std::size_t f = 0; f < frames; ++f) {
    out.samples[f] = in.samples[2 * f];
    out.samples[frames + f] = in.samples[2 * f + 1];
  }
  return out;
}

// Keeps every event; `on_event` may act on it (cancel, for example).
struct RecordingSink {
  std::mutex lock;
  std::vector<ProgressEvent> events;
  std::function<void(const ProgressEvent&)> on_event;

  ProgressSink sink() {
    return std::make_shared<const std::function<void(const ProgressEvent&)>>([this](const ProgressEvent& e) {
      {
        std::lock_guard guard(lock);
        events.push_back(e);
      }
      if (on_event) on_event(e);
    });
  }
  std::vector<float> fractions() {
    std::lock_guard guard(lock);
    std::vector<float> out;
    for (const ProgressEvent& e : events) out.push_back(e.fraction);
    return out;
  }
  bool saw_stage(std::uint8_t code) {
    std::lock_guard guard(lock);
    for (const ProgressEvent& e : events) {
      if (e.stage == code) return true;
    }
    return false;
  }
};

inline std::string error_text(const Result<SeparationOutput, SeparationError>& r) {
  return r ? "(separated)" : r.error().message();
}

}  // namespace mln::demix::testing
