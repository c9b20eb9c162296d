#pragma once
// The about dialog: product mark, name, version, build channel and
// platform, a card of facts, Copy Info, and a footer with the maker's line,
// the Website and Privacy Policy links and optional Notices and Shortcuts
// buttons. It copies text and opens web addresses; everything else is the
// caller's, through the action it returns each pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/dialogs/about_links.hpp"
#include "kit/tessel/dialogs/sheet.hpp"
#include "kit/tessel/dialogs/texts.hpp"

namespace tessel {

enum class AboutAction : std::uint8_t { None = 0, Close = 1, ShowNotices = 2, ShowShortcuts = 3, OpenFolder = 4, InfoCopied = 5 };

struct AboutFact {
  std::string label{};
  std::string value{};
  bool monospace = false;
};

struct AboutFolder {
  std::string label{};
  std::string path{};  // shown shortened, copied in full
};

struct AboutDialog {
  std::string slug{};
  std::string product_name{};
  std::string version{};
  std::string subtitle{};
  std::optional<std::string> detail{};
  BadgeGlyph mark = IconId{ICON_NONE};
  std::vector<AboutFact> facts{};
  std::optional<AboutFolder> folder{};
  Id id;
  float width = 520.0f;
  bool show_notices = false;
  bool show_shortcuts = false;
  ProductLinks links{};  // the Website entry falls back to the maker's home page
};

AboutAction show_about_dialog(const AboutDialog& dialog, Context& ctx, const RegionFill& extra_content = {});

// "Linux · x86_64".
std::string about_platform_line();
std::string build_about_copy_text(const AboutDialog& dialog, const DialogTexts& texts);
float about_sheet_width(float width) noexcept;  // non-finite: 520; else at least 240
// "~/…" for paths inside a home folder; anything else unchanged.
std::string shorten_home_path(std::string_view path);

void show_status_pill(Region& region, const Theme& theme, IconId icon, std::string_view text, NoticeTone tone,
                      float phase, bool pulsing);
// True in the pass in which the clipboard took the text; a clipboard that
// refused it shows no copied state.
bool copy_button_with_feedback(Region& region, Id id, const DialogTexts& texts, std::string_view label,
                               std::string_view text);
// A text link that opens `address` (a web address, never through a shell).
Response dialog_link(Region& region, const Theme& theme, Id id, std::string_view label, std::string_view address);
void open_url_in_new_tab(Context& ctx, std::string_view address);

AboutAction settle_about_action(Context& ctx, Id memory_id, AboutAction action);

}  // namespace tessel
