#pragma once
// The signal the chord and key detector reads: a mono signal, optionally its
// side signal, the rate and the length in seconds. Borrowed, never copied.
//
//   TonalInputError                                why an input record was refused
//   TonalSpectralInput::create                     mono and side given together
//   TonalSpectralInput::create_with_deferred_side  the side made once the mono is read

#include <cstdint>
#include <functional>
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
  // Makes the side signal; nothing when there is none. It is called at most
  // once, after the last read of the mono signal, so a caller can release
  // the mono first and never hold the two at once. The span must stay valid
  // until the analysis returns.
  using DeferredSide = std::function<std::optional<std::span<const float>>()>;

  // Refuses a non-finite duration, then a side of another length than the
  // mono signal. A side of another length passes when the duration is not
  // positive or the mono signal is empty: the analysis of such an input is
  // empty anyway.
  static Result<TonalSpectralInput, TonalInputError> create(std::span<const float> mono,
                                                            std::optional<std::span<const float>> side,
                                                            std::uint32_t sample_rate,
                                                            float duration_s);
  // Refuses a non-finite duration. A side of another length than the mono
  // signal is ignored by the analysis.
  static Result<TonalSpectralInput, TonalInputError> create_with_deferred_side(std::span<const float> mono,
                                                                               DeferredSide make_side,
                                                                               std::uint32_t sample_rate,
                                                                               float duration_s);

  // Not to be read once side_after_mono() has run.
  std::span<const float> mono() const noexcept { return mono_; }
  const std::optional<std::span<const float>>& side() const noexcept { return side_; }
  bool has_side() const noexcept { return side_.has_value() || static_cast<bool>(make_side_); }
  // The side given, or the deferred one made now.
  std::optional<std::span<const float>> side_after_mono() const { return make_side_ ? make_side_() : side_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  float duration_s() const noexcept { return duration_s_; }

 private:
  TonalSpectralInput(std::span<const float> mono, std::optional<std::span<const float>> side,
                     std::uint32_t sample_rate, float duration_s)
      : mono_(mono), side_(side), sample_rate_(sample_rate), duration_s_(duration_s) {}

  std::span<const float> mono_;
  std::optional<std::span<const float>> side_;
  DeferredSide make_side_;
  std::uint32_t sample_rate_;
  float duration_s_;
};

}  // namespace mln::tonality
