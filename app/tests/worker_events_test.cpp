// Background jobs and worker events against a scripted worker: stale
// events, the synth render, saving, failures and transcription results.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/status_line.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_events.hpp"
#include "app/tests/scripted_app.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/demo_song.hpp"

namespace mln::app {
namespace {

using namespace service::events;

// Each test plays the worker's part by hand. A call on the app leaves its job in worker_->jobs,
// last_job reads that job, and deliver answers it with an event that carries the job's id. Nothing
// runs in the background, so a test decides exactly what happens between a job and its answer.
class WorkerEvents : public test::ScriptedAppTest {
 protected:
  // std::get throws when the newest job is of another type, so asking for a job also checks its
  // kind. The result refers to an entry of the job list, which is why tests copy the id or token
  // they still need after more jobs are submitted.
  template <class Job>
  const Job& last_job() {
    EXPECT_FALSE(worker_->jobs.empty());
    return std::get<Job>(worker_->jobs.back());
  }
  // One pump handles the event and also does the follow-up work of a frame, such as submitting a
  // render when notes_changed is set. Checks after it therefore see both effects.
  void deliver(service::WorkerEvent e) {
    worker_->events.push_back(std::move(e));
    pump_worker_events(app());
  }
  // Puts the app back to idle without any event, for tests that only look at the job that was
  // submitted.
  void finish_current_job() { app().current_job = CurrentJob{}; }
};

// A session with a recording but no stems and no synth track. The audio is empty because the tests
// that use it look at state and buffer identity, not at sound.
infra::PlaybackSession audio_session() {
  return infra::playback_session_from_decoded("audio:x", pcm::AudioBuffer{}, std::nullopt, std::nullopt);
}

// The answer to a decode job, always 10 seconds long. The id decides whether the app accepts it,
// so a test can pass an old one to play a late answer.
AudioDecoded decoded(std::filesystem::path path, std::string title, service::JobId id, bool part_unreadable = false) {
  domain::AudioMetadata metadata;
  metadata.duration_ms = 10'000;
  return AudioDecoded{std::move(path), std::move(title), metadata, {}, {}, audio_session(), id, part_unreadable};
}

// A recording the decoder read past damage in opens, and a warning says
// that part of it could not be read; a whole one opens without it.
TEST_F(WorkerEvents, ARecordingWithAnUnreadablePartOpensWithAWarning) {
  for (const bool damaged : {false, true}) {
    app().toasts.clear();
    open_audio_path(app(), "/music/take.opus");
    deliver(decoded("/music/take.opus", "take", last_job<service::jobs::DecodeAudio>().job, damaged));
    EXPECT_EQ(app().document.title, "take");
    const bool warned = std::ranges::any_of(app().toasts, [](const ToastEntry& t) {
      return t.level == ToastLevel::Warning && t.text == "Part of this recording could not be read and is left out";
    });
    EXPECT_EQ(warned, damaged);
    // The decode leads straight into a transcription, which would still be running when the next
    // round opens its file.
    finish_current_job();
  }
}

TEST_F(WorkerEvents, SecondDecodeDropsTheFirstsEvents) {
  open_audio_path(app(), "/music/first.wav");
  // Copied now, because the second open puts another job at the end of the list.
  const service::JobId first = last_job<service::jobs::DecodeAudio>().job;
  open_audio_path(app(), "/music/second.wav");
  const service::JobId second = last_job<service::jobs::DecodeAudio>().job;
  EXPECT_NE(first, second);
  deliver(decoded("/music/first.wav", "first", first));
  // The late answer changes nothing: the title stays empty and the second decode is still the
  // running job.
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
  // An older track with a known id, so that the checks below can tell whether it was replaced.
  app().playback_session = infra::playback_session_from_synth(
      "tab://session#rev1", infra::render_synth_track(app().document.notes, domain::session_length_ms(app().document)));
  app().document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  app().notes_changed = true;
  pump_worker_events(app());  // the edit's background render
  ASSERT_TRUE(app().synth_job.has_value());
  const service::JobId render = *app().synth_job;
  EXPECT_FALSE(app().notes_changed);
  app().notes_changed = true;  // a further edit while it renders
  const std::size_t submitted = worker_->jobs.size();
  // The id is the right one, so it is the notes_changed flag set just before that marks this audio
  // as out of date.
  deliver(SynthRendered{pcm::AudioBuffer{}, render});
  // The untouched revision and session id show that the late audio was never installed.
  EXPECT_EQ(app().synth_revision, 0u);
  EXPECT_EQ(app().playback_session->id, "tab://session#rev1");
  // The same pump that drops the old audio submits its replacement, so the edit does not wait for
  // another frame.
  ASSERT_EQ(worker_->jobs.size(), submitted + 1);  // a new render in the same frame
  EXPECT_NE(*app().synth_job, render);
}

// The gain a render levelled the synth by stays with the session: the next
// render of the notes keeps it, and stems that change the reference drop it.
TEST_F(WorkerEvents, TheSynthsGainCarriesToTheNextRender) {
  app().document.notes = {test::plain_note("note-1", 0, 500)};
  app().playback_session = audio_session();
  app().document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  app().notes_changed = true;
  pump_worker_events(app());
  const auto& first = last_job<service::jobs::RenderSynthTrack>();
  // The recording is there to level against, but no gain is known yet, so this render has to find
  // one itself.
  EXPECT_TRUE(first.level_reference);
  EXPECT_FALSE(first.level_gain);  // found on the whole track
  // The last two values say that this is the whole track and that it was levelled by a gain of
  // 0.4.
  deliver(SynthRendered{infra::render_synth_track(app().document.notes, first.duration_ms), first.job, true, 0.4});
  EXPECT_EQ(app().playback_session->synth_gain, 0.4);

  app().document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  app().notes_changed = true;
  pump_worker_events(app());
  EXPECT_EQ(last_job<service::jobs::RenderSynthTrack>().level_gain, 0.4);
  halt_playback(app());
  // With stems the bass stem takes over as the reference, so a gain measured against the full
  // recording no longer applies.
  infra::install_separated_stems(*app().playback_session, pcm::AudioBuffer{}, pcm::AudioBuffer{});
  EXPECT_FALSE(app().playback_session->synth_gain);
}

// An opened project shows before its synth track exists; the track follows
// from a background render. Play before then plays the recording of a
// project that has one.
TEST_F(WorkerEvents, AnOpenedProjectsSynthTrackArrivesAfterTheDocument) {
  // The project without a recording comes first: it opens with no session at all, and one is
  // created only when its track arrives.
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

    // Opening the project submits this render by itself, with the loaded notes and the length
    // worked out from the document.
    const auto& render = last_job<service::jobs::RenderSynthTrack>();
    EXPECT_EQ(render.notes, document.notes);
    EXPECT_EQ(render.duration_ms, domain::session_length_ms(app().document));
    ASSERT_TRUE(app().synth_job.has_value());
    EXPECT_EQ(*app().synth_job, render.job);
    const service::JobId id = render.job;

    if (with_recording) {
      // Play before the track arrives plays the recording and keeps waiting.
      apply_action(app(), actions::TogglePlay{});
      // The render stays pending and the session still has no synth track, so Play has neither
      // used it up nor replaced it.
      EXPECT_TRUE(app().synth_job.has_value());
      EXPECT_FALSE(app().playback_session->synth);
    }

    deliver(SynthRendered{infra::render_synth_track(document.notes, render.duration_ms), id});
    EXPECT_FALSE(app().synth_job);
    ASSERT_TRUE(app().playback_session);
    ASSERT_TRUE(app().playback_session->synth);
    // With no recording the track itself becomes the session, marked synth_only and named after
    // the project's path. With one, the track joins the session that is already there.
    EXPECT_EQ(app().playback_session->synth_only, !with_recording);
    if (!with_recording) {
      EXPECT_EQ(app().playback_session->id, "tab-project:/songs/tab.mlnproj");
    }
    halt_playback(app());
    // Each round must start without a session, or the next project would not show where its own
    // came from.
    app().playback_session.reset();
  }
}

// Play on a tab-only project before its track arrives waits for the render
// with its progress shown instead of rendering it again at once; an edit
// meanwhile makes it wait for a render of the edited notes, and Play or Stop
// pressed again ends the wait while the track still arrives.
TEST_F(WorkerEvents, PlayBeforeATabOnlyProjectsTrackWaitsForTheRender) {
  // What happens between pressing Play and the arrival of the track. The first two cases end in
  // playback; the last two give up the wait.
  enum class Then { Arrives, EditFirst, PlayAgain, Stop };
  for (const Then then : {Then::Arrives, Then::EditFirst, Then::PlayAgain, Then::Stop}) {
    open_project_path(app(), "/songs/tab.mlnproj");
    domain::SessionDocument document;
    document.title = "Tab";
    document.project_path = "/songs/tab.mlnproj";
    document.notes = {test::plain_note("note-1", 0, 500), test::plain_note("note-2", 500, 900)};
    deliver(ProjectLoaded{"/songs/tab.mlnproj", document, std::nullopt, std::nullopt,
                          last_job<service::jobs::OpenProject>().job});
    service::JobId render = last_job<service::jobs::RenderSynthTrack>().job;

    apply_action(app(), actions::TogglePlay{});
    EXPECT_FALSE(app().playback_session);
    ASSERT_TRUE(app().current_job.running());
    // Play adopts the render that is already under way: the current job takes its id instead of a
    // second job being queued. That is also why progress sent for the render appears in the status
    // line.
    EXPECT_EQ(app().current_job.id, render);
    deliver(Progress{"Rendering synth track…", render, 0.4f});
    EXPECT_EQ(status_main_text(app().document, app().current_job, app().settings.locale),
              "Rendering synth track… (40%)");

    if (then == Then::EditFirst) {
      app().notes_changed = true;
      const std::size_t submitted = worker_->jobs.size();
      // This audio belongs to the notes before the edit. It is dropped, a new render is submitted,
      // and the wait moves on to the new id, so the user's Play is not lost.
      deliver(SynthRendered{pcm::AudioBuffer{}, render});
      EXPECT_FALSE(app().playback_session);
      ASSERT_EQ(worker_->jobs.size(), submitted + 1);
      const service::JobId again = last_job<service::jobs::RenderSynthTrack>().job;
      EXPECT_NE(again, render);
      EXPECT_TRUE(app().current_job.running());
      EXPECT_EQ(app().current_job.id, again);
      // The delivery further down must answer the render that is now awaited; the old id would be
      // ignored.
      render = again;
    } else if (then == Then::PlayAgain) {
      apply_action(app(), actions::TogglePlay{});
    } else if (then == Then::Stop) {
      apply_action(app(), actions::Stop{});
    }
    const bool plays = then == Then::Arrives || then == Then::EditFirst;
    EXPECT_EQ(app().current_job.running(), plays);
    // Giving up the wait ends only the current job. The render keeps its own entry in synth_job,
    // so its audio is still accepted later.
    EXPECT_TRUE(app().synth_job.has_value());

    deliver(SynthRendered{infra::render_synth_track(document.notes, domain::session_length_ms(document)), render});
    EXPECT_FALSE(app().current_job.running());
    ASSERT_TRUE(app().playback_session);
    EXPECT_TRUE(app().playback_session->synth_only);
    // The scripted app has no audio device: a start shows as its error toast.
    const bool started = is_playing(app().document) ||
                         (!app().toasts.empty() && app().toasts.back().level == ToastLevel::Error);
    // A track that arrives after the wait was given up is installed but must not start playing by
    // itself.
    EXPECT_EQ(started, plays);
    app().toasts.clear();
    halt_playback(app());
    app().playback_session.reset();
  }
}

// Every sample has the same value, so a buffer can be recognised by its first sample. The samples
// are interleaved stereo, hence two per frame, and 44100 frames last one second at this rate.
pcm::AudioBuffer tone_buffer(std::size_t frames, float level) {
  return pcm::AudioBuffer{pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames, level), 44100, false};
}

