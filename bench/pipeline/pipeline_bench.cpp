// The Transcribe job on the transcription development set (tools/devset),
// through build/tools/transcribe/transcribe-file in child processes:
//
//   1. per song and mean: onset-F and offset-F of the job with separation,
//      the job without it (Basic Pitch on the mix) and note detection on
//      the oracle bass stem;
//   2. on the 3-minute song, on 2 CPUs and on all: wall time, real-time
//      factor, peak RSS of the child, time per stage, and the latency of a
//      cancel during the separation and during the harmony stage (which
//      takes no token, so the cancel waits for it);
//   3. the same figures, without the cancels, on a 4-minute and a 10-minute
//      song made of the set's songs one after another (ffmpeg), to show how
//      memory grows with the length;
//   4. per song and mean, on the set, on songs with a count-in, on the grid
//      songs (pickups, syncopated lines, drop-D riffs) and on three 4-minute
//      songs with loose timing: the beat F-measure (70 ms, as mir_eval's
//      beat.f_measure counts it: untrimmed, one-to-one matching) of the job's
//      beat grid; the downbeat F of the tab's bar lines; how far the tab's
//      line is from the last true downbeat; whether bar 1 starts within 70 ms
//      of the true first downbeat; and how many grids sit on the "and" (the
//      job without separation: the grid comes from the mix either way); and
//      the same per class of song (`BassSong::kind`), with acc1 (the tempo
//      within 4 %), on the set and on songs made to be hard for the phase,
//      the accents, the period and bar 1.
//   5. only with --busy-only: on a 34 s song (the set's songs one after
//      another), on N CPUs (--cpus, 4 unless given), the job alone and beside
//      three busy processes per CPU pinned to the same CPUs, in several
//      rounds (--rounds, 3): wall and CPU time, peak RSS and the stage times
//      of each run, the busy wall time over the quiet one beside the fair
//      share (4: the job's CPUs are shared four ways), and each stage's
//      median busy time over its quiet one, marked where it passes the fair
//      share.
//   6. only with --real: on the songs people wrote (tools/devset/real_songs),
//      each soundfont and each half (the tuning half and the report half)
//      apart, per song and mean: acc1, the grid's beat F, the tab's downbeat
//      F and bar 1 on the tempo-right songs, grids off the beat or a quarter
//      beat off, the tab's bar period against the true one; and for each
//      variant (leading silence, gain, sample rate, MP3;
//      tools/devset/variants) the songs whose tempo, phase, bar 1 or key it
//      moved against the plain render.
//
//   pipeline_bench [WORK_DIR] [--quality-only | --speed-only | --beats-only | --busy-only]
//                  [--cpus N] [--rounds N] [--transcribe PATH] [--jobs N] [--only TEXT]
//                  [--held-out] [--real [--real-set DIR] [--font NAME] [--half tuning|report]
//                                      [--variants FONT|all|none] [--rescore]]
//
// --jobs N runs N songs at once for the beat figures; --only keeps the beat
// figures to the songs whose name holds TEXT; --held-out takes them on the
// held-out songs instead (tools/devset/held_out_songs), which no rule was
// tuned on.
//
// --real-set DIR takes the songs people wrote from DIR (rendered there when
// missing; render-real-set writes the same) instead of WORK_DIR/devset-real;
// --font keeps one soundfont's renders (fluidr3, timgm6mb), --half one half
// of the songs; --variants runs the variants on one font's renders (fluidr3
// unless given), all or none; --rescore scores the analyses an earlier run
// left in WORK_DIR/out-real again without running the job.
//
// --cpus N measures the speed on N CPUs only (default: on 2, then on all):
// the first N of the CPUs the bench itself may use, so `taskset -c 2,3
// pipeline_bench --cpus 2` keeps it off CPUs 0 and 1 (and so for --busy-only:
// `taskset -c 4-7 pipeline_bench --busy-only` runs job and spinners on 4-7).
// --transcribe runs another build's transcribe-file (for a figure before a
// change); one whose analysis has no bar origin counts bars from 0 s.
//
// The set is rendered into WORK_DIR/devset when missing (fluidsynth and the
// soundfont come from scripts/setup-devset). Reported, never asserted.

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/pipeline/note_scoring.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "tools/devset/bass_songs.hpp"
#include "tools/devset/held_out_songs.hpp"
#include "tools/devset/phase_songs.hpp"
#include "tools/devset/real_songs.hpp"
#include "tools/devset/render.hpp"
#include "tools/devset/tempo_feel_songs.hpp"
#include "tools/devset/variants.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = mln::json;
using mln::bench::NoteScores;
using mln::bench::ScoredNote;

fs::path kTranscribeFile = MLN_TRANSCRIBE_FILE;

struct ChildRun {
  int exit_status = -1;
  std::string output;
  double wall_s = 0.0;
  double cpu_s = 0.0;  // user + system, the child's own
  double peak_rss_mib = 0.0;
};

// The first `count` of the CPUs this process may run on.
cpu_set_t first_cpus(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof(allowed), &allowed);
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    CPU_SET(c, &set);
    ++taken;
  }
  return set;
}

// Runs the program with stdout captured, on `cpus` CPUs when given (the
// sessions size their thread pools from the affinity mask).
ChildRun run_child(const std::vector<std::string>& args, std::optional<int> cpus) {
  ChildRun out;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return out;
  std::fflush(stdout);
  // Built before the fork: the child of a threaded bench only execs.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    if (cpus) {
      const cpu_set_t set = first_cpus(*cpus);
      sched_setaffinity(0, sizeof(set), &set);
    }
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  out.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (WIFEXITED(status)) out.exit_status = WEXITSTATUS(status);
  return out;
}

// "stage NAME SECONDS" and the other "NAME VALUE" lines of transcribe-file.
std::vector<std::pair<std::string, std::string>> report_lines(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
      out.emplace_back(line, "");
    } else {
      out.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
  }
  return out;
}

std::string value_of(const ChildRun& run, std::string_view name) {
  for (const auto& [k, v] : report_lines(run.output)) {
    if (k == name) return v;
  }
  return "";
}

struct Mode {
  std::string name;
  std::vector<std::string> flags;
  std::string input;  // mix.wav or bass.wav
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> all{{"separated", {}, "mix.wav"},
                                     {"mix-only", {"--no-separation"}, "mix.wav"},
                                     {"oracle-stem", {"--stem"}, "bass.wav"}};
  return all;
}

std::string tuning_of(const fs::path& song_dir) {
  const std::string name = song_dir.filename().string();
  if (name.find("dropd") != std::string::npos) return "drop-d";
  if (name.find("five") != std::string::npos) return "standard-5";
  return "standard";
}

