/*
 * Builds the status bar texts, the window title and the notices about left-out notes, missing bass
 * separation and playback stalls. The text functions take their data as arguments, and a language
 * where they need one, and return new strings. refresh_status_line is the one that writes into
 * EditorApp, so it has to run again after the document, the job, the language or left_out changes
 * for the bar to show it. Translated wording comes from the catalogue by key, and named
 * placeholders are filled afterwards so that each language can order them its own way.
 */
#include "app/state/status_line.hpp"

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "app/state/text_catalog.hpp"
#include "core/base/numeric.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/service/model_discovery.hpp"
#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {

std::string status_main_text(const domain::SessionDocument& document, const CurrentJob& job, Language locale) {
  // A labelled job outranks the playing, demo and ready states, so progress stays visible while
  // sound is playing.
  if (job.label) {
    // Through double: 0.08f * 100 in float lands just below 8.
    const auto percent = round_saturating<std::int64_t>(static_cast<double>(job.progress) * 100.0);
    return fmt::format("{} ({}%)", *job.label, percent);
  }
  const std::string_view playing = app_text(locale, "status.playing");
  const std::string_view ready = app_text(locale, "status.ready");
  if (is_playing(document)) {
    if (document.title.empty()) return std::string(playing);
    return fmt::format("{} · {}", playing, document.title);
  }
  // Reached only when nothing plays: a playing demo shows its title without the built-in mark.
  if (document.is_demo) {
    return fmt::format("{} · {} ({})", ready, document.title, app_text(locale, "status.builtin_groove"));
  }
  if (document.title.empty()) return std::string(app_text(locale, "status.empty"));
  return fmt::format("{} · {}", ready, document.title);
}

std::string status_detail_text(const domain::SessionDocument& document, Language locale) {
  const std::string_view tuning = domain::tuning_label(document.tuning);
  if (!has_source_audio(document) && document.notes.empty()) return std::string(tuning);
  const float bpm = domain::session_tempo_bpm(document.tempo_bpm);
  // The tempo is shown as a whole number, so 119.6 reads as 120 BPM; the document keeps its exact
  // value.
  return fmt::format("{} {} · {} · {} BPM", document.notes.size(), app_text(locale, "common.notes"), tuning,
                     round_saturating<std::int64_t>(static_cast<double>(bpm)));
}

namespace {

// The tuning as its button on the deck names it.
std::string_view tuning_button_name(domain::Tuning tuning) noexcept {
  switch (tuning) {
    case domain::Tuning::DropD: return "Drop D";
    case domain::Tuning::FiveString: return "5-Str";
    case domain::Tuning::Standard: break;
  }
  // Standard breaks out of the switch to land here, as would a value outside the enumerators, so a
  // name is returned in each case. Without a default label, compilers that check enum switches can
  // point out a newly added tuning.
  return "4-Str";
}

std::string filled_left_out(std::string_view key, const LeftOutNotes& left_out, Language locale) {
  const std::string_view text = app_text(locale, key);
  // Filling goes by name, not position, because the word order differs: English puts {count}
  // before {note}, Chinese the other way round. Both keys passed in here, and the longer "try"
  // text, must keep these two names in every language.
  std::string out = tessel::fill_placeholder(text, "count", fmt::format("{}", left_out.count));
  return tessel::fill_placeholder(out, "note", domain::midi_note_name(left_out.lowest_open));
}

}  // namespace

std::string left_out_toast_text(const LeftOutNotes& left_out, std::optional<domain::Tuning> try_tuning,
                                Language locale) {
  // Two complete sentences are stored instead of one with a suffix, since languages join the
  // suggestion differently: English uses a dash, Spanish a colon.
  if (!try_tuning) return filled_left_out("transcribe.left_out", left_out, locale);
  // {tuning} survives the first two fills and is replaced last, with the untranslated name on the
  // deck's button, such as "Drop D", so the user can find that button.
  return tessel::fill_placeholder(filled_left_out("transcribe.left_out_try", left_out, locale), "tuning",
                                  tuning_button_name(*try_tuning));
}

std::string left_out_status_text(const LeftOutNotes& left_out, Language locale) {
  return filled_left_out("status.left_out", left_out, locale);
}

