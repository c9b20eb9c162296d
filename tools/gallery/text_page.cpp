// Texts: the kit's own words in the gallery language, in every kit family
// and at the sizes the kit uses, a wrapped paragraph, and localised numbers.

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/context.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

// Shows the kit's texts in the language from the page environment, all painted at explicit
// positions. Widths and heights depend on font and language, so the code places each piece after
// the rectangle returned for the one before it. A running y leads from the font families through
// the sizes and the wrapped paragraph to a last line of localised numbers.
void draw_text_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const Painter& p = region.painter();
  const auto lang = static_cast<std::uint8_t>(env.language);
  const Vec2 o = region.max_rect().min + Vec2{24, 20};
  p.text(o, Align2::left_top(), std::string("Texts · ") + std::string(language_code(env.language)),
         FontId{20, {"tessel-emphasis"}}, t.text);

  const std::string_view keys[] = {"window.close", "window.minimize", "window.maximize", "window.restore",
                                   "select.prompt", "select.empty", "search.clear", "value.decrease", "value.increase"};
  const std::pair<FontFamily, std::string_view> families[] = {
      {FontFamily::proportional(), "proportional"},
      {FontFamily{"tessel-button"}, "tessel-button"},
      {FontFamily{"tessel-emphasis"}, "tessel-emphasis"},
      {FontFamily::monospace(), "monospace"},
  };
  float y = o.y + 40;
  for (const auto& [family, name] : families) {
    p.text({o.x, y}, Align2::left_top(), name, FontId::monospace(11), t.text_muted);
    float x = o.x + 130;
    for (std::size_t i = 0; i < 5; ++i) {
      const Rect r = p.text({x, y}, Align2::left_top(), kit_text(lang, keys[i]), FontId{14, family}, t.text);
      // Uses the measured right edge, because the same words differ in width between families and
      // languages.
      x = r.max.x + 18;
    }
    y += 26;
  }
  y += 8;
  for (float size : {11.0f, 13.0f, 16.0f, 22.0f}) {
    const Rect r = p.text({o.x, y}, Align2::left_top(), kit_text(lang, "select.empty"), FontId::proportional(size), t.text);
    p.text({r.max.x + 12, y}, Align2::left_top(), std::to_string(static_cast<int>(size)) + " px", FontId::monospace(11),
           t.text_muted);
    // The next sample starts 6 below the measured bottom, so the larger sizes take the room they
    // need.
    y = r.max.y + 6;
  }

  // A wrapped paragraph in a card-like box.
  y += 10;
  // The box is drawn before the text is laid out, so its height of 96 does not grow with a long
  // translation.
  const Rect box = Rect::from_min_size({o.x, y}, {420, 96});
  p.rect(box, CornerRadius::same(10), t.surface, {1.0f, t.border}, StrokeKind::Inside);
  LayoutJob job;
  job.text = std::string(kit_text(lang, "value.edit_hint"));
  job.font = FontId::proportional(13);
  job.color = t.text;
  // The box is 420 wide, so lines wrap at 396. With the text starting 12 from the left edge, 12
  // remain on the right.
  job.wrap_width = box.width() - 24;
  p.galley(box.min + Vec2{12, 10}, region.ctx().layout(std::move(job)), t.text);

  // Numbers in the language's own writing.
  float ny = box.max.y + 18;
  const std::string numbers[] = {
      localize_decimal(lang, "1.5"),
      localize_decimal(lang, "\u22120.25"),
      format_percent(lang, 42),
      localize_decimal(lang, format_value_with_unit(1, "dB", true, {}, 3.04)),
      fill_placeholder(kit_text(lang, "search.result.other"), "count", "3"),
      fill_placeholder(fill_placeholder(fill_placeholder(kit_text(lang, "page.summary"), "start", "1"), "end", "20"),
                       "total", "240"),
  };
  float nx = o.x;
  for (const std::string& n : numbers) {
    const Rect r = p.text({nx, ny}, Align2::left_top(), n, FontId{15, {"tessel-button"}}, t.accent_text);
    nx = r.max.x + 24;
  }
}

}  // namespace mln::gallery
