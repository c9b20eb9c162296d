// The transcription pipeline: the harmony thread beside the separation,
// note detection and fingering.

#include "engine/service/transcription_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/int128.hpp"
#include "core/base/thread_name.hpp"
#include "core/base/utf8_text.hpp"
#include "core/cancel/thread_cancel.hpp"
#include "core/bpm/tempo_analysis.hpp"
#include "core/codec/codec_error.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"
#include "core/pitch/crepe_refinement.hpp"
#include "core/pitch/note_decoding.hpp"
#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/bar_origin.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/stem_fit.hpp"
#include "engine/service/bass_separation.hpp"
#include "engine/service/note_postprocess.hpp"
#include "engine/service/note_velocity.hpp"
#include "engine/service/stage_texts.hpp"
#include "engine/service/stem_enhancement.hpp"

namespace mln::service {

namespace {

// Both loaders in open_crepe get this same batch size, so a session behaves alike whether or not a
// runtime library was named.
constexpr std::uint64_t kCrepeBatch = 256;
constexpr float kCrepeGate = 0.001f;

// The progress callback is a shared pointer to a function, so either the pointer or the function
// inside may be empty; both are tested before the call, and a caller without progress costs
// nothing. Stage and message are copied into owned strings, as the views may point at temporaries.
void report(const PipelineCallbacks& callbacks, std::string_view stage, std::string_view message, float fraction) {
  if (callbacks.progress && *callbacks.progress) {
    (*callbacks.progress)(StageProgress{std::string(stage), std::string(message), fraction});
  }
}

void report(const PipelineCallbacks& callbacks, std::string_view stage, StageText text, float fraction) {
  report(callbacks, stage, stage_text(text, callbacks.language), fraction);
}

// NaN needs its own test, because std::clamp compares with less-than and would hand a NaN straight
// back. So NaN gives 0, 1.2 gives 1 and -0.1 gives 0.
float clamp01(float f) noexcept { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); }

// The segment counter is shown only when both numbers are known; with one of them missing the text
// falls back to loading or isolating.
std::string separation_message(const SeparationProgress& p, AppLocale language) {
  if (p.completed && p.total) return separation_segment_text(*p.completed, *p.total, language);
  return std::string(stage_text(p.loading ? StageText::LoadingSeparation : StageText::Isolating, language));
}

// A model run's 0..1 mapped onto its share of the transcribe stage.
pitch::ProgressCallback stage_share(const PipelineCallbacks& callbacks, StageText text, float base, float span) {
  // The callbacks are captured by reference, so the returned function must not outlive them; the
  // text and the numbers are copied. With base 0.68 and span 0.25, a model run at 0.5 reports 0.68
  // + 0.125 = 0.805.
  return [&callbacks, text, base, span](float f) {
    report(callbacks, "transcribe", text, base + span * clamp01(f));
  };
}

// Rounds down to whole milliseconds: 66150 frames at 44100 Hz give 1500. A zero sample rate gives
// 0 instead of a division by zero.
std::uint64_t duration_whole_ms(const pcm::AudioBuffer& audio) noexcept {
  if (audio.sample_rate == 0) return 0;
  return audio.frame_count() * 1000 / audio.sample_rate;
}

Result<pitch::BasicPitchSession, pitch::PitchError> open_basic_pitch(
    const std::filesystem::path& model, const std::optional<onnx::ExactRuntimeLibrary>& runtime) {
  return runtime ? pitch::load_basic_pitch_with_runtime(model, *runtime) : pitch::load_basic_pitch(model);
}

Result<pitch::CrepeSession, pitch::PitchError> open_crepe(const std::filesystem::path& model,
                                                          const std::optional<onnx::ExactRuntimeLibrary>& runtime) {
  return runtime ? pitch::load_crepe_with_runtime(model, kCrepeBatch, *runtime) : pitch::load_crepe(model, kCrepeBatch);
}

// The format text arrives at run time, so the compiler does not check it. It must be a fixed
// format string with one {} for the error's message; a malformed one throws from fmt when the
// failure is being reported.
std::unexpected<TextError> wrapped(std::string_view what, const pitch::PitchError& error) {
  return text_error(fmt::format(fmt::runtime(what), error.message()));
}

// Opened once the harmony thread is past its tempo step, or done: the
// separation waits for it before its first segment, so that the tempo
// step's spectrograms and the runtime's first, largest working set are never
// held at once (together they would set the job's peak).
class TempoStepPassed {
 public:
  // May be called more than once: the harmony thread opens after the tempo step and again when it
  // ends. The lock is released before the notify, so a woken waiter does not at once block on the
  // mutex.
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

