/*
 * Turns a frame's accessibility nodes into one compact JSON object and writes it as a line of a
 * log file. A log comes only from the factory functions, which return null when there is no file
 * to write, so an existing object holds an open handle until its destructor closes it. Each line
 * is built in memory before it is written.
 */
#include "app/state/ui_log.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/json/writer.hpp"

namespace mln::app {

std::string_view access_role_name(tessel::AccessRole role) noexcept {
  using R = tessel::AccessRole;
  switch (role) {
    case R::Unknown: return "Unknown";
    case R::Button: return "Button";
    case R::ToggleButton: return "ToggleButton";
    case R::CheckBox: return "CheckBox";
    case R::RadioButton: return "RadioButton";
    case R::Label: return "Label";
    case R::TextInput: return "TextInput";
    case R::Slider: return "Slider";
    case R::ComboBox: return "ComboBox";
    case R::MenuItem: return "MenuItem";
    case R::Menu: return "Menu";
    case R::MenuBar: return "MenuBar";
    case R::Dialog: return "Dialog";
    case R::Window: return "Window";
    case R::Group: return "Group";
    case R::Link: return "Link";
    case R::Image: return "Image";
    case R::ProgressBar: return "ProgressBar";
    case R::Tooltip: return "Tooltip";
    case R::ListItem: return "ListItem";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new role lacks a case.
  return "Unknown";
}

std::string ui_log_line(std::uint64_t frame, std::span<const tessel::AccessNode> nodes) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("frame");
  w.unsigned_integer(frame);
  w.key("nodes");
  w.begin_array();
  for (const tessel::AccessNode& n : nodes) {
    w.begin_object();
    w.key("role");
    w.string(access_role_name(n.role));
    w.key("label");
    w.string(n.label);
    w.key("rect");
    w.begin_array();
    // Two corners, minimum then maximum, not a position and a size: a node from (10, 20) to (110,
    // 50) gives 10, 20, 110, 50.
    for (const float v : {n.rect.min.x, n.rect.min.y, n.rect.max.x, n.rect.max.y}) w.number(v);
    w.end_array();
    w.key("enabled");
    w.boolean(n.enabled);
    // A progress bar's percentage, a slider's reading: what a driver waits on.
    if (!n.value.empty()) {
      w.key("value");
      w.string(n.value);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::unique_ptr<UiLog> UiLog::open(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    // Saved first, since building the message can itself change errno.
    const int error = errno;
    log_warn("app", [&] { return fmt::format("the UI log {} cannot be written: {}", path.string(), std::strerror(error)); });
    return nullptr;
  }
  return std::unique_ptr<UiLog>(new UiLog(file));
}

std::unique_ptr<UiLog> UiLog::from_environment() {
  // The copy supplies the terminating null that getenv needs and a string_view does not promise.
  const char* path = std::getenv(std::string(kUiLogVariable).c_str());
  if (!path || !*path) return nullptr;
  return open(path);
}

UiLog::~UiLog() { std::fclose(file_); }

void UiLog::write_frame(std::uint64_t frame, std::span<const tessel::AccessNode> nodes) {
  std::string line = ui_log_line(frame, nodes);
  // Joined to the record so that both go out in one fwrite.
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace mln::app
