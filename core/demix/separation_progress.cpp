/*
 * Delivers a progress event synchronously, skipping a null sink pointer and also an empty
 * function, which would throw when called.
 */
#include "core/demix/separation_progress.hpp"

namespace mln::demix {

void report_separation_progress(const SeparationContext& context, const ProgressEvent& event) {
  if (context.cancelled() || !context.sink || !*context.sink) return;
  (*context.sink)(event);
}

}  // namespace mln::demix
