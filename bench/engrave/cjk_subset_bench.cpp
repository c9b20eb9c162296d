// Choosing and subsetting a CJK face for a 300-character title from
// wqy-zenhei, against HarfBuzz's subsetter (hb-subset) on the same
// characters: the median of 9 runs in ms and the program's bytes, with
// ours / HarfBuzz. Both read the file; "from memory" leaves the read out.
// HarfBuzz keeps its default tables (cmap among them); ours writes none.
//
//   cjk_subset_bench [font file]

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/engrave/cjk_font.hpp"

namespace {

using namespace mln;
using Clock = std::chrono::steady_clock;

// The odd count leaves a true middle, the fifth of nine sorted times, so a slow first run or a
// stray interruption does not shift the result as it would a mean.
double median_ms(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Hanzi, kana and Hangul syllables (composites in this font).
engrave::CjkCharacterSet title_characters() {
  // The three ranges, U+4E00 to U+5371, U+3042 to U+3073 and U+AC00 to U+B315, do not overlap, so
  // the set holds exactly 300 characters. The strides of 7 and 37 spread the picks over their
  // blocks.
  engrave::CjkCharacterSet set;
  for (char32_t i = 0; i < 200; ++i) set.insert(0x4E00 + 7 * i);
  for (char32_t i = 0; i < 50; ++i) set.insert(0x3042 + i);
  for (char32_t i = 0; i < 50; ++i) set.insert(0xAC00 + 37 * i);
  return set;
}

// Returns the size of the subset font, or 0 when subsetting fails. The blob refers to the caller's
// bytes without copying them, so data must stay alive and unchanged until the blob is destroyed.
std::size_t harfbuzz_subset(const ByteBuffer& data, const engrave::CjkCharacterSet& characters) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // Face 0 of the collection, the same index as our subsetter gets in the memory case.
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (const char32_t c : characters) hb_set_add(unicodes, c);
  hb_face_t* subset = hb_subset_or_fail(face, input);
  std::size_t bytes = 0;
  if (subset) {
    // Getting the blob puts the subset's tables together into one font file, so it belongs to the
    // measured work.
    hb_blob_t* out = hb_face_reference_blob(subset);
    bytes = hb_blob_get_length(out);
    hb_blob_destroy(out);
    hb_face_destroy(subset);
  }
  // HarfBuzz objects are reference counted; these calls give back the references made above, on
  // success and failure alike.
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  // Checks that the font is readable before any timing, and supplies the bytes for the runs from
  // memory.
  const auto data = engrave::read_font_file(path);
  if (!data) {
    std::fprintf(stderr, "cjk_subset_bench: cannot read %s (install fonts-wqy-zenhei)\n", path.c_str());
    return 1;
  }
  const engrave::CjkCharacterSet characters = title_characters();
  const std::vector<std::filesystem::path> candidates{path};

  // Set inside the timed runs, so they keep the size from the last one.
  std::size_t ours_bytes = 0;
  std::size_t hb_bytes = 0;
  const double ours_choose = median_ms([&] {
    const auto font = engrave::choose_cjk_face(characters, candidates);
    ours_bytes = font ? font->font_program.size() : 0;
  });
  const double hb_choose = median_ms([&] {
    // Reads the file again in each run, to match our side, which starts from a path.
    const auto again = engrave::read_font_file(path);
    hb_bytes = again ? harfbuzz_subset(*again, characters) : 0;
  });
  const std::span<const std::byte> file(data->data(), data->size());
  const double ours_memory = median_ms([&] { (void)engrave::build_embedded_cjk_font(file, 0, characters); });
  const double hb_memory = median_ms([&] { (void)harfbuzz_subset(*data, characters); });

  std::printf("%zu characters from %s (%zu bytes)\n", characters.size(), path.c_str(), data->size());
  std::printf("%-28s %10s %10s %8s\n", "", "ours ms", "hb ms", "ratio");
  std::printf("%-28s %10.2f %10.2f %8.2f\n", "read, choose and subset", ours_choose, hb_choose, ours_choose / hb_choose);
  std::printf("%-28s %10.2f %10.2f %8.2f\n", "subset from memory", ours_memory, hb_memory, ours_memory / hb_memory);
  std::printf("%-28s %10zu %10zu %8.2f\n", "program bytes", ours_bytes, hb_bytes,
              hb_bytes ? static_cast<double>(ours_bytes) / static_cast<double>(hb_bytes) : 0.0);
  // A size of 0 on either side means no subset was made, and the exit status reports it.
  return ours_bytes > 0 && hb_bytes > 0 ? 0 : 1;
}
