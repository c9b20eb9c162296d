// transcribe-file AUDIO OUT_DIR [options]: runs the Transcribe job on any
// audio file with the installed models (found as the program finds them;
// without MARROWLINE_RESOURCES, in the source tree's resources/)
// and writes
//
//   OUT_DIR/notes.csv       onset_s,offset_s,midi_pitch,velocity,string,fret
//   OUT_DIR/analysis.json   tempo, beat times, bar origin, key, chord regions
//
// and the job's stage timings on standard output ("stage NAME SECONDS" lines,
// then "total SECONDS" and "audio SECONDS").
//
// Options:
//   --tuning KEY          standard (default), drop-d or standard-5
//   --no-separation       Basic Pitch on the mix, no separation
//   --stem                AUDIO is a bass stem: note detection on it alone
//   --cancel-after S      cancel the job S seconds in; prints "cancel_latency SECONDS"
//
// Exit status 0 on success (also a cancelled run with --cancel-after), 1 on a
// failed job, 2 on a wrong command line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/publish.hpp"
#include "core/json/writer.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/service/export_tab_pdf.hpp"
#include "engine/service/note_postprocess.hpp"
#include "engine/service/transcribe_job.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln;
using namespace mln::service;
using Clock = std::chrono::steady_clock;

// The parsed command line. Both run modes take their input from it: transcribe reads separate and
// cancel_after_s, while detect_stem reads neither, so those two options have no effect together
// with --stem.
struct Options {
  fs::path audio;
  fs::path out_dir;
  std::string tuning = "standard";
  bool separate = true;
  bool stem = false;
  // Empty means no cancellation was asked for. Zero is a valid request, so test for presence, not
  // for a non-zero value.
  std::optional<double> cancel_after_s;
};

int usage() {
  fmt::print(stderr,
             "usage: transcribe-file AUDIO OUT_DIR [--tuning KEY] [--no-separation] [--stem] [--cancel-after S]\n");
  return 2;
}

// Walks the arguments once, options and positionals in any order, and returns nothing on a
// malformed line so that main prints the usage. A value option given last, with no value after it,
// fails its own test and falls through to the "--" branch, which rejects it.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tuning" && i + 1 < argc) {
      o.tuning = argv[++i];
    } else if (arg == "--no-separation") {
      o.separate = false;
    } else if (arg == "--stem") {
      o.stem = true;
    } else if (arg == "--cancel-after" && i + 1 < argc) {
      char* end = nullptr;
      const double s = std::strtod(argv[++i], &end);
      // Three rejections: no digits at all ("abc" leaves end at the start), trailing text ("2s"
      // leaves end on the s), and negative numbers. Writing !(s >= 0.0) instead of s < 0.0 also
      // turns away NaN, which fails every comparison.
      if (end == argv[i] || *end != '\0' || !(s >= 0.0)) return std::nullopt;
      o.cancel_after_s = s;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  // Exactly AUDIO and OUT_DIR, in that order. An argument with a single dash, such as "-x", counts
  // as a positional too.
  if (positional.size() != 2) return std::nullopt;
  o.audio = positional[0];
  o.out_dir = positional[1];
  return o;
}