// A recording with both stems and a synth track of its notes.
infra::PlaybackSession session_with_stems() {
  // Each buffer gets a level of its own, so that no two of them have the same content.
  return infra::with_synth_track(infra::playback_session_from_decoded("audio:x", tone_buffer(44100, 0.5f),
                                                                      tone_buffer(44100, 0.2f),
                                                                      tone_buffer(44100, 0.3f)),
                                 tone_buffer(44100, 0.1f));
}

// An edit made while stopped makes Play wait for a background render when
// the synth is heard: nothing is rendered on the UI thread, the stretch from
// the playhead starts playback and the whole track follows. A muted synth
// plays what is there at once.
TEST_F(WorkerEvents, PlayAfterAnEditWaitsForTheBackgroundRender) {
  for (const bool heard : {true, false}) {
    app().document.notes = {test::plain_note("note-1", 0, 500)};
    app().document.synth_strip = {.volume = 1.0f, .muted = !heard, .soloed = false};
    app().document.transport_status.position_ms = 300;
    app().playback_session = session_with_stems();
    // Keeps a handle on the old track. same_buffer compares identity, not content, so the check
    // after Play shows whether the track was swapped during the call.
    const pcm::SharedAudio stale = *app().playback_session->synth;
    app().notes_changed = true;
    const std::size_t submitted = worker_->jobs.size();
    apply_action(app(), actions::TogglePlay{});
    EXPECT_TRUE(app().playback_session->synth->same_buffer(stale));
    if (!heard) {
      EXPECT_FALSE(app().current_job.running());
      // With the synth muted its outdated track cannot be heard, so no render is submitted and
      // there is nothing to wait for.
      EXPECT_EQ(worker_->jobs.size(), submitted);
      halt_playback(app());
      app().toasts.clear();
      continue;
    }
    ASSERT_EQ(worker_->jobs.size(), submitted + 1);
    const auto& render = last_job<service::jobs::RenderSynthTrack>();
    EXPECT_EQ(render.notes, app().document.notes);
    // The render begins at the playhead, 300 ms into the track, so that the part needed first is
    // ready first.
    EXPECT_EQ(render.from_ms, 300u);
    ASSERT_TRUE(render.level_reference);
    EXPECT_TRUE(render.level_reference->same_buffer(*app().playback_session->bass));
    EXPECT_TRUE(waiting_for_synth_track(app()));
    // Submitting the render takes the edit into account. Were the flag still set, the answer would
    // be dropped as out of date.
    EXPECT_FALSE(app().notes_changed);
    const service::JobId id = render.job;

    // A render may answer twice under one id. This first part ends the wait and replaces the old
    // audio, while synth_job stays set so that the second answer is accepted as well.
    deliver(SynthRendered{tone_buffer(44100, 0.05f), id, /*whole=*/false});
    EXPECT_FALSE(app().current_job.running());
    EXPECT_EQ(app().playback_session->synth->buffer().samples[0], 0.05f);
    // The scripted app has no audio device: a start shows as its error toast.
    EXPECT_TRUE(is_playing(app().document) ||
                (!app().toasts.empty() && app().toasts.back().level == ToastLevel::Error));
    ASSERT_TRUE(app().synth_job);
    EXPECT_EQ(*app().synth_job, id);  // the whole track is still to come
    // Play again meanwhile plays the stretch, without waiting.
    halt_playback(app());
    apply_action(app(), actions::TogglePlay{});
    EXPECT_FALSE(app().current_job.running());
    // The notes have not changed since the render was submitted, so the count stays at one new
    // job.
    EXPECT_EQ(worker_->jobs.size(), submitted + 1);

    deliver(SynthRendered{tone_buffer(44100, 0.07f), id, /*whole=*/true});
    // Only the whole track ends the render; its first sample shows that it has taken the place of
    // the stretch.
    EXPECT_FALSE(app().synth_job);
    EXPECT_EQ(app().playback_session->synth->buffer().samples[0], 0.07f);
    halt_playback(app());
    app().toasts.clear();
  }
}

