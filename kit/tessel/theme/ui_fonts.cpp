/*
 * Registers the kit's fonts with a context and moves two text styles onto the kit's own families.
 * install_ui_fonts is the entry point and its order counts: the named families get their main font
 * first, then lowest-priority fallbacks, and the CJK font is added after those. The text styles
 * are changed on copies that replace the shared handles, so whoever still holds an old handle sees
 * no change.
 */
#include "kit/tessel/theme/ui_fonts.hpp"

#include <string>

#include "kit/tessel/fonts/cjk_font.hpp"
#include "kit/tessel/fonts/embedded_font.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace tessel {
namespace {

FontFamily family(std::string_view name) { return FontFamily{std::string(name)}; }

}  // namespace

FontData ui_font_instance(float weight) { return FontData{embedded_ui_font(weight), 0, {}}; }

void install_ui_fonts(Context& ctx) {
  const FontInsert regular[] = {{FontFamily::proportional(), FontPriority::Highest}};
  ctx.add_font("tessel-inter-regular", ui_font_instance(400.0f), regular);
  const FontInsert emphasis[] = {{family(emphasis_family), FontPriority::Highest}};
  ctx.add_font("tessel-inter-emphasis", ui_font_instance(600.0f), emphasis);
  const FontInsert button[] = {{family(button_family), FontPriority::Highest}};
  ctx.add_font("tessel-inter-button", ui_font_instance(500.0f), button);

  const FontDefinitions defaults = FontDefinitions::defaults();
  if (auto names = find_font_data_entry(defaults, FontFamily::proportional())) {
    const FontInsert fallback[] = {{family(button_family), FontPriority::Lowest},
                                   {family(emphasis_family), FontPriority::Lowest}};
    for (const std::string& name : *names) {
      // A family may list a name that has no font data; such a name is skipped. The prefix gives
      // the copy a key of its own, apart from the default entry's.
      auto it = defaults.font_data.find(name);
      if (it == defaults.font_data.end()) continue;
      ctx.add_font("tessel-ui-fallback-" + name, it->second, fallback);
    }
  }
  apply_kit_text_styles(ctx);
  // Added after the default fallbacks, which share its Lowest priority.
  install_cjk_font(ctx);
  // Bake what the kit's own texts need before the first frame.
  add_catalog_glyphs(ctx, kit_catalog(0));
}

void install_cjk_font(Context& ctx) {
  const auto bytes = cjk_font_bytes();
  if (bytes.empty()) return;  // nothing found: nothing to register
  const FontInsert everywhere[] = {{FontFamily::proportional(), FontPriority::Lowest},
                                   {FontFamily::monospace(), FontPriority::Lowest},
                                   {family(button_family), FontPriority::Lowest},
                                   {family(emphasis_family), FontPriority::Lowest}};
  ctx.add_font("tessel-cjk", FontData{bytes, 0, {}}, everywhere);
}

bool kit_text_styles(Style& style) {
  bool changed = false;
  auto set = [&](TextStyle s, std::string_view fam) {
    auto it = style.text_styles.find(s);
    // A missing style, or one already on the family, leaves `changed` alone, so a second run over
    // the same style returns false.
    if (it == style.text_styles.end() || it->second.family.name == fam) return;
    it->second.family = family(fam);
    changed = true;
  };
  set(TextStyle::Button, button_family);
  set(TextStyle::Heading, emphasis_family);
  return changed;
}

void apply_kit_text_styles(Context& ctx) {
  // Both modes are handled, so a later theme switch keeps the kit's families.
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    const StyleHandle current = ctx.style_of(mode);
    Style copy = *current;
    if (kit_text_styles(copy)) ctx.set_style_of(mode, std::make_shared<Style>(std::move(copy)));
  }
}

// The size is the caller's in every branch; the style supplies the family alone.
FontId named_text_style_font(const Region& region, float size) {
  const Style& s = region.style();
  if (s.override_font_id) return {size, s.override_font_id->family};
  if (auto it = s.text_styles.find(TextStyle::Heading); it != s.text_styles.end()) return {size, it->second.family};
  if (auto it = s.text_styles.find(TextStyle::Body); it != s.text_styles.end()) return {size, it->second.family};
  return FontId::proportional(size);
}

}  // namespace tessel
