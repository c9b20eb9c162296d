/*
 * Validates and builds the input record of the tonal analysis, and words its refusals. Both
 * factories check the duration first and then wrap borrowed spans, so the caller's samples must
 * outlive the record.
 */
#include "core/tonality/tonal_input.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace mln::tonality {

std::string TonalInputError::message() const {
  switch (kind_) {
    case Kind::NonFiniteDuration:
      return "tonal spectral duration must be finite";
    case Kind::SideLengthMismatch:
      return fmt::format("tonal spectral side length {} differs from mono length {}", side_len_,
                         mono_len_);
  }
  // Reached only if kind_ holds no named enumerator.
  return {};
}

std::string tonal_input_error_display(const TonalInputError& error) { return error.message(); }

Result<TonalSpectralInput, TonalInputError> TonalSpectralInput::create(
    std::span<const float> mono, std::optional<std::span<const float>> side,
    std::uint32_t sample_rate, float duration_s) {
  // This must come first: a NaN duration fails the > 0 test below and would slip past the length
  // check.
  if (!std::isfinite(duration_s)) return std::unexpected(TonalInputError::non_finite_duration());
  if (duration_s > 0.0f && !mono.empty() && side && side->size() != mono.size()) {
    return std::unexpected(TonalInputError::side_length_mismatch(mono.size(), side->size()));
  }
  return TonalSpectralInput(mono, side, sample_rate, duration_s);
}

Result<TonalSpectralInput, TonalInputError> TonalSpectralInput::create_with_deferred_side(
    std::span<const float> mono, DeferredSide make_side, std::uint32_t sample_rate, float duration_s) {
  if (!std::isfinite(duration_s)) return std::unexpected(TonalInputError::non_finite_duration());
  TonalSpectralInput input(mono, std::nullopt, sample_rate, duration_s);
  // The side does not exist yet, so its length cannot be checked here. Once set, the callback
  // takes precedence in side_after_mono().
  input.make_side_ = std::move(make_side);
  return input;
}

}  // namespace mln::tonality