void quality(const fs::path& devset, const fs::path& work, const std::vector<mln::devset::BassSong>& songs) {
  std::printf("\nNote transcription, onset-F / offset-F (onset within 50 ms, same pitch; offset within\n"
              "max(50 ms, 20 %% of the note)), one-to-one maximum matching:\n\n");
  std::printf("%-22s %5s", "song", "notes");
  for (const Mode& m : modes()) std::printf(" | %-19s", m.name.c_str());
  std::printf("\n");
  std::map<std::string, std::pair<double, double>> sums;
  std::map<std::string, int> scored;  // a failed run is left out of its mode's mean
  int counted = 0;
  for (const auto& song : songs) {
    const fs::path dir = devset / song.name;
    const auto truth = mln::bench::read_note_csv(dir / "truth_notes.csv");
    if (!truth) continue;
    std::printf("%-22s %5zu", song.name.c_str(), truth->size());
    for (const Mode& m : modes()) {
      const fs::path out = work / "out" / song.name / m.name;
      std::vector<std::string> args{kTranscribeFile.string(), (dir / m.input).string(), out.string(), "--tuning",
                                    tuning_of(dir)};
      args.insert(args.end(), m.flags.begin(), m.flags.end());
      const ChildRun run = run_child(args, std::nullopt);
      const auto est = mln::bench::read_note_csv(out / "notes.csv");
      if (run.exit_status != 0 || !est) {
        std::printf(" | %-19s", "failed");
        continue;
      }
      const NoteScores on = mln::bench::score_notes(*truth, *est, false);
      const NoteScores off = mln::bench::score_notes(*truth, *est, true);
      std::printf(" | %5.3f / %5.3f %4zu", on.f, off.f, est->size());
      sums[m.name].first += on.f;
      sums[m.name].second += off.f;
      ++scored[m.name];
    }
    std::printf("\n");
    std::fflush(stdout);
    ++counted;
  }
  if (counted == 0) return;
  std::printf("%-22s %5s", "mean", "");
  for (const Mode& m : modes()) {
    const int n = std::max(scored[m.name], 1);
    std::printf(" | %5.3f / %5.3f  %2d ", sums[m.name].first / n, sums[m.name].second / n, scored[m.name]);
  }
  std::printf("\n");
}

void speed(const fs::path& mix, const std::string& what, const fs::path& work,
           const std::vector<std::optional<int>>& cpu_counts, bool with_cancels) {
  const long all = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? static_cast<long>(CPU_COUNT(&allowed))
                                                                : sysconf(_SC_NPROCESSORS_ONLN);
  }();
  std::printf("\nThe job on %s:\n", what.c_str());
  for (std::optional<int> cpus : cpu_counts) {
    const std::string label = cpus ? fmt::format("{} CPUs", *cpus) : fmt::format("{} CPUs", all);
    const ChildRun run =
        run_child({kTranscribeFile.string(), mix.string(), (work / "speed").string()}, cpus);
    if (run.exit_status != 0) {
      std::printf("  %s: failed (exit %d)\n", label.c_str(), run.exit_status);
      continue;
    }
    const double audio = std::atof(value_of(run, "audio").c_str());
    std::printf("  %s: wall %.1f s, CPU %.1f s, real-time factor %.3f, peak RSS %.0f MiB (%.2f GB), %s notes\n",
                label.c_str(), run.wall_s, run.cpu_s, audio > 0 ? run.wall_s / audio : 0.0, run.peak_rss_mib,
                run.peak_rss_mib * 1048576.0 / 1e9, value_of(run, "notes").c_str());
    std::printf("   ");
    for (const auto& [k, v] : report_lines(run.output)) {
      if (k == "stage" || k == "event") std::printf(" [%s]", v.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
    if (!with_cancels) continue;
    // A cancel halfway through the separation, and one while the harmony
    // stage runs alone (no separation): the job waits for the harmony thread,
    // which takes no token.
    const double separation_end = [&] {
      for (const auto& [k, v] : report_lines(run.output)) {
        if (k == "event" && v.starts_with("stems_ready ")) return std::atof(v.c_str() + 12);
      }
      return 0.0;
    }();
    struct CancelCase {
      std::string what;
      double at;
      bool separate;
    };
    for (const CancelCase& c : {CancelCase{"during the separation", separation_end * 0.5, true},
                                CancelCase{"during the harmony stage", 1.0, false}}) {
      std::vector<std::string> args{kTranscribeFile.string(), mix.string(), (work / "cancel").string(),
                                    "--cancel-after", fmt::format("{}", c.at)};
      if (!c.separate) args.push_back("--no-separation");
      const ChildRun cancelled = run_child(args, cpus);
      std::printf("    cancel %s (at %.1f s): latency %s s (%s)\n", c.what.c_str(), c.at,
                  value_of(cancelled, "cancel_latency").c_str(),
                  cancelled.output.find("cancelled") != std::string::npos ? "cancelled" : "finished first");
    }
    std::fflush(stdout);
  }
}

// The set's mixes in order, again from the first until `seconds` are filled.
bool write_joined_song(const fs::path& devset, const std::vector<mln::devset::BassSong>& songs, int seconds,
                       const fs::path& out) {
  const fs::path list = out.parent_path() / "joined-songs.txt";
  if (std::FILE* f = std::fopen(list.c_str(), "w")) {
    for (const auto& song : songs) std::fprintf(f, "file '%s'\n", fs::absolute(devset / song.name / "mix.wav").c_str());
    std::fclose(f);
  } else {
    return false;
  }
  const std::string command =
      fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -f concat -safe 0 -i '{}' "
                  "-t {} -c:a pcm_s16le '{}'",
                  list.string(), seconds, out.string());
  return std::system(command.c_str()) == 0 && fs::exists(out);
}

// `count` processes that only spin, on the first `cpus` CPUs: other work
// taking the job's CPUs. The bench runs no thread of its own here, so the
// children may do anything after fork.
std::vector<pid_t> start_spinners(int count, int cpus) {
  std::vector<pid_t> out;
  const cpu_set_t set = first_cpus(cpus);
  std::fflush(stdout);
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      sched_setaffinity(0, sizeof(set), &set);
      for (;;) asm volatile("" ::: "memory");
    }
    out.push_back(pid);
  }
  return out;
}

// The CPU seconds the spinners got.
double stop_spinners(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) kill(pid, SIGKILL);
  double cpu_s = 0.0;
  for (const pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      cpu_s += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
  }
  return cpu_s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string stage_text(const ChildRun& run) {
  std::string out;
  for (const auto& [k, v] : report_lines(run.output)) {
    if (k == "stage") out += fmt::format(" [{}]", v);
  }
  return out;
}

// The "stage NAME SECONDS" lines of one run, in the job's order.
std::vector<std::pair<std::string, double>> stage_seconds(const ChildRun& run) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [k, v] : report_lines(run.output)) {
    if (k != "stage") continue;
    const std::size_t space = v.find(' ');
    if (space == std::string::npos) continue;
    out.emplace_back(v.substr(0, space), std::atof(v.c_str() + space + 1));
  }
  return out;
}

