#pragma once
// The UI log, for tools that drive the window from outside (an X server
// test clicking by label): when MARROWLINE_UI_LOG names a file, every
// applied frame appends one JSON line with the kit's accessibility records
// (role, label, rectangle, enabled), so a driver finds controls by label.
//
//   {"frame":12,"nodes":[{"role":"Button","label":"Try Groove","rect":[x0,y0,x1,y1],"enabled":true},...]}
//
// A node with a value (a progress bar's percentage) carries it as "value".

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/tessel/ui/access.hpp"

namespace mln::app {

inline constexpr std::string_view kUiLogVariable = "MARROWLINE_UI_LOG";

std::string_view access_role_name(tessel::AccessRole role) noexcept;
// One frame's line, without the line break.
std::string ui_log_line(std::uint64_t frame, std::span<const tessel::AccessNode> nodes);

class UiLog {
 public:
  // Truncates the file; none when it cannot be opened (a warning says why).
  static std::unique_ptr<UiLog> open(const std::filesystem::path& path);
  // From the variable; none when it is unset or empty.
  static std::unique_ptr<UiLog> from_environment();
  ~UiLog();
  UiLog(const UiLog&) = delete;
  UiLog& operator=(const UiLog&) = delete;

  // Written and flushed at once: a driver reads the file while we run.
  void write_frame(std::uint64_t frame, std::span<const tessel::AccessNode> nodes);

 private:
  explicit UiLog(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace mln::app
