// The worker's jobs, one runner per WorkerJob variant.
//
//   worker_job_id, worker_event_job, is_terminal_event
//   RenderSynthTrack, LoadBuiltinGroove, DecodeAudio
//   Transcribe, Export (not available yet)
//   SaveProject, OpenProject
//   run_worker_job

#include <exception>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "core/base/utf8_text.hpp"
#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/worker.hpp"

namespace mln::service {

JobId worker_job_id(const WorkerJob& job) noexcept {
  return std::visit([](const auto& j) { return j.job; }, job);
}

JobId worker_event_job(const WorkerEvent& event) noexcept {
  return std::visit([](const auto& e) { return e.job; }, event);
}

bool is_terminal_event(const WorkerEvent& event) noexcept {
  return !std::holds_alternative<events::Progress>(event) && !std::holds_alternative<events::AnalysisReady>(event) &&
         !std::holds_alternative<events::StemsReady>(event);
}

namespace {

constexpr std::string_view kUntitledAudio = "Audio Track";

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
};

// The file stem when it is non-empty valid UTF-8, else "Audio Track".
std::string title_from_path(const std::filesystem::path& path) {
  const std::string stem = path.stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return std::string(kUntitledAudio);
  return stem;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

void run_job(const JobContext& ctx, jobs::RenderSynthTrack& job) {
  ctx.send(events::SynthRendered{infra::render_synth_track(job.notes, job.duration_ms), ctx.job});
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
  auto decoded = infra::decode_audio_file(job.path);
  if (!decoded) return ctx.fail(decoded.error().message());
  pcm::AudioBuffer buffer = std::move(*decoded);

  const std::string text = path_text(job.path);
  std::string title = title_from_path(job.path);
  domain::AudioMetadata metadata = waveform::audio_metadata_from_buffer(text, buffer);

  ctx.progress("Building waveform", 0.7f);
  auto columns = waveform::waveform_columns(buffer, waveform::waveform_column_count(buffer));
  auto levels = waveform::build_waveform_levels(columns);
  infra::PlaybackSession session =
      infra::playback_session_from_decoded(fmt::format("audio:{}", text), std::move(buffer), std::nullopt, std::nullopt);
  ctx.send(events::AudioDecoded{std::move(job.path), std::move(title), std::move(metadata), std::move(columns),
                                std::move(levels), std::move(session), ctx.job});
}

void run_job(const JobContext& ctx, jobs::Transcribe&) {
  ctx.fail("AI bass transcription is not available in this build");
}

void run_job(const JobContext& ctx, jobs::Export&) { ctx.fail("Export is not available in this build"); }

void run_job(const JobContext& ctx, jobs::SaveProject&) {
  ctx.fail("Saving projects is not available in this build");
}

void run_job(const JobContext& ctx, jobs::OpenProject&) {
  ctx.fail("Opening projects is not available in this build");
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
