#pragma once
// Number text of the JSON writer: the shortest decimal text that reads back
// to the same value at the value's own width (float32 or float64), always
// with a decimal point or an exponent ("0.0", "1.0", "100.0", "0.95").
// Plain notation while the decimal exponent of the leading digit lies in
// -6..12 for float32 and -5..15 for float64; outside, the exponent form with
// an explicit sign and no point when one digit suffices ("1e+20", "1.5e-7").
// Callers write non-finite values as null; these functions return "null" for
// them so a slip can never produce text that is not JSON.

#include <string>

namespace mln::json {

std::string number_text(double v);
std::string number_text(float v);

// Appends the same text to `out`.
void append_number_text(std::string& out, double v);
void append_number_text(std::string& out, float v);

}  // namespace mln::json
