/*
 * Checks, repairs and escapes byte strings for display. One scanner judges the sequence at the
 * front of a view; validation stops at its first failure, while the lossy copy writes a
 * replacement and resumes after the bytes the scanner consumed. Escaping of control characters is
 * a separate pass that does not check well-formedness.
 */
#include "core/base/utf8_text.hpp"

#include <cstddef>

namespace mln {
namespace {

// Length of the well-formed sequence at the start of `s`, or 0 and in
// `consumed` the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t& consumed) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  // Narrowed after E0 and F0 to bar overlong forms, after ED to bar surrogates, and after F4 to
  // bar values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) return 0;
    const unsigned char c = b(k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    // Counts accepted bytes only, so the offending byte is read again as a lead: E2 82 41 becomes
    // one U+FFFD, then A.
    consumed = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t n = sequence_length(bytes.substr(i), consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t n = sequence_length(bytes.substr(i), consumed);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string quote_safe_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char code) {
    out += "\\u{";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
    out += '}';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace mln
