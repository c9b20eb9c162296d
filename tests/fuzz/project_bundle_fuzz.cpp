// Fuzz target of the project bundle reader: zip directory, manifest,
// digests and document, then the embedded audio of whatever opens.
#include <cstddef>
#include <cstdint>

#include "engine/infra/bundle_open.hpp"
#include "tests/fuzz/fuzz_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mln::fuzz::FuzzFile file(data, size);
  auto opened = mln::infra::open_project_bundle(file.path());
  if (opened && opened->bundle) (void)mln::infra::decode_bundle_audio(*opened->bundle);
  return 0;
}
