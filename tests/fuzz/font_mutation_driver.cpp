// Mutates seed fonts at random for a bounded time where the compiler has no
// libFuzzer: byte flips, big-endian fields set to edge values (offsets,
// lengths, counts), cuts and copied runs.
//   font_reader_fuzz <seconds> <seed files...>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target linked with this driver.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  std::vector<std::string> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "font_reader_fuzz: no seed fonts\n");
    return 2;
  }
  static constexpr std::uint32_t kEdges[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFF00, 0xFFFFFFFF};
  // The fixed seed makes the same seed files in the same order give the same run of mutations;
  // only the deadline decides how far it gets.
  std::mt19937_64 rng(20261216);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The clock is read once per 64 inputs, so a run may pass its deadline by up to one batch.
    for (int batch = 0; batch < 64; ++batch, ++runs) {
      std::string s = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        // The loop's empty test keeps this modulo from dividing by zero: a cut at 0 empties the
        // string and ends the edits.
        const std::size_t at = rng() % s.size();
        switch (rng() % 5) {
          case 0: s[at] = static_cast<char>(rng()); break;
          case 1:
          case 2: {
            const std::uint32_t v = kEdges[rng() % std::size(kEdges)];
            const int bytes = (rng() % 2) ? 2 : 4;
            // Highest byte first: 0x10000 gives 00 01 00 00 as four bytes but 00 00 as two. A
            // field that reaches the end is cut short.
            for (int k = 0; k < bytes && at + k < s.size(); ++k) s[at + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
            break;
          }
          case 3: s.resize(at); break;
          default: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 32));
        }
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
  }
  std::printf("font_reader_fuzz: %llu inputs in %.0f s, no failure\n", static_cast<unsigned long long>(runs), seconds);
  return 0;
}
