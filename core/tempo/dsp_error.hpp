#pragma once
// The tempo library's error: a kind and a text. The kind order is part of
// the contract (kind values 0 to 4), and message() gives the display form.

#include <cstdint>
#include <expected>
#include <string>

namespace mln::tempo {

enum class DspErrorKind : std::uint8_t {
  InvalidInput = 0,    // "Invalid input: {}"
  Decoding = 1,        // "Decoding error: {}"
  Processing = 2,      // "Processing error: {}"
  NotImplemented = 3,  // "Not implemented: {}"
  Numerical = 4,       // "Numerical error: {}"
};

struct DspError {
  DspErrorKind kind = DspErrorKind::InvalidInput;
  std::string text;

  std::string message() const;
  friend bool operator==(const DspError&, const DspError&) = default;
};

inline std::unexpected<DspError> invalid_input(std::string text) {
  return std::unexpected(DspError{DspErrorKind::InvalidInput, std::move(text)});
}
inline std::unexpected<DspError> processing_error(std::string text) {
  return std::unexpected(DspError{DspErrorKind::Processing, std::move(text)});
}
inline std::unexpected<DspError> numerical_error(std::string text) {
  return std::unexpected(DspError{DspErrorKind::Numerical, std::move(text)});
}

}  // namespace mln::tempo
