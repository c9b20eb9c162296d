/*
 * Writes floating-point numbers as JSON text with the fewest digits that read back to the same
 * value. Plain notation is used within an exponent range set per type, and exponent notation
 * outside it. Infinities and NaN become null, since JSON has no such numbers.
 */
#include "core/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace mln::json {
namespace {

template <class F>
void append_impl(std::string& out, F v, int min_plain, int max_plain) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits with their exponent: "d.ddde±xx".
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (r.ec != std::errc{}) {  // unreachable: 64 bytes hold any float
    out += "null";
    return;
  }
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // Shortest output needs at most 17 digits for a double, so 32 is enough.
  char digits[32];
  int n = 0;
  const char* e = p;
  for (; e < r.ptr && *e != 'e'; ++e) {
    if (*e != '.') digits[n++] = *e;
  }
  // to_chars writes the exponent's sign and at least two digits.
  const bool negative_exponent = e[1] == '-';
  int exponent = 0;
  // Skips the "e" and the sign, because from_chars does not accept a plus.
  std::from_chars(e + 2, r.ptr, exponent);
  if (negative_exponent) exponent = -exponent;

  if (exponent < min_plain || exponent > max_plain) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(std::abs(exponent));
    return;
  }
  // 0.00123 has digits "123" and exponent -3, so two zeros follow the point.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
    return;
  }
  const int int_digits = exponent + 1;
  // 1200 has digits "12" and exponent 3, so two zeros are added, then ".0" to keep it visibly
  // fractional.
  if (n <= int_digits) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(int_digits - n), '0');
    out += ".0";
  } else {
    out.append(digits, static_cast<std::size_t>(int_digits));
    out += '.';
    out.append(digits + int_digits, static_cast<std::size_t>(n - int_digits));
  }
}

}  // namespace

// The bounds are decimal exponents, both inclusive: as a double, 1e15 is written out and 1e16
// becomes "1e+16".
void append_number_text(std::string& out, double v) { append_impl(out, v, -5, 15); }
void append_number_text(std::string& out, float v) { append_impl(out, v, -6, 12); }

std::string number_text(double v) {
  std::string s;
  append_number_text(s, v);
  return s;
}

std::string number_text(float v) {
  std::string s;
  append_number_text(s, v);
  return s;
}

}  // namespace mln::json
