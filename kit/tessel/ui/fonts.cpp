/*
 * Keeps the set of fonts, bakes it into a Dear ImGui atlas and lays out text with the result. Each
 * family is an ordered chain of font names, which build_atlas merges into one ImFont per baked
 * size; font_for then picks a baked size and the scale that brings it to the size asked for.
 * Characters that layout cannot find are added to wanted_glyphs and mark the fonts dirty, so a
 * later build can include them. The atlas cannot change during a pass, so additions made then wait
 * for a build outside it.
 */
#include "kit/tessel/ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "kit/tessel/ui/detail/context_impl.hpp"
#include "kit/tessel/ui/utf8.hpp"

extern "C" {
// The arrays have no known size here; each _end symbol marks one past the last byte, and the
// difference gives the length.
extern const std::uint8_t tessel_embed_dejavu_sans[];
extern const std::uint8_t tessel_embed_dejavu_sans_end[];
extern const std::uint8_t tessel_embed_dejavu_sans_mono[];
extern const std::uint8_t tessel_embed_dejavu_sans_mono_end[];
}

namespace tessel {
namespace {

std::span<const std::uint8_t> embedded(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

// Opens the face at data.index and closes it again, so a valid file with an index it does not have
// is refused too.
bool freetype_opens(const FontData& data) {
  if (data.bytes.empty()) return false;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(lib, data.bytes.data(), static_cast<FT_Long>(data.bytes.size()),
                                     static_cast<FT_Long>(data.index), &face) == 0;
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

// Scripts written without spaces between words: a line may break between
// any two of their characters.
bool breaks_anywhere(char32_t c) noexcept {
  // The ideographic space 0x3000 falls in the second range; layout takes it out again and treats
  // it as a space.
  return (c >= 0x2E80 && c <= 0x2FDF) ||   // radicals
         (c >= 0x3000 && c <= 0x30FF) ||   // CJK punctuation, kana
         (c >= 0x3100 && c <= 0x31FF) ||   // bopomofo, kana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||   // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFF00 && c <= 0xFFEF);     // full-width forms
}

}  // namespace

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions d;
  d.font_data["DejaVuSans"] = FontData{embedded(tessel_embed_dejavu_sans, tessel_embed_dejavu_sans_end), 0, {}};
  d.font_data["DejaVuSansMono"] =
      FontData{embedded(tessel_embed_dejavu_sans_mono, tessel_embed_dejavu_sans_mono_end), 0, {}};
  d.families[FontFamily::proportional()] = {"DejaVuSans"};
  // Order matters: DejaVuSans supplies only the characters that the monospace font lacks.
  d.families[FontFamily::monospace()] = {"DejaVuSansMono", "DejaVuSans"};
  return d;
}

std::optional<std::vector<std::string>> find_font_data_entry(const FontDefinitions& defs,
                                                             const FontFamily& family) {
  auto it = defs.families.find(family);
  if (it == defs.families.end()) return std::nullopt;
  return it->second;
}

bool Context::add_font(const std::string& name, const FontData& data, std::span<const FontInsert> inserts) {
  auto& impl = *impl_;
  if (impl.fonts.font_data.contains(name)) return true;
  if (!freetype_opens(data)) return false;
  impl.fonts.font_data.emplace(name, data);
  for (const FontInsert& ins : inserts) {
    // Creates the family if it is new. Of several fonts added with Highest, the last one added
    // comes first.
    auto& chain = impl.fonts.families[ins.family];
    if (ins.priority == FontPriority::Highest) {
      chain.insert(chain.begin(), name);
    } else {
      chain.push_back(name);
    }
  }
  impl.fonts_dirty = true;
  return true;
}

float Context::row_height(const FontId& font) {
  float scale = 1.0f;
  ImFont* f = impl_->font_for(font.family, font.size, &scale);
  if (!f) return font.size;
  // Descent is negative below the baseline, so subtracting it adds to the height.
  return (f->Ascent - f->Descent) * scale;
}

std::optional<std::pair<float, float>> Context::ink_span(const FontId& font, std::string_view text) {
  float scale = 1.0f;
  ImFont* f = impl_->font_for(font.family, font.size, &scale);
  if (!f) return std::nullopt;
  std::optional<std::pair<float, float>> span;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = utf8_next(text, i);
    if (c > 0xFFFF) continue;
    const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!g) continue;
    const float top = g->Y0 * scale;
    const float bottom = g->Y1 * scale;
    span = span ? std::pair{std::min(span->first, top), std::max(span->second, bottom)} : std::pair{top, bottom};
  }
  return span;
}

