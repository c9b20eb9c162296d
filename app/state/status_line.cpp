#include "app/state/status_line.hpp"

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "core/base/numeric.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {

std::string status_main_text(const domain::SessionDocument& document, const CurrentJob& job, AppLocale locale) {
  const bool zh = uses_chinese_messages(locale);
  if (job.label) {
    // Through double: 0.08f * 100 in float lands just below 8.
    const auto percent = round_saturating<std::int64_t>(static_cast<double>(job.progress) * 100.0);
    return fmt::format("{} ({}%)", *job.label, percent);
  }
  const std::string_view playing = zh ? "播放中" : "Playing";
  const std::string_view ready = zh ? "就绪" : "Ready";
  if (is_playing(document)) {
    if (document.title.empty()) return std::string(playing);
    return fmt::format("{} · {}", playing, document.title);
  }
  if (document.is_demo) return fmt::format("{} · {} ({})", ready, document.title, zh ? "内置示例律动" : "Built-in Groove");
  if (document.title.empty()) {
    return zh ? "就绪 · 拖入音频文件或按 Ctrl+O 开始扒谱" : "Ready · Drop an audio file or press Ctrl+O to begin";
  }
  return fmt::format("{} · {}", ready, document.title);
}

std::string status_detail_text(const domain::SessionDocument& document, AppLocale locale) {
  const std::string_view tuning = domain::tuning_label(document.tuning);
  if (!has_source_audio(document) && document.notes.empty()) return std::string(tuning);
  const float bpm = domain::session_tempo_bpm(document.tempo_bpm);
  return fmt::format("{} {} · {} · {} BPM", document.notes.size(), uses_chinese_messages(locale) ? "音符" : "notes", tuning,
                     round_saturating<std::int64_t>(static_cast<double>(bpm)));
}

void refresh_status_line(EditorApp& app) {
  app.status_main = status_main_text(app.document, app.current_job, app.settings.locale);
  app.status_detail = status_detail_text(app.document, app.settings.locale);
}

std::string window_title_text(const domain::SessionDocument& document) {
  if (document.title.empty()) return std::string(kDisplayName);
  if (document.dirty) return fmt::format("{} · {} •", kDisplayName, document.title);
  return fmt::format("{} · {}", kDisplayName, document.title);
}

}  // namespace mln::app
