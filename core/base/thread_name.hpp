#pragma once
// Thread naming. Linux keeps 15 bytes of a thread's name; longer names are
// cut at a UTF-8 character boundary. Naming is best effort: a failure is
// reported by the return value and never fails the start of a thread.

#include <string>
#include <string_view>

namespace mln {

// The name as Linux will keep it.
std::string truncate_thread_name(std::string_view name);

// Names the calling thread; false when the system refused.
bool set_current_thread_name(std::string_view name) noexcept;

// The calling thread's name, or "" when it cannot be read.
std::string current_thread_name();

}  // namespace mln
