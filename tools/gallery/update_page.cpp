// The update dialog, one page per phase, over a plain window.

#include <string>

#include "kit/update/update_dialog.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// Shows the update dialog in one phase chosen by number. sample_phase turns the number into
// made-up data, and draw_update_page installs a still theme before it shows the dialog with that
// data. Nothing is fetched or installed here.
update::Download sample_download() {
  update::Download d;
  d.version = "0.2.0";
  d.file_name = "marrowline-0.2.0-linux-x64.AppImage";
  d.size = 84'213'760;
  return d;
}

// Numbers 1 to 9 each pick a phase; 0 and anything above 9 give Idle.
update::UpdatePhase sample_phase(std::size_t n) {
  switch (n) {
    case 1: return update::phase::Checking{};
    case 2: return update::phase::UpToDate{};
    case 3: return update::phase::Available{sample_download()};
    case 4: return update::phase::Downloading{31'500'000, 84'213'760};
    // The total repeats the size in sample_download, so the two should change together. 31,500,000
    // of 84,213,760 bytes is about 37 percent.
    case 5: return update::phase::Ready{sample_download(), "/home/user/Downloads/marrowline-0.2.0-linux-x64.AppImage",
                                        "The saved installer failed verification."};
    case 6: return update::phase::Preparing{};
    case 7: return update::phase::Done{};
    case 8: return update::phase::Error{"HTTP status 503"};
    case 9: return update::phase::Incomplete{};
    default: return update::phase::Idle{};
  }
}

}  // namespace

void draw_update_page(Region& region, const PageEnv& env, std::size_t phase) {
  Context& ctx = region.ctx();
  // The picture shows the dialog at rest, not part way through its entrance.
  Theme still = env.theme;
  still.reduced_motion = true;
  // Must come before the dialog is shown: the dialog is given the context and the input but no
  // theme, so this is how the setting reaches it.
  install_theme(still, ctx);
  region.painter().text(region.max_rect().min + Vec2{20, 20}, Align2::left_top(), "Software update",
                        FontId{20, {"tessel-emphasis"}}, env.theme.text);
  const update::UpdateDialogInput input{update::update_dialog_id(), "0.1.14", true, sample_phase(phase),
                                        &update::update_texts(ctx)};
  update::show_update_dialog(ctx, input);
}

}  // namespace mln::gallery
