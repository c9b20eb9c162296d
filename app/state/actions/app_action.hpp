/*
 * Defines the closed set of records that one frame's input can produce and sorts them at compile
 * time into two kinds. Many records are empty and act on what the application state holds when
 * they are applied, such as the playhead or a pending question. AppAction stores one record of any
 * kind; ActionGroup and NoteEditAction pick out the note edits, so the dispatcher can send them
 * all through a single branch. A new record must join AppAction, raise the asserted count, and go
 * either into NoteEditActions or to a handler of its own in the dispatcher.
 */
#pragma once
// Every user intent as one record: menus, keys, buttons, dialogs and views
// append them to the frame's list, and apply_commands applies the list once
// per frame, in order. The variants and their order are fixed; the note
// edits, which apply_edit_action applies, are named in NoteEditActions.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>

#include "app/state/settings.hpp"
#include "engine/domain/note.hpp"
#include "engine/service/worker_jobs.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::app {

// A stem strip of the mixer, as the strip actions name it; any other value
// names no strip, and such an action does nothing.
enum class MixerStrip : std::uint8_t { Bass = 0, Backing = 1, Synth = 2 };

namespace actions {
struct DismissStartup {
  friend bool operator==(const DismissStartup&, const DismissStartup&) = default;
};
// With unsaved changes this only raises a question; ConfirmNewSession is then the record that
// starts the new session.
struct NewSession {
  friend bool operator==(const NewSession&, const NewSession&) = default;
};
struct LoadDemoGroove {
  friend bool operator==(const LoadDemoGroove&, const LoadDemoGroove&) = default;
};
struct OpenAudioDialog {
  friend bool operator==(const OpenAudioDialog&, const OpenAudioDialog&) = default;
};
// Handled exactly like OpenProjectPath: both pass just the path to the same open request, so the
// choice of record does not decide how the file is read.
struct OpenAudioPath {
  std::filesystem::path path;
  friend bool operator==(const OpenAudioPath&, const OpenAudioPath&) = default;
};
struct OpenProjectDialog {
  friend bool operator==(const OpenProjectDialog&, const OpenProjectDialog&) = default;
};
struct OpenProjectPath {
  std::filesystem::path path;
  friend bool operator==(const OpenProjectPath&, const OpenProjectPath&) = default;
};
struct SaveProject {
  friend bool operator==(const SaveProject&, const SaveProject&) = default;
};
struct SaveProjectAs {
  friend bool operator==(const SaveProjectAs&, const SaveProjectAs&) = default;
};
struct Export {
  service::ExportKind kind = service::ExportKind::Midi;
  friend bool operator==(const Export&, const Export&) = default;
};
// With unsaved changes this raises a question, otherwise it allows the close at once. ConfirmQuit
// allows the close without saving.
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
struct ConfirmQuit {
  friend bool operator==(const ConfirmQuit&, const ConfirmQuit&) = default;
};
struct ConfirmDemoGroove {
  friend bool operator==(const ConfirmDemoGroove&, const ConfirmDemoGroove&) = default;
};
struct ConfirmNewSession {
  friend bool operator==(const ConfirmNewSession&, const ConfirmNewSession&) = default;
};
// Carries no path: the file waits in the UI state and the handler takes it out, so a second such
// record finds nothing to open.
struct ConfirmOpenPending {
  friend bool operator==(const ConfirmOpenPending&, const ConfirmOpenPending&) = default;
};
struct CancelConfirm {
  friend bool operator==(const CancelConfirm&, const CancelConfirm&) = default;
};
struct TogglePlay {
  friend bool operator==(const TogglePlay&, const TogglePlay&) = default;
};
// Besides halting playback this puts the position back to 0 and ends a wait for the synth track.
struct Stop {
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Seek {
  std::uint64_t position_ms = 0;
  friend bool operator==(const Seek&, const Seek&) = default;
};
// Without a loop region this creates an enabled one near the playhead. With one it flips only the
// enabled flag and keeps the bounds, where ClearLoop removes the region.
struct ToggleLoop {
  friend bool operator==(const ToggleLoop&, const ToggleLoop&) = default;
};
struct SetLoop {
  std::uint64_t a_ms = 0;
  std::uint64_t b_ms = 0;  // either order
  friend bool operator==(const SetLoop&, const SetLoop&) = default;
};
// Carries no time because the handler reads the stored playhead position when the record is
// applied, not when it was appended. SetLoopEnd works the same way.
struct SetLoopStart {
  friend bool operator==(const SetLoopStart&, const SetLoopStart&) = default;
};
struct SetLoopEnd {
  friend bool operator==(const SetLoopEnd&, const SetLoopEnd&) = default;
};
struct ClearLoop {
  friend bool operator==(const ClearLoop&, const ClearLoop&) = default;
};
struct SetSpeed {
  // Limited to 0.5 to 1.5 when applied. A NaN here would make the defaulted comparison false even
  // against a copy of the same record.
  double speed = 1.0;
  friend bool operator==(const SetSpeed&, const SetSpeed&) = default;
};
struct SetPitch {
  float semitones = 0.0f;
  friend bool operator==(const SetPitch&, const SetPitch&) = default;
};
struct ResetSpeedPitch {
  friend bool operator==(const ResetSpeedPitch&, const ResetSpeedPitch&) = default;
};
struct SetStripGain {
  MixerStrip strip = MixerStrip::Bass;
  float gain = 1.0f;
  friend bool operator==(const SetStripGain&, const SetStripGain&) = default;
};
// Muting a soloed strip clears its solo, and soloing a muted one clears its mute, so neither
// toggle leaves a strip both muted and soloed.
struct ToggleMute {
  MixerStrip strip = MixerStrip::Bass;
  friend bool operator==(const ToggleMute&, const ToggleMute&) = default;
};
struct ToggleSolo {
  MixerStrip strip = MixerStrip::Bass;
  friend bool operator==(const ToggleSolo&, const ToggleSolo&) = default;
};
struct SetMasterGain {
  float gain = 1.0f;
  friend bool operator==(const SetMasterGain&, const SetMasterGain&) = default;
};
struct SetMonitorMode {
  // A larger value is ignored as a whole and leaves the mute and solo flags as they were.
  std::uint8_t preset = 0;  // 0..4
  friend bool operator==(const SetMonitorMode&, const SetMonitorMode&) = default;
};
// Ignored while a job runs. When edited notes would be replaced it raises a question, and
// ConfirmTranscribe does the start.
struct StartAnalysis {
  friend bool operator==(const StartAnalysis&, const StartAnalysis&) = default;
};
struct CancelJob {
  friend bool operator==(const CancelJob&, const CancelJob&) = default;
};
// The answer "Replace" to the question before a transcription over edits.
struct ConfirmTranscribe {
  // Last in AppAction, at index 80, although declared here: the order of these structs is not the
  // order of the variant.
  friend bool operator==(const ConfirmTranscribe&, const ConfirmTranscribe&) = default;
};
struct SetTuning {
  std::uint8_t tuning = 0;
  friend bool operator==(const SetTuning&, const SetTuning&) = default;
};
struct SetGrid {
  std::uint8_t grid = 0;
  friend bool operator==(const SetGrid&, const SetGrid&) = default;
};
struct ToggleSnap {
  friend bool operator==(const ToggleSnap&, const ToggleSnap&) = default;
};
struct Quantize {
  friend bool operator==(const Quantize&, const Quantize&) = default;
};
struct OptimizeFingering {
  friend bool operator==(const OptimizeFingering&, const OptimizeFingering&) = default;
};
struct SetSelection {
  domain::NoteSelection ids;
  friend bool operator==(const SetSelection&, const SetSelection&) = default;
};
struct ClearSelection {
  friend bool operator==(const ClearSelection&, const ClearSelection&) = default;
};
struct SelectAll {
  friend bool operator==(const SelectAll&, const SelectAll&) = default;
};
// Listed as a note edit although it carries a time, so it goes to apply_edit_action and not to the
// dispatcher's seek handler.
struct SelectAndSeek {
  std::string note_id;
  std::uint64_t position_ms = 0;
  friend bool operator==(const SelectAndSeek&, const SelectAndSeek&) = default;
};
struct AddNote {
  std::uint8_t fret = 0;
  std::uint64_t string = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  friend bool operator==(const AddNote&, const AddNote&) = default;
};
struct AddNoteAt {
  std::int32_t pitch = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  friend bool operator==(const AddNoteAt&, const AddNoteAt&) = default;
};
struct MoveNotes {
  std::int32_t semitones = 0;
  // Signed, unlike the absolute times in these records, so that it can express a move to an
  // earlier time.
  std::int64_t delta_ms = 0;
  friend bool operator==(const MoveNotes&, const MoveNotes&) = default;
};
struct NudgeSelection {
  std::int32_t string_delta = 0;
  std::int64_t delta_ms = 0;
  friend bool operator==(const NudgeSelection&, const NudgeSelection&) = default;
};
// Names its note by id and gives the new end as an absolute time; AdjustDuration carries a length
// and no id.
struct ResizeNote {
  std::uint64_t end_ms = 0;
  std::string note_id;
  friend bool operator==(const ResizeNote&, const ResizeNote&) = default;
};
struct SetFret {
  std::uint8_t fret = 0;
  friend bool operator==(const SetFret&, const SetFret&) = default;
};
struct ChangeString {
  std::uint64_t string = 0;
  friend bool operator==(const ChangeString&, const ChangeString&) = default;
};
struct SetFretPosition {
  std::uint8_t fret = 0;
  std::uint64_t string = 0;
  friend bool operator==(const SetFretPosition&, const SetFretPosition&) = default;
};
struct SetNotePitch {
  std::int32_t pitch = 0;
  friend bool operator==(const SetNotePitch&, const SetNotePitch&) = default;
};
struct DragVelocity {
  std::uint8_t velocity = 0;
  std::uint8_t begin = 0;  // bit 0: the first step of a drag
  std::string note_id;
  friend bool operator==(const DragVelocity&, const DragVelocity&) = default;
};
struct SwitchStringSamePitch {
  std::int32_t direction = 0;
  friend bool operator==(const SwitchStringSamePitch&, const SwitchStringSamePitch&) = default;
};
struct Transpose {
  std::int32_t semitones = 0;
  friend bool operator==(const Transpose&, const Transpose&) = default;
};
struct AdjustVelocity {
  std::uint8_t velocity = 0;
  friend bool operator==(const AdjustVelocity&, const AdjustVelocity&) = default;
};
struct AdjustDuration {
  std::uint64_t duration_ms = 0;
  friend bool operator==(const AdjustDuration&, const AdjustDuration&) = default;
};
struct SetTechnique {
  // A raw byte, so the type alone does not rule out a number that is no domain::Technique.
  std::uint8_t technique = 0;  // a domain::Technique
  friend bool operator==(const SetTechnique&, const SetTechnique&) = default;
};
struct DeleteNotes {
  friend bool operator==(const DeleteNotes&, const DeleteNotes&) = default;
};
struct DuplicateNotes {
  friend bool operator==(const DuplicateNotes&, const DuplicateNotes&) = default;
};
struct CopyNotes {
  friend bool operator==(const CopyNotes&, const CopyNotes&) = default;
};
struct CutNotes {
  friend bool operator==(const CutNotes&, const CutNotes&) = default;
};
struct PasteNotes {
  friend bool operator==(const PasteNotes&, const PasteNotes&) = default;
};
struct Undo {
  friend bool operator==(const Undo&, const Undo&) = default;
};
struct Redo {
  friend bool operator==(const Redo&, const Redo&) = default;
};
// Not a note edit: it requests a sound and leaves the document alone. The handler drops it when
// auditioning on edits is switched off in the settings.
struct AuditionNote {
  std::int32_t pitch = 0;
  std::uint8_t velocity = 0;
  std::uint8_t technique = 0;  // a domain::Technique
  friend bool operator==(const AuditionNote&, const AuditionNote&) = default;
};
struct ToggleAuditionOnEdit {
  friend bool operator==(const ToggleAuditionOnEdit&, const ToggleAuditionOnEdit&) = default;
};
struct ToggleAutoSeparate {
  friend bool operator==(const ToggleAutoSeparate&, const ToggleAutoSeparate&) = default;
};
struct SetZoom {
  float zoom = 1.0f;
  friend bool operator==(const SetZoom&, const SetZoom&) = default;
};
struct ScrollTo {
  // Milliseconds into the session, not pixels. Applied during playback, it can also switch off
  // following the playhead.
  std::uint64_t position_ms = 0;
  friend bool operator==(const ScrollTo&, const ScrollTo&) = default;
};
struct FitTimeline {
  friend bool operator==(const FitTimeline&, const FitTimeline&) = default;
};
struct ToggleFollowPlayhead {
  friend bool operator==(const ToggleFollowPlayhead&, const ToggleFollowPlayhead&) = default;
};
struct SetChordDisplay {
  ChordDisplay display = ChordDisplay::Absolute;
  friend bool operator==(const SetChordDisplay&, const SetChordDisplay&) = default;
};
struct SetAppearance {
  tessel::ThemeSetting setting{};
  friend bool operator==(const SetAppearance&, const SetAppearance&) = default;
};
struct SetLanguage {
  // Checked against the language count when applied, so a value cast from a bad number changes
  // nothing.
  Language locale = Language::En;
  friend bool operator==(const SetLanguage&, const SetLanguage&) = default;
};
struct ShowSettings {
  // States the wanted result and does not flip it, so the same record twice in one list ends as
  // one would. ShowAbout, ShowExport and ShowShortcuts work alike.
  bool open = false;
  friend bool operator==(const ShowSettings&, const ShowSettings&) = default;
};
struct ShowAbout {
  bool open = false;
  friend bool operator==(const ShowAbout&, const ShowAbout&) = default;
};
struct ShowExport {
  bool open = false;
  friend bool operator==(const ShowExport&, const ShowExport&) = default;
};
struct ShowShortcuts {
  bool open = false;
  friend bool operator==(const ShowShortcuts&, const ShowShortcuts&) = default;
};
struct DismissToast {
  std::uint64_t id = 0;
  friend bool operator==(const DismissToast&, const DismissToast&) = default;
};
}  // namespace actions

using AppAction = std::variant<
    actions::DismissStartup,
    actions::NewSession,
    actions::LoadDemoGroove,
    actions::OpenAudioDialog,
    actions::OpenAudioPath,
    actions::OpenProjectDialog,
    actions::OpenProjectPath,
    actions::SaveProject,
    actions::SaveProjectAs,
    actions::Export,
    actions::Quit,
    actions::ConfirmQuit,
    actions::ConfirmDemoGroove,
    actions::ConfirmNewSession,
    actions::ConfirmOpenPending,
    actions::CancelConfirm,
    actions::TogglePlay,
    actions::Stop,
    actions::Seek,
    actions::ToggleLoop,
    actions::SetLoop,
    actions::SetLoopStart,
    actions::SetLoopEnd,
    actions::ClearLoop,
    actions::SetSpeed,
    actions::SetPitch,
    actions::ResetSpeedPitch,
    actions::SetStripGain,
    actions::ToggleMute,
    actions::ToggleSolo,
    actions::SetMasterGain,
    actions::SetMonitorMode,
    actions::StartAnalysis,
    actions::CancelJob,
    actions::SetTuning,
    actions::SetGrid,
    actions::ToggleSnap,
    actions::Quantize,
    actions::OptimizeFingering,
    actions::SetSelection,
    actions::ClearSelection,
    actions::SelectAll,
    actions::SelectAndSeek,
    actions::AddNote,
    actions::AddNoteAt,
    actions::MoveNotes,
    actions::NudgeSelection,
    actions::ResizeNote,
    actions::SetFret,
    actions::ChangeString,
    actions::SetFretPosition,
    actions::SetNotePitch,
    actions::DragVelocity,
    actions::SwitchStringSamePitch,
    actions::Transpose,
    actions::AdjustVelocity,
    actions::AdjustDuration,
    actions::SetTechnique,
    actions::DeleteNotes,
    actions::DuplicateNotes,
    actions::CopyNotes,
    actions::CutNotes,
    actions::PasteNotes,
    actions::Undo,
    actions::Redo,
    actions::AuditionNote,
    actions::ToggleAuditionOnEdit,
    actions::ToggleAutoSeparate,
    actions::SetZoom,
    actions::ScrollTo,
    actions::FitTimeline,
    actions::ToggleFollowPlayhead,
    actions::SetChordDisplay,
    actions::SetAppearance,
    actions::SetLanguage,
    actions::ShowSettings,
    actions::ShowAbout,
    actions::ShowExport,
    actions::ShowShortcuts,
    actions::DismissToast,
    actions::ConfirmTranscribe>;

inline constexpr std::size_t kAppActionCount = std::variant_size_v<AppAction>;
// Stops the build when an alternative is added or removed until the number is changed on purpose.
// Of the 81, 31 are note edits and 50 have a handler of their own in the dispatcher.
static_assert(kAppActionCount == 81);

// A kind of action: the variants that one handler applies.
template <class... Actions>
struct ActionGroup {
  // An exact match that strips nothing: holds<SetFret> is true for the note edits, holds<const
  // SetFret&> is false. An empty pack folds to false.
  template <class A>
  static constexpr bool holds = (std::is_same_v<A, Actions> || ...);
  // Counts the types as written, repeats included. The assert on NoteEditActions rests on this: a
  // type listed twice raises the size but not the number of variant alternatives found in the
  // group, so the two no longer agree.
  static constexpr std::size_t size = sizeof...(Actions);
};

// The note edits, applied by apply_edit_action (undo snapshots, the notes,
// the selection, the clipboard and the tuning); every other action is a
// command of the dispatcher.
using NoteEditActions =
    ActionGroup<actions::SetTuning, actions::SetGrid, actions::ToggleSnap, actions::Quantize,
                actions::OptimizeFingering, actions::SetSelection, actions::ClearSelection, actions::SelectAll,
                actions::SelectAndSeek, actions::AddNote, actions::AddNoteAt, actions::MoveNotes,
                actions::NudgeSelection, actions::ResizeNote, actions::SetFret, actions::ChangeString,
                actions::SetFretPosition, actions::SetNotePitch, actions::DragVelocity,
                actions::SwitchStringSamePitch, actions::Transpose, actions::AdjustVelocity,
                actions::AdjustDuration, actions::SetTechnique, actions::DeleteNotes, actions::DuplicateNotes,
                actions::CopyNotes, actions::CutNotes, actions::PasteNotes, actions::Undo, actions::Redo>;

// Const and reference are stripped first because the visitors here take their argument as const
// A&, which the group's exact match would miss. The dispatcher constrains its catch-all branch
// with this concept, so a type outside the group cannot fall into it unnoticed.
template <class A>
concept NoteEditAction = NoteEditActions::holds<std::remove_cvref_t<A>>;

// Every note edit is an action, once.
static_assert([]<class... As>(std::variant<As...>*) { return (NoteEditActions::holds<As> + ...); }(
                  static_cast<AppAction*>(nullptr)) == NoteEditActions::size);

constexpr bool is_edit_action(const AppAction& action) noexcept {
  // The valueless test has to come first: std::visit throws on such a variant, and an exception
  // leaving a noexcept function ends the program. A valueless action therefore counts as no edit.
  return !action.valueless_by_exception() &&
         std::visit([](const auto& a) { return NoteEditAction<decltype(a)>; }, action);
}

}  // namespace mln::app