// Quiet and busy runs alternate, so a change in the machine's other load
// falls on both.
void busy(const fs::path& song, const fs::path& work, int cpus, int rounds) {
  constexpr int kBusyPerCpu = 3;
  std::printf("\nThe job on a 34 s song on %d CPUs, alone and beside %d busy processes pinned to the same\n"
              "CPUs (%d per CPU); the fair share is %d times the quiet time:\n\n",
              cpus, kBusyPerCpu * cpus, kBusyPerCpu, kBusyPerCpu + 1);
  // "share" is the job's part of the CPU time the job and the spinners got
  // over the busy run: rounds of one build differ by how the scheduler
  // placed the threads, and this tells such a round from a slower job.
  std::printf("%5s | %8s %8s %8s | %8s %8s %8s | %6s | %6s\n", "round", "quiet s", "CPU s", "RSS MiB", "busy s",
              "CPU s", "RSS MiB", "ratio", "share");
  const std::vector<std::string> args{kTranscribeFile.string(), song.string(), (work / "busy").string()};
  std::vector<double> quiet_walls, busy_walls, ratios, peaks;
  // Per stage, in the job's order: the quiet and the busy seconds of each round.
  std::vector<std::string> stage_order;
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> stage_runs;
  const auto add_stages = [&](const ChildRun& run, bool loaded_run) {
    for (const auto& [name, seconds] : stage_seconds(run)) {
      if (std::find(stage_order.begin(), stage_order.end(), name) == stage_order.end()) stage_order.push_back(name);
      auto& [quiet_s, busy_s] = stage_runs[name];
      (loaded_run ? busy_s : quiet_s).push_back(seconds);
    }
  };
  for (int r = 1; r <= rounds; ++r) {
    const ChildRun quiet = run_child(args, cpus);
    const std::vector<pid_t> spinners = start_spinners(kBusyPerCpu * cpus, cpus);
    const ChildRun loaded = run_child(args, cpus);
    const double spinners_cpu_s = stop_spinners(spinners);
    if (quiet.exit_status != 0 || loaded.exit_status != 0) {
      std::printf("%5d | failed (exit %d, %d)\n", r, quiet.exit_status, loaded.exit_status);
      continue;
    }
    const double ratio = loaded.wall_s / quiet.wall_s;
    const double share = loaded.cpu_s / std::max(loaded.cpu_s + spinners_cpu_s, 1e-9);
    std::printf("%5d | %8.1f %8.1f %8.0f | %8.1f %8.1f %8.0f | %6.2f | %5.1f%%\n", r, quiet.wall_s, quiet.cpu_s,
                quiet.peak_rss_mib, loaded.wall_s, loaded.cpu_s, loaded.peak_rss_mib, ratio, 100.0 * share);
    std::printf("        quiet%s\n        busy%s\n", stage_text(quiet).c_str(), stage_text(loaded).c_str());
    std::fflush(stdout);
    quiet_walls.push_back(quiet.wall_s);
    busy_walls.push_back(loaded.wall_s);
    ratios.push_back(ratio);
    peaks.push_back(quiet.peak_rss_mib);
    peaks.push_back(loaded.peak_rss_mib);
    add_stages(quiet, false);
    add_stages(loaded, true);
  }
  if (ratios.empty()) return;
  // Which steps stretch past the fair share: a step over it waits on more
  // than its own CPU time (a preempted thread, a spinning one, a pool too big).
  std::printf("per stage, median quiet s / busy s (busy / quiet; * past the fair share):\n ");
  for (const std::string& name : stage_order) {
    const auto& [quiet_s, busy_s] = stage_runs[name];
    const double q = median(quiet_s);
    const double b = median(busy_s);
    const double stretch = q > 0.0 ? b / q : 0.0;
    std::printf(" [%s %.2f / %.2f (%.2f%s)]", name.c_str(), q, b, stretch, stretch > kBusyPerCpu + 1 ? "*" : "");
  }
  std::printf("\n");
  std::printf("median: quiet %.1f s, busy %.1f s, busy / quiet %.2f (rounds from %.2f to %.2f; fair share %d)\n",
              median(quiet_walls), median(busy_walls), median(busy_walls) / median(quiet_walls),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
              kBusyPerCpu + 1);
  std::printf("peak RSS: median %.0f MiB, highest %.0f MiB\n", median(peaks),
              *std::max_element(peaks.begin(), peaks.end()));
}

std::optional<json::Value> read_json(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Unsigned: return static_cast<double>(v.as_unsigned());
    case json::Kind::Negative: return static_cast<double>(v.as_negative());
    case json::Kind::Double: return v.as_double();
    default: return 0.0;
  }
}

std::vector<double> times_of(const json::Value& object, std::string_view key) {
  std::vector<double> out;
  if (!object.is_object()) return out;
  const json::Value* list = object.as_object().find(key);
  if (!list || !list->is_array()) return out;
  for (const json::Value& v : list->as_array()) out.push_back(number_of(v));
  std::sort(out.begin(), out.end());
  return out;
}

// mir_eval's beat F-measure: a maximum one-to-one matching of estimates to
// references within the window (greedy in time order is maximum for equal
// windows on a line); 0 when either list is empty.
double beat_f_measure(const std::vector<double>& reference, const std::vector<double>& estimate, double window) {
  if (reference.empty() || estimate.empty()) return 0.0;
  std::size_t i = 0, j = 0, matched = 0;
  while (i < reference.size() && j < estimate.size()) {
    if (estimate[j] < reference[i] - window) {
      ++j;
    } else if (estimate[j] > reference[i] + window) {
      ++i;
    } else {
      ++matched;
      ++i;
      ++j;
    }
  }
  const double p = static_cast<double>(matched) / static_cast<double>(estimate.size());
  const double r = static_cast<double>(matched) / static_cast<double>(reference.size());
  return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
}

// The bar lines the tab draws: every 4th grid beat counted from the beat at
// the bar origin, backwards for the pickup, and beyond the grid's ends at its
// period, from 0 s up to `end_s`. The origin's beat may be the grid's step
// before its first beat (an origin at 0 s on a grid starting just after).
std::vector<double> tab_bar_lines(const std::vector<double>& grid, double origin_s, double end_s) {
  std::vector<double> out;
  if (grid.size() < 2) return out;
  const double period = (grid.back() - grid.front()) / static_cast<double>(grid.size() - 1);
  const auto beat = [&](long i) {
    if (i < 0) return grid.front() + static_cast<double>(i) * period;
    const auto last = static_cast<long>(grid.size()) - 1;
    return i <= last ? grid[static_cast<std::size_t>(i)] : grid.back() + static_cast<double>(i - last) * period;
  };
  long at = 0;
  for (long i = -static_cast<long>(grid.front() / period) - 1; i < static_cast<long>(grid.size()); ++i) {
    if (std::abs(beat(i) - origin_s) < std::abs(beat(at) - origin_s)) at = i;
  }
  while (beat(at - 4) >= -0.07) at -= 4;
  for (long i = at; beat(i) <= end_s; i += 4) out.push_back(beat(i));
  return out;
}

// Beats within 70 ms of a true beat against beats within 70 ms of a true
// "and" (halfway between two true beats).
bool on_the_off_beat(const std::vector<double>& reference, const std::vector<double>& estimate) {
  int on = 0, off = 0;
  for (const double t : estimate) {
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (std::abs(t - reference[i]) <= 0.07) {
        ++on;
        break;
      }
      if (i + 1 < reference.size() && std::abs(t - 0.5 * (reference[i] + reference[i + 1])) <= 0.07) {
        ++off;
        break;
      }
    }
  }
  return off > on;
}

