#pragma once
// The startup dialog's body and footer: the three ways into work (a
// recording, a project bundle, the demo groove) in the option card, then up
// to four recent files. Both report through their flags and the action
// list; the modal host closes the dialog.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

inline constexpr std::size_t startup_recent_limit = 4;

void startup_dialog_body(tessel::Region& region, const tessel::Catalog& catalog, bool& chosen,
                         std::vector<AppAction>& actions, std::span<const std::string> recent_files);
void startup_dialog_footer(tessel::Region& region, const tessel::Catalog& catalog, bool& footer_closed);

// OpenProjectPath for ".mlnproj" and ".json" (ASCII case folded), else
// OpenAudioPath, with the path as stored.
AppAction recent_file_action(std::string_view path);

}  // namespace mln::app
