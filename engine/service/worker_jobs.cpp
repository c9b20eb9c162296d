// The worker's jobs, one runner per WorkerJob variant.
//
//   worker_job_id, worker_event_job, is_terminal_event
//   RenderSynthTrack, LoadBuiltinGroove, DecodeAudio
//   Transcribe (transcribe_job.cpp), Export
//   SaveProject, OpenProject
//   run_worker_job

#include <exception>
#include <new>
#include <system_error>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/utf8_text.hpp"
#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/export_midi.hpp"
#include "engine/service/export_publish.hpp"
#include "engine/service/export_tab_pdf.hpp"
#include "engine/service/export_text_tab.hpp"
#include "engine/service/export_wav.hpp"
#include "engine/service/transcribe_job.hpp"
#include "engine/service/transcription_pipeline.hpp"
#include "engine/service/worker.hpp"

namespace mln::service {

JobId worker_job_id(const WorkerJob& job) noexcept {
  return std::visit([](const auto& j) { return j.job; }, job);
}

JobId worker_event_job(const WorkerEvent& event) noexcept {
  return std::visit([](const auto& e) { return e.job; }, event);
}

bool is_terminal_event(const WorkerEvent& event) noexcept {
  if (const auto* synth = std::get_if<events::SynthRendered>(&event)) return synth->whole;
  return !std::holds_alternative<events::Progress>(event) && !std::holds_alternative<events::AnalysisReady>(event) &&
         !std::holds_alternative<events::StemsReady>(event);
}

namespace {

constexpr std::string_view kUntitledAudio = "Audio Track";
constexpr std::string_view kStemsNotReadyMessage =
    "Separated stem audio is not available yet. Run AI Bass Transcription first.";

// What a job's runner needs to report.
struct JobContext {
  EventSender& events;
  const RepaintNotifier& notifier;
  JobId job;