  // Until open or cancelled: a cancelled separation has no segment to hold back.
  void wait(const cancel::CancellationToken& cancel) {
    // A cancel does not notify changed_, so the wait runs in slices of 20 ms and reads the token
    // between them. Testing open_ under the lock also covers an open() that came before the wait
    // began.
    std::unique_lock lock(mutex_);
    while (!open_ && !cancel.is_cancelled()) changed_.wait_for(lock, std::chrono::milliseconds(20));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_. It goes from false to true once and is not reset, so one object serves one
  // run.
  bool open_ = false;
};

}  // namespace

Result<WaveformOverview, TextError> build_waveform_overview(const pcm::AudioBuffer& audio) {
  // Counted outside the try block because the handler needs the number for its message. There it
  // is widened to 128 bits before it is multiplied, so the byte count cannot wrap. Exceptions
  // other than bad_alloc pass through to the caller.
  const std::uint64_t column_count = waveform::waveform_column_count(audio);
  try {
    WaveformOverview out;
    out.columns = waveform::waveform_columns(audio, column_count);
    out.levels = waveform::build_waveform_levels(out.columns);
    return out;
  } catch (const std::bad_alloc&) {
    // The overview and its levels together take about twice the columns.
    const uint128_t bytes = static_cast<uint128_t>(column_count) * 2 * sizeof(waveform::WaveformColumn);
    return text_error(codec::CodecError::allocation_failed("waveform overview", bytes).message());
  }
}

DetectionPitchRange detection_pitch_range(domain::Tuning tuning, bool separated) noexcept {
  // The strings need not be in pitch order, since both ends are searched for. With open strings at
  // 28, 33, 38 and 43 the range is 28 to 59, or 28 to 60 on a separated stem. Clamping comes
  // before the narrowing to eight bits, so a value out of range stops at the edge instead of
  // wrapping.
  const auto open = domain::open_string_pitches(tuning);
  const auto [lowest, highest] = std::minmax_element(open.begin(), open.end());
  const std::int32_t high = *highest + 16 + (separated ? 1 : 0);
  return {.low = static_cast<std::uint8_t>(std::clamp(*lowest, 0, 127)),
          .high = static_cast<std::uint8_t>(std::clamp(high, 0, 127))};
}

SeparationAndHarmony run_separation_and_harmony(const pcm::AudioBuffer& source, bool separate,
                                                const PipelineCallbacks& callbacks, const AiModelSet& models,
                                                const cancel::CancellationToken& cancel,
                                                const PipelineStages& stages) {
  // Written by the harmony thread and read here only after the join, which is why it needs no
  // lock. It stands outside the inner block so that it outlives the thread.
  std::optional<Result<HarmonyAnalysis, TextError>> harmony;
  {
    // Declared before the thread, so it is destroyed after the thread has joined. Swapping the two
    // would let the harmony thread open a destroyed object.
    TempoStepPassed tempo_passed;
    // jthread joins when it leaves scope, so no exception on this thread
    // can ever meet a joinable thread.
    std::jthread thread;
    try {
      // The analysis callback is copied into the thread; the other captures are references, valid
      // because the thread is joined before this function returns. Only the start of the thread
      // can throw into the handler below, as the body runs elsewhere.
      thread = std::jthread([&source, &harmony, &tempo_passed, &tempo_step = stages.tempo_step, &cancel,
                             analysis = callbacks.analysis] {
        (void)set_current_thread_name(kHarmonyThreadName);
        const TempoStep step = tempo_step ? tempo_step : TempoStep(bpm::analyze_tempo);
        try {
          harmony = run_harmony_analysis(source, analysis, [&](const pcm::AudioBuffer& mono, bpm::BpmRange range) {
            auto tempo = step(mono, range);
            // Opened as soon as the step returns, whatever its result says, so the separation can
            // start while the rest of the harmony analysis goes on.
            tempo_passed.open();
            return tempo;
          }, cancel);
        } catch (...) {
          // An exception that left the thread function would end the process through
          // std::terminate, so it is turned into an error text here.
          harmony = text_error(std::string(kHarmonyPanicMessage));
        }
        // Covers a harmony run that failed, threw or ended before its tempo step. Without this the
        // separation would wait until somebody cancelled the job.
        tempo_passed.open();
      });
    } catch (const std::system_error& e) {
      // Returning here also avoids the wait in the separation: with no harmony thread, nothing
      // would open tempo_passed.
      return {text_error(fmt::format("Failed to start harmony analysis thread: {}", e.code().message())),
              SeparationNotRun{}};
    }

    SeparationResult separation = SeparationNotRun{};
    try {
      // The model is tested here as well as in the pipeline, because this function can be called
      // directly and the path is dereferenced below.
      if (separate && models.bass_model) {
        report(callbacks, "separate", StageText::LoadingSeparation, 0.16f);
        const AppLocale language = callbacks.language;
        auto forward = std::make_shared<const std::function<void(const SeparationProgress&)>>(
            [&callbacks, language](const SeparationProgress& p) {
              // Separation fills 0.16 to 0.66 of the job, so half way reports 0.41 and its end
              // stays below the 0.68 at which note detection starts.
              report(callbacks, "separate", separation_message(p, language), 0.16f + 0.5f * clamp01(p.fraction));
            });
        // The last argument is the hook that holds the separation back until the tempo step has
        // passed. It and the progress function refer to locals and to the callbacks, which stay
        // alive through this call.
        auto stem = separate_bass_stem(source, {.path = *models.bass_model, .sha256 = stages.separation_sha256},
                                       models.runtime_library, cancel, std::move(forward),
                                       [&tempo_passed, &cancel] { tempo_passed.wait(cancel); });
        if (stem) {
          separation = std::move(*stem);
        } else {
          separation = std::move(stem.error());
        }
      } else {
        report(callbacks, "harmony", StageText::Harmony, 0.25f);
      }
    } catch (...) {
      // Wait for the harmony thread before the failure goes on up.
      thread.join();
      throw;
    }
    thread.join();
    // After the join the value can be read freely. The test keeps the dereference below defined
    // even if the thread left no result.
    if (!harmony) harmony = text_error(std::string(kHarmonyPanicMessage));
    return {std::move(*harmony), std::move(separation)};
  }
}


Result<std::vector<domain::FingeringInput>, TextError> run_note_detection(
    const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path& basic_pitch_model,
    const std::filesystem::path& crepe_model, const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
    DetectionPitchRange range, const cancel::CancellationToken& cancel, const PipelineCallbacks& callbacks) {
  // The pipeline calls detect_bass_notes itself when no other detection is given, because the
  // onsets below the range are dropped here.
  auto detected =
      detect_bass_notes(audio, separated, basic_pitch_model, crepe_model, runtime_library, range, cancel, callbacks);
  if (!detected) return std::unexpected(std::move(detected.error()));
  return std::move(detected->inputs);
}

Result<DetectedNotes, TextError> detect_bass_notes(
    const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path& basic_pitch_model,
    const std::filesystem::path& crepe_model, const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
    DetectionPitchRange range, const cancel::CancellationToken& cancel, const PipelineCallbacks& callbacks) {
  // Cancellation comes back as an ordinary error text. The pipeline reads the token again after a
  // failure and turns this into Cancelled, so a direct caller has to make that check too.
  if (cancel.is_cancelled()) return text_error("operation cancelled");
  // Binds by member order, so DetectionPitchRange must keep low before high.
  const auto [low, high] = range;
  auto basic_pitch = open_basic_pitch(basic_pitch_model, runtime_library);
  if (!basic_pitch) return wrapped("Basic Pitch ONNX model load failed: {}", basic_pitch.error());

  if (!separated) {
    auto planes = pitch::run_basic_pitch(*basic_pitch, audio, cancel, stage_share(callbacks, StageText::Detecting, 0.68f, 0.25f));
    if (!planes) return wrapped("Basic Pitch ONNX inference failed: {}", planes.error());
    // The planes are only lent to the decoder, since the search for onsets below the range reads
    // them again further down.
    auto candidates = pitch::decode_note_candidates(pitch::one_run_decode_config(low, high), cancel, *planes);
    if (!candidates) return wrapped("Basic Pitch ONNX decode failed: {}", candidates.error());
    // Must come before the clustering, which takes the candidates over.
    velocities_from_audio(*candidates, audio);
    DetectedNotes out;
    out.inputs = cluster_note_onsets(std::move(*candidates), low, high, false);
    out.below_range = low_onsets_below_range(*planes, low);
    return out;
  }

  auto enhanced = enhance_bass_stem(audio);
  if (!enhanced) return std::unexpected(std::move(enhanced.error()));
  // Only the gated and the equalised stem are read from here on.
  enhanced->compressed = {};
  enhanced->saturated = {};
  auto raw_planes =
      pitch::run_basic_pitch(*basic_pitch, audio, cancel, stage_share(callbacks, StageText::Detecting, 0.68f, 0.05f));
  if (!raw_planes) return wrapped("Basic Pitch ONNX raw-stem inference failed: {}", raw_planes.error());
  // The stem path divides the transcribe stage without gaps: the raw run takes 0.68 to 0.73, this
  // one 0.73 to 0.78 and CREPE 0.78 to 0.94, just before fingering reports 0.95.
  auto enhanced_planes = pitch::run_basic_pitch(*basic_pitch, enhanced->equalised, cancel,
                                                stage_share(callbacks, StageText::Transients, 0.73f, 0.05f));
  if (!enhanced_planes) return wrapped("Basic Pitch ONNX enhanced-stem inference failed: {}", enhanced_planes.error());
  // Both sets of planes are given away here. From now on the fused set is the single source for
  // decoding, the CREPE mask, the refinement and the onsets below the range.
  auto fused = fuse_basic_pitch_activations(std::move(*raw_planes), std::move(*enhanced_planes));
  if (!fused) return std::unexpected(std::move(fused.error()));

  auto candidates = pitch::decode_note_candidates(pitch::fused_stem_decode_config(low, high), cancel, *fused);
  if (!candidates) return wrapped("Basic Pitch ONNX fused decode failed: {}", candidates.error());

  // Opened only once Basic Pitch has produced candidates, so an earlier failure or cancel does not
  // pay for loading a second model.
  auto crepe = open_crepe(crepe_model, runtime_library);
  if (!crepe) return wrapped("CREPE full ONNX model load failed: {}", crepe.error());
  // The mask is built from the fused activations and the decoded candidates, so it has to wait for
  // both. CREPE gets it as a span, which means the vector must live until the run returns.
  const std::vector<std::uint8_t> mask =
      pitch::crepe_frame_mask(duration_whole_ms(audio), *fused, *candidates, low, high);
  auto activations = pitch::run_crepe(*crepe, enhanced->equalised, std::span<const std::uint8_t>(mask), kCrepeGate,
                                      cancel, stage_share(callbacks, StageText::Crepe, 0.78f, 0.16f));
  if (!activations) return wrapped("CREPE full ONNX inference failed: {}", activations.error());
  // CREPE was the last reader of the equalised stem, so it is released before the refinement. The
  // gated stem must stay, as the track is built from it next.
  enhanced->equalised = {};

  const std::vector<pitch::CrepeTrackFrame> track = pitch::build_crepe_track(*activations, enhanced->gated, low, high);
  std::vector<pitch::NoteCandidate> refined = pitch::rescue_ghost_notes(std::move(*candidates), *fused, track, low, high);
  refined = pitch::confirm_with_crepe(refined, track);
  // Velocities are set last, on the list that rescue and confirmation have settled, so notes
  // changed by those steps are covered too.
  velocities_from_track(refined, track);

  std::vector<domain::FingeringInput> inputs = cluster_note_onsets(std::move(refined), low, high, true);
  DetectedNotes out;
  out.inputs = merge_rearticulated_notes(std::move(inputs), *fused, track, low, high);
  // Read from the activations and not from the notes, so it does not matter that clustering and
  // merging have already run.
  out.below_range = low_onsets_below_range(*fused, low);
  return out;
}

TranscriptionOutcome run_transcription_pipeline(const std::filesystem::path& source_path,
                                                std::optional<pcm::SharedAudio> source,
                                                std::optional<WaveformOverview> waveform,
                                                const TranscribeSettings& settings, const AiModelSet& models,
                                                const cancel::CancellationToken& cancel, PipelineCallbacks callbacks,
                                                const PipelineStages& stages,
                                                std::optional<pcm::SharedAudio> kept_bass) {
  // The token is read between the stages, so a cancel wins over starting the next one. The
  // callbacks are held by value for the whole call, which keeps the references taken by the
  // progress functions valid.
  if (cancel.is_cancelled()) return outcome::Cancelled{};
  if (!source) {
    report(callbacks, "decode", StageText::Decoding, 0.06f);
    // The lambda limits the thread's cancel scope to the decode; the scope ends before the result
    // is looked at.
    auto decoded = [&] {
      const cancel::ThreadCancelScope scope(cancel);  // the decode loop stops at its next packet
      return infra::decode_audio_file(source_path);
    }();
    // A decode that fails stands, also one the cancel stopped: its text says so.
    if (!decoded) return outcome::Failed{decoded.error().text, decoded.error().refusal};
    source = pcm::share_audio_buffer(std::move(*decoded));
  }
  if (cancel.is_cancelled()) return outcome::Cancelled{};
  // Refers into source, so source must not be moved or reset while the recording is still read.
  // That is why it is handed to the result only at the very end.
  const pcm::AudioBuffer& recording = source->buffer();

  TranscriptionResult result;
  result.metadata = waveform::audio_metadata_from_buffer(path_text(source_path), recording);
  // An overview brought by the job is used even when the settings do not ask for one. An empty one
  // counts as missing, and without the setting the result then stays without columns.
  if (waveform && !waveform->columns.empty()) {
    result.waveform_columns = std::move(waveform->columns);
    result.waveform_levels = std::move(waveform->levels);
  } else if (settings.build_waveform) {
    report(callbacks, "waveform", StageText::Waveform, 0.12f);
    auto built = build_waveform_overview(recording);
    if (!built) return outcome::Failed{std::move(built.error().text)};
    result.waveform_columns = std::move(built->columns);
    result.waveform_levels = std::move(built->levels);
  }

  if (models.runtime_library) {
    // Bound before any model session is opened, so a runtime that cannot be used fails the job
    // ahead of the long stages.
    if (auto bound = onnx::ensure_onnx_runtime_bound(*models.runtime_library); !bound) {
      return outcome::Failed{fmt::format("ONNX Runtime init failed: {}", bound.error().message())};
    }
  }
  if (cancel.is_cancelled()) return outcome::Cancelled{};

  // Asking for separation without a model is not an error: the stage is left out and the reason is
  // recorded further down.
  const bool separate = settings.separate && models.bass_model.has_value();
  SeparationAndHarmony stages_out = run_separation_and_harmony(recording, separate, callbacks, models, cancel, stages);
  // Read before either result is examined, because a stage stopped by the cancel may have returned
  // an error text that should not be shown as a failure.
  if (cancel.is_cancelled()) return outcome::Cancelled{};

  if (auto* error = std::get_if<TextError>(&stages_out.separation)) {
    if (cancel.is_cancelled()) return outcome::Cancelled{};
    return outcome::Failed{std::move(error->text)};
  }
  if (auto* bass = std::get_if<pcm::AudioBuffer>(&stages_out.separation)) {
    auto accompaniment = bass_muted_accompaniment(recording, *bass);
    if (!accompaniment) return outcome::Failed{std::move(accompaniment.error().text)};
    // The callback takes its buffers by value and gets copies, so it must run before the two moves
    // below empty the originals. Harmony errors are looked at later, so stems can be delivered by
    // a job that still ends as Failed.
    if (callbacks.stems && *callbacks.stems) (*callbacks.stems)(*bass, *accompaniment);
    result.bass = std::move(*bass);
    result.accompaniment = std::move(*accompaniment);
  } else {
    // Nothing separated now: a bass stem of this recording that the project
    // holds gives the notes, rather than the whole mix.
    if (kept_bass && !infra::stem_fits_recording(kept_bass->buffer(), recording)) kept_bass.reset();
    if (!kept_bass) {
      // A separation error has already returned, so with the setting on only a missing model can
      // lead here. When a fitting kept stem is used, no reason is recorded.
      result.separation_skipped = settings.separate ? SeparationSkipped::ModelMissing : SeparationSkipped::TurnedOff;
    }
  }
  if (!stages_out.harmony) return outcome::Failed{std::move(stages_out.harmony.error().text)};
  result.harmony = std::move(*stages_out.harmony);
  if (cancel.is_cancelled()) return outcome::Cancelled{};

  report(callbacks, "transcribe", StageText::Detecting, 0.68f);
  const domain::Tuning tuning = domain::parse_tuning_name(settings.tuning_key);
  // A kept stem counts as separated too: it widens the range by one semitone and selects the fused
  // path with CREPE.
  const bool separated = result.bass.has_value() || kept_bass.has_value();
  const DetectionPitchRange range = detection_pitch_range(tuning, separated);
  // A fresh stem comes first, then the kept one, then the whole recording. The chosen buffer must
  // stay in place until detection has finished.
  const pcm::AudioBuffer& detect_from = result.bass ? *result.bass : kept_bass ? kept_bass->buffer() : recording;
  Result<DetectedNotes, TextError> detected = [&]() -> Result<DetectedNotes, TextError> {
    if (!stages.note_detection) {
      return detect_bass_notes(detect_from, separated, models.basic_pitch_model, models.crepe_model,
                               models.runtime_library, range, cancel, callbacks);
    }
    auto inputs = stages.note_detection(detect_from, separated, models.basic_pitch_model, models.crepe_model,
                                        models.runtime_library, range, cancel, callbacks);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    // A replaced detection cannot report onsets below the range, so the result then names no low
    // notes and the bar origin is decided without them.
    return DetectedNotes{.inputs = std::move(*inputs), .below_range = {}};
  }();
  if (!detected) {
    if (cancel.is_cancelled()) return outcome::Cancelled{};
    return outcome::Failed{std::move(detected.error().text)};
  }
  if (cancel.is_cancelled()) return outcome::Cancelled{};
  std::vector<domain::FingeringInput>* inputs = &detected->inputs;
  std::vector<std::uint8_t> below;
  std::vector<float> below_times_s;
  // Pitches and times are split because they have different readers: the pitches serve the tuning
  // hint, while the times go to the bar origin even when there is only one.
  for (const LowOnset& o : detected->below_range) {
    below.push_back(o.pitch);
    below_times_s.push_back(static_cast<float>(o.time_s));
  }
  // One stray low note is no reason to name another tuning.
  if (below.size() >= 2) {
    std::sort(below.begin(), below.end());
    result.notes_below_tuning = static_cast<std::uint32_t>(below.size());
    // Takes the median, and the lower middle one for an even count: of 23, 24, 25 and 26 index 1
    // is kept, which is 24. The sort above breaks the pairing with below_times_s, so the two lists
    // must not be read together after it.
    result.note_below_to_keep = below[(below.size() - 1) / 2];
  }

  report(callbacks, "tab", StageText::Fingering, 0.95f);
  // Must come before the bar origin, which reads the finished notes.
  result.notes = build_fingered_notes(*inputs, tuning);
  HarmonyAnalysis& h = result.harmony;
  // Taken before the call below, which may add beats at the front of the grid. If 100 beats become
  // 102, two zero accents are put in front, so each accent stays with its beat. The difference is
  // unsigned and relies on the grid not shrinking.
  const std::size_t grid_size = h.beat_times_s.size();
  h.bar_origin_ms = domain::bar_origin_from_music(
      h.beat_times_s, {.notes = result.notes, .chord_regions = h.chord_regions, .beat_accents = h.beat_accents,
                       .left_out_onsets_s = below_times_s});
  // Beats the grid gained before its first lead the accents too.
  h.beat_accents.insert(h.beat_accents.begin(), h.beat_times_s.size() - grid_size, 0.0f);
  result.source = std::move(source);
  return outcome::Done{std::move(result)};
}

}  // namespace mln::service
