#pragma once
// Conversion between the editor's session document and the stored project
// document. Both directions are total: out-of-range values are clamped,
// unknown texts fall back to defaults, and what one side cannot hold is
// dropped.
//
// A stored source audio path is kept only while it names a regular file
// (checked on reading and again on writing). Stem paths are carried as
// names and never opened here.

#include <cstdint>

#include "engine/domain/note.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

MarrowlineProjectDocument session_to_project_document(const SessionDocument& document);

// The worker sets project_path afterwards.
SessionDocument session_from_project_document(MarrowlineProjectDocument document);

// What the three strips amount to, for the stored playbackMix text.
PlaybackMix playback_mix_of_strips(const SessionDocument& document) noexcept;
std::string_view playback_mix_text(PlaybackMix mix) noexcept;

// The first source that yields notes: the first "bass" track with notes,
// else the bass tab, else the plain notes. `next_note_id` is the counter
// that fresh ids come from; it holds the last one handed out afterwards.
std::vector<Note> editor_notes_from_project(const MarrowlineProject& project, Tuning tuning,
                                            std::uint64_t& next_note_id);

}  // namespace mln::domain