// An edit while the whole track of the older notes still renders behind its
// playing stretch replaces that render at once instead of queueing behind it.
TEST_F(WorkerEvents, AnEditWhileTheWholeTrackRendersReplacesThatRender) {
  const auto playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  app().document.notes = {test::plain_note("note-1", 0, 500)};
  app().playback_session = infra::playback_session_from_synth(
      "tab://session#rev1", infra::render_synth_track(app().document.notes, domain::session_length_ms(app().document)));
  app().document.transport_status.playing = playing;
  app().notes_changed = true;
  pump_worker_events(app());
  ASSERT_TRUE(app().synth_job.has_value());
  const service::JobId render = *app().synth_job;
  // Kept to watch the first render after a newer job has taken its place in last_job. A cancel
  // made later shows through this copy.
  const cancel::CancellationToken first = last_job<service::jobs::RenderSynthTrack>().cancel;

  deliver(SynthRendered{tone_buffer(44100, 0.05f), render, /*whole=*/false});
  ASSERT_TRUE(app().synth_head_in);
  // The stretch arriving must not stop the rest of the track; only the edit below may do that.
  EXPECT_FALSE(first.is_cancelled());
  app().document.transport_status.playing = playing;  // the scripted app has no device
  app().notes_changed = true;
  pump_worker_events(app());
  EXPECT_TRUE(first.is_cancelled());
  ASSERT_TRUE(app().synth_job.has_value());
  EXPECT_NE(*app().synth_job, render);
  // The new render has a token of its own, so cancelling the old one leaves it running.
  EXPECT_FALSE(last_job<service::jobs::RenderSynthTrack>().cancel.is_cancelled());
}

