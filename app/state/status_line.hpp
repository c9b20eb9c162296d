#pragma once
// The status bar's two texts and the window title.

#include <optional>
#include <string>

#include "app/state/settings.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/infra/playback_controller.hpp"

namespace mln::app {

struct EditorApp;
struct CurrentJob;
struct LeftOutNotes;

// Left: the running job with its percentage, else what plays or is ready.
std::string status_main_text(const domain::SessionDocument& document, const CurrentJob& job, Language locale);
// Right: "{n} notes · {tuning} · {bpm} BPM" once there is audio or a note,
// else the tuning alone.
std::string status_detail_text(const domain::SessionDocument& document, Language locale);
// The detail text above, then what the last transcription left out, if anything.
void refresh_status_line(EditorApp& app);
// "{count} notes below {note} were left out", naming a tuning to try when
// there is one; the status form is shorter.
std::string left_out_toast_text(const LeftOutNotes& left_out, std::optional<domain::Tuning> try_tuning,
                                Language locale);
std::string left_out_status_text(const LeftOutNotes& left_out, Language locale);
// A transcription made from the mix because the separation model is
// missing: the counts and the model it looked for.
std::string unseparated_toast_text(std::size_t notes, std::size_t chords, Language locale);

// "Playback fell behind on a busy computer: …" naming each stall counted
// (the output running dry, a track played unconverted, playback waiting for
// a track), in the user's language.
std::string stall_notice_text(const infra::PlaybackStall& stall, Language locale);

// "Marrowline · {title}", with " •" while unsaved; "Marrowline" without a title.
std::string window_title_text(const domain::SessionDocument& document);

}  // namespace mln::app
