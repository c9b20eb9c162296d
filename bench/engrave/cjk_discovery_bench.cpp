// Finding and choosing the CJK face of a tab PDF on a crowded system: the
// time to list the candidates among 4,000, 10,000 and 20,000 matching files;
// the time and bytes read to choose a face when one real font is reachable
// through three linked folders (a partial cover, so every candidate counts);
// a ~/.fonts of 2,000 ordinary files and 30 links back to itself; 300 sparse
// 255 MB files named like CJK fonts; and the face chosen on this system.
// Bytes read come from /proc/self/io.
//
//   cjk_discovery_bench [font file]   (default: wqy-zenhei when installed)

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/engrave/cjk_font.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln;
using Clock = std::chrono::steady_clock;

std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Processor time of this process: on a shared machine the wall clock
// measures the neighbours too.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void crowded_folders(const fs::path& scratch, std::size_t files) {
  const fs::path root = scratch / fmt::format("crowd-{}", files);
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("d{}", i % 100);
    if (i < 100) fs::create_directories(folder);
    std::ofstream(folder / fmt::format("font{}-cjk.ttf", i)) << "not a font";
  }
  engrave::CjkFontEnvironment env;
  env.system_roots = {root};
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  const auto candidates = engrave::discover_cjk_font_candidates(env);
  const double listed = seconds_since(start);
  const double listed_cpu = cpu_seconds() - cpu_start;
  const auto choosing = Clock::now();
  const double cpu_choosing = cpu_seconds();
  const std::uint64_t before = bytes_read_so_far();
  (void)engrave::choose_cjk_face({U'\u4F4E'}, candidates);
  std::printf("%6zu matching files: listed %zu in %.3f s (cpu %.3f s), chose in %.3f s (cpu %.3f s), read %.1f KB\n",
              files, candidates.size(), listed, listed_cpu, seconds_since(choosing), cpu_seconds() - cpu_choosing,
              static_cast<double>(bytes_read_so_far() - before) / 1e3);
  std::fflush(stdout);
  fs::remove_all(root);
}

void linked_folders(const fs::path& scratch, const fs::path& font) {
  const fs::path root = scratch / "linked";
  fs::create_directories(root / "real");
  fs::copy_file(font, root / "real/linked-cjk.ttc");
  for (const char* link : {"a", "b", "c"}) fs::create_directory_symlink(root / "real", root / link);
  engrave::CjkFontEnvironment env;
  env.system_roots = {root};
  const auto candidates = engrave::discover_cjk_font_candidates(env);
  // U+10FFFD is in no font: the cover stays partial.
  const engrave::CjkCharacterSet characters{U'\u4F4E', U'\u97F3', U'\U0010FFFD'};
  const std::uint64_t before = bytes_read_so_far();
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  const auto chosen = engrave::choose_cjk_face(characters, candidates);
  std::printf("%.1f MB font behind 3 linked folders (%zu names): chose %s in %.3f s (cpu %.3f s), read %.1f MB\n",
              static_cast<double>(fs::file_size(font)) / 1e6, candidates.size(), chosen ? "a face" : "nothing",
              seconds_since(start), cpu_seconds() - cpu_start, static_cast<double>(bytes_read_so_far() - before) / 1e6);
}

// Discovery and choice together, as one export runs them.
void discover_and_choose(const char* what, const engrave::CjkFontEnvironment& env) {
  const std::uint64_t before = bytes_read_so_far();
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  const auto candidates = engrave::discover_cjk_font_candidates(env);
  const auto chosen = engrave::choose_cjk_face({U'\u4F4E', U'\u97F3'}, candidates);
  std::printf("%s: %zu candidates, chose %s in %.3f s (cpu %.3f s), read %.1f MB\n", what, candidates.size(),
              chosen ? chosen->base_font.c_str() : "nothing", seconds_since(start), cpu_seconds() - cpu_start,
              static_cast<double>(bytes_read_so_far() - before) / 1e6);
  std::fflush(stdout);
}

void self_linked_home(const fs::path& scratch) {
  const fs::path home = scratch / "home";
  const fs::path fonts = home / ".fonts";
  fs::create_directories(fonts);
  for (int i = 0; i < 2000; ++i) std::ofstream(fonts / fmt::format("file{}.txt", i)) << "ordinary";
  for (int i = 0; i < 30; ++i) fs::create_directory_symlink(fonts, fonts / fmt::format("link{}", i));
  engrave::CjkFontEnvironment env;
  env.home = home;
  discover_and_choose("~/.fonts with 2,000 files and 30 links to itself", env);
  fs::remove_all(home);
}

void sparse_candidates(const fs::path& scratch) {
  const fs::path root = scratch / "sparse";
  fs::create_directories(root);
  for (int i = 0; i < 300; ++i) {
    const fs::path file = root / fmt::format("sparse{}-cjk.ttf", i);
    std::ofstream{file};
    fs::resize_file(file, 255ull << 20);
  }
  engrave::CjkFontEnvironment env;
  env.system_roots = {root};
  discover_and_choose("300 sparse 255 MB candidates", env);
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path font = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
  const fs::path scratch = fs::temp_directory_path() / fmt::format("cjk-discovery-bench-{}", ::getpid());
  fs::create_directories(scratch);
  crowded_folders(scratch, 4000);  // below the bound
  crowded_folders(scratch, 10000);
  crowded_folders(scratch, 20000);
  std::error_code ec;
  if (fs::is_regular_file(font, ec)) {
    linked_folders(scratch, font);
  } else {
    std::printf("no font at %s: the linked-folder case is skipped\n", font.c_str());
  }
  self_linked_home(scratch);
  sparse_candidates(scratch);
  discover_and_choose("this system", engrave::CjkFontEnvironment::system());
  fs::remove_all(scratch, ec);
  return 0;
}