// Every render of the synth track is levelled to the bass stem, else the
// recording; a project of notes alone has nothing to follow.
TEST_F(WorkerEvents, EveryRenderCarriesTheLevelReference) {
  // The three kinds of session, in the order in which a reference is preferred: the bass stem,
  // then the full recording, then none.
  enum class Has { Stems, Recording, Nothing };
  for (const Has has : {Has::Stems, Has::Recording, Has::Nothing}) {
    open_project_path(app(), "/songs/song.mlnproj");
    domain::SessionDocument document;
    document.project_path = "/songs/song.mlnproj";
    document.notes = {test::plain_note("note-1", 0, 500)};
    std::optional<infra::PlaybackSession> session;
    if (has == Has::Stems) session = session_with_stems();
    if (has == Has::Recording) session = audio_session();
    deliver(ProjectLoaded{"/songs/song.mlnproj", document, session, std::nullopt,
                          last_job<service::jobs::OpenProject>().job});
    // Copied whole, not by reference, because its id is compared after another render has been
    // submitted.
    const service::jobs::RenderSynthTrack opened = last_job<service::jobs::RenderSynthTrack>();
    // The stem is preferred even though a session with stems also has a mix.
    const std::optional<pcm::SharedAudio> expected =
        session ? std::optional(has == Has::Stems ? *session->bass : session->mix) : std::nullopt;
    ASSERT_EQ(opened.level_reference.has_value(), expected.has_value());
    if (expected) EXPECT_TRUE(opened.level_reference->same_buffer(*expected));
    // A project of notes alone has no buffer to compare in the steps below.
    if (!session) continue;

    // An edit during playback renders again, at the same level.
    deliver(SynthRendered{tone_buffer(44100, 0.1f), opened.job});
    app().document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
    app().notes_changed = true;
    pump_worker_events(app());
    const auto& edited = last_job<service::jobs::RenderSynthTrack>();
    // The edit must have produced a render of its own; otherwise the checks after this would look
    // at the first job again.
    EXPECT_NE(edited.job, opened.job);
    ASSERT_TRUE(edited.level_reference);
    EXPECT_TRUE(edited.level_reference->same_buffer(*expected));
    halt_playback(app());
  }
}

