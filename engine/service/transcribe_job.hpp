#pragma once
// The worker's Transcribe job: locates the models, runs the transcription
// pipeline with callbacks that turn its reports into events, and ends with
// exactly one of TranscriptionDone, Cancelled or Failed.
//
// Thread: the worker thread; the analysis event is sent from the pipeline's
// harmony thread through its own copy of the event sender.

#include "core/base/repaint_notifier.hpp"
#include "engine/service/model_discovery.hpp"
#include "engine/service/transcription_pipeline.hpp"
#include "engine/service/worker.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::service {

inline constexpr float kLocatingModelsFraction = 0.04f;

// The program runs with the process environment and the default stages;
// tests and the bench tools give their own.
struct TranscribeJobOptions {
  std::optional<DiscoveryEnvironment> environment{};  // none: DiscoveryEnvironment::current()
  PipelineStages stages{};
};

// The three callbacks of one job, each with its own sender, notifier and id.
PipelineCallbacks transcription_event_callbacks(const EventSender& events, const RepaintNotifier& notifier, JobId job,
                                                AppLocale language);

void run_transcribe_job(jobs::Transcribe& job, EventSender& events, const RepaintNotifier& notifier,
                        const TranscribeJobOptions& options = {});

}  // namespace mln::service
