// Speed and memory of the bass separation on a synthetic mix.
//
// For all CPUs (at most 8) and for 2, each in a child process of its own
// (so its peak RSS is its own; the CPU mask makes the product path pick its
// thread count as it would on such a machine):
//   product   verification (first hash), session load, then separate_stems
//             over the whole mix: seconds per second of audio, per segment
//   bare      the same model as a plain session at graph optimisation level
//             0 and 99, a few segment runs on the same planes: seconds per
//             segment, and product / bare
//
//   demix_bench [--seconds 60] [--model PATH --sha256 HEX] [--segments 3]
//
// The installed model and the build's digest by default; --model with
// --sha256 measures another wrapping of the model.

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/base/cpu_count.hpp"
#include "core/demix/model_verification.hpp"
#include "core/demix/separation.hpp"
#include "core/demix/separation_session.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/onnx/session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mln;

// The parent fills this from its command line, and run_child writes the same values back as flags
// for the child. An empty child field marks the parent; the two child modes are the only values
// main dispatches on.
struct Options {
  double seconds = 60.0;
  fs::path model = fs::path(MLN_SOURCE_DIR) / "resources" / models::separation_model.relative_path;
  // Used by the product mode alone, for the verification and in the separation config; the bare
  // mode loads the model without comparing a digest.
  std::string sha256 = std::string(models::separation_model.sha256);
  int segments = 3;
  // child only
  std::string child;  // "product" or "bare"
  // Graph optimisation level for run_bare; run_product receives the flag too but does not read it.
  int level = 0;
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// In a child the message still reaches the terminal, because run_child redirects only stdout. The
// exit status 1 then makes the parent stop as well, so one failed measurement ends the whole
// bench.
[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "demix_bench: %s\n", why.c_str());
  std::exit(1);
}

// Both modes call this before they build a session. The description is returned because the
// separation config names the library again; run_bare needs only the binding.
onnx::ExactRuntimeLibrary bind_runtime() {
  const fs::path path = fs::path(MLN_SOURCE_DIR) / "resources/models/onnxruntime/linux-x64/libonnxruntime.so";
  auto library = onnx::describe_exact_runtime_library(path);
  if (!library) die(library.error().message());
  if (auto bound = onnx::ensure_onnx_runtime_bound(*library); !bound) die(bound.error().message());
  return *library;
}

// A plucked bass line, noise bursts on the beats and a lead tone.
pcm::AudioBuffer synthetic_mix(double seconds) {
  // The product is truncated to whole frames: 60 s gives 2,646,000 frames, hence 5,292,000
  // interleaved samples.
  const auto frames = static_cast<std::size_t>(seconds * 44100.0);
  pcm::AudioBuffer mix{.layout = pcm::ChannelLayout::stereo(), .samples = std::vector<float>(2 * frames),
                       .sample_rate = 44100, .planar = false};
  // MIDI note numbers, where 69 is 440 Hz: 40 becomes 440 * 2^(-29/12), about 82.4 Hz.
  const int line[] = {40, 40, 43, 45, 47, 45, 43, 38};
  // A quarter of a second at 44100 Hz, so the eight notes repeat every 2 s.
  const std::size_t note = 11025;
  // A fixed seed makes the noise the same in each process, so the children separate identical
  // audio for the same length.
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < frames; ++i) {
    // Time restarts at each note, which restarts the phase and both envelopes and gives the pluck
    // its attack.
    const double t = static_cast<double>(i % note) / 44100.0;
    const double hz = 440.0 * std::pow(2.0, (line[(i / note) % 8] - 69) / 12.0);
    double bass = 0.0;
    // Harmonics fall off as 1/k. The highest note, 47, is about 123.5 Hz and its eighth harmonic
    // about 988 Hz, so the 2000 Hz limit cuts nothing from this line; it matters only if higher
    // notes are added.
    for (int k = 1; k <= 8 && k * hz < 2000.0; ++k) bass += std::sin(2 * std::numbers::pi * k * hz * t) / k;
    bass *= 0.3 * std::exp(-t / 0.1125);
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed, divided by 2^23 and less 1, give noise from -1 up to just below
    // 1. The burst lasts 30 ms, by which time its envelope is down to about 0.024.
    const double drums = t < 0.03 ? 0.25 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * std::exp(-t / 0.008) : 0.0;
    const double u = static_cast<double>(i) / 44100.0;
    // The lead runs on the time since the start of the mix, not of the note, so its phase is
    // continuous across note boundaries.
    const double lead = 0.18 * std::sin(2 * std::numbers::pi * 659.255 * u);
    // Drums are weaker on the left and the lead on the right, so the two channels differ and the
    // model does not get a doubled mono signal.
    mix.samples[2 * i] = static_cast<float>(bass + 0.8 * drums + lead);
    mix.samples[2 * i + 1] = static_cast<float>(bass + drums + 0.7 * lead);
  }
  return mix;
}

