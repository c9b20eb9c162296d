#include "core/base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mln {
namespace {

template <class F>
std::string plain_text_impl(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Plain notation of the largest double needs 309 digits plus sign.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc{}) return "NaN";  // unreachable: the buffer is large enough
  return std::string(buf, r.ptr);
}

}  // namespace

std::string plain_text(double v) { return plain_text_impl(v); }
std::string plain_text(float v) { return plain_text_impl(v); }

}  // namespace mln
