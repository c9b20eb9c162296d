#pragma once
// The separator's error. Every variant has one display text; the stage and
// the pipeline pass it on unchanged.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace mln::demix {

struct SeparationError {
  enum class Kind { Cancelled, Io, UnsupportedSampleRate, UnsupportedChannelLayout, ModelNotFound, Inference };

  Kind kind = Kind::Inference;
  std::error_code io;          // Io
  std::uint32_t rate = 0;      // UnsupportedSampleRate
  std::string text;            // UnsupportedChannelLayout, ModelNotFound, Inference

  static SeparationError cancelled() { return {Kind::Cancelled, {}, 0, {}}; }
  static SeparationError from_io(std::error_code ec) { return {Kind::Io, ec, 0, {}}; }
  static SeparationError unsupported_sample_rate(std::uint32_t hz) { return {Kind::UnsupportedSampleRate, {}, hz, {}}; }
  static SeparationError unsupported_channel_layout(std::string why) {
    return {Kind::UnsupportedChannelLayout, {}, 0, std::move(why)};
  }
  static SeparationError model_not_found(std::string why) { return {Kind::ModelNotFound, {}, 0, std::move(why)}; }
  static SeparationError inference(std::string why) { return {Kind::Inference, {}, 0, std::move(why)}; }

  // "operation cancelled", "io error: {}", "unsupported sample rate: {}",
  // "unsupported channel layout: {}", "model not found: {}", "inference failed: {}".
  std::string message() const;
};

std::string fmt_separation_error(const SeparationError& error);

}  // namespace mln::demix
