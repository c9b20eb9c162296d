// A small stand-in for libFuzzer where the compiler has none: mutates seed
// inputs at random for a bounded time and feeds them to the target.
//   json_reader_fuzz <seconds> [corpus files...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  std::vector<std::string> seeds = {
      "{}", "[]", "null", "true", "-0.5e-3", R"("a\u00e9\ud83d\ude00\n")",
      R"({"schemaVersion":2,"product":"marrowline","project":{"notes":[[40,0,250,100]]}})",
      R"([1,-2,3.5,1e400,"x",{"a":[{"b":null}]},18446744073709551616])",
  };
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static const char* const tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "d800",
                                       "e", "-", ".", "0", "9", "true", "null", " ", "\n", "\xC3"};
  // The fixed seed makes the sequence of random numbers the same on each run; how far the run gets
  // along it depends on the time given and the machine.
  std::mt19937_64 rng(12345);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The clock is read once per 256 inputs, so a run can pass its deadline by up to one batch.
    for (int batch = 0; batch < 256; ++batch, ++runs) {
      // The built-in seeds keep the list from being empty, so the modulo never divides by zero.
      std::string s = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        // The position may equal the length, which lets the insertions append; the cases that need
        // an existing byte check at < s.size() first.
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
          case 0: if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng()); break;
          case 1: s.insert(at, tokens[rng() % std::size(tokens)]); break;
          case 2: if (at < s.size()) s.erase(at, 1 + rng() % 4); break;
          // Repeats a stretch of 1 to 16 bytes in place; substr makes a copy, so the insertion
          // does not read from the string it is changing.
          case 3: if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 16)); break;
          default: {
            const std::string& other = seeds[rng() % seeds.size()];
            // Splices in the tail of a seed from a random offset; an offset equal to its length
            // gives an empty tail.
            s.insert(at, other.substr(rng() % (other.size() + 1)));
          }
        }
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
  }
  std::printf("json_reader_fuzz: %llu inputs in %.0f s, no failure\n",
              static_cast<unsigned long long>(runs), seconds);
  return 0;
}
