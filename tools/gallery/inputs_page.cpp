// Inputs: the select, number and masked fields in their states; the number
// field also in German.

#include <optional>
#include <string>
#include <vector>

#include "kit/tessel/components/masked_field.hpp"
#include "kit/tessel/components/number_field.hpp"
#include "kit/tessel/components/select.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// Draws six fields with the ids `salt` + 1 to `salt` + 6. Rows on the same page therefore need
// salts at least 6 apart: 10 and 20 give 11 to 16 and 21 to 26.
void number_row(Region& r, const Theme& t, std::string_view caption, std::uint64_t salt) {
  // Shared by every call, so an edit in the first row also shows in the German one. `duration`
  // starts at 1, below its field's minimum of 25, which shows how a value under the range is
  // displayed.
  static double fret = 24, duration = 1, velocity = 96, gain = 2.5, off = 7, bad = 3;
  gallery_row(r, 40, [&](Region& line) {
    gallery_caption(line, t, caption);
    number_field(line, {.decimals = 0u, .min = 0, .max = 24, .id_salt = salt + 1, .value = &fret, .step = 1,
                        .width = 88, .size = ControlSize::Small});
    number_field(line, {.decimals = 0u, .min = 25, .max = 12000, .id_salt = salt + 2, .value = &duration, .step = 20,
                        .width = 112});
    number_field(line, {.decimals = 0u, .min = 1, .max = 127, .id_salt = salt + 3, .value = &velocity, .step = 4,
                        .width = 88});
    // The only field with a decimal place, and so the one where the two languages can differ in
    // the decimal sign.
    number_field(line, {.decimals = 1u, .min = -12, .max = 12, .id_salt = salt + 4, .value = &gain, .suffix = " dB",
                        .step = 0.5, .width = 110, .size = ControlSize::Large});
    // The minimum of 10 lies above the maximum of 1, so no number fits the range. The field shows
    // how the control copes with such bounds.
    number_field(line, {.decimals = 0u, .min = 10, .max = 1, .id_salt = salt + 5, .value = &bad, .step = 1,
                        .width = 88});
    line.child(disabled_spec(), [&](Region& d) {
      number_field(d, {.decimals = 0u, .min = 0, .max = 24, .id_salt = salt + 6, .value = &off, .step = 1,
                       .width = 88});
    });
  });
}

}  // namespace

void draw_inputs_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    Context& ctx = r.ctx();
    r.painter().text(r.cursor(), Align2::left_top(), "Select, number and masked fields", FontId{20, {"tessel-emphasis"}},
                     t.text);
    r.add_space(30);

    // Static, so the options are built once and stay valid between frames. The last one is
    // switched off to show an option that cannot be chosen.
    static const std::vector<SelectOption> languages{
        {.value = std::string("en"), .label = "English", .icon = ICON_NONE},
        {.value = std::string("de"), .label = "Deutsch", .icon = ICON_NONE},
        {.value = std::string("ja"), .label = "日本語", .icon = ICON_NONE},
        {.value = std::string("fr"), .label = "Français", .icon = ICON_NONE, .enabled = 0}};
    // `picked` belongs to both the first select and the disabled one, so a choice in the first
    // also shows in the other. It starts at index 1, Deutsch.
    static std::size_t picked = 1, none_index = 0;
    // An empty optional means that nothing is chosen yet. This needs the other select call, since
    // the index version always has a choice.
    static std::optional<std::size_t> nothing;
    gallery_row(r, 40, [&](Region& line) {
      gallery_caption(line, t, "select");
      select_dropdown_index(line, {.width = 200, .id = 1, .default_icon = icon::Globe}, picked, languages);
      select_dropdown(line, {.width = 180, .id = 2, .size = ControlSize::Small}, nothing, languages);
      select_dropdown_index(line, {.width = 180, .id = 3, .size = ControlSize::Large}, none_index, languages);
      line.child(disabled_spec(), [&](Region& d) {
        select_dropdown_index(d, {.width = 160, .id = 4}, picked, languages);
      });
    });

    number_row(r, t, "number", 10);
    // The language belongs to the whole context, not to a row. It is saved, switched to German for
    // a single row and put back at once, or everything drawn after it would be German too. If none
    // was active, the page's own language is set instead.
    const std::optional<Language> before = active_ui_language(ctx);
    set_ui_language(ctx, Language::De);
    number_row(r, t, "Deutsch", 20);
    set_ui_language(ctx, before.value_or(env.language));

    // `key` backs both the first masked field and the disabled one in the next row, so edits to
    // the first show up in the second.
    static std::string key = "sk-live-1234", plain = "bass-take-3", empty, warn = "draft", bad = "x";
    gallery_row(r, 40, [&](Region& line) {
      gallery_caption(line, t, "masked");
      masked_text_field(line, {.width = 200, .id_salt = 31, .text = &key, .placeholder = "API key",
                               .show_label = "Show", .hide_label = "Hide", .secret = true, .icon = icon::Key});
      masked_text_field(line, {.status = FieldStatus::Valid, .width = 200, .id_salt = 32, .text = &plain,
                               .placeholder = "Name", .prefix = std::string("#"), .suffix = std::string(".wav")});
      // Secret like the first field, but without labels for showing and hiding, and with no text,
      // so the placeholder is seen in a masked field.
      masked_text_field(line, {.width = 200, .id_salt = 33, .text = &empty, .placeholder = "Token",
                               .secret = true, .monospace = true});
    });
    r.add_space(6);
    // Taller than the other rows, 64 px instead of 40, because two of its fields carry a message.
    gallery_row(r, 64, [&](Region& line) {
      gallery_caption(line, t, "status");
      masked_text_field(line, {.status = FieldStatus::Warning, .message = "Unsaved draft", .width = 200,
                               .id_salt = 34, .text = &warn, .placeholder = "Title"});
      masked_text_field(line, {.status = FieldStatus::Error, .message = "Not a valid address", .width = 200,
                               .id_salt = 35, .text = &bad, .placeholder = "Feed"});
      line.child(disabled_spec(), [&](Region& d) {
        masked_text_field(d, {.width = 200, .id_salt = 36, .text = &key, .placeholder = "Disabled",
                              .secret = true});
      });
    });
  });
}

}  // namespace mln::gallery
