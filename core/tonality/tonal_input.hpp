#pragma once
// The signal the chord and key detector reads: a mono signal, optionally its
// side signal, the rate and the length in seconds. Borrowed, never copied.
//
//   TonalInputError             why an input record was refused
//   TonalSpectralInput::create  the only way to build one

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace mln::tonality {

class TonalInputError {
 public:
  enum class Kind : std::uint8_t { NonFiniteDuration, SideLengthMismatch };

  static TonalInputError non_finite_duration() { return TonalInputError(Kind::NonFiniteDuration, 0, 0); }
  static TonalInputError side_length_mismatch(std::uint64_t mono_len, std::uint64_t side_len) {
    return TonalInputError(Kind::SideLengthMismatch, mono_len, side_len);
  }

  Kind kind() const noexcept { return kind_; }
  std::uint64_t mono_len() const noexcept { return mono_len_; }
  std::uint64_t side_len() const noexcept { return side_len_; }

  std::string message() const;
  friend bool operator==(const TonalInputError&, const TonalInputError&) = default;

 private:
  TonalInputError(Kind kind, std::uint64_t mono_len, std::uint64_t side_len)
      : kind_(kind), mono_len_(mono_len), side_len_(side_len) {}

  Kind kind_;
  std::uint64_t mono_len_;
  std::uint64_t side_len_;
};

std::string tonal_input_error_display(const TonalInputError& error);

class TonalSpectralInput {
 public:
  // Refuses a non-finite duration, then a side of another length than the
  // mono signal. A side of another length passes when the duration is not
  // positive or the mono signal is empty: the analysis of such an input is
  // empty anyway.
  static Result<TonalSpectralInput, TonalInputError> create(std::span<const float> mono,
                                                            std::optional<std::span<const float>> side,
                                                            std::uint32_t sample_rate,
                                                            float duration_s);

  std::span<const float> mono() const noexcept { return mono_; }
  const std::optional<std::span<const float>>& side() const noexcept { return side_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  float duration_s() const noexcept { return duration_s_; }

 private:
  TonalSpectralInput(std::span<const float> mono, std::optional<std::span<const float>> side,
                     std::uint32_t sample_rate, float duration_s)
      : mono_(mono), side_(side), sample_rate_(sample_rate), duration_s_(duration_s) {}

  std::span<const float> mono_;
  std::optional<std::span<const float>> side_;
  std::uint32_t sample_rate_;
  float duration_s_;
};

}  // namespace mln::tonality
