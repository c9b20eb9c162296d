#pragma once
// The records that travel between the shell and the background worker: the
// jobs the shell submits and the events the worker answers with.
//
//   JobId                 the shell's identity of a job, copied into its events
//   WorkerJob             one variant per kind of work, in protocol order
//   WorkerEvent           one variant per report, each carrying its JobId
//   worker_event_job      the JobId of any event
//   is_terminal_event     whether an event ends its job

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cancel/cancellation_token.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/audio_metadata.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/transcription_result.hpp"

namespace mln::service {

// Chosen by the shell; the worker never reads it, only copies it.
struct JobId {
  std::uint64_t generation = 0;
  std::uint64_t serial = 0;

  friend bool operator==(const JobId&, const JobId&) = default;
};

enum class ExportKind : std::uint8_t { Midi = 0, TabPdf = 1, PlainText = 2, BassStemWav = 3, NoBassBackingWav = 4 };

// The shell's UI language as one byte, numbered as the UI kit numbers its
// languages (core/base/language_byte.hpp); the two Chinese languages get the
// Chinese progress texts of a transcription (stage_texts.hpp).
using AppLocale = std::uint8_t;

// The shell's chord label mode: 0 chord symbols, 1 scale degrees.
inline constexpr std::uint8_t kChordDisplayDegrees = 1;

struct TranscribeSettings {
  std::string tuning_key = "standard";  // read with parse_tuning_name
  bool separate = true;                 // separate the bass first when a model exists
  // False when the shell already shows the recording's overview: none is
  // built, and the result brings none back.
  bool build_waveform = true;
};

struct WaveformOverview {
  std::vector<waveform::WaveformColumn> columns{};
  std::vector<std::vector<waveform::WaveformColumn>> levels{};
};

namespace jobs {

struct RenderSynthTrack {
  std::vector<domain::Note> notes{};
  JobId job{};
  std::uint64_t duration_ms = 0;
  std::optional<pcm::SharedAudio> level_reference{};  // the loudness to match; none: as rendered
  std::uint64_t from_ms = 0;  // the playhead: a long track's stretch from here comes first
  // The gain the session's synth track was levelled by, kept for every
  // render of its notes; none: found on this render's whole track, which
  // then comes alone, without stretches before it.
  std::optional<double> level_gain{};
  // Cancelled by the shell once a newer render or another document replaces
  // this one: the render stops between notes and sends nothing more.
  cancel::CancellationToken cancel{};
};

struct LoadBuiltinGroove {
  JobId job{};
  std::uint8_t chord_display_mode = 0;  // the shell's current value
  bool follow_playhead = true;          // the shell's current value
};

struct DecodeAudio {
  std::filesystem::path path{};
  JobId job{};
};

// Audio that crosses to the worker is shared with the shell's session, never
// copied; a job that must own a copy makes it on the worker.

struct Transcribe {
  std::optional<pcm::SharedAudio> source{};  // the recording when already decoded
  std::filesystem::path source_path{};
  TranscribeSettings settings{};
  cancel::CancellationToken cancel{};  // shared with the shell, which cancels it
  JobId job{};
  AppLocale language = 0;
  // The document's stems, shared: a run that separates nothing keeps them
  // in its session rather than dropping what it cannot make again.
  std::optional<pcm::SharedAudio> kept_bass{};
  std::optional<pcm::SharedAudio> kept_accompaniment{};
};

struct Export {
  // The bass stem for BassStemWav, the backing for NoBassBackingWav.
  std::optional<pcm::SharedAudio> stem{};
  std::filesystem::path target_path{};
  domain::ExportDocument document{};
  JobId job{};
  ExportKind kind = ExportKind::Midi;
  std::uint8_t grid = domain::kQuantizeGridSixteenth;  // handed to the PDF export
};

struct SaveProject {
  // A file on disk, audio in memory with its file name, or the source of an
  // opened bundle; none saves a project without audio.
  std::optional<infra::BundleSource> source{};
  std::optional<pcm::SharedAudio> bass_stem{};
  std::optional<pcm::SharedAudio> accompaniment{};
  std::filesystem::path target_path{};
  domain::MarrowlineProjectDocument project_document{};
  JobId job{};
};

struct OpenProject {
  std::filesystem::path path{};
  JobId job{};
};

}  // namespace jobs

using WorkerJob = std::variant<jobs::RenderSynthTrack, jobs::LoadBuiltinGroove, jobs::DecodeAudio,
                               jobs::Transcribe, jobs::Export, jobs::SaveProject, jobs::OpenProject>;

JobId worker_job_id(const WorkerJob& job) noexcept;

namespace events {

struct SynthRendered {
  pcm::AudioBuffer audio{};
  JobId job{};
  // False for the first answers of a long track: the track up to the end
  // of a stretch from the playhead, each reaching further; the whole track
  // follows in the last one.
  bool whole = true;
  // What every answer of the render was levelled by; none: as rendered.
  std::optional<double> level_gain{};
};

struct Progress {
  std::string message{};
  JobId job{};
  float fraction = 0.0f;  // 0..1
};

struct BuiltinGrooveLoaded {
  domain::SessionDocument document{};
  infra::PlaybackSession session;
  JobId job{};
};

struct AudioDecoded {
  std::filesystem::path path{};  // the job's path
  std::string title{};
  domain::AudioMetadata metadata{};
  std::vector<waveform::WaveformColumn> waveform_columns{};
  std::vector<std::vector<waveform::WaveformColumn>> waveform_levels{};
  infra::PlaybackSession session;
  JobId job{};
  bool part_unreadable = false;  // damaged stretches were read past and are left out
};

struct AnalysisReady {
  HarmonyAnalysis analysis{};
  JobId job{};
};

struct StemsReady {
  pcm::AudioBuffer bass{};
  pcm::AudioBuffer accompaniment{};
  JobId job{};
};

struct TranscriptionDone {
  TranscriptionResult result{};
  infra::PlaybackSession session;
  JobId job{};
};

struct Cancelled {
  JobId job{};
};

struct ExportDone {
  std::filesystem::path path{};  // the file written
  JobId job{};
  ExportKind kind = ExportKind::Midi;
};

struct ProjectSaved {
  domain::MarrowlineProjectDocument project_document{};  // as submitted
  std::filesystem::path bundle_path{};
  std::optional<infra::BundleSourceRef> source_asset{};  // where the source lies in the saved bundle
  JobId job{};
};

struct ProjectLoaded {
  std::filesystem::path path{};  // the job's path
  domain::SessionDocument document{};
  std::optional<infra::PlaybackSession> session{};
  std::optional<infra::BundleSourceRef> source_asset{};  // where the source lies in the bundle
  JobId job{};
};

// What a failure is, so the shell words the ones it knows in its language
// without reading the English text.
enum class FailureKind : std::uint8_t {
  Other,      // the message is shown
  Cancelled,  // a cancelled operation
  Refused,    // a recording refused for its size or emptiness; `refusal` holds it
};

struct Failed {
  std::string message{};  // English; the log's text, and the toast's for Other
  JobId job{};
  FailureKind kind = FailureKind::Other;
  std::optional<infra::DecodeRefusal> refusal{};
};

}  // namespace events

using WorkerEvent =
    std::variant<events::SynthRendered, events::Progress, events::BuiltinGrooveLoaded, events::AudioDecoded,
                 events::AnalysisReady, events::StemsReady, events::TranscriptionDone, events::Cancelled,
                 events::ExportDone, events::ProjectSaved, events::ProjectLoaded, events::Failed>;

JobId worker_event_job(const WorkerEvent& event) noexcept;

// Every event but Progress, AnalysisReady, StemsReady and a SynthRendered
// that is not whole ends its job.
bool is_terminal_event(const WorkerEvent& event) noexcept;

}  // namespace mln::service