  void send(WorkerEvent event) const { send_worker_event(events, notifier, std::move(event)); }
  void progress(std::string_view message, float fraction) const {
    send_progress_event(events, notifier, job, message, fraction);
  }
  void fail(std::string message) const { send(events::Failed{std::move(message), job}); }
  void fail(infra::DecodeFailure failure) const {
    const auto kind = failure.refusal ? events::FailureKind::Refused : events::FailureKind::Other;
    send(events::Failed{std::move(failure.text), job, kind, std::move(failure.refusal)});
  }
};

// The file stem when it is non-empty valid UTF-8, else "Audio Track".
std::string title_from_path(const std::filesystem::path& path) {
  const std::string stem = path.stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return std::string(kUntitledAudio);
  return stem;
}

void run_job(const JobContext& ctx, jobs::RenderSynthTrack& job) {
  // A long track takes a while; the shell shows these only while
  // something waits for the track.
  const auto progress = [&ctx](float fraction) { ctx.progress(infra::kRenderingSynthText, fraction); };
  // A replaced render says nothing more: the shell waits for its successor.
  const auto cancelled = [&job] { return job.cancel.is_cancelled(); };
  // One gain for every answer: a level found on a stretch alone would step
  // when the whole track replaces it (a quiet intro, say).
  std::optional<double> gain = job.level_gain;
  const bool find_gain = job.level_reference && !gain;
  const auto levelled = [&gain](pcm::AudioBuffer synth) {
    return gain ? infra::scaled_synth(std::move(synth), *gain) : std::move(synth);
  };
  // A long track plays as soon as the stretch from the playhead is ready,
  // and each further stretch arrives long before the playhead reaches it:
  // on a busy machine the rest of the track may take longer than the first
  // stretch lasts.
  if (!find_gain && infra::synth_head_span(job.duration_ms, job.from_ms)) {
    infra::SynthStretches stretches(job.notes, job.duration_ms, job.from_ms);
    bool first = true;
    while (!stretches.done()) {
      pcm::AudioBuffer stretch = stretches.next(first ? progress : infra::RenderProgress{}, &job.cancel);
      if (cancelled()) return;
      first = false;
      ctx.send(events::SynthRendered{levelled(std::move(stretch)), ctx.job, stretches.done(), gain});
    }
    return;
  }
  pcm::AudioBuffer whole = infra::render_synth_track(job.notes, job.duration_ms, progress, &job.cancel);
  if (cancelled()) return;
  if (find_gain) gain = infra::synth_level_gain(whole, pcm::shared_audio_buffer(*job.level_reference));
  ctx.send(events::SynthRendered{levelled(std::move(whole)), ctx.job, true, gain});
}

void run_job(const JobContext& ctx, jobs::LoadBuiltinGroove& job) {
  ctx.progress("Synthesizing built-in studio groove", 0.3f);
  domain::SessionDocument document = infra::build_demo_groove_document();
  document.show_degrees = job.chord_display_mode == kChordDisplayDegrees;
  document.follow_playhead = job.follow_playhead;
  infra::PlaybackSession session = infra::demo_groove_playback_session(document);
  ctx.send(events::BuiltinGrooveLoaded{std::move(document), std::move(session), ctx.job});
}

void run_job(const JobContext& ctx, jobs::DecodeAudio& job) {
  ctx.progress("Decoding audio file", 0.2f);
  codec::DecodeNotes notes;
  auto decoded = infra::decode_audio_file(job.path, codec::EncoderGaps::Trimmed, &notes);
  if (!decoded) return ctx.fail(std::move(decoded.error()));
  pcm::AudioBuffer buffer = std::move(*decoded);

  const std::string text = path_text(job.path);
  std::string title = title_from_path(job.path);
  domain::AudioMetadata metadata = waveform::audio_metadata_from_buffer(text, buffer);

  ctx.progress("Building waveform", 0.7f);
  auto overview = build_waveform_overview(buffer);
  if (!overview) return ctx.fail(std::move(overview.error().text));
  infra::PlaybackSession session =
      infra::playback_session_from_decoded(fmt::format("audio:{}", text), std::move(buffer), std::nullopt, std::nullopt);
  ctx.send(events::AudioDecoded{std::move(job.path), std::move(title), std::move(metadata),
                                std::move(overview->columns), std::move(overview->levels), std::move(session),
                                ctx.job, notes.unreadable_stretches > 0});
}

void run_job(const JobContext& ctx, jobs::Transcribe& job) { run_transcribe_job(job, ctx.events, ctx.notifier); }

std::string_view export_extension(ExportKind kind) noexcept {
  switch (kind) {
    case ExportKind::Midi: return "mid";
    case ExportKind::TabPdf: return "pdf";
    case ExportKind::PlainText: return "txt";
    case ExportKind::BassStemWav:
    case ExportKind::NoBassBackingWav: break;
  }
  return "wav";
}

Result<void, TextError> write_export(const std::filesystem::path& target, const jobs::Export& job) {
  switch (job.kind) {
    case ExportKind::Midi: return export_midi_file(job.document, target, job.document.tempo_bpm);
    case ExportKind::TabPdf: return export_tab_pdf(target, job.document, job.grid);
    case ExportKind::PlainText: return export_text_tab(job.document, target);
    case ExportKind::BassStemWav:
    case ExportKind::NoBassBackingWav: break;
  }
  if (!job.stem) return text_error(std::string(kStemsNotReadyMessage));
  return export_wav_stem(target, job.stem->buffer());
}

void run_job(const JobContext& ctx, jobs::Export& job) {
  ctx.progress("Exporting file", 0.35f);
  std::filesystem::path target = path_with_export_extension(job.target_path, export_extension(job.kind));
  if (auto written = write_export(target, job); !written) return ctx.fail(written.error().message());
  ctx.send(events::ExportDone{std::move(target), ctx.job, job.kind});
}

void run_job(const JobContext& ctx, jobs::SaveProject& job) {
  ctx.progress("Packing portable .mlnproj bundle", 0.3f);
  auto saved = infra::save_project_bundle(
      job.target_path, job.project_document,
      infra::BundleContent{std::move(job.bass_stem), std::move(job.accompaniment), std::move(job.source)});
  if (!saved) return ctx.fail(saved.error().message());
  ctx.send(events::ProjectSaved{std::move(job.project_document), saved->path, infra::clone_bundle_source_info(*saved),
                                ctx.job});
}

// The overview of a recording into the document. The project opens anyway
// when there is no memory for it, keeping the overview it stored.
void install_waveform(domain::SessionDocument& document, const pcm::AudioBuffer& buffer) {
  try {
    auto columns = waveform::waveform_columns(buffer, waveform::waveform_column_count(buffer));
    auto levels = waveform::build_waveform_levels(columns);
    document.waveform = std::move(columns);
    document.waveform_levels = std::move(levels);
  } catch (const std::bad_alloc&) {
    log_warn("worker", [] { return std::string("no memory for the project's waveform overview"); });
  }
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A tab-only project has nothing but the synth to hear.
void solo_synth_strip(domain::SessionDocument& document) {
  document.bass_strip.muted = true;
  document.bass_strip.soloed = false;
  document.backing_strip.muted = true;
  document.backing_strip.soloed = false;
  document.synth_strip.muted = false;
  document.synth_strip.soloed = true;
}

void run_job(const JobContext& ctx, jobs::OpenProject& job) {
  ctx.progress("Verifying .mlnproj project", 0.2f);
  auto opened = infra::open_project_bundle(job.path);
  if (!opened) return ctx.fail(opened.error().message());

  const std::string text = path_text(job.path);
  const bool stored_stem_mix = opened->document.session.stem_mix.has_value();
  std::optional<std::uint64_t> stored_frames;
  if (const auto& stored = opened->document.project.audio_metadata) stored_frames = stored->total_frames;
  domain::SessionDocument document = domain::session_from_project_document(std::move(opened->document));
  document.project_path = job.path;

  std::optional<infra::PlaybackSession> session;
  std::optional<infra::BundleSourceRef> source_asset;
  if (opened->bundle) {
    source_asset = infra::clone_bundle_source_info(*opened->bundle);
    ctx.progress("Decoding embedded audio & stems", 0.55f);
    auto audio = infra::decode_bundle_audio(*opened->bundle, stored_frames);
    if (!audio) return ctx.fail(std::move(audio.error()));
    if (*audio) {
      infra::BundleAudio& decoded = **audio;
      document.audio_metadata = waveform::audio_metadata_from_buffer(decoded.source_name, decoded.source);
      install_waveform(document, decoded.source);
      document.stems_available = decoded.bass.has_value() && decoded.accompaniment.has_value();
      session = infra::playback_session_from_decoded(fmt::format("bundle:{}", text), std::move(decoded.source),
                                                     std::move(decoded.bass), std::move(decoded.accompaniment));
    }
  } else if (document.source_path && names_regular_file(*document.source_path)) {
    // A legacy file points at its recording; one that no longer decodes
    // opens without audio.
    const std::filesystem::path& source_path = *document.source_path;
    if (auto decoded = infra::decode_project_audio_file(source_path, stored_frames)) {
      install_waveform(document, *decoded);
      document.audio_metadata = waveform::audio_metadata_from_buffer(path_text(source_path), *decoded);
      session = infra::playback_session_from_decoded(fmt::format("legacy:{}", path_text(source_path)),
                                                     std::move(*decoded), std::nullopt, std::nullopt);
    }
  }

  // The synth track is not needed to show the document: the shell renders it
  // in the background once the document is up.
  if (!document.notes.empty() && !session && !document.source_path && !document.audio_metadata && !stored_stem_mix) {
    solo_synth_strip(document);
  }
  ctx.send(events::ProjectLoaded{std::move(job.path), std::move(document), std::move(session), std::move(source_asset),
                                 ctx.job});
}

}  // namespace

void run_worker_job(WorkerJob job, EventSender& events, const RepaintNotifier& notifier) {
  const JobContext ctx{events, notifier, worker_job_id(job)};
  // A job that throws still ends with one terminal event, and the worker
  // goes on with the next job.
  try {
    std::visit([&](auto& j) { run_job(ctx, j); }, job);
  } catch (const std::exception& e) {
    ctx.fail(e.what());
  } catch (...) {
    ctx.fail("Background job failed with an unknown error");
  }
}

}  // namespace mln::service