double circular_gap(double t, const std::vector<double>& sorted) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), t);
  double best = 1e9;
  if (it != sorted.end()) best = *it - t;
  if (it != sorted.begin() && t - *(it - 1) < std::abs(best)) best = *(it - 1) - t;
  return best;
}

std::vector<double> within(const std::vector<double>& times, double from, double to) {
  std::vector<double> out;
  for (const double t : times) {
    if (t >= from && t <= to) out.push_back(t);
  }
  return out;
}

// How far the grid sits from the beats, in beats: the median distance of the
// true beats to the grid's nearest, or of the grid's beats to the nearest true
// one, whichever is less, so a grid at twice or half the tempo on the beats
// reads 0 (0.5 when the grid covers no beat).
double grid_phase(const std::vector<double>& truth_beats, double period, const std::vector<double>& grid) {
  const auto median_gap = [&](const std::vector<double>& from, const std::vector<double>& to) {
    std::vector<double> gaps;
    for (const double b : from) {
      if (b < to.front() - 0.5 * period || b > to.back() + 0.5 * period) continue;
      gaps.push_back(std::min(std::abs(circular_gap(b, to)), period) / period);
    }
    return gaps.empty() ? 0.5 : median(gaps);
  };
  if (grid.empty() || truth_beats.empty()) return 0.5;
  return std::min(median_gap(truth_beats, grid), median_gap(grid, truth_beats));
}

enum class GridPhase { On, Quarter, Off };

GridPhase phase_class(double phase) {
  return phase > 0.375 ? GridPhase::Off : phase > 0.125 ? GridPhase::Quarter : GridPhase::On;
}

// The tab's mean bar against four true beats, minus one (-1 without two bars).
double bar_period_error(const std::vector<double>& bars, double period) {
  if (bars.size() < 2) return -1.0;
  const double bar = (bars.back() - bars.front()) / static_cast<double>(bars.size() - 1);
  return bar / (4.0 * period) - 1.0;
}

struct BeatFigures {
  bool ran = false;
  std::size_t estimated = 0;
  double beat_f = 0.0;
  double downbeat_f = 0.0;
  double last_bar_ms = 0.0;  // the tab's bar line nearest the last true downbeat, how far from it
  double bar_one_s = 0.0;
  bool bar_one_right = false;
  bool off_beat = false;
  double grid_bpm = 0.0;
  double tempo_bpm = 0.0;  // the analysis's tempo
  double phase = 0.0;         // grid_phase()
  double period_error = 0.0;  // the tab's bars as drawn (barTimesS), bar_period_error()
};

BeatFigures beat_figures(const fs::path& dir, const fs::path& out, const std::string& tuning) {
  BeatFigures f;
  const auto truth = read_json(dir / "truth.json");
  if (!truth) return f;
  const std::vector<double> reference = times_of(*truth, "beats");
  const std::vector<double> downbeats = times_of(*truth, "downbeats");
  if (reference.empty() || downbeats.empty()) return f;
  const ChildRun run = run_child({kTranscribeFile.string(), (dir / "mix.wav").string(), out.string(), "--tuning",
                                  tuning, "--no-separation"},
                                 std::nullopt);
  const auto analysis = read_json(out / "analysis.json");
  if (run.exit_status != 0 || !analysis) return f;
  f.ran = true;
  const std::vector<double> estimate = times_of(*analysis, "beatTimes");
  const json::Value* origin_value = analysis->as_object().find("barOriginS");
  f.bar_one_s = origin_value ? number_of(*origin_value) : 0.0;
  const json::Value* tempo_value = analysis->as_object().find("tempoBpm");
  f.tempo_bpm = tempo_value ? number_of(*tempo_value) : 0.0;
  f.estimated = estimate.size();
  f.beat_f = beat_f_measure(reference, estimate, 0.07);
  const double true_period = reference.size() >= 2 ? (reference.back() - reference.front()) / (reference.size() - 1) : 0.5;
  const std::vector<double> bars = tab_bar_lines(estimate, f.bar_one_s, reference.back() + true_period);
  f.downbeat_f = beat_f_measure(downbeats, bars, 0.07);
  f.last_bar_ms = 1e9;
  for (const double b : bars) f.last_bar_ms = std::min(f.last_bar_ms, 1000.0 * std::abs(b - downbeats.back()));
  f.bar_one_right = std::abs(f.bar_one_s - downbeats.front()) <= 0.07;
  f.off_beat = on_the_off_beat(reference, estimate);
  if (const json::Value* tempo = analysis->as_object().find("tempoBpm")) f.tempo_bpm = number_of(*tempo);
  if (estimate.size() >= 2) f.grid_bpm = 60.0 * (estimate.size() - 1) / (estimate.back() - estimate.front());
  f.phase = grid_phase(reference, true_period, estimate);
  std::vector<double> drawn = times_of(*analysis, "barTimesS");
  f.period_error = bar_period_error(drawn.empty() ? bars : drawn, true_period);
  return f;
}

// Acc1: the analysis's tempo within 4 % of the true one.
bool tempo_right(double estimate, double truth) { return truth > 0.0 && std::abs(estimate - truth) <= 0.04 * truth; }