// Saving, exporting and transcribing hand the worker the session's own
// audio: the jobs share its buffers, none is copied between frames.
TEST_F(WorkerEvents, JobsShareTheSessionsAudio) {
  app().document.notes = {test::plain_note("note-1", 0, 500)};
  app().document.source_name = "take.wav";
  // The document has a waveform already, so the transcription at the end has no need to build one.
  app().document.waveform = {waveform::WaveformColumn{.peak = 0.5f, .rms = 0.2f}};
  app().playback_session = session_with_stems();
  const infra::PlaybackSession& session = *app().playback_session;

  save_project(app(), "/tmp/song.mlnproj");
  {
    const auto& job = last_job<service::jobs::SaveProject>();
    ASSERT_TRUE(job.source && job.bass_stem && job.accompaniment);
    // The project's source is stored as rendered audio here, and it has to be the very buffer the
    // session plays.
    EXPECT_TRUE(std::get<infra::Rendered>(*job.source).audio.same_buffer(session.mix));
    EXPECT_TRUE(job.bass_stem->same_buffer(*session.bass));
    EXPECT_TRUE(job.accompaniment->same_buffer(*session.accompaniment));
  }
  finish_current_job();

  // Pairs each export with the stem it must send. Swapping the two would still produce a valid
  // file, but with the wrong half of the music in it.
  for (const auto& [kind, stem] : {std::pair{service::ExportKind::BassStemWav, *session.bass},
                                   std::pair{service::ExportKind::NoBassBackingWav, *session.accompaniment}}) {
    // The answer is queued before the export starts, since the export asks for its path during the
    // call.
    chooser_->answers.push_back(std::optional<std::filesystem::path>{"/tmp/stem.wav"});
    export_with_dialog(app(), kind);
    const auto& job = last_job<service::jobs::Export>();
    ASSERT_TRUE(job.stem);
    EXPECT_TRUE(job.stem->same_buffer(stem));
    finish_current_job();
  }

  start_analysis(app());
  const auto& job = last_job<service::jobs::Transcribe>();
  ASSERT_TRUE(job.source);
  EXPECT_TRUE(job.source->same_buffer(session.mix));
  EXPECT_FALSE(job.settings.build_waveform);  // the overview on screen stays
}

