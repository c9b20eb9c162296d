// Background jobs and worker events against a scripted worker: stale
// events, the synth render, saving, failures and transcription results.

#include <gtest/gtest.h>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_events.hpp"
#include "app/tests/scripted_app.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/demo_song.hpp"

namespace mln::app {
namespace {

using namespace service::events;

class WorkerEvents : public test::ScriptedAppTest {
 protected:
  template <class Job>
  const Job& last_job() {
    EXPECT_FALSE(worker_->jobs.empty());
    return std::get<Job>(worker_->jobs.back());
  }
  void deliver(service::WorkerEvent e) {
    worker_->events.push_back(std::move(e));
    pump_worker_events(app());
  }
};

infra::PlaybackSession audio_session() {
  return infra::playback_session_from_decoded("audio:x", pcm::AudioBuffer{}, std::nullopt, std::nullopt);
}

AudioDecoded decoded(std::filesystem::path path, std::string title, service::JobId id) {
  domain::AudioMetadata metadata;
  metadata.duration_ms = 10'000;
  return AudioDecoded{std::move(path), std::move(title), metadata, {}, {}, audio_session(), id};
}

TEST_F(WorkerEvents, SecondDecodeDropsTheFirstsEvents) {
  open_audio_path(app(), "/music/first.wav");
  const service::JobId first = last_job<service::jobs::DecodeAudio>().job;
  open_audio_path(app(), "/music/second.wav");
  const service::JobId second = last_job<service::jobs::DecodeAudio>().job;
  EXPECT_NE(first, second);
  deliver(decoded("/music/first.wav", "first", first));
  EXPECT_EQ(app().document.title, "");
  EXPECT_TRUE(app().current_job.running());
  EXPECT_EQ(app().current_job.id, second);
  deliver(decoded("/music/second.wav", "second", second));
  EXPECT_EQ(app().document.title, "second");
  EXPECT_EQ(app().document.source_name, "second.wav");
  EXPECT_EQ(app().settings.recent_files.front(), "/music/second.wav");
  // Decoding goes straight on to the transcription.
  EXPECT_TRUE(std::holds_alternative<service::jobs::Transcribe>(worker_->jobs.back()));
  EXPECT_TRUE(app().current_job.token.has_value());
}

TEST_F(WorkerEvents, SynthRenderedAfterAnEditIsDroppedAndRenderedAgain) {
  app().document.notes = {test::plain_note("note-1", 0, 500)};
  app().playback_session = infra::synth_playback_session("tab://session#rev1", app().document);
  app().document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  app().notes_changed = true;
  pump_worker_events(app());  // the edit's background render
  ASSERT_TRUE(app().synth_job.has_value());
  const service::JobId render = *app().synth_job;
  EXPECT_FALSE(app().notes_changed);
  app().notes_changed = true;  // a further edit while it renders
  const std::size_t submitted = worker_->jobs.size();
  deliver(SynthRendered{pcm::AudioBuffer{}, render});
  EXPECT_EQ(app().synth_revision, 0u);
  EXPECT_EQ(app().playback_session->id, "tab://session#rev1");
  ASSERT_EQ(worker_->jobs.size(), submitted + 1);  // a new render in the same frame
  EXPECT_NE(*app().synth_job, render);
}

// An opened project shows before its synth track exists; the track follows
// from a background render. Play before then plays the recording of a
// project that has one.
TEST_F(WorkerEvents, AnOpenedProjectsSynthTrackArrivesAfterTheDocument) {
  for (const bool with_recording : {false, true}) {
    open_project_path(app(), "/songs/tab.mlnproj");
    const service::JobId open = last_job<service::jobs::OpenProject>().job;
    domain::SessionDocument document;
    document.title = "Tab";
    document.project_path = "/songs/tab.mlnproj";
    document.notes = {test::plain_note("note-1", 0, 500), test::plain_note("note-2", 500, 900)};
    std::optional<infra::PlaybackSession> session;
    if (with_recording) session = audio_session();
    deliver(ProjectLoaded{"/songs/tab.mlnproj", document, session, std::nullopt, open});
    EXPECT_EQ(app().document.title, "Tab");
    EXPECT_FALSE(app().current_job.running());
    EXPECT_EQ(app().playback_session.has_value(), with_recording);

    const auto& render = last_job<service::jobs::RenderSynthTrack>();
    EXPECT_EQ(render.notes, document.notes);
    EXPECT_EQ(render.duration_ms, domain::session_length_ms(app().document));
    ASSERT_TRUE(app().synth_job.has_value());
    EXPECT_EQ(*app().synth_job, render.job);
    const service::JobId id = render.job;

    if (with_recording) {
      // Play before the track arrives plays the recording and keeps waiting.
      apply_action(app(), actions::TogglePlay{});
      EXPECT_TRUE(app().synth_job.has_value());
      EXPECT_FALSE(app().playback_session->synth);
    }

    deliver(SynthRendered{infra::render_synth_track(document.notes, render.duration_ms), id});
    EXPECT_FALSE(app().synth_job);
    ASSERT_TRUE(app().playback_session);
    ASSERT_TRUE(app().playback_session->synth);
    EXPECT_EQ(app().playback_session->synth_only, !with_recording);
    if (!with_recording) {
      EXPECT_EQ(app().playback_session->id, "tab-project:/songs/tab.mlnproj");
    }
    halt_playback(app());
    app().playback_session.reset();
  }
}

TEST_F(WorkerEvents, SavingKeepsEditsMadeMeanwhileDirty) {
  for (const bool edit_meanwhile : {false, true}) {
    app().document.notes = {test::plain_note("note-1", 0, 500)};
    app().document.dirty = true;
    save_project(app(), "/tmp/song.mlnproj");
    const auto& job = last_job<service::jobs::SaveProject>();
    ProjectSaved saved{job.project_document, "/tmp/song.mlnproj", std::nullopt, job.job};
    if (edit_meanwhile) app().document.notes[0].end_ms = 900;
    deliver(std::move(saved));
    EXPECT_EQ(app().document.dirty, edit_meanwhile);
    EXPECT_EQ(app().document.project_path, "/tmp/song.mlnproj");
    EXPECT_EQ(last_toast(), "Saved song.mlnproj");
    EXPECT_FALSE(app().current_job.running());
  }
}

TEST_F(WorkerEvents, FailureShowsTheShortText) {
  open_audio_path(app(), "/music/a.wav");
  deliver(Failed{"Bad input\nSearched: a, b", last_job<service::jobs::DecodeAudio>().job});
  EXPECT_EQ(last_toast(), "Bad input");
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Error);
  EXPECT_FALSE(app().current_job.running());
}

TEST_F(WorkerEvents, NoWorkerMeansAnErrorToastAndNoJob) {
  app().worker.reset();
  open_audio_path(app(), "/music/a.wav");
  EXPECT_EQ(last_toast(), "Background worker is unavailable");
  EXPECT_FALSE(app().current_job.running());
  worker_->refuse = "Background worker queue is busy";
  app().worker = std::make_unique<test::ScriptedWorker>(worker_);
  open_audio_path(app(), "/music/a.wav");
  EXPECT_EQ(last_toast(), "Background worker queue is busy");
  EXPECT_FALSE(app().current_job.running());
}

TEST_F(WorkerEvents, CancelAfterAnalysisLeavesTheSessionDirty) {
  app().document.source_path = "/music/a.wav";
  start_analysis(app());
  const service::JobId id = last_job<service::jobs::Transcribe>().job;
  service::HarmonyAnalysis analysis;
  analysis.tempo_bpm = 97.0f;
  deliver(AnalysisReady{analysis, id});
  EXPECT_EQ(app().document.tempo_bpm, 97.0f);
  EXPECT_TRUE(app().current_job.running());
  deliver(Cancelled{id});
  EXPECT_FALSE(app().current_job.running());
  EXPECT_EQ(last_toast(), "Job cancelled");
  EXPECT_TRUE(app().document.dirty);
}

TEST_F(WorkerEvents, TranscriptionZoomsLongSongsAndCountsIds) {
  struct Case {
    std::uint64_t length_ms;
    float zoom_before;
    float zoom_after;
  };
  for (const Case c : {Case{60'000, 1.0f, 60.0f / 18.0f}, Case{60'000, 2.0f, 2.0f}, Case{20'000, 1.0f, 1.0f}}) {
    app().document = domain::SessionDocument{};
    app().document.zoom = c.zoom_before;
    app().document.source_path = "/music/a.wav";
    app().settings.locale = AppLocale::ZhHant;  // only Simplified Chinese has its own text
    start_analysis(app());
    service::TranscriptionResult result;
    result.metadata.duration_ms = c.length_ms;
    result.notes = {test::plain_note("note-7", 0, 500), test::plain_note("note-+12", 600, 900),
                    test::plain_note("bass-99", 1000, 1200)};
    deliver(TranscriptionDone{std::move(result), audio_session(),
                              last_job<service::jobs::Transcribe>().job});
    EXPECT_FLOAT_EQ(app().document.zoom, c.zoom_after) << c.length_ms << " " << c.zoom_before;
    EXPECT_EQ(app().document.next_note_id, 12u);
    EXPECT_TRUE(app().document.dirty);
    EXPECT_EQ(last_toast(), "Transcribed 3 bass notes & 0 chords");
  }
}

}  // namespace
}  // namespace mln::app
