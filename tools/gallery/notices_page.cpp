// Notices: the toast stack in four tones, and callouts wide and narrow.

#include <vector>

#include "kit/tessel/components/callout.hpp"
#include "kit/tessel/components/toast_stack.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

// Two separate pages of fixed samples. The toast page hands its list to show_toast_stack with the
// context rather than the region, so this code sets no position for the stack. The callout page
// draws its samples down a column at chosen widths. Both rebuild their data on each draw, so a
// toast or callout that is dismissed leaves no trace here.
void draw_toasts_page(Region& region, const PageEnv& env) {
  region.painter().text(region.max_rect().min + Vec2{20, 20}, Align2::left_top(), "Toasts", FontId{20, {"tessel-emphasis"}},
                        env.theme.text);
  // The entries are filled by position, so the order of the fields in Toast matters. The numbers 1
  // to 4 differ for each toast, and the first two fields are optional texts.
  std::vector<Toast> toasts(4);
  toasts[0] = {std::nullopt, std::nullopt, "Transcribed 212 bass notes & 38 chords", 1, NoticeTone::Success, true};
  toasts[1] = {std::string("Models: resources/models\nRun setup to install them"), std::nullopt,
               "Some models are missing", 2, NoticeTone::Warning, true};
  toasts[2] = {std::string("bass.wav: permission denied"), std::string("Retry"), "Export failed", 3, NoticeTone::Error,
               true};
  toasts[3] = {std::nullopt, std::nullopt, "Settings saved", 4, NoticeTone::Info, false};
  ToastStack stack;
  stack.id = Id::from_text("gallery-toasts");
  stack.dismiss_label = "Close";
  show_toast_stack(region.ctx(), stack, toasts);
}

void draw_callouts_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Callouts", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(34);
    // Reads the cursor at the time of the call, so successive calls stack the callouts downwards,
    // 12 units apart. The fixed width is what makes the text wrap differently from call to call.
    auto at_width = [&](float width, const Callout& c) {
      ChildSpec s;
      s.max_rect = Rect::from_min_size(r.cursor(), {width, 400});
      s.layout = Layout::top_down();
      r.child(s, [&](Region& inner) { show_callout(inner, c); });
      r.add_space(12);
    };
    Callout error;
    error.title = "The update could not be verified";
    error.body = "The downloaded file does not match its signature. Nothing was installed.";
    error.tone = NoticeTone::Error;
    error.action_label = "Retry";
    error.id_salt = 1;
    Callout done;
    done.title = "Marrowline 0.1.15 is installed";
    done.body = "Restart to use it.";
    done.tone = NoticeTone::Success;
    done.id_salt = 2;
    Callout neutral;
    // Has no body, action or tone of its own, so it shows what a callout looks like with the
    // defaults.
    neutral.title = "You are up to date";
    neutral.dismissible = true;
    neutral.id_salt = 3;
    at_width(560, error);
    at_width(560, done);
    at_width(560, neutral);
    at_width(300, error);
    at_width(120, error);  // under 88 px of room: the narrow layout
  });
}

}  // namespace mln::gallery
