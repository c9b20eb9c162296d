/*
 * Carries one transcription job from locating the models to its closing event. Pipeline reports
 * are turned into events tagged with the job id, so progress, analysis and stems can go out while
 * the work is still running. Each path through the job ends in exactly one closing event: failed,
 * cancelled or done. A finished result is packed into a playback session, with a synth track added
 * when there are notes.
 */
#include "engine/service/transcribe_job.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/base/utf8_text.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/stage_texts.hpp"

namespace mln::service {

PipelineCallbacks transcription_event_callbacks(const EventSender& events, const RepaintNotifier& notifier, JobId job,
                                                AppLocale language) {
  PipelineCallbacks callbacks;
  callbacks.language = language;
  // The closure holds its own copies of the sender and notifier, so it stays valid after the
  // caller's references end. It is mutable so the copied sender can be passed on as non-const.
  callbacks.progress = std::make_shared<const std::function<void(const StageProgress&)>>(
      [events = EventSender(events), notifier, job](const StageProgress& p) mutable {
        send_progress_event(events, notifier, job, p.message, p.fraction);
      });
  callbacks.analysis = std::make_shared<const std::function<void(HarmonyAnalysis)>>(
      [events = EventSender(events), notifier, job](HarmonyAnalysis analysis) mutable {
        send_worker_event(events, notifier, events::AnalysisReady{std::move(analysis), job});
      });
  callbacks.stems = std::make_shared<const std::function<void(pcm::AudioBuffer, pcm::AudioBuffer)>>(
      [events = EventSender(events), notifier, job](pcm::AudioBuffer bass, pcm::AudioBuffer accompaniment) mutable {
        send_worker_event(events, notifier, events::StemsReady{std::move(bass), std::move(accompaniment), job});
      });
  return callbacks;
}

void run_transcribe_job(jobs::Transcribe& job, EventSender& events, const RepaintNotifier& notifier,
                        const TranscribeJobOptions& options) {
  const JobId id = job.job;
  send_progress_event(events, notifier, id, stage_text(StageText::LocatingModels, job.language),
                      kLocatingModelsFraction);
  auto models = options.environment ? locate_ai_models(*options.environment) : locate_ai_models();
  if (!models) return send_worker_event(events, notifier, events::Failed{std::move(models.error().text), id});

  TranscriptionOutcome outcome = run_transcription_pipeline(
      job.source_path, std::move(job.source), std::nullopt, job.settings, *models, job.cancel,
      transcription_event_callbacks(events, notifier, id, job.language), options.stages, job.kept_bass);
  if (std::holds_alternative<outcome::Cancelled>(outcome)) {
    return send_worker_event(events, notifier, events::Cancelled{id});
  }
  if (auto* failed = std::get_if<outcome::Failed>(&outcome)) {
    // A stage that failed because the token was cancelled is a cancellation,
    // whatever its text says.
    events::FailureKind kind = events::FailureKind::Other;
    // A refusal is tested first and wins even if the token is also cancelled; only a failure
    // without one can become Cancelled.
    if (failed->refusal) {
      kind = events::FailureKind::Refused;
    } else if (job.cancel.is_cancelled()) {
      kind = events::FailureKind::Cancelled;
    }
    return send_worker_event(events, notifier,
                             events::Failed{std::move(failed->message), id, kind, std::move(failed->refusal)});
  }
  // This refers into outcome, so the steps below empty it in place. A moved-from optional still
  // reports a value, hence std::exchange, which leaves both stems in result as nullopt.
  TranscriptionResult& result = std::get<outcome::Done>(outcome).result;

  // The session takes the recording's handle and the stems themselves: the
  // event carries no second copy of either.
  infra::PlaybackSession session = infra::playback_session_from_decoded(
      fmt::format("transcribed:{}:{}", path_text(job.source_path), result.notes.size()), *result.source,
      std::exchange(result.bass, std::nullopt), std::exchange(result.accompaniment, std::nullopt));
  // Kept stems fill in only when the run gave no bass, and only as a pair: a lone kept bass is
  // ignored.
  if (!session.bass && job.kept_bass && job.kept_accompaniment) {
    session.bass = std::move(job.kept_bass);
    session.accompaniment = std::move(job.kept_accompaniment);
  }
  if (!result.notes.empty()) {
    domain::SessionDocument document;
    document.audio_metadata = result.metadata;
    // Copied, not moved, because result still goes out with its notes in the final event.
    document.notes = result.notes;
    pcm::AudioBuffer synth = infra::render_synth_track(document.notes, domain::session_length_ms(document));
    // Stays empty when there is no reference or no gain can be computed; the synth then keeps its
    // rendered level.
    std::optional<double> gain;
    if (const auto reference = infra::synth_level_reference(session)) {
      gain = infra::synth_level_gain(synth, pcm::shared_audio_buffer(*reference));
      if (gain) synth = infra::scaled_synth(std::move(synth), *gain);
    }
    session = infra::with_synth_track(std::move(session), std::move(synth));
    // Set after the assignment above, which replaces the whole session.
    session.synth_gain = gain;
  }
  send_worker_event(events, notifier, events::TranscriptionDone{std::move(result), std::move(session), id});
}

}  // namespace mln::service
