/*
 * Writes the message to stderr before aborting, since abort never returns.
 */
#include "core/sync/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace mln::sync {

void invariant_failure(const char* what) noexcept {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

}  // namespace mln::sync
