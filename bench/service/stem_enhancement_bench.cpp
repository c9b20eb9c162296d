// The bass-stem enhancement chain on a 4-minute mono stem at 44100 Hz:
// seconds and peak resident memory of the whole chain with the enhancer fed
// in blocks, beside the same chain with one whole-channel enhancer call.
// Each run happens in a child process, so each peak is its own.
//
//   stem_enhancement_bench [seconds of audio, default 240]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "engine/service/stem_enhancement.hpp"

namespace {

using namespace mln;

constexpr std::uint32_t kRate = 44100;

// Plucked bass notes, two a second, over a faint noise floor.
pcm::AudioBuffer bass_stem(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> x(frames);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
  const double notes[] = {41.2, 55.0, 61.7, 73.4, 82.4, 49.0};
  const std::size_t note_length = kRate / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const double f = notes[(i / note_length) % std::size(notes)];
    const double t = static_cast<double>(i % note_length) / kRate;
    const double envelope = t < 0.35 ? 0.6 * std::exp(-t * 4.0) : 0.0;
    x[i] = static_cast<float>(envelope * (std::sin(2 * std::numbers::pi * f * t) +
                                          0.3 * std::sin(4 * std::numbers::pi * f * t))) +
           noise(random);
  }
  return pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::move(x), kRate, false};
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The chain as enhance_bass_stem runs it, with a chosen enhancer block.
void run_chain(const pcm::AudioBuffer& stem, std::size_t block) {
  auto gated = service::gate_stem(stem);
  if (!gated) std::exit(1);
  const pcm::AudioBuffer compressed = service::compress_stem(*gated);
  const pcm::AudioBuffer saturated = service::saturate_stem_in_blocks(compressed, block);
  const pcm::AudioBuffer equalised = service::presence_eq_stem(saturated);
  if (equalised.samples.size() != stem.samples.size()) std::exit(1);
}

void measure(const char* name, double seconds, std::size_t block) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const pcm::AudioBuffer stem = bass_stem(seconds);
    const long before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    run_chain(stem, block);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-28s %8.2f s   peak RSS %7.1f MiB (stem alone %6.1f MiB)\n", name, took.count(),
                static_cast<double>(peak_rss_kib()) / 1024.0, static_cast<double>(before) / 1024.0);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%s: failed\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 240.0;
  std::printf("enhancement chain, %.0f s mono at %u Hz\n", seconds, kRate);
  measure("block-fed enhancer (8192)", seconds, service::kSaturationBlock);
  measure("whole-channel enhancer", seconds, 0);
  return 0;
}
