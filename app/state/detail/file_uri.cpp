/*
 * Decodes a file URI in one pass: scheme and host are checked on views of the input, then the path
 * is copied byte by byte with its escapes replaced. The first thing that does not fit ends the
 * parse with no result, so a partial path is never returned.
 */
#include "app/state/detail/file_uri.hpp"

#include <string>

#include "core/base/ascii_lower.hpp"

namespace mln::app::detail {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !ascii_iequals(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !ascii_iequals(host, "localhost")) return std::nullopt;
  const std::string_view encoded = rest.substr(slash);
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      bytes.push_back(c);
      continue;
    }
    // Both digits must exist: for a trailing "%4", i + 2 equals the size and the URI is refused.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int hi = hex_value(encoded[i + 1]);
    const int lo = hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') return std::nullopt;
    bytes.push_back(byte);
    i += 2;
  }
  return std::filesystem::path(std::move(bytes));
}

}  // namespace mln::app::detail
