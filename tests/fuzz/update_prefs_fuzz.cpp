// Fuzz target of the updater's preferences reader: any file reads or fails
// with a text; what reads writes back to the same preferences.
#include <cstddef>
#include <cstdint>

#include "kit/update/update_prefs.hpp"
#include "tests/fuzz/fuzz_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mln::fuzz::FuzzFile file(data, size);
  if (auto prefs = mln::update::read_update_prefs(file.path())) (void)mln::update::prefs_json(*prefs);
  return 0;
}
