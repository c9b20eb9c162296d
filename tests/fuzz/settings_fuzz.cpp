// Fuzz target of the settings file reader: any file gives settings, none,
// or an error text; what reads serialises again.
#include <cstddef>
#include <cstdint>

#include "app/state/settings.hpp"
#include "tests/fuzz/fuzz_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mln::fuzz::FuzzFile file(data, size);
  auto loaded = mln::app::read_settings_file(file.path());
  if (loaded && *loaded) (void)mln::app::serialize_settings(**loaded);
  return 0;
}
