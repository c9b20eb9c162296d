#pragma once
// A broken internal invariant stops the program: continuing would corrupt
// memory shared with the audio thread.

namespace mln::sync {

[[noreturn]] void invariant_failure(const char* what) noexcept;

}  // namespace mln::sync