TEST_F(WorkerEvents, SavingKeepsEditsMadeMeanwhileDirty) {
  for (const bool edit_meanwhile : {false, true}) {
    app().document.notes = {test::plain_note("note-1", 0, 500)};
    app().document.dirty = true;
    save_project(app(), "/tmp/song.mlnproj");
    const auto& job = last_job<service::jobs::SaveProject>();
    // The event brings back the document as it was when the save was submitted, which gives the
    // app something to compare the present one with.
    ProjectSaved saved{job.project_document, "/tmp/song.mlnproj", std::nullopt, job.job};
    // Changes the note directly, without an action or a flag, so the app can learn of the edit
    // only by comparing the document with the saved one.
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
  // Only the text before the line break belongs in the toast.
  deliver(Failed{"Bad input\nSearched: a, b", last_job<service::jobs::DecodeAudio>().job});
  EXPECT_EQ(last_toast(), "Bad input");
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Error);
  EXPECT_FALSE(app().current_job.running());
}

TEST_F(WorkerEvents, NoWorkerMeansAnErrorToastAndNoJob) {
  // With no worker at all, opening a file must still end in a message and leave no job marked as
  // running.
  app().worker.reset();
  open_audio_path(app(), "/music/a.wav");
  EXPECT_EQ(last_toast(), "Background worker is unavailable");
  EXPECT_FALSE(app().current_job.running());
  // Now there is a worker that turns the job down. Its own reason becomes the toast, and the app
  // stays idle just as before.
  worker_->refuse = "Background worker queue is busy";
  app().worker = std::make_unique<test::ScriptedWorker>(worker_);
  open_audio_path(app(), "/music/a.wav");
  EXPECT_EQ(last_toast(), "Background worker queue is busy");
  EXPECT_FALSE(app().current_job.running());
}

TEST_F(WorkerEvents, CancelledOrFailedTranscriptionLeavesTheDemoAsItWas) {
  // The cancelled round comes first, so that the last toast after the loop is the one from the
  // failure.
  for (const bool cancelled : {true, false}) {
    install_demo_groove(app());
    // A full copy, against which each restored field is compared at the end.
    const domain::SessionDocument before = app().document;
    const std::string session_before = app().playback_session->id;
    ASSERT_FALSE(before.chord_regions.empty());
    start_analysis(app());
    const service::JobId id = last_job<service::jobs::Transcribe>().job;
    // The analysis and the stems arrive on the way and show at once.
    service::HarmonyAnalysis analysis;
    analysis.tempo_bpm = 111.0f;
    analysis.chord_regions = {before.chord_regions.back()};
    // Beats 0.54 s apart mean 60 / 0.54 = 111.11 beats per minute, while the analysis claims
    // 111.0. The narrow tolerance below tells the two apart.
    for (int beat = 0; beat < 40; ++beat) analysis.beat_times_s.push_back(0.1f + 0.54f * static_cast<float>(beat));
    deliver(AnalysisReady{analysis, id});
    deliver(StemsReady{pcm::AudioBuffer{}, pcm::AudioBuffer{}, id});
    EXPECT_NEAR(*app().document.tempo_bpm, 60.0f / 0.54f, 0.001f) << "the grid's own tempo";
    // The early results must really have changed the document; otherwise the comparison after the
    // cancel would prove nothing.
    EXPECT_NE(app().document.bar_origin_ms, before.bar_origin_ms);
    EXPECT_EQ(app().document.beat_grid_ms.size(), 40u);
    EXPECT_TRUE(app().current_job.running());
    if (cancelled) deliver(Cancelled{id});
    else deliver(Failed{"Bass separation failed", id});
    EXPECT_FALSE(app().current_job.running());
    const domain::SessionDocument& after = app().document;
    // From here on every value that the early analysis or the stems may have replaced has to match
    // the copy, including the dirty flag.
    EXPECT_EQ(after.tempo_bpm, before.tempo_bpm) << cancelled;
    EXPECT_EQ(after.bar_origin_ms, before.bar_origin_ms);
    EXPECT_EQ(after.beat_grid_ms, before.beat_grid_ms);
    EXPECT_EQ(after.chord_regions, before.chord_regions);
    EXPECT_EQ(after.key_signature, before.key_signature);
    EXPECT_EQ(after.notes, before.notes);
    EXPECT_EQ(after.stems_available, before.stems_available);
    EXPECT_EQ(after.dirty, before.dirty);
    EXPECT_EQ(app().playback_session->id, session_before);
  }
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Error);
}

