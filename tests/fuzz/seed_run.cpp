// The fuzz targets' entry point for builds without libFuzzer: runs the target
// once on the empty input and once on each file given or held by a folder
// given, as libFuzzer does with -runs=0. CTest runs every target so over its
// seeds, so a target that no longer builds or a seed that crashes shows in
// the ordinary build. A crash or abort fails the run; so does finding no
// input at all, which would prove nothing.
//   <name>_seed_run <file-or-folder>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// Each input in an allocation of exactly its size, so that a sanitizer
// catches a read past its end.
void run_one(const std::vector<char>& bytes) {
  const std::size_t size = bytes.size();
  const auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), size);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path given = argv[i];
    std::error_code ec;
    if (fs::is_directory(given, ec)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(given, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(given, ec)) {
      inputs.push_back(given);
    }
    if (ec) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[i], ec.message().c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs\n", argv[0]);
    return 1;
  }
  run_one({});
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "%s: cannot open %s\n", argv[0], input.c_str());
      return 1;
    }
    run_one({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  std::printf("%s: %zu inputs and the empty one, no failure\n", argv[0], inputs.size());
  return 0;
}
