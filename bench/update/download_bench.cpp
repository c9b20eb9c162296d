// The update download against a bare libcurl transfer of the same 256 MiB
// over loopback HTTPS, whose bytes go nowhere: what streaming into the
// cache with SHA-256 and progress reports costs. Then the peak memory of the
// download, which must not grow with the file.

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/timing_reporter.hpp"
#include "core/base/sha256.hpp"
#include "kit/update/update_download.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace mln;

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kChunks = 256;

// The server's handler captures this and reads chunk on each request. The server is declared last,
// so it is destroyed first, before the data it uses.
struct Fixture {
  test::TempDir cache;
  test::TestCertificates certs;
  std::string chunk;
  update::Download record;
  std::unique_ptr<test::HttpsTestServer> server;

  Fixture() : chunk(kChunk, '\0') {
    // Keeps bits 24 to 31 of the product as a fixed byte pattern: i = 1 gives 0x9E3779B1, hence
    // 0x9E.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 24);
    Sha256 hash;
    // Hashes the same chunk as often as the server sends it, so the digest matches the body
    // without holding 256 MiB.
    for (std::size_t i = 0; i < kChunks; ++i) hash.update(chunk);
    server = std::make_unique<test::HttpsTestServer>(
        certs,
        [this](const test::HttpsRequest&) {
          test::HttpsReply r;
          r.content_length = kChunk * kChunks;
          // Each request gets its own counter, so repeated iterations each receive a full body.
          auto sent = std::make_shared<std::size_t>(0);
          r.generate = [this, sent](std::string& out) {
            // Returning false ends the body, after exactly the number of bytes announced in
            // content_length.
            if (*sent == kChunks) return false;
            ++*sent;
            out = chunk;
            return true;
          };
          return r;
        },
        std::chrono::seconds(600));
    record.version = "2.0.1";
    record.file_name = "marrowline-2.0.1-linux-x64.AppImage";
    record.size = kChunk * kChunks;
    record.sha256 = hash.finish_hex();
    // Needs the running server, whose origin is part of the address.
    record.url = server->origin() + "/downloads/marrowline/" + record.file_name;
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  update::UpdateService service() const {
    update::UpdateService s;
    s.ca_file = certs.ca_file().string();
    return s;
  }
};

// Built on the first call, which the benchmarks make before their timed loops, so hashing and
// server start are not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Reads the process's peak resident size in KiB. The number starts after the 6 characters of
// "VmHWM:", and strtol skips the blanks and stops at the unit. Returns -1 if the line is not
// found.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// On Linux, writing 5 here resets the peak resident size to the current one.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Stays -1 until a download completes, and main then prints no memory line.
long g_download_peak_kib = -1;

void BM_DownloadUpdate(benchmark::State& state) {
  Fixture& f = fixture();
  const auto target = *update::update_cache_dir("marrowline") / f.record.file_name;
  std::uint64_t reports = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Done with the timer paused, so each iteration starts without the finished file and the
    // cleanup costs nothing in the result.
    std::filesystem::remove(target);
    reset_peak_rss();
    state.ResumeTiming();
    auto last = std::chrono::steady_clock::now();
    const auto got = update::download_update(f.service(), "marrowline", f.record,
                                             [&](std::uint64_t, std::uint64_t) { ++reports; }, last);
    if (!got) {
      state.SkipWithError(got.error().text.c_str());
      return;
    }
    // Keeps the worst iteration. The figure is for the whole process, the fixture's server
    // included.
    g_download_peak_kib = std::max(g_download_peak_kib, peak_rss_kib());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.record.size));
  state.counters["reports"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}

// libcurl aborts a transfer unless the callback returns the byte count it was given. Its size
// argument is always 1, so n is that count.
std::size_t discard(char*, std::size_t, std::size_t n, void*) { return n; }

void BM_BareCurlToNowhere(benchmark::State& state) {
  Fixture& f = fixture();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  for (auto _ : state) {
    // Clears the options but keeps open connections, so later iterations can reuse one.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, f.record.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, f.certs.ca_file().c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    if (const CURLcode rc = curl_easy_perform(easy); rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.record.size));
}

// Real time includes waiting for the server, which the benchmark thread's CPU time would miss.
BENCHMARK(BM_BareCurlToNowhere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names include the iteration count and the real-time suffix from the registrations.
  // Changing either there makes the lookup fail, and the ratio is not printed.
  const auto download = reporter.times.find("BM_DownloadUpdate/iterations:3/real_time");
  const auto bare = reporter.times.find("BM_BareCurlToNowhere/iterations:3/real_time");
  if (download != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
    std::printf("download_update / bare libcurl: %.2f\n", download->second / bare->second);
  }
  if (g_download_peak_kib >= 0) {
    std::printf("peak resident memory during a download: %.1f MiB (file %zu MiB)\n",
                static_cast<double>(g_download_peak_kib) / 1024.0, kChunks * kChunk >> 20);
  }
  benchmark::Shutdown();
  return 0;
}