void beats(const fs::path& devset, const fs::path& work, const std::vector<mln::devset::BassSong>& songs, int jobs) {
  std::printf("\nBeat grid and the tab's bars (job without separation): the analysis's tempo within 4 %% of the\n"
              "true one (acc1); beat F-measure of the grid at 70 ms; downbeat F of the tab's bar lines (every\n"
              "4th grid beat from bar 1, on at the grid's period) against the true downbeats, 70 ms; how far\n"
              "the tab's line is from the last true downbeat; bar 1 within 70 ms of the true first downbeat;\n"
              "grids nearer the \"and\" than the beat; how far the grid sits from the beats, in beats\n"
              "(\"qtr\": over 1/8 and up to 3/8); the tab's bar period as drawn against four true beats. A\n"
              "drop-D song runs again with the standard tuning, [standard]. Then the same per class of song\n"
              "(the set's `kind`; \"kept\" for the songs without), \"qtr\" and the period on the tempo-right\n"
              "songs.\n\n");
  std::printf("%-34s %6s %7s %7s %4s %6s %6s %6s %9s %8s %5s %4s %6s %8s\n", "song", "beats", "tempo", "grid", "acc1",
              "est", "F", "bar F", "last ms", "bar 1 s", "bar 1", "off", "phase", "period");
  struct Run {
    std::string label;
    std::string kind;
    fs::path dir;
    fs::path out;
    std::string tuning;
    std::size_t reference = 0;
    double bpm = 0.0;
  };
  std::vector<Run> runs;
  for (const auto& song : songs) {
    const fs::path dir = devset / song.name;
    const auto truth = read_json(dir / "truth.json");
    if (!truth) continue;
    const std::size_t reference = times_of(*truth, "beats").size();
    const std::string tuning = tuning_of(dir);
    const std::string kind = song.kind.empty() ? "kept" : song.kind;
    runs.push_back({song.name, kind, dir, work / "out" / song.name / "beats", tuning, reference, song.midi.bpm});
    if (tuning == "drop-d") {
      runs.push_back({song.name + " [standard]", kind, dir, work / "out" / song.name / "beats-standard", "standard",
                      reference, song.midi.bpm});
    }
  }
  std::vector<BeatFigures> figures(runs.size());
  for (std::size_t at = 0; at < runs.size(); at += static_cast<std::size_t>(jobs)) {
    std::vector<std::thread> batch;
    for (std::size_t i = at; i < std::min(runs.size(), at + static_cast<std::size_t>(jobs)); ++i) {
      batch.emplace_back([&, i] { figures[i] = beat_figures(runs[i].dir, runs[i].out, runs[i].tuning); });
    }
    for (std::thread& t : batch) t.join();
    for (std::size_t i = at; i < std::min(runs.size(), at + static_cast<std::size_t>(jobs)); ++i) {
      const BeatFigures& f = figures[i];
      if (!f.ran) {
        std::printf("%-34s failed\n", runs[i].label.c_str());
        continue;
      }
      std::printf("%-34s %6zu %7.2f %7.2f %4s %6zu %6.3f %6.3f %9.0f %8.3f %5s %4s %6.2f %7.2f%%\n",
                  runs[i].label.c_str(), runs[i].reference, f.tempo_bpm, f.grid_bpm,
                  tempo_right(f.tempo_bpm, runs[i].bpm) ? "yes" : "no", f.estimated, f.beat_f, f.downbeat_f,
                  f.last_bar_ms, f.bar_one_s, f.bar_one_right ? "yes" : "no", f.off_beat ? "off" : "", f.phase,
                  100.0 * f.period_error);
    }
    std::fflush(stdout);
  }
  // Per class, then the whole set; the bar figures also over the songs whose tempo is right.
  std::vector<std::string> kinds;
  for (const Run& r : runs) {
    if (std::find(kinds.begin(), kinds.end(), r.kind) == kinds.end()) kinds.push_back(r.kind);
  }
  std::sort(kinds.begin(), kinds.end());
  kinds.push_back("");
  std::printf("\n%-12s %5s %6s %6s %6s %9s %6s %4s %12s %6s %4s %11s %8s\n", "class", "songs", "acc1", "F", "bar F",
              "last ms", "bar 1", "off", "bar F acc1", "bar 1", "qtr", "|period| %", "in 0.5%");
  for (const std::string& kind : kinds) {
    double f_sum = 0.0, bar_f_sum = 0.0, last_sum = 0.0, right_bar_f = 0.0, right_period = 0.0;
    int counted = 0, acc1 = 0, bar_one = 0, off = 0, right_bar_one = 0, quarter = 0, right_in_period = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const BeatFigures& f = figures[i];
      if (!f.ran || (!kind.empty() && runs[i].kind != kind)) continue;
      ++counted;
      f_sum += f.beat_f;
      bar_f_sum += f.downbeat_f;
      last_sum += f.last_bar_ms;
      bar_one += f.bar_one_right;
      off += f.off_beat;
      if (tempo_right(f.tempo_bpm, runs[i].bpm)) {
        ++acc1;
        quarter += phase_class(f.phase) == GridPhase::Quarter;
        right_bar_f += f.downbeat_f;
        right_bar_one += f.bar_one_right;
        right_period += std::abs(f.period_error);
        right_in_period += std::abs(f.period_error) <= 0.005;
      }
    }
    if (counted == 0) continue;
    std::printf("%-12s %5d %3d/%-2d %6.3f %6.3f %9.0f %3d/%-2d %4d %12.3f %3d/%-2d %4d %11.2f %5d/%-2d\n",
                kind.empty() ? "all" : kind.c_str(), counted, acc1, counted, f_sum / counted, bar_f_sum / counted,
                last_sum / counted, bar_one, counted, off, acc1 > 0 ? right_bar_f / acc1 : 0.0, right_bar_one, acc1,
                quarter, acc1 > 0 ? 100.0 * right_period / acc1 : 0.0, right_in_period, acc1);
  }
}

// ---- the songs people wrote (--real)

// One run of the job (without separation) on one file, as it read the grid.
struct GridReading {
  bool ran = false;
  double tempo_bpm = 0.0;
  double tab_tempo_bpm = 0.0;
  std::vector<double> beats;
  double bar_origin_s = 0.0;
  std::vector<double> bars;  // the tab's bar lines; from the grid for a build that does not write them
  std::string key;
};

// With --rescore, an analysis a run left there earlier is scored again.
bool rescore_real = false;

GridReading read_grid(const fs::path& input, const fs::path& out) {
  GridReading g;
  if (!rescore_real || !fs::exists(out / "analysis.json")) {
    std::error_code ec;
    fs::remove(out / "analysis.json", ec);
    const ChildRun run =
        run_child({kTranscribeFile.string(), input.string(), out.string(), "--no-separation"}, std::nullopt);
    if (run.exit_status != 0) return g;
  }
  const auto analysis = read_json(out / "analysis.json");
  if (!analysis || !analysis->is_object()) return g;
  g.ran = true;
  const auto& object = analysis->as_object();
  g.beats = times_of(*analysis, "beatTimes");
  if (const json::Value* v = object.find("tempoBpm")) g.tempo_bpm = number_of(*v);
  if (const json::Value* v = object.find("tabTempoBpm")) g.tab_tempo_bpm = number_of(*v);
  if (const json::Value* v = object.find("barOriginS")) g.bar_origin_s = number_of(*v);
  if (const json::Value* v = object.find("key"); v && v->is_string()) g.key = v->as_string();
  g.bars = times_of(*analysis, "barTimesS");
  if (g.bars.empty()) g.bars = tab_bar_lines(g.beats, g.bar_origin_s, g.beats.empty() ? 0.0 : g.beats.back());
  return g;
}

struct RealTruth {
  std::vector<double> beats;
  std::vector<double> downbeats;
  double bpm = 0.0;
  double period = 0.5;
};

std::optional<RealTruth> read_real_truth(const fs::path& dir) {
  const auto truth = read_json(dir / "truth.json");
  if (!truth || !truth->is_object()) return std::nullopt;
  RealTruth t;
  t.beats = times_of(*truth, "beats");
  t.downbeats = times_of(*truth, "downbeats");
  if (const json::Value* v = truth->as_object().find("tempoBpm")) t.bpm = number_of(*v);
  if (t.beats.size() < 2 || t.downbeats.empty() || t.bpm <= 0.0) return std::nullopt;
  t.period = 60.0 / t.bpm;
  return t;
}

struct RealFigures {
  bool acc1 = false;
  double beat_f = 0.0;
  double bar_f = 0.0;
  bool bar_one_right = false;
  double phase = 0.0;  // the median distance of the true beats to the grid's nearest, in beats
  GridPhase grid = GridPhase::On;
  double period_error = 0.0;  // the tab's bar period over four true beats, minus one
};

