#pragma once
// Installs the kit's fonts into a window: the embedded UI font at three
// weights, copies of the default fonts as fallbacks of the kit's own
// families, and the CJK font last in every family; points the Button and
// Heading text styles at the kit's families.

#include "kit/tessel/ui/region.hpp"

namespace tessel {

inline constexpr std::string_view button_family = "tessel-button";
inline constexpr std::string_view emphasis_family = "tessel-emphasis";

FontData ui_font_instance(float weight);
void install_ui_fonts(Context& ctx);
void install_cjk_font(Context& ctx);
// True when it changed the style.
bool kit_text_styles(Style& style);
void apply_kit_text_styles(Context& ctx);
// The emphasis font for kit labels: the region's override font family,
// else the Heading style's, else the Body style's, else proportional.
FontId named_text_style_font(const Region& region, float size);

}  // namespace tessel