int run_product(const Options& o) {
  const pcm::AudioBuffer mix = synthetic_mix(o.seconds);
  const onnx::ExactRuntimeLibrary runtime = bind_runtime();
  auto start = Clock::now();
  if (auto v = demix::verify_model_file(o.model, o.sha256, {}); !v) die(v.error().message());
  const double verify_s = since(start);
  // The session lives only in this block, so it is released before separate_stems runs and does
  // not add to the memory of that call. The clock is read after the block, so load_s includes the
  // release.
  start = Clock::now();
  {
    auto session = demix::build_separation_session(o.model, {});
    if (!session) die(session.error().message());
  }
  const double load_s = since(start);
  demix::SeparationConfig config = demix::set_separation_runtime_library(
      demix::set_separation_model({}, {.path = o.model, .sha256 = o.sha256}), runtime);
  start = Clock::now();
  auto out = demix::separate_stems(config, mix, {});
  const double total_s = since(start);
  if (!out) die(out.error().message());
  const std::uint64_t frames = mix.frame_count();
  // Rounds up, so a last partial hop counts as a segment: 2.5 hops of audio make 3.
  const std::uint64_t n = (frames + demix::kSpecialistHopFrames - 1) / demix::kSpecialistHopFrames;
  // total_s is the wall time of the whole call, while per_segment_s comes from the elapsed time
  // the separation itself reports. The parent finds per_segment_s by name, so the key must match
  // the one in run_bare and main.
  std::printf("product threads=%d verify_s=%.3f load_s=%.3f total_s=%.2f per_audio_s=%.3f segments=%llu per_segment_s=%.3f\n",
              demix::separation_threads(), verify_s, load_s, total_s, total_s / o.seconds,
              static_cast<unsigned long long>(n), static_cast<double>(out->elapsed_ms) / 1000.0 / static_cast<double>(n));
  return 0;
}

int run_bare(const Options& o) {
  bind_runtime();
  auto start = Clock::now();
  // Takes its thread count from the same function as the product line, so the ratio compares like
  // with like.
  auto builder = onnx::build_session_builder({}, demix::separation_threads());
  if (!builder) die(builder.error().message());
  // Has to come before the commit, which consumes the builder.
  if (auto l = builder->set_graph_optimization_level(o.level); !l) die(l.error().message());
  auto session = onnx::commit_model_file(std::move(*builder), o.model);
  if (!session) die(session.error().message());
  const double load_s = since(start);
  // The loop below reads a full segment without a bounds check, so these 8 s (352,800 frames) must
  // cover kSpecialistSegmentFrames.
  const pcm::AudioBuffer mix = synthetic_mix(8.0);
  // The mix is interleaved but the model input is planar: all left samples first, then all right
  // ones.
  std::vector<float> planes(2 * demix::kSpecialistSegmentFrames);
  for (std::size_t j = 0; j < demix::kSpecialistSegmentFrames; ++j) {
    planes[j] = mix.samples[2 * j];
    planes[demix::kSpecialistSegmentFrames + j] = mix.samples[2 * j + 1];
  }
  const std::int64_t shape[] = {1, 2, static_cast<std::int64_t>(demix::kSpecialistSegmentFrames)};
  auto input = onnx::Value::borrow_floats(planes, shape);
  if (!input) die(input.error().text);
  // The input name is read from the model, so another wrapping may call its input something else.
  const onnx::NamedInput inputs[] = {{session->input_names().front(), &*input}};
  // Starts above any real time, so the first run replaces it. The mean includes the first run,
  // which may be slower; best_s shows the fastest.
  double best = 1e30, sum = 0.0;
  for (int i = 0; i < o.segments; ++i) {
    start = Clock::now();
    auto outputs = session->run(nullptr, inputs);
    const double s = since(start);
    if (!outputs) die(outputs.error().text);
    best = std::min(best, s);
    sum += s;
  }
  std::printf("bare level=%d threads=%d load_s=%.3f per_segment_s=%.3f best_s=%.3f\n", o.level,
              demix::separation_threads(), load_s, sum / o.segments, best);
  return 0;
}

