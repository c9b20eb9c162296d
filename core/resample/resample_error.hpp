#pragma once
// The error of sample-rate conversion and playback frame preparation: five
// variants, each with one English display text given by message(). The tag
// order is part of the contract (kind() values 0 to 4).

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/audio_error_variants.hpp"
#include "core/base/int128.hpp"

namespace mln::resample {

struct UnsupportedSampleRate {
  std::uint32_t rate = 0;
  friend bool operator==(const UnsupportedSampleRate&, const UnsupportedSampleRate&) = default;
};

using mln::UnsupportedChannelLayout;

// The `Resample` variant: the resampler's own text, or a short output.
struct ResampleFailed {
  std::string text;
  friend bool operator==(const ResampleFailed&, const ResampleFailed&) = default;
};

using mln::AllocationFailed;  // what: a fixed label, e.g. "left playback channel"
// Never produced by this library; kept so the variant set stays complete.
using mln::BackendUnavailable;

enum class ResampleErrorKind : std::uint8_t {
  UnsupportedSampleRate = 0,
  UnsupportedChannelLayout = 1,
  Resample = 2,
  AllocationFailed = 3,
  BackendUnavailable = 4,
};

class ResampleError {
 public:
  using Variant = std::variant<UnsupportedSampleRate, UnsupportedChannelLayout, ResampleFailed,
                               AllocationFailed, BackendUnavailable>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ResampleError(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static ResampleError unsupported_sample_rate(std::uint32_t rate) {
    return UnsupportedSampleRate{rate};
  }
  static ResampleError unsupported_channel_layout(std::string text) {
    return UnsupportedChannelLayout{std::move(text)};
  }
  static ResampleError resample(std::string text) { return ResampleFailed{std::move(text)}; }
  static ResampleError allocation_failed(std::string what, uint128_t bytes) {
    return AllocationFailed{std::move(what), bytes};
  }

  ResampleErrorKind kind() const noexcept { return static_cast<ResampleErrorKind>(v_.index()); }
  const Variant& value() const noexcept { return v_; }
  template <class T> const T* get_if() const noexcept { return std::get_if<T>(&v_); }

  // "unsupported sample rate: {}", "resample failed: {}", ...
  std::string message() const;

  friend bool operator==(const ResampleError&, const ResampleError&) = default;

 private:
  Variant v_;
};

inline std::string resample_error_display(const ResampleError& e) { return e.message(); }

}  // namespace mln::resample
