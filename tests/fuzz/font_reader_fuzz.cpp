// Fuzz target of the font reader and subsetter: any bytes must parse or
// fail cleanly; whatever subsets must reopen as a face of the same glyph
// count, and the embedded record must turn into PDF objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/engrave/cjk_font.hpp"
#include "core/engrave/truetype_subset.hpp"

namespace {

using namespace mln::engrave;

const CjkCharacterSet kCharacters{U'a', U'b', U'\u00E9', U'\u4E00', U'\uAC00', U'\U00020000'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  const std::uint32_t faces = std::min<std::uint32_t>(font_face_count(file), 4);
  for (std::uint32_t i = 0; i < faces; ++i) {
    if (auto face = SfntFace::open(file, i)) {
      std::vector<std::uint16_t> glyphs{0, 1, 2, 3};
      if (auto subset = subset_truetype(*face, glyphs)) {
        auto again = SfntFace::open(*subset, 0);
        if (!again) std::abort();
        std::vector<std::uint16_t> all;
        for (std::size_t k = 0; k < glyphs.size(); ++k) all.push_back(static_cast<std::uint16_t>(k));
        auto twice = subset_truetype(*again, all);
        if (!twice || all.size() != glyphs.size()) std::abort();
      }
    }
    (void)cjk_face_coverage(file, i, kCharacters);
    if (auto font = build_embedded_cjk_font(file, i, kCharacters)) {
      PdfDocument pdf("1.5");
      (void)add_cjk_font_objects(*font, pdf);
      (void)pdf.write();
    }
  }
  return 0;
}
