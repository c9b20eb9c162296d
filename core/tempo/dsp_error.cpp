/*
 * Turns an error's kind and text into its display string, with a fixed prefix for each kind.
 */
#include "core/tempo/dsp_error.hpp"

#include <fmt/format.h>

namespace mln::tempo {

std::string DspError::message() const {
  // Without a default label, a compiler that warns about unhandled enum values can point out a
  // newly added kind.
  switch (kind) {
    case DspErrorKind::InvalidInput: return fmt::format("Invalid input: {}", text);
    case DspErrorKind::Decoding: return fmt::format("Decoding error: {}", text);
    case DspErrorKind::Processing: return fmt::format("Processing error: {}", text);
    case DspErrorKind::NotImplemented: return fmt::format("Not implemented: {}", text);
    case DspErrorKind::Numerical: return fmt::format("Numerical error: {}", text);
  }
  return text;  // unreachable: every kind is handled above
}

}  // namespace mln::tempo
