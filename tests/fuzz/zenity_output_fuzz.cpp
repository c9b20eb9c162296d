// Fuzz target of zenity's answer: four bytes of wait status, one of the
// overflow flag, then what zenity printed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/state/detail/zenity_file_chooser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  int status = 0;
  std::memcpy(&status, data, sizeof status);
  const bool overflow = (data[4] & 1) != 0;
  (void)mln::app::detail::zenity_answer(status, std::string(reinterpret_cast<const char*>(data + 5), size - 5),
                                        overflow);
  return 0;
}