std::string unseparated_toast_text(std::size_t notes, std::size_t chords, Language locale) {
  std::string out = tessel::fill_placeholder(app_text(locale, "transcribe.no_separation"), "notes", fmt::format("{}", notes));
  out = tessel::fill_placeholder(out, "chords", fmt::format("{}", chords));
  // The file name goes in last, so its text is not searched for the other placeholders.
  return tessel::fill_placeholder(out, "model", service::kBassSeparationModelFile);
}

std::string stall_notice_text(const infra::PlaybackStall& stall, Language locale) {
  auto text = [locale](std::string_view key) { return app_text(locale, key); };
  // Below a tenth of a second in whole milliseconds, else in tenths of seconds.
  auto span = [&](std::uint64_t frames) {
    const double seconds = infra::stall_seconds(frames, stall.sample_rate);
    // The unrounded value picks the unit: 0.05 s reads "50 ms" and 0.1 s reads "0.1 s", while
    // 0.0996 s is still below the limit and rounds to "100 ms".
    if (seconds < 0.1) return tessel::fill_placeholder(text("playback.stall_ms"), "ms", fmt::format("{:.0f}", seconds * 1000.0));
    std::string number = fmt::format("{:.1f}", seconds);
    // Without a locale option fmt writes a point, so it is swapped for the language's own mark:
    // 1.5 becomes "1,5" in German.
    if (const auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, text("playback.decimal_mark"));
    return tessel::fill_placeholder(text("playback.stall_seconds"), "seconds", number);
  };
  std::string parts;
  auto add = [&](std::string part) {
    // The separator goes in front of each part but the first, in the language's own form, such as
    // "、" in Japanese.
    if (!parts.empty()) parts += text("playback.stall_separator");
    parts += part;
  };
  const infra::StallCounts& c = stall.counts;
  // A count of zero adds nothing, and a count of one has its own key because the singular wording
  // differs in several languages. The order of these checks is the order of the parts in the
  // notice.
  if (c.underruns == 1) add(std::string(text("playback.stall_dry_once")));
  if (c.underruns > 1) add(tessel::fill_placeholder(text("playback.stall_dry"), "count", fmt::format("{}", c.underruns)));
  if (c.stops == 1) add(tessel::fill_placeholder(text("playback.stall_stopped_once"), "time", span(c.stopped_frames)));
  // The count is filled first and the total time second: 3 stops lasting 1.5 s together give "the
  // sound stopped 3 times, 1.5 s in all" in English.
  if (c.stops > 1) {
    add(tessel::fill_placeholder(
        tessel::fill_placeholder(text("playback.stall_stopped"), "count", fmt::format("{}", c.stops)), "time",
        span(c.stopped_frames)));
  }
  // These last two parts have no event count, so any nonzero number of frames is enough to mention
  // them.
  if (c.stand_in_frames > 0) add(tessel::fill_placeholder(text("playback.stall_unconverted"), "time", span(c.stand_in_frames)));
  if (c.held_frames > 0) add(tessel::fill_placeholder(text("playback.stall_waited"), "time", span(c.held_frames)));
  // The caller is expected to pass a stall with at least one nonzero counter; with none, the
  // sentence ends right after its colon.
  return tessel::fill_placeholder(text("playback.stall"), "what", parts);
}

void refresh_status_line(EditorApp& app) {
  app.status_main = status_main_text(app.document, app.current_job, app.settings.locale);
  app.status_detail = status_detail_text(app.document, app.settings.locale);
  // The detail was assigned afresh just above, so calling this repeatedly does not pile up the
  // left-out suffix.
  if (app.left_out) app.status_detail += " · " + left_out_status_text(*app.left_out, app.settings.locale);
}

std::string window_title_text(const domain::SessionDocument& document) {
  // The title is checked before the dirty flag, so an untitled document shows the bare name with
  // no unsaved mark.
  if (document.title.empty()) return std::string(kDisplayName);
  if (document.dirty) return fmt::format("{} · {} •", kDisplayName, document.title);
  return fmt::format("{} · {}", kDisplayName, document.title);
}

}  // namespace mln::app
