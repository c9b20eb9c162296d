#include "core/base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace mln {
namespace {

// The shortest round-trip digits come from the scientific form and are then
// written out in plain notation, padding with zeros. Fixed-format to_chars
// would print every exact digit of a large value instead (1e20f as
// 100000002004087734272), which is not the shortest text.
template <class F>
std::string plain_text_impl(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (r.ec != std::errc{}) return "NaN";  // unreachable: the buffer is large enough
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));

  std::string_view rest = sci;
  std::string out;
  if (rest.front() == '-') {
    out.push_back('-');
    rest.remove_prefix(1);
  }
  const std::size_t e = rest.find('e');
  std::string digits;
  for (const char c : rest.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(rest.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());

  if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

std::string plain_text(double v) { return plain_text_impl(v); }
std::string plain_text(float v) { return plain_text_impl(v); }

}  // namespace mln