// Runs this program as a child on `cpus` CPUs; its output lines and peak RSS.
std::string run_child(const char* self, const Options& o, const std::string& mode, int cpus, int level) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    // Keeps the first `cpus` CPUs of those already allowed, as their numbers need not start at 0:
    // from 2, 3 and 5 with cpus = 2 it keeps 2 and 3. The mask survives the exec, so the new
    // program starts under it.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
      cpu_set_t keep;
      CPU_ZERO(&keep);
      int taken = 0;
      for (int c = 0; c < CPU_SETSIZE && taken < cpus; ++c) {
        if (CPU_ISSET(c, &set)) CPU_SET(c, &keep), ++taken;
      }
      ::sched_setaffinity(0, sizeof(keep), &keep);
    }
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    // Named strings, because the pointers given to execl must stay valid until the call.
    const std::string seconds = fmt::format("{}", o.seconds), segments = std::to_string(o.segments),
                      lvl = std::to_string(level), model = o.model.string();
    ::execl(self, self, "--child", mode.c_str(), "--seconds", seconds.c_str(), "--model", model.c_str(), "--sha256",
            o.sha256.c_str(), "--segments", segments.c_str(), "--level", lvl.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _Exit skips the stdio flush, which would otherwise print the
    // parent's buffered output a second time.
    std::_Exit(127);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // Reads until end of file, which comes only because the parent closed its own write end above.
  // Draining the pipe before wait4 also keeps a child with much output from blocking on a full
  // pipe while the parent waits for it.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest peak of all
  // children so far.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(fmt::format("child {} failed", mode));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Linux gives ru_maxrss in KiB, hence the division by 1024.
  return fmt::format("{} peak_rss_mb={:.0f}", text, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

double field(const std::string& line, std::string_view key) {
  const auto at = line.find(std::string(key) + "=");
  return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + key.size() + 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances the loop's own index, so the loop does not take the value for the next flag.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) die(fmt::format("{} needs a value", arg));
      return argv[++i];
    };
    if (arg == "--seconds") o.seconds = std::atof(value());
    else if (arg == "--model") o.model = value();
    else if (arg == "--sha256") o.sha256 = value();
    else if (arg == "--segments") o.segments = std::atoi(value());
    else if (arg == "--child") o.child = value();
    else if (arg == "--level") o.level = std::atoi(value());
    else die(fmt::format("unknown argument {}", arg));
  }
  // Children leave here, before the code that starts children, so the program never nests further.
  if (o.child == "product") return run_product(o);
  if (o.child == "bare") return run_bare(o);
  if (!fs::is_regular_file(o.model)) die(fmt::format("no model at {} (run scripts/setup)", o.model.string()));

  // Read under the parent's own CPU mask, before any child narrows its copy.
  const int all = demix::separation_threads();
  std::printf("model %s, %.0f s of audio\n", o.model.string().c_str(), o.seconds);
  for (const int cpus : {all, 2}) {
    const std::string product = run_child(argv[0], o, "product", cpus, 0);
    std::printf("%s\n", product.c_str());
    for (const int level : {0, 99}) {
      const std::string bare = run_child(argv[0], o, "bare", cpus, level);
      // Above 1, a segment costs more through the product path than in a plain session at this
      // level.
      std::printf("%s product/bare=%.3f\n", bare.c_str(), field(product, "per_segment_s") / field(bare, "per_segment_s"));
    }
    std::fflush(stdout);
  }
  return 0;
}