// The process environment, with the source tree's resources (where setup
// installs the models) when MARROWLINE_RESOURCES is unset.
DiscoveryEnvironment discovery_environment() {
  DiscoveryEnvironment env = DiscoveryEnvironment::current();
  // The init capture copies the original lookup before env.variable is replaced. Reaching it
  // through env instead would make the new function call itself without end.
  env.variable = [process = env.variable](std::string_view name) -> std::optional<std::string> {
    auto value = process(name);
    // A variable that is set but empty is treated like an unset one.
    if (name == "MARROWLINE_RESOURCES" && (!value || value->empty())) {
      return (fs::path(MLN_SOURCE_DIR_DEFAULT) / "resources").string();
    }
    return value;
  };
  return env;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The stage a progress text belongs to (the job's English texts).
std::string stage_of(std::string_view message) {
  struct Prefix {
    std::string_view text;
    std::string_view stage;
  };
  // Matched by prefix, first hit wins, so a message may carry extra text after these words. The
  // entries must follow the wording of the job's progress messages: a reworded message is timed
  // under "other". Several messages share a stage name on purpose, which lets transcribe merge
  // them into one timing.
  static constexpr Prefix kPrefixes[] = {
      {"Locating local AI models", "locate"},   {"Decoding audio", "decode"},
      {"Building waveform", "waveform"},        {"Loading bass separation model", "separate"},
      {"Separating bass", "separate"},          {"Isolating bass stem", "separate"},
      {"Analyzing tempo", "harmony"},           {"Detecting bass notes", "basic_pitch"},
      {"Refining bass transients", "basic_pitch_enhanced"}, {"Refining bass pitch", "crepe"},
      {"Optimizing bass tablature", "tab"}};
  for (const Prefix& p : kPrefixes) {
    if (message.starts_with(p.text)) return std::string(p.stage);
  }
  return "other";
}

bool write_text(const fs::path& target, const std::string& text) {
  if (auto written = publish_file(target, text); !written) {
    fmt::print(stderr, "transcribe-file: {}\n", written.error().message());
    return false;
  }
  return true;
}

// Writes one row per note in the order given. Note times are in milliseconds and the file is in
// seconds, so a start_ms of 1250 is written as 1.2500.
bool write_notes(const fs::path& target, const std::vector<domain::Note>& notes) {
  std::string csv = "onset_s,offset_s,midi_pitch,velocity,string,fret\n";
  for (const domain::Note& n : notes) {
    csv += fmt::format("{:.4f},{:.4f},{},{},{},{}\n", static_cast<double>(n.start_ms) / 1000.0,
                       static_cast<double>(n.end_ms) / 1000.0, n.pitch, n.velocity, n.string, n.fret);
  }
  return write_text(target, csv);
}

// The bars as the tab draws them, from the document the editor would make.
struct TabBars {
  std::vector<double> starts_ms;
  std::optional<float> tempo_bpm;
};

// Builds a session document from the result, lets it adopt the beat grid, and only then reads the
// bars and the tempo back. The tempo returned is therefore the document's, which write_analysis
// reports as tabTempoBpm beside the analysis's own tempoBpm.
TabBars tab_bars(const TranscriptionResult& result, domain::Tuning tuning) {
  domain::SessionDocument doc = domain::new_session_document(false, false);
  doc.tuning = tuning;
  doc.notes = result.notes;
  doc.chord_regions = result.harmony.chord_regions;
  doc.key_signature = result.harmony.key_signature;
  domain::adopt_beat_grid(doc, result.harmony.beat_times_s, result.harmony.bar_origin_ms, result.harmony.tempo_bpm);
  return {tab_bar_starts_ms(domain::build_export_document(doc), doc.quantize_grid), doc.tempo_bpm};
}

// Times leave here in seconds: the beats already are, while the bar origin, bar starts and chord
// bounds are divided down from milliseconds. A missing key signature is written as an explicit
// null, so the "key" member is present either way.
bool write_analysis(const fs::path& target, const HarmonyAnalysis& harmony, const std::vector<float>& beats,
                    const TabBars& bars) {
  json::Writer w;
  w.begin_object();
  w.key("tempoBpm");
  w.optional_number(harmony.tempo_bpm);
  w.key("beatTimes");
  w.begin_array();
  for (float t : beats) w.number(t);
  w.end_array();
  w.key("barOriginS");
  w.number(static_cast<double>(harmony.bar_origin_ms) / 1000.0);
  w.key("barTimesS");
  w.begin_array();
  for (const double ms : bars.starts_ms) w.number(ms / 1000.0);
  w.end_array();
  w.key("tabTempoBpm");
  w.optional_number(bars.tempo_bpm);
  w.key("key");
  if (harmony.key_signature) {
    w.string(fmt::format("{} {}", harmony.key_signature->tonic, harmony.key_signature->mode));
  } else {
    w.null();
  }
  w.key("chords");
  w.begin_array();
  for (const harmony::ChordRegion& r : harmony.chord_regions) {
    w.begin_object();
    w.key("start");
    w.number(static_cast<double>(r.start_ms) / 1000.0);
    w.key("end");
    w.number(static_cast<double>(r.end_ms) / 1000.0);
    w.key("symbol");
    w.string(harmony::chord_region_name(r));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return write_text(target, w.take() + "\n");
}

// Note detection alone on a bass stem, as the job runs it after separation.
int detect_stem(const Options& o) {
  const auto start = Clock::now();
  auto audio = infra::decode_audio_file(o.audio);
  if (!audio) {
    fmt::print(stderr, "transcribe-file: {}\n", audio.error().message());
    return 1;
  }
  auto models = locate_ai_models(discovery_environment());
  if (!models) {
    fmt::print(stderr, "transcribe-file: {}\n", models.error().message());
    return 1;
  }
  // The runtime has to be bound before run_note_detection uses the models. When the lookup names
  // no library there is nothing to bind here, and detection is handed the same empty value.
  if (models->runtime_library) {
    if (auto bound = onnx::ensure_onnx_runtime_bound(*models->runtime_library); !bound) {
      fmt::print(stderr, "transcribe-file: {}\n", bound.error().message());
      return 1;
    }
  }
  const domain::Tuning tuning = domain::parse_tuning_name(o.tuning);
  const auto detect_start = Clock::now();
  auto inputs = run_note_detection(*audio, true, models->basic_pitch_model, models->crepe_model,
                                   models->runtime_library, detection_pitch_range(tuning, true), {}, {});
  if (!inputs) {
    fmt::print(stderr, "transcribe-file: {}\n", inputs.error().message());
    return 1;
  }
  const std::vector<domain::Note> notes = build_fingered_notes(*inputs, tuning);
  const auto end = Clock::now();
  // Covers detection and fingering together. The total below also includes decoding the file and
  // finding the models.
  fmt::print("stage detect {:.3f}\n", seconds_between(detect_start, end));
  fmt::print("total {:.3f}\n", seconds_between(start, end));
  // The max keeps a sample rate of zero from becoming a division by zero.
  fmt::print("audio {:.3f}\n", static_cast<double>(audio->frame_count()) / std::max(audio->sample_rate, 1u));
  // No harmony analysis runs in this mode, so analysis.json is written from default values, with
  // empty beatTimes and barTimesS. If the notes fail to write, the analysis is not attempted.
  return write_notes(o.out_dir / "notes.csv", notes) && write_analysis(o.out_dir / "analysis.json", {}, {}, {}) ? 0 : 1;
}

// Runs the job on a worker thread while this thread drains its events, timing stages and issuing
// the cancel request. Files are written only when the job ends with TranscriptionDone.
int transcribe(const Options& o) {
  auto [sender, receiver] = sync::make_bounded_channel<WorkerEvent>(kWorkerEventQueueCapacity);
  jobs::Transcribe job;
  job.source_path = o.audio;
  job.settings = {.tuning_key = o.tuning, .separate = o.separate};
  // Taken before the worker starts, so this thread can request the cancel without touching job
  // while the worker uses it.
  const cancel::CancellationToken token = job.cancel;

  // The job's own tempo analysis, kept for its beat times.
  std::mutex beats_lock;
  std::vector<float> beats;
  TranscribeJobOptions options;
  options.environment = discovery_environment();
  // Wraps the tempo analysis to copy its beat times out, and passes the result on unchanged,
  // failures included. It runs as part of the job, hence the lock around beats.
  options.stages.tempo_step = [&](const pcm::AudioBuffer& mono, bpm::BpmRange range) {
    auto tempo = bpm::analyze_tempo(mono, range);
    if (tempo) {
      std::lock_guard guard(beats_lock);
      for (const bpm::BeatMark& b : tempo->beats) beats.push_back(b.time_s);
    }
    return tempo;
  };

  const auto start = Clock::now();
  // The sending end moves into the worker, but job and options are captured by reference, so both
  // must outlive the thread; the join below ensures that.
  std::thread worker([&, sender = std::move(sender)]() mutable {
    run_transcribe_job(job, sender, RepaintNotifier(), options);
  });

  std::optional<Clock::time_point> cancelled_at;
  std::vector<std::pair<std::string, Clock::time_point>> marks;  // stage starts, in order
  std::optional<WorkerEvent> terminal;
  while (!terminal) {
    // The 20 ms timeout keeps the loop turning when no event arrives, so a due cancel is noticed
    // even during a long silent stage.
    auto event = receiver.receive_for(std::chrono::milliseconds(20));
    const auto now = Clock::now();
    // cancelled_at doubles as the flag that the request has been sent, which limits it to one.
    if (o.cancel_after_s && !cancelled_at && seconds_between(start, now) >= *o.cancel_after_s) {
      cancelled_at = Clock::now();
      token.request_cancel();
    }
    if (!event) continue;
    if (auto* p = std::get_if<events::Progress>(&*event)) {
      const std::string stage = stage_of(p->message);
      // Only a change of stage adds a mark, so repeated progress within a stage does not split its
      // timing. A stage that returns after another one gets a second mark and its own line.
      if (marks.empty() || marks.back().first != stage) marks.emplace_back(stage, now);
    } else if (std::holds_alternative<events::AnalysisReady>(*event)) {
      fmt::print("event analysis_ready {:.3f}\n", seconds_between(start, now));
    } else if (std::holds_alternative<events::StemsReady>(*event)) {
      fmt::print("event stems_ready {:.3f}\n", seconds_between(start, now));
    } else if (is_terminal_event(*event)) {
      // Closes the last stage and guarantees that marks is not empty when the latency is computed.
      marks.emplace_back("end", now);
      terminal = std::move(event);
    }
  }
  worker.join();
  const auto end = Clock::now();

  // Each stage lasts until the next mark. With decode at 1.0 s, harmony at 3.5 s and end at 9.0 s
  // this prints 2.500 for decode and 5.500 for harmony; the first second appears only in the
  // total.
  for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
    fmt::print("stage {} {:.3f}\n", marks[i].first, seconds_between(marks[i].second, marks[i + 1].second));
  }
  fmt::print("total {:.3f}\n", seconds_between(start, end));
  if (cancelled_at) fmt::print("cancel_latency {:.3f}\n", seconds_between(*cancelled_at, marks.back().second));

  if (std::holds_alternative<events::Cancelled>(*terminal)) {
    fmt::print("cancelled\n");
    // A cancelled job counts as success only if the command line asked for it. No files are
    // written in either case.
    return o.cancel_after_s ? 0 : 1;
  }
  if (auto* failed = std::get_if<events::Failed>(&*terminal)) {
    fmt::print(stderr, "transcribe-file: {}\n", failed->message);
    return 1;
  }
  // Relies on is_terminal_event accepting just Cancelled, Failed and TranscriptionDone; with
  // another kind of terminal event, std::get would throw here.
  const auto& done = std::get<events::TranscriptionDone>(*terminal);
  fmt::print("audio {:.3f}\n", static_cast<double>(done.result.metadata.duration_ms) / 1000.0);
  fmt::print("notes {}\n", done.result.notes.size());
  fmt::print("left_out {} keep_from {}\n", done.result.notes_below_tuning, done.result.note_below_to_keep);
  std::lock_guard guard(beats_lock);
  return write_notes(o.out_dir / "notes.csv", done.result.notes) &&
                 write_analysis(o.out_dir / "analysis.json", done.result.harmony, beats,
                                tab_bars(done.result, domain::parse_tuning_name(o.tuning)))
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) return usage();
  std::error_code ec;
  // An existing directory is not an error. Creating it before the run means an unusable output
  // path is reported at once and not after a long transcription.
  fs::create_directories(options->out_dir, ec);
  if (ec) {
    fmt::print(stderr, "transcribe-file: cannot create {}: {}\n", options->out_dir.string(), ec.message());
    return 1;
  }
  return options->stem ? detect_stem(*options) : transcribe(*options);
}
