#pragma once
// Font definitions handed to the UI layer: named font data and the families
// (ordered chains of font names) built from them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/tessel/ui/text.hpp"

namespace tessel {

struct FontTweak {
  float scale = 1.0f;
  float y_offset = 0.0f;
  friend bool operator==(const FontTweak&, const FontTweak&) = default;
};

// Font bytes are either constant data of the program or bytes the caller
// keeps alive for the process; the definitions never copy them.
struct FontData {
  std::span<const std::uint8_t> bytes;
  std::uint32_t index = 0;  // face within a collection
  FontTweak tweak;
};

enum class FontPriority : std::uint8_t { Highest, Lowest };

struct FontInsert {
  FontFamily family;
  FontPriority priority = FontPriority::Lowest;
};

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;

  // The UI layer's own defaults: DejaVu Sans (proportional) and DejaVu Sans
  // Mono (monospace), compiled into the program.
  static FontDefinitions defaults();
};

// The font names of a family, if the definitions have that family.
std::optional<std::vector<std::string>> find_font_data_entry(const FontDefinitions& defs,
                                                             const FontFamily& family);

}  // namespace tessel
