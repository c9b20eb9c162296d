#pragma once
// Semantic versions (semver 2.0.0): a strict parser, the standard order with
// build metadata as the last tie-break, and the printed form.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mln::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, "" when none
  std::string build;  // dot-separated identifiers, "" when none

  // "1.2.3", "1.2.3-rc.1", "1.2.3+build.5".
  std::string to_string() const;

  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// Nothing unless the whole text is one version: no blanks, no "v", no
// leading zeros in numbers, non-empty identifiers of [0-9A-Za-z-].
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace mln::update