// Answers for the atlas as baked, not for the font file: a character not yet wanted gives false.
// The size is arbitrary, as a family's baked sizes share one chain and one set of ranges.
bool Context::has_glyph(const FontFamily& family, char32_t c) {
  if (c > 0xFFFF) return false;
  float scale = 1.0f;
  ImFont* f = impl_->font_for(family, 13.0f, &scale);
  return f && f->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

namespace detail {

void release_font_data(ImFontAtlas& atlas) {
  for (ImFontConfig& cfg : atlas.ConfigData) cfg.FontDataOwnedByAtlas = false;
}

bool ContextImpl::build_atlas() {
  // Returning here leaves fonts_dirty as it was, so the request is not lost.
  if (in_pass) return false;  // the atlas is locked during a pass
  ImFontAtlas& a = *atlas;
  release_font_data(a);
  a.Clear();
  // These pointers refer to fonts that Clear has just destroyed.
  baked.clear();
  glyph_ranges.clear();
  // Turns the set bits into inclusive first and last pairs: bits 65, 66, 67 and 97 give 65, 67,
  // 97, 97. Bit 0 is skipped because a zero ends the list.
  for (std::size_t c = 1; c < wanted_glyphs.size(); ++c) {
    if (!wanted_glyphs.test(c)) continue;
    std::size_t e = c;
    while (e + 1 < wanted_glyphs.size() && wanted_glyphs.test(e + 1)) ++e;
    glyph_ranges.push_back(static_cast<ImWchar>(c));
    glyph_ranges.push_back(static_cast<ImWchar>(e));
    c = e;
  }
  // Must be the last push: the configs below keep a pointer into this vector, and growth could
  // move it.
  glyph_ranges.push_back(0);
  a.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  a.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  a.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  a.TexGlyphPadding = 1;
  for (const auto& [family, chain] : fonts.families) {
    for (float size : spec.baked_sizes) {
      ImFont* dst = nullptr;
      for (const std::string& name : chain) {
        auto it = fonts.font_data.find(name);
        // A name without data is passed over, and the next usable font becomes the base of the
        // chain.
        if (it == fonts.font_data.end() || it->second.bytes.empty()) continue;
        const FontData& fd = it->second;
        ImFontConfig cfg;
        cfg.FontData = const_cast<std::uint8_t*>(fd.bytes.data());
        cfg.FontDataSize = static_cast<int>(fd.bytes.size());
        // Marked as owned only so that the atlas does not copy the bytes
        // (it copies data it does not own); released before every clear.
        cfg.FontDataOwnedByAtlas = true;
        cfg.FontNo = static_cast<int>(fd.index);
        cfg.SizePixels = size * fd.tweak.scale;
        // The offset is a fraction of the baked size: 0.1 at 22 pixels moves glyphs down by 2.2.
        cfg.GlyphOffset = ImVec2(0.0f, fd.tweak.y_offset * size);
        // The first font makes a new ImFont and the rest merge into the one added last, so a
        // chain's fonts must be added in one unbroken run. Glyphs already present win over merged
        // ones.
        cfg.MergeMode = dst != nullptr;
        cfg.GlyphRanges = glyph_ranges.data();
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s/%s/%.0f", family.name.c_str(), name.c_str(), size);
        ImFont* f = a.AddFont(&cfg);
        if (!dst) dst = f;
      }
      // Keyed in sixteenths of a pixel, 13 becoming 208; font_for must round the same way to find
      // it.
      if (dst) baked[{family.name, static_cast<int>(std::lround(size * 16.0f))}] = dst;
    }
  }
  bool ok = true;
  if (a.ConfigData.empty()) {
    a.AddFontDefault();
  }
  ok = a.Build();
  baked_glyphs = wanted_glyphs;
  fonts_dirty = false;
  atlas_built = ok;
  if (ok && !a.Fonts.empty()) {
    // Must follow the setting of atlas_built, or font_for would start another build from inside
    // this one.
    ImGui::GetIO().FontDefault = font_for(FontFamily::proportional(), 14.0f, nullptr);
  }
  if (on_atlas_rebuilt) on_atlas_rebuilt();
  return ok;
}

// Prefers the smallest baked size not below the request, so that glyphs shrink rather than grow,
// and otherwise takes the largest. With sizes 11, 13, 16 and 22, a request for 14 uses 16 at scale
// 0.875, and 30 uses 22 at about 1.36. Returns null when neither the family nor the proportional
// one is baked.
ImFont* ContextImpl::font_for(const FontFamily& family, float size, float* scale) {
  // Builds only when there is no atlas; dirty fonts alone do not cause a rebuild here.
  if (!atlas_built && !in_pass) build_atlas();
  ImFont* best = nullptr;
  float best_size = 0.0f;
  ImFont* largest = nullptr;
  float largest_size = 0.0f;
  for (float s : spec.baked_sizes) {
    auto it = baked.find({family.name, static_cast<int>(std::lround(s * 16.0f))});
    if (it == baked.end()) continue;
    if (s >= size && (!best || s < best_size)) {
      best = it->second;
      best_size = s;
    }
    if (!largest || s > largest_size) {
      largest = it->second;
      largest_size = s;
    }
  }
  if (!best) {
    best = largest;
    best_size = largest_size;
  }
  if (!best && family != FontFamily::proportional()) return font_for(FontFamily::proportional(), size, scale);
  if (scale) *scale = best && best_size > 0.0f ? size / best_size : 1.0f;
  return best;
}

// Breaks lines greedily in one walk over the text, then stacks the rows and aligns them.
std::shared_ptr<const Galley> ContextImpl::layout(LayoutJob job) {
  auto g = std::make_shared<Galley>();
  g->font = job.font;
  g->color = job.color;
  float scale = 1.0f;
  // Without a usable font, rows get no glyphs and no height, but newlines still make rows.
  ImFont* f = (std::isfinite(job.font.size) && job.font.size > 0.0f) ? font_for(job.font.family, job.font.size, &scale)
                                                                      : nullptr;
  const float row_h = f ? (f->Ascent - f->Descent) * scale : 0.0f;
  const float wrap = job.wrap_width > 0.0f ? job.wrap_width : std::numeric_limits<float>::infinity();
  const std::string_view text = job.text;

  GalleyRow row;
  float x = 0.0f;
  std::size_t candidate = 0;  // break before this glyph index
  bool prev_space = false;
  bool prev_cjk = false;
  auto finish_row = [&](bool newline) {
    row.height = row_h;
    row.width = 0.0f;
    for (const Glyph& gl : row.glyphs) {
      // Trailing spaces do not count towards the width, while leading ones do, through the x of
      // the glyph after them.
      if (gl.code_point != ' ' && gl.code_point != 0x3000) row.width = std::max(row.width, gl.x + gl.advance);
    }
    row.ends_with_newline = newline;
    g->rows.push_back(std::move(row));
    row = GalleyRow{};
    x = 0.0f;
    candidate = 0;
    prev_space = false;
    prev_cjk = false;
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const auto offset = static_cast<std::uint32_t>(i);
    const char32_t c = utf8_next(text, i);
    if (c == '\n') {
      finish_row(true);
      continue;
    }
    if (c > 0xFFFF || c < 0x20 || !f) continue;  // above the 16-bit tables: not drawn
    const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!glyph) {
      // Each character is asked for once, so one that no font has does not cause a rebuild and
      // repaint on every layout.
      if (!missing_noted.test(c)) {
        missing_noted.set(c);
        if (!wanted_glyphs.test(c)) {
          wanted_glyphs.set(c);
          fonts_dirty = true;
          repaint_now = true;
        }
      }
      // The fallback glyph stands in meanwhile, so the text may change width after a rebuild.
      glyph = f->FindGlyph(static_cast<ImWchar>(c));
    }
    const float adv = glyph ? glyph->AdvanceX * scale : 0.0f;
    const bool space = c == ' ' || c == 0x3000;
    const bool cjk = breaks_anywhere(c) && !space;
    // A break may come after a space or on either side of a character that breaks anywhere, but
    // not before a space.
    if (!row.glyphs.empty() && (prev_space || cjk || prev_cjk) && !space) candidate = row.glyphs.size();
    // Spaces may hang past the wrap width. A row takes at least one glyph, so a width narrower
    // than a glyph still makes progress.
    if (!space && !row.glyphs.empty() && x + adv > wrap + 0.01f) {
      std::vector<Glyph> carry;
      // With advances of 10 and a wrap of 45, "ab cd" overflows at d with candidate 3: the row
      // keeps "ab ", c moves to x 0 of the next row and d follows at 10. Without a candidate the
      // word is split right here.
      if (candidate > 0) {
        carry.assign(row.glyphs.begin() + static_cast<std::ptrdiff_t>(candidate), row.glyphs.end());
        row.glyphs.resize(candidate);
      }
      finish_row(false);
      for (Glyph gl : carry) {
        gl.x = x;
        x += gl.advance;
        row.glyphs.push_back(gl);
      }
    }
    row.glyphs.push_back(Glyph{c, x, adv, offset});
    x += adv;
    prev_space = space;
    prev_cjk = cjk;
  }
  // Runs even when the row is empty, so empty text has one row and a final newline adds one.
  finish_row(false);
  // Cut before measuring, so dropped rows do not affect the size. Zero means no limit.
  if (job.max_rows > 0 && g->rows.size() > job.max_rows) {
    g->rows.resize(job.max_rows);
    g->elided = true;
  }
  float width = 0.0f;
  float y = 0.0f;
  for (GalleyRow& r : g->rows) {
    r.y = y;
    y += r.height;
    width = std::max(width, r.width);
  }
  if (job.halign != Align::Min) {
    for (GalleyRow& r : g->rows) {
      // Aligns to the widest row, not the wrap width: a 60 wide row beside a 100 wide one shifts
      // by 20 when centred.
      const float shift = job.halign == Align::Center ? (width - r.width) * 0.5f : width - r.width;
      for (Glyph& gl : r.glyphs) gl.x += shift;
    }
  }
  g->size = {width, y};
  // Moved only now, because the view walked above points into job.text; glyph offsets are byte
  // positions in it.
  g->text = std::move(job.text);
  return g;
}

}  // namespace detail
}  // namespace tessel
