/*
 * Parses, orders and prints version numbers. parse_semantic_version cuts the text at its
 * separators and checks each part, so operator<=> can compare identifier lists without checking
 * them again. The order goes through major, minor, patch, pre-release and build, and the first
 * difference decides. Equality is derived from that order, so versions that differ only in build
 * metadata are unequal.
 */
#include "kit/update/semantic_version.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/ascii_alnum.hpp"

namespace mln::update {
namespace {

bool is_identifier_char(char c) {
  return is_ascii_alnum(c) || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Refuses "" and "01" but takes "0". from_chars reports overflow, so 18446744073709551616 (2^64)
  // is refused, not wrapped.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated, non-empty identifiers; pre-release numbers have no leading zero.
bool valid_identifiers(std::string_view s, bool numbers_strict) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // An empty identifier comes from "a..b" or from a trailing dot, where start equals the size
    // and substr yields nothing.
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    if (numbers_strict && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Numeric identifiers by value (any length), then by written length so
// "01" and "1" of build metadata still differ; letters compare as bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so "9" < "10" by length, and equal
    // lengths compare as text. No conversion means no overflow.
    const auto strip = [](std::string_view s) {
      const std::size_t nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    const std::string_view as = strip(a);
    const std::string_view bs = strip(b);
    if (auto c = as.size() <=> bs.size(); c != 0) return c;
    if (auto c = as.compare(bs) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
  }
  // A number ranks below a word: "1" < "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  // An index is one past the size once its list is used up. For "rc.1" and "rc" the first round
  // ties, leaving ia = 3 <= 4 and ib = 3 > 2, so "rc.1" is greater.
  std::size_t ia = 0;
  std::size_t ib = 0;
  while (ia <= a.size() && ib <= b.size()) {
    const std::size_t da = std::min(a.find('.', ia), a.size());
    const std::size_t db = std::min(b.find('.', ib), b.size());
    if (auto c = compare_identifier(a.substr(ia, da - ia), b.substr(ib, db - ib)); c != 0) return c;
    ia = da + 1;
    ib = db + 1;
  }
  // The one with identifiers left over is greater.
  return (ia <= a.size()) <=> (ib <= b.size());
}

}  // namespace

std::string SemanticVersion::to_string() const {
  // Numbers are parsed without leading zeros, so a parsed version prints as the text it came from.
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) out += '-' + pre;
  if (!build.empty()) out += '+' + build;
  return out;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release is lower than the release itself.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Past the test above both are empty or both are filled, so compare_identifiers gets no empty
  // list here, which it would read as one empty identifier.
  if (!a.pre.empty()) {
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The build part is cut first because it may hold hyphens: in "1.0.0+a-b" the hyphen starts no
  // pre-release. Cutting at the first hyphen afterwards keeps "rc-1" whole.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  const std::size_t d1 = core.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const std::size_t d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(core.substr(0, d1));
  const auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
  const auto patch = parse_number(core.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace mln::update