TEST_F(WorkerEvents, TranscriptionOverEditsAsksFirstAndIsOneUndoStep) {
  app().document.source_path = "/music/a.wav";
  app().document.notes = {test::plain_note("note-1", 0, 500), test::plain_note("note-2", 600, 900)};
  app().selection.insert("note-2");
  // Deleting through the action, and not in the document itself, makes this an edit that the app
  // knows about.
  apply_action(app(), actions::DeleteNotes{});
  ASSERT_EQ(app().document.notes.size(), 1u);
  const std::size_t jobs = worker_->jobs.size();

  // The question; its Cancel keeps the edit and starts nothing.
  apply_action(app(), actions::StartAnalysis{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::ReplaceEdits);
  // The job count shows that nothing is sent to the worker while the question is open.
  EXPECT_EQ(worker_->jobs.size(), jobs);
  apply_action(app(), actions::CancelConfirm{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::None);
  EXPECT_EQ(app().document.notes.size(), 1u);
  EXPECT_FALSE(app().current_job.running());

  // Replace, then Undo: the edited notes come back.
  apply_action(app(), actions::StartAnalysis{});
  apply_action(app(), actions::ConfirmTranscribe{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::None);
  service::TranscriptionResult result;
  result.metadata.duration_ms = 10'000;
  result.notes = {test::plain_note("note-1", 0, 500), test::plain_note("note-2", 600, 900),
                  test::plain_note("note-3", 1000, 1200)};
  deliver(TranscriptionDone{std::move(result), audio_session(), last_job<service::jobs::Transcribe>().job});
  EXPECT_EQ(app().document.notes.size(), 3u);
  ASSERT_FALSE(app().history.undo.empty());
  // A single Undo goes from three notes back to one. It returns to the edited state, not to the
  // two notes from before the deletion.
  apply_action(app(), actions::Undo{});
  ASSERT_EQ(app().document.notes.size(), 1u);
  EXPECT_EQ(app().document.notes[0].id, "note-1");

  // Unedited notes are replaced without a question.
  app().notes_edited = false;
  apply_action(app(), actions::StartAnalysis{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::None);
  EXPECT_TRUE(app().current_job.running());
}

TEST_F(WorkerEvents, NotesBelowTheTuningAreCountedWithATuningToTry) {
  struct Case {
    domain::Tuning tuning;
    // A MIDI note number. With E1 = 28, D1 = 26 and B0 = 23, a lowest note of 26 fits Drop D,
    // while 24 and 25 need the five-string. 22 lies below that too, so its toast suggests nothing.
    std::uint8_t lowest_below;
    Language locale;
    std::string toast;
    std::string status;
  };
  const Case cases[] = {
      {domain::Tuning::Standard, 26, Language::En, "20 notes below E1 were left out — try Drop D",
       "20 below E1 left out"},
      {domain::Tuning::Standard, 24, Language::En, "20 notes below E1 were left out — try 5-Str",
       "20 below E1 left out"},
      {domain::Tuning::DropD, 25, Language::En, "20 notes below D1 were left out — try 5-Str",
       "20 below D1 left out"},
      {domain::Tuning::FiveString, 22, Language::En, "20 notes below B0 were left out", "20 below B0 left out"},
      {domain::Tuning::Standard, 26, Language::De, "20 Noten unter E1 wurden ausgelassen – versuchen Sie Drop D",
       "20 unter E1 ausgelassen"},
  };
  for (const Case& c : cases) {
    // A new document for each case, so that neither notes nor counts from the one before have a
    // say.
    app().document = domain::SessionDocument{};
    app().document.source_path = "/music/drop.wav";
    app().document.tuning = c.tuning;
    app().settings.locale = c.locale;
    start_analysis(app());
    service::TranscriptionResult result;
    result.metadata.duration_ms = 10'000;
    result.notes = {test::plain_note("note-1", 0, 500)};
    result.notes_below_tuning = 20;
    result.note_below_to_keep = c.lowest_below;
    deliver(TranscriptionDone{std::move(result), audio_session(), last_job<service::jobs::Transcribe>().job});
    EXPECT_EQ(last_toast(), c.toast);
    EXPECT_EQ(app().toasts.back().level, ToastLevel::Warning);
    refresh_status_line(app());
    // The status line carries a shorter text than the toast, added as its last part behind a
    // separator.
    EXPECT_TRUE(app().status_detail.ends_with(" · " + c.status)) << app().status_detail;
  }
  // The next transcription that keeps every note says nothing more.
  app().notes_edited = false;
  start_analysis(app());
  service::TranscriptionResult all_kept;
  all_kept.metadata.duration_ms = 10'000;
  deliver(TranscriptionDone{std::move(all_kept), audio_session(), last_job<service::jobs::Transcribe>().job});
  refresh_status_line(app());
  // A result without left-out notes clears the earlier count instead of leaving it in place.
  EXPECT_FALSE(app().left_out.has_value());
  EXPECT_EQ(app().status_detail.find("left out"), std::string::npos);
}

// The left-out toast names a tuning; choosing it re-frets the notes, which
// is the program's doing, not an edit to ask about. A real edit still asks.
TEST_F(WorkerEvents, TheTuningTheLeftOutToastNamesIsNoEditToAskAbout) {
  app().document.source_path = "/music/drop.wav";
  // Answers the newest transcription with the same result each time: two notes kept and three left
  // out, the lowest of them D1, so Drop D is the tuning to suggest.
  const auto transcribe = [&] {
    service::TranscriptionResult result;
    result.metadata.duration_ms = 10'000;
    result.notes = {test::plain_note("note-1", 0, 500), test::plain_note("note-2", 600, 900)};
    result.notes_below_tuning = 3;
    result.note_below_to_keep = 26;
    deliver(TranscriptionDone{std::move(result), audio_session(), last_job<service::jobs::Transcribe>().job});
  };
  start_analysis(app());
  transcribe();
  ASSERT_EQ(last_toast(), "3 notes below E1 were left out — try Drop D");

  apply_action(app(), actions::SetTuning{static_cast<std::uint8_t>(domain::Tuning::DropD)});
  // The change counts for saving and for the synth track. The question is kept apart from both,
  // which is why no question follows.
  EXPECT_TRUE(app().document.dirty);
  EXPECT_TRUE(app().notes_changed);
  apply_action(app(), actions::StartAnalysis{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::None);
  ASSERT_TRUE(app().current_job.running());
  // The new run has to use the tuning just chosen, or the same notes would be left out again.
  EXPECT_EQ(last_job<service::jobs::Transcribe>().settings.tuning_key, "drop-d");

  transcribe();
  app().selection = {"note-2"};
  apply_action(app(), actions::Transpose{1});
  // Transposing was a real edit, and a tuning change after it must not make the app forget that.
  apply_action(app(), actions::SetTuning{static_cast<std::uint8_t>(domain::Tuning::Standard)});
  apply_action(app(), actions::StartAnalysis{});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::ReplaceEdits);
}

TEST_F(WorkerEvents, TranscriptionZoomsLongSongsAndCountsIds) {
  struct Case {
    std::uint64_t length_ms;
    float zoom_before;
    float zoom_after;
  };
  // A 60 s song at zoom 1 is zoomed until 18 s fill the view: 60 / 18 = 3.33. A zoom of 2 was
  // already chosen and stays. At 20 s the song is left alone, although the same sum would give
  // 1.11.
  for (const Case c : {Case{60'000, 1.0f, 60.0f / 18.0f}, Case{60'000, 2.0f, 2.0f}, Case{20'000, 1.0f, 1.0f}}) {
    app().document = domain::SessionDocument{};
    app().document.zoom = c.zoom_before;
    app().document.source_path = "/music/a.wav";
    app().settings.locale = Language::ZhHant;  // only Simplified Chinese has its own text
    start_analysis(app());
    service::TranscriptionResult result;
    result.metadata.duration_ms = c.length_ms;
    // Of the three ids, "note-7" counts as 7 and "note-+12" as 12, sign included. "bass-99" has
    // another prefix and is ignored, so the highest number is 12.
    result.notes = {test::plain_note("note-7", 0, 500), test::plain_note("note-+12", 600, 900),
                    test::plain_note("bass-99", 1000, 1200)};
    deliver(TranscriptionDone{std::move(result), audio_session(),
                              last_job<service::jobs::Transcribe>().job});
    EXPECT_FLOAT_EQ(app().document.zoom, c.zoom_after) << c.length_ms << " " << c.zoom_before;
    EXPECT_EQ(app().document.next_note_id, 12u);
    EXPECT_TRUE(app().document.dirty);
    // English, because Traditional Chinese falls back to it for this text.
    EXPECT_EQ(last_toast(), "Transcribed 3 bass notes & 0 chords");
  }
}

}  // namespace
}  // namespace mln::app
