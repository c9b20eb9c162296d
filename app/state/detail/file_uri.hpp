#pragma once
// Paths from the URIs a file chooser answers with.

#include <filesystem>
#include <optional>
#include <string_view>

namespace mln::app::detail {

// The local path of a "file://" URI whose host is empty or "localhost",
// percent-decoded to the exact bytes; none for any other URI (another
// scheme or host, a bad escape, a NUL byte, a query or fragment).
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

}  // namespace mln::app::detail
