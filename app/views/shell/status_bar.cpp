/*
 * Passes the view's two status texts to the kit's status bar, under a fixed id and with rounded
 * corners.
 */
#include "app/views/shell/status_bar.hpp"

#include "kit/tessel/components/status_bar.hpp"

namespace mln::app {

void draw_status_bar(tessel::Region& region, const FrameView& view) {
  tessel::StatusBarConfig config;
  config.id = tessel::Id::from_text("marrowline-statusbar");
  config.status = std::string(view.status_main);
  config.readout = std::string(view.status_detail);
  config.rounded = true;
  tessel::show_status_bar(region, config);
}

}  // namespace mln::app
