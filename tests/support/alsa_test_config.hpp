#pragma once
// A generated ALSA configuration for tests that use real ALSA components
// without a sound card. It replaces the system's configuration through
// ALSA_CONFIG_PATH, which must be set before the first ALSA call of the test
// process (each test case runs in its own process).
//
// Definitions:
//   "default"            a file PCM over an inline null slave, writing raw
//                        samples to `file` (hinted, so it is listed)
//   "null"               the null PCM (hinted; it does not pace)
//   "mln_hw"             type hw (card 0)
//   "mln_plughw"         plug over an inline hw slave
//   "mln_plug_by_name"   plug over the name "null"
//   "mln_file"           a file PCM over null (hinted)

#include <filesystem>
#include <string>

namespace mln::test {

struct AlsaTestConfigSpec {
  std::filesystem::path file = "/dev/null";  // where "default" writes
  bool with_default = true;
};

// Writes the configuration into `dir` and points ALSA_CONFIG_PATH at it;
// returns the configuration file's path.
std::filesystem::path install_alsa_test_config(const std::filesystem::path& dir, const AlsaTestConfigSpec& spec = {});

}  // namespace mln::test
