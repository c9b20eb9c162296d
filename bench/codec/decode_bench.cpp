// Decoding speed of a generated 5-minute stereo FLAC and MP3 at 44100 Hz,
// ours (decode_file with unlimited limits) against the ffmpeg program
// decoding the same file to 32-bit float on a null output
// (`ffmpeg -i FILE -f f32le /dev/null`), on the same machine in the same run.
// Each side runs 5 times; the median counts. The ffmpeg time includes its
// process start-up.
//
//   decode_bench [seconds]     (default 300)
//
// Prints a table and, per format, our time / ffmpeg's time (below 1 is faster).

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/codec/audio_decode.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double median_seconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!f()) return -1;
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
  const fs::path dir = fs::temp_directory_path() / ("mln-decode-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A bass line, a gliding tone and noise, so that neither codec has an
  // easy time of it.
  const std::string signal =
      "aevalsrc=exprs='0.4*sin(2*PI*55*t)+0.2*sin(2*PI*(220+2*t)*t)|"
      "0.4*sin(2*PI*55*t)+0.1*(random(0)-0.5)':s=44100:d=" +
      std::to_string(seconds);

  struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> encode;
  };
  const Format formats[] = {
      {"FLAC", "clip.flac", {"-c:a", "flac"}},
      {"MP3", "clip.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
  };
  std::printf("decode of %d s stereo 44100 Hz, median of 5 runs\n", seconds);
  std::printf("%-6s %12s %12s %14s %10s\n", "format", "ours ms", "ffmpeg ms", "ours x realtime",
              "ratio");
  int status = 0;
  for (const auto& f : formats) {
    const fs::path path = dir / f.file;
    std::vector<std::string> encode{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    signal};
    encode.insert(encode.end(), f.encode.begin(), f.encode.end());
    encode.push_back(path.string());
    if (run(encode) != 0) {
      std::fprintf(stderr, "could not encode %s with the ffmpeg program\n", f.name);
      status = 1;
      continue;
    }
    std::uint64_t frames = 0;
    const double ours = median_seconds(5, [&] {
      auto r = mln::codec::decode_file(path, mln::codec::unlimited_decode_limits());
      if (!r) {
        std::fprintf(stderr, "%s: %s\n", f.name, r.error().message().c_str());
        return false;
      }
      frames = r->frame_count();
      return true;
    });
    const double theirs = median_seconds(5, [&] {
      return run({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path.string(), "-f",
                  "f32le", "-y", "/dev/null"}) == 0;
    });
    if (ours < 0 || theirs < 0) {
      status = 1;
      continue;
    }
    std::printf("%-6s %12.1f %12.1f %14.1f %10.2f\n", f.name, ours * 1e3, theirs * 1e3,
                static_cast<double>(frames) / 44100.0 / ours, ours / theirs);
  }
  fs::remove_all(dir);
  return status;
}
