/*
 * Cuts a name to what Linux stores, sets it on the calling thread and reads it back.
 */
#include "core/base/thread_name.hpp"

#include <pthread.h>

#include <cstdint>

namespace mln {

std::string truncate_thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return std::string(name);
  // name[end] is the first byte dropped: with 14 ASCII letters and then a two-byte character,
  // name[15] is a continuation byte, so end becomes 14.
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

bool set_current_thread_name(std::string_view name) noexcept {
  try {
    const std::string kept = truncate_thread_name(name);
    return ::pthread_setname_np(::pthread_self(), kept.c_str()) == 0;
  } catch (...) {
    return false;  // an allocation failure only costs the name
  }
}

std::string current_thread_name() {
  char buf[32] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace mln
