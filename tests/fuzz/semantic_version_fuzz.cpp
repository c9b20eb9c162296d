// Fuzz target of the version parser: whatever parses compares consistently
// with itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/update/semantic_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Without a newline, cut is npos: the next line then parses the whole input, and the early
  // return keeps cut + 1 from wrapping to 0 and parsing the same text again.
  const std::size_t cut = text.find('\n');
  const auto a = mln::update::parse_semantic_version(text.substr(0, cut));
  if (cut == std::string_view::npos) return 0;
  const auto b = mln::update::parse_semantic_version(text.substr(cut + 1));
  if (a && b && (*a < *b) && (*b < *a)) std::abort();
  if (a && (*a < *a)) std::abort();
  return 0;
}