// Scored on the truth's span (the first sound to the end), half a beat either side.
RealFigures real_figures(const RealTruth& truth, const GridReading& g) {
  RealFigures f;
  const double from = truth.beats.front() - 0.5 * truth.period;
  const double to = truth.beats.back() + 0.5 * truth.period;
  const std::vector<double> beats = within(g.beats, from, to);
  const std::vector<double> bars = within(g.bars, from, to);
  f.acc1 = tempo_right(g.tempo_bpm, truth.bpm);
  f.beat_f = beat_f_measure(truth.beats, beats, 0.07);
  f.bar_f = beat_f_measure(truth.downbeats, bars, 0.07);
  f.bar_one_right = std::abs(g.bar_origin_s - truth.downbeats.front()) <= 0.07;
  f.phase = grid_phase(truth.beats, truth.period, g.beats);
  f.grid = phase_class(f.phase);
  f.period_error = bar_period_error(g.bars, truth.period);
  return f;
}

// What a variant moved against the plain file's reading.
struct Moved {
  bool tempo = false;  // the analysis's or the tab's tempo by more than 0.5 %
  bool phase = false;  // the beats, less the silence, by more than 10 ms on the median
  bool bar_one = false;  // by more than 70 ms
  bool key = false;
  double shift_ms = 0.0;
  bool any() const { return tempo || phase || bar_one || key; }
};

Moved moved(const GridReading& plain, const GridReading& v, double lead_s, const RealTruth& truth) {
  Moved m;
  const auto off = [](double a, double b) { return a > 0.0 && b > 0.0 ? std::abs(a - b) > 0.005 * a : a != b; };
  m.tempo = off(plain.tempo_bpm, v.tempo_bpm) || off(plain.tab_tempo_bpm, v.tab_tempo_bpm);
  std::vector<double> shifted;
  for (const double t : v.beats) shifted.push_back(t - lead_s);
  std::vector<double> gaps;
  if (!shifted.empty()) {
    for (const double b : within(plain.beats, truth.beats.front() - 0.5 * truth.period, truth.beats.back())) {
      gaps.push_back(std::abs(circular_gap(b, shifted)));
    }
  }
  m.shift_ms = gaps.empty() ? 1e9 : 1000.0 * median(gaps);
  m.phase = m.shift_ms > 10.0;
  m.bar_one = std::abs(v.bar_origin_s - lead_s - plain.bar_origin_s) > 0.07;
  m.key = plain.key != v.key;
  return m;
}

const char* grid_name(GridPhase p) { return p == GridPhase::On ? "" : p == GridPhase::Quarter ? "quarter" : "off"; }

