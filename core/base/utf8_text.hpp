#pragma once
// UTF-8 checks for texts that come from outside (file names, paths).

#include <filesystem>
#include <string>
#include <string_view>

namespace mln {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the usual lossy display).
std::string utf8_lossy(std::string_view bytes);

// A path as text for display and messages (utf8_lossy of its bytes). Code
// that opens or saves keeps the path itself: the text may name no file.
inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Text taken from a file, made safe to quote in a message: every C0 control
// character (U+0000 to U+001F) and every C1 one (U+0080 to U+009F, encoded
// as C2 80 to C2 9F) is shown as \u{XX} with two hex digits, so a file cannot
// put terminal escape sequences into a toast or a log. Everything else is
// kept byte for byte.
std::string quote_safe_text(std::string_view text);

}  // namespace mln
