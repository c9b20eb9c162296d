/*
 * Supplies progress texts in English or Chinese. A stage selects a row of a constant table and the
 * language byte selects the column; the segment text is a format pattern filled in with counts.
 */
#include "engine/service/stage_texts.hpp"

#include <array>

#include <fmt/format.h>

#include "core/base/language_byte.hpp"

namespace mln::service {
namespace {

struct BilingualText {
  std::string_view english;
  std::string_view chinese;

  std::string_view in(std::uint8_t language) const noexcept { return is_chinese_language(language) ? chinese : english; }
};

// In StageText order.
constexpr std::array<BilingualText, 10> stage_texts = {{
    {"Locating local AI models…", "正在加载本地 AI 模型…"},
    {"Decoding audio…", "正在解码音频…"},
    {"Building waveform…", "正在生成波形…"},
    {"Loading bass separation model…", "正在加载贝斯分离模型…"},
    {"Isolating bass stem (HTDemucs)…", "正在分离贝斯分轨…"},
    {"Analyzing tempo, key & chords…", "正在分析速度、调式与和弦…"},
    {"Detecting bass notes (Basic Pitch)…", "正在 AI 识别贝斯音符…"},
    {"Refining bass transients…", "正在细化贝斯瞬态起音…"},
    {"Refining bass pitch (CREPE)…", "正在校准贝斯音高精度…"},
    {"Optimizing bass tablature fingering…", "正在优化贝斯指法把位…"},
}};
// Catches a missing or extra row, provided Fingering stays the last stage, but not rows in the
// wrong order.
static_assert(stage_texts.size() == static_cast<std::size_t>(StageText::Fingering) + 1);

constexpr BilingualText separation_segment{"Separating bass · {}/{}", "正在分离贝斯轨 · 第 {}/{} 段"};

}  // namespace

std::string_view stage_text(StageText text, std::uint8_t language) noexcept {
  return stage_texts[static_cast<std::size_t>(text)].in(language);
}

std::string separation_segment_text(std::uint64_t completed, std::uint64_t total, std::uint8_t language) {
  // The pattern is chosen at run time, hence fmt::runtime. Both languages need two placeholders,
  // completed before total: 3 and 12 give "3/12".
  return fmt::format(fmt::runtime(separation_segment.in(language)), completed, total);
}

}  // namespace mln::service