// Runs `work(i)` for i in [0, n) on `jobs` threads.
template <class Work>
void run_parallel(std::size_t n, int jobs, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < n; i = next++) work(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

struct RealRun {
  std::string song;
  std::string font;
  mln::devset::Half half;
  fs::path dir;
  RealTruth truth;
  GridReading plain;
  std::vector<GridReading> variants;  // in variants()' order; empty when not run
};

void real_summary(const std::vector<RealRun>& runs, const std::string& font, mln::devset::Half half) {
  int songs = 0, acc1 = 0, bar_one = 0, bar_one_acc1 = 0, off = 0, quarter = 0, in_period = 0;
  double beat_f = 0.0, bar_f_acc1 = 0.0, period_acc1 = 0.0;
  for (const RealRun& r : runs) {
    if (r.font != font || r.half != half || !r.plain.ran) continue;
    const RealFigures f = real_figures(r.truth, r.plain);
    ++songs;
    beat_f += f.beat_f;
    bar_one += f.bar_one_right;
    if (!f.acc1) continue;
    ++acc1;
    off += f.grid == GridPhase::Off;
    quarter += f.grid == GridPhase::Quarter;
    bar_f_acc1 += f.bar_f;
    bar_one_acc1 += f.bar_one_right;
    period_acc1 += std::abs(f.period_error);
    in_period += std::abs(f.period_error) <= 0.005;
  }
  if (songs == 0) return;
  std::printf("%-9s %-7s %5d %3d/%-3d %6.3f %10.3f %5d/%-3d %5d/%-3d %4d %7d %11.2f %5d/%-3d\n", font.c_str(),
              std::string(mln::devset::half_name(half)).c_str(), songs, acc1, songs, beat_f / songs,
              acc1 ? bar_f_acc1 / acc1 : 0.0, bar_one_acc1, acc1, bar_one, songs, off, quarter,
              acc1 ? 100.0 * period_acc1 / acc1 : 0.0, in_period, acc1);
}

void real_variant_summary(const std::vector<RealRun>& runs, const std::string& font, mln::devset::Half half) {
  const auto& variants = mln::devset::variants();
  for (std::size_t v = 0; v < variants.size(); ++v) {
    int songs = 0, tempo = 0, phase = 0, bar_one = 0, key = 0, any = 0;
    double worst_ms = 0.0;
    std::vector<double> shifts;
    for (const RealRun& r : runs) {
      if (r.font != font || r.half != half || !r.plain.ran || r.variants.size() != variants.size()) continue;
      const GridReading& g = r.variants[v];
      ++songs;
      if (!g.ran) {
        ++any;
        continue;
      }
      const Moved m = moved(r.plain, g, variants[v].lead_s, r.truth);
      tempo += m.tempo;
      phase += m.phase;
      bar_one += m.bar_one;
      key += m.key;
      any += m.any();
      shifts.push_back(m.shift_ms);
      worst_ms = std::max(worst_ms, m.shift_ms);
    }
    if (songs == 0) continue;
    std::printf("%-9s %-7s %-14s %5d %6d %6d %6d %6d %6d %10.1f %10.1f\n", font.c_str(),
                std::string(mln::devset::half_name(half)).c_str(), variants[v].name.c_str(), songs, tempo, phase,
                bar_one, key, any, median(shifts), worst_ms);
  }
}

// Every run's figures as JSON, for comparing two builds song by song.
void write_real_figures(const fs::path& path, const std::vector<RealRun>& runs) {
  const auto& variants = mln::devset::variants();
  json::Writer w;
  w.begin_array();
  for (const RealRun& r : runs) {
    if (!r.plain.ran) continue;
    const RealFigures f = real_figures(r.truth, r.plain);
    w.begin_object();
    w.key("song");
    w.string(r.song);
    w.key("font");
    w.string(r.font);
    w.key("half");
    w.string(mln::devset::half_name(r.half));
    w.key("trueBpm");
    w.number(r.truth.bpm);
    w.key("tempoBpm");
    w.number(r.plain.tempo_bpm);
    w.key("tabTempoBpm");
    w.number(r.plain.tab_tempo_bpm);
    w.key("acc1");
    w.boolean(f.acc1);
    w.key("beatF");
    w.number(f.beat_f);
    w.key("tabDownbeatF");
    w.number(f.bar_f);
    w.key("barOneS");
    w.number(r.plain.bar_origin_s);
    w.key("trueBarOneS");
    w.number(r.truth.downbeats.front());
    w.key("barOneRight");
    w.boolean(f.bar_one_right);
    w.key("phaseBeats");
    w.number(f.phase);
    w.key("periodError");
    w.number(f.period_error);
    w.key("key");
    w.string(r.plain.key);
    w.key("variants");
    w.begin_object();
    for (std::size_t v = 0; v < r.variants.size(); ++v) {
      w.key(variants[v].name);
      if (!r.variants[v].ran) {
        w.null();
        continue;
      }
      const Moved m = moved(r.plain, r.variants[v], variants[v].lead_s, r.truth);
      w.begin_object();
      w.key("tempo");
      w.boolean(m.tempo);
      w.key("phase");
      w.boolean(m.phase);
      w.key("barOne");
      w.boolean(m.bar_one);
      w.key("key");
      w.boolean(m.key);
      w.key("shiftMs");
      w.number(std::min(m.shift_ms, 1e6));
      w.end_object();
    }
    w.end_object();
    w.end_object();
  }
  w.end_array();
  if (std::FILE* out = std::fopen(path.c_str(), "w")) {
    const std::string text = w.take() + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
}

void real_music(const fs::path& set, const std::vector<mln::devset::RealSong>& songs,
                const std::vector<mln::devset::SoundFont>& fonts, const std::string& variant_fonts, const fs::path& work,
                int jobs) {
  namespace devset = mln::devset;
  std::vector<RealRun> runs;
  for (const devset::SoundFont& font : fonts) {
    for (const devset::RealSong& song : songs) {
      const fs::path dir = set / font.name / song.name;
      auto truth = read_real_truth(dir);
      if (!truth) continue;
      runs.push_back({song.name, font.name, song.half, dir, std::move(*truth), {}, {}});
    }
  }
  const auto& variants = devset::variants();
  const auto wants_variants = [&](const RealRun& r) { return variant_fonts == "all" || variant_fonts == r.font; };
  // Every file of every run as one list, so the jobs stay busy across songs.
  std::vector<std::pair<std::size_t, int>> files;  // run, variant (-1: the plain file)
  for (std::size_t i = 0; i < runs.size(); ++i) {
    files.emplace_back(i, -1);
    if (!wants_variants(runs[i])) continue;
    runs[i].variants.resize(variants.size());
    for (std::size_t v = 0; v < variants.size(); ++v) files.emplace_back(i, static_cast<int>(v));
  }
  std::printf("\nSongs people wrote (%zu runs of the job without separation, %d at once)...\n", files.size(), jobs);
  std::fflush(stdout);
  run_parallel(files.size(), jobs, [&](std::size_t k) {
    const auto [i, v] = files[k];
    RealRun& r = runs[i];
    const fs::path out = work / "out-real" / r.font / r.song / (v < 0 ? "plain" : variants[v].name);
    const fs::path input = v < 0 ? r.dir / "mix.wav" : devset::variant_path(r.dir / "variants", variants[v]);
    GridReading g = read_grid(input, out);
    if (v < 0) {
      r.plain = std::move(g);
    } else {
      r.variants[static_cast<std::size_t>(v)] = std::move(g);
    }
  });

  std::printf("\nPer song: the true tempo; the analysis's and the tab's; acc1 (within 4 %%); beat F of the grid\n"
              "(70 ms); downbeat F of the tab's bar lines; bar 1 (the analysis's origin) and the true one, right\n"
              "within 70 ms; how far the grid sits from the beats, in beats (the less of the true beats'\n"
              "median distance to the grid and the grid's to them: 0 for a grid at twice or half the tempo on\n"
              "the beats), the grid \"off\" (over 3/8) or a \"quarter\" off (over 1/8); the tab's bar period\n"
              "against four true beats.\n"
              "Scored from the first sound to the excerpt's end. Then which variants moved what (T tempo,\n"
              "P the beats by over 10 ms, B bar 1, K the key).\n");
  for (const devset::SoundFont& font : fonts) {
    for (const devset::Half half : {devset::Half::Tuning, devset::Half::Report}) {
      std::printf("\n%s, %s half\n", font.name.c_str(), std::string(devset::half_name(half)).c_str());
      std::printf("%-32s %6s %7s %7s %4s %6s %6s %7s %7s %5s %6s %7s %8s\n", "song", "true", "tempo", "tab", "acc1",
                  "F", "bar F", "bar 1", "true", "bar 1", "phase", "grid", "period");
      for (const RealRun& r : runs) {
        if (r.font != font.name || r.half != half) continue;
        if (!r.plain.ran) {
          std::printf("%-32s failed\n", r.song.c_str());
          continue;
        }
        const RealFigures f = real_figures(r.truth, r.plain);
        std::printf("%-32s %6.1f %7.2f %7.2f %4s %6.3f %6.3f %7.3f %7.3f %5s %6.2f %7s %7.2f%%", r.song.c_str(),
                    r.truth.bpm, r.plain.tempo_bpm, r.plain.tab_tempo_bpm, f.acc1 ? "yes" : "no", f.beat_f, f.bar_f,
                    r.plain.bar_origin_s, r.truth.downbeats.front(), f.bar_one_right ? "yes" : "no", f.phase,
                    grid_name(f.grid), 100.0 * f.period_error);
        for (std::size_t v = 0; v < r.variants.size(); ++v) {
          if (!r.variants[v].ran) {
            std::printf(" %s:failed", variants[v].name.c_str());
            continue;
          }
          const Moved m = moved(r.plain, r.variants[v], variants[v].lead_s, r.truth);
          if (!m.any()) continue;
          std::printf(" %s:%s%s%s%s", variants[v].name.c_str(), m.tempo ? "T" : "", m.phase ? "P" : "",
                      m.bar_one ? "B" : "", m.key ? "K" : "");
          if (m.phase) std::printf("(%.0f)", std::min(m.shift_ms, 9999.0));
        }
        std::printf("\n");
      }
    }
  }

  const fs::path figures = work / (fonts.size() == 1 ? "real-figures-" + fonts.front().name + ".json" : "real-figures.json");
  write_real_figures(figures, runs);
  std::printf("\n(every run's figures: %s)\n", figures.c_str());

  std::printf("\nMeans: acc1; beat F; on the tempo-right songs the tab's downbeat F and bar 1 right; bar 1 right\n"
              "on all; on the tempo-right songs the grids off the beat and a quarter off, the mean |period\n"
              "error| and the songs within 0.5 %%.\n\n");
  std::printf("%-9s %-7s %5s %7s %6s %10s %9s %9s %4s %7s %11s %9s\n", "font", "half", "songs", "acc1", "F",
              "bar F acc1", "bar1 acc1", "bar 1", "off", "quarter", "|period| %", "in 0.5%");
  for (const devset::SoundFont& font : fonts) {
    for (const devset::Half half : {devset::Half::Tuning, devset::Half::Report}) real_summary(runs, font.name, half);
  }
  if (variant_fonts == "none") return;
  std::printf("\nVariants against the plain render: the songs whose tempo (the analysis's or the tab's, over\n"
              "0.5 %%), phase (the beats, less the silence, over 10 ms on the median), bar 1 (over 70 ms) or key\n"
              "changed, any of them (a failed run counts), and the beats' median shift in ms (median and\n"
              "worst song).\n\n");
  std::printf("%-9s %-7s %-14s %5s %6s %6s %6s %6s %6s %10s %10s\n", "font", "half", "variant", "songs", "tempo",
              "phase", "bar 1", "key", "any", "shift ms", "worst ms");
  for (const devset::SoundFont& font : fonts) {
    for (const devset::Half half : {devset::Half::Tuning, devset::Half::Report}) {
      real_variant_summary(runs, font.name, half);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = "pipeline-bench-work";
  bool do_quality = true;
  bool do_speed = true;
  bool do_beats = true;
  std::vector<std::optional<int>> cpu_counts{2, std::nullopt};
  bool do_busy = false;
  std::optional<int> busy_cpus;
  int rounds = 3;
  int jobs = 1;
  std::string only;
  bool held_out = false;
  bool do_real = false;
  std::optional<fs::path> real_set;
  std::string font_only;
  std::string variant_fonts = "fluidr3";
  std::string half_only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cpus" && i + 1 < argc) {
      const int n = std::atoi(argv[++i]);
      cpu_counts = {n > 0 ? std::optional<int>(n) : std::nullopt};
      if (n > 0) busy_cpus = n;
    } else if (a == "--quality-only") {
      do_speed = false;
      do_beats = false;
    } else if (a == "--speed-only") {
      do_quality = false;
      do_beats = false;
    } else if (a == "--beats-only") {
      do_quality = false;
      do_speed = false;
    } else if (a == "--busy-only") {
      do_quality = false;
      do_speed = false;
      do_beats = false;
      do_busy = true;
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(std::atoi(argv[++i]), 1);
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = std::max(std::atoi(argv[++i]), 1);
    } else if (a == "--held-out") {
      held_out = true;
    } else if (a == "--real") {
      do_real = true;
      do_quality = false;
      do_speed = false;
      do_beats = false;
    } else if (a == "--real-set" && i + 1 < argc) {
      real_set = argv[++i];
    } else if (a == "--font" && i + 1 < argc) {
      font_only = argv[++i];
    } else if (a == "--variants" && i + 1 < argc) {
      variant_fonts = argv[++i];
    } else if (a == "--half" && i + 1 < argc) {
      half_only = argv[++i];
    } else if (a == "--rescore") {
      rescore_real = true;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--transcribe" && i + 1 < argc) {
      kTranscribeFile = argv[++i];
    } else if (a.starts_with("-")) {
      // Not a work directory: rendering the set into "--help" helps no one.
      std::fprintf(stderr,
                   "usage: pipeline_bench [WORK_DIR] [--quality-only | --speed-only | --beats-only | --busy-only]\n"
                   "                      [--cpus N] [--rounds N] [--transcribe PATH] [--jobs N] [--only TEXT]\n"
                   "                      [--held-out] [--real [--real-set DIR] [--font NAME]\n"
                   "                      [--half tuning|report] [--variants FONT|all|none] [--rescore]]\n");
      return a == "--help" || a == "-h" ? 0 : 2;
    } else {
      work = a;
    }
  }
  const fs::path devset = work / "devset";
  const auto songs = mln::devset::bass_songs();
  const auto long_song = mln::devset::long_bass_song();
  std::vector<mln::devset::BassSong> beat_set = songs;
  for (auto& song : mln::devset::count_in_songs()) beat_set.push_back(std::move(song));
  for (auto& song : mln::devset::grid_songs()) beat_set.push_back(std::move(song));
  for (auto& song : mln::devset::long_grid_songs()) beat_set.push_back(std::move(song));
  for (auto& song : mln::devset::tempo_feel_songs()) beat_set.push_back(std::move(song));
  for (auto& song : mln::devset::phase_songs()) beat_set.push_back(std::move(song));
  if (held_out) beat_set = mln::devset::held_out_songs();
  if (!only.empty()) {
    std::erase_if(beat_set, [&](const auto& song) { return song.name.find(only) == std::string::npos; });
  }
  std::vector<mln::devset::BassSong> wanted = do_beats ? beat_set : songs;
  if (do_speed) wanted.push_back(long_song);
  for (const auto& song : wanted) {
    // A set rendered before the truth carried beats is rendered again.
    if (const auto truth = read_json(devset / song.name / "truth.json");
        truth && !times_of(*truth, "downbeats").empty()) {
      continue;
    }
    if (!mln::devset::renderer_available()) {
      std::printf("the development set is missing and fluidsynth is not installed (run scripts/setup-devset)\n");
      return 1;
    }
    std::printf("rendering %s\n", song.name.c_str());
    if (!mln::devset::write_bass_song(song, devset / song.name)) {
      std::printf("rendering %s failed\n", song.name.c_str());
      return 1;
    }
  }
  if (do_quality) quality(devset, work, songs);
  if (do_speed) {
    speed(devset / long_song.name / "mix.wav", fmt::format("the {:.0f} s song {}", long_song.seconds, long_song.name),
          work, cpu_counts, true);
    for (const int seconds : {240, 600}) {
      const fs::path joined = work / fmt::format("joined-{}s.wav", seconds);
      if (!fs::exists(joined) && !write_joined_song(devset, wanted, seconds, joined)) {
        std::printf("\nthe %d s song could not be made (ffmpeg)\n", seconds);
        return 1;
      }
      speed(joined, fmt::format("a {} s song (the set's songs one after another)", seconds), work, cpu_counts, false);
    }
  }
  if (do_beats) beats(devset, work, beat_set, jobs);
  if (do_real) {
    const fs::path set = real_set.value_or(work / "devset-real");
    std::vector<mln::devset::RefusedSong> refused;
    auto real = mln::devset::real_songs(&refused);
    std::erase_if(real, [&](const auto& song) {
      return (!only.empty() && song.name.find(only) == std::string::npos) ||
             (!half_only.empty() && mln::devset::half_name(song.half) != half_only);
    });
    std::vector<mln::devset::SoundFont> fonts = mln::devset::real_set_fonts();
    if (!font_only.empty()) std::erase_if(fonts, [&](const auto& f) { return f.name != font_only; });
    for (const auto& font : fonts) {
      for (const auto& song : real) {
        const fs::path dir = set / font.name / song.name;
        const bool with_variants = variant_fonts == "all" || variant_fonts == font.name;
        if (!mln::devset::real_song_ready(dir)) {
          std::printf("rendering %s with %s\n", song.name.c_str(), font.name.c_str());
          if (!mln::devset::write_real_song(song, dir, font.path)) {
            std::printf("rendering %s failed (scripts/setup-devset installs the songs and fonts)\n", song.name.c_str());
            return 1;
          }
        }
        if (with_variants && !mln::devset::write_variants(dir / "mix.wav", dir / "variants")) {
          std::printf("the variants of %s failed (sox, ffmpeg)\n", song.name.c_str());
          return 1;
        }
      }
    }
    std::printf("\nThe songs people wrote: %zu taken, %zu left out\n", real.size(), refused.size());
    for (const auto& r : refused) std::printf("  left out %s: %s\n", r.name.c_str(), r.why.c_str());
    real_music(set, real, fonts, variant_fonts, work, jobs);
  }
  if (do_busy) {
    const fs::path joined = work / "joined-34s.wav";
    if (!fs::exists(joined) && !write_joined_song(devset, songs, 34, joined)) {
      std::printf("\nthe 34 s song could not be made (ffmpeg)\n");
      return 1;
    }
    busy(joined, work, busy_cpus.value_or(4), rounds);
  }
  return 0;
}
