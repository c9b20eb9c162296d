/*
 * Writes a fixed set of PCM definitions to one file, with the default device on request, and
 * points ALSA at it once the file is complete.
 */
#include "tests/support/alsa_test_config.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace mln::test {

std::filesystem::path install_alsa_test_config(const std::filesystem::path& dir, const AlsaTestConfigSpec& spec) {
  const std::filesystem::path path = dir / "alsa-test.conf";
  std::ofstream out(path, std::ios::trunc);
  if (spec.with_default) {
    out << "pcm.!default {\n"
           "  type file\n"
           "  slave.pcm { type null }\n"
           "  file \"" << spec.file.string() << "\"\n"
           "  format \"raw\"\n"
           "  hint { show on description \"test file output\" }\n"
           "}\n";
  }
  out << "pcm.null {\n  type null\n  hint { show on description \"test null output\" }\n}\n"
         "pcm.mln_hw {\n  type hw\n  card 0\n}\n"
         "pcm.mln_plughw {\n  type plug\n  slave.pcm { type hw card 0 }\n}\n"
         "pcm.mln_plug_by_name {\n  type plug\n  slave.pcm \"null\"\n}\n"
         "pcm.mln_file {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n  format \"raw\"\n"
         "  hint { show on description \"test file output\" }\n}\n";
  // Closing flushes what is still buffered, so the check below catches a failed open, a failed
  // write and a full disk alike. It comes before setenv, so a failure leaves the environment as it
  // was.
  out.close();
  if (!out) throw std::runtime_error("could not write the ALSA test configuration");
  ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  return path;
}

}  // namespace mln::test
