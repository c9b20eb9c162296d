/*
 * Repeats passes over one input until the context's frame number changes, then returns the final
 * pass's output with the requests of the discarded passes merged in.
 */
#include "kit/tessel/ui/frame_run.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tessel {
namespace {

template <class T>
void prepend(std::vector<T>& to, std::vector<T>& earlier) {
  // Moves the elements out, so `earlier` keeps its length but its contents are spent afterwards.
  if (earlier.empty()) return;
  to.insert(to.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
}

}  // namespace

FrameOutput run_frame(Context& ctx, const RawInput& raw, const std::function<void(Context&)>& first_pass,
                      const std::function<void(Context&)>& ui) {
  // Read before the first begin_pass: if the number is still the same after end_pass, the pass was
  // discarded and the loop goes round again.
  const std::uint64_t frame = ctx.frame_nr();
  FrameOutput kept;  // what the discarded passes asked of the window
  FrameOutput out;
  int passes = 0;
  for (;;) {
    ctx.begin_pass(raw);
    if (passes == 0 && first_pass) first_pass(ctx);
    ui(ctx);
    out = ctx.end_pass();
    ++passes;
    if (ctx.frame_nr() != frame) break;
    std::move(out.viewport_commands.begin(), out.viewport_commands.end(), std::back_inserter(kept.viewport_commands));
    std::move(out.opened_urls.begin(), out.opened_urls.end(), std::back_inserter(kept.opened_urls));
    std::move(out.copied_text.begin(), out.copied_text.end(), std::back_inserter(kept.copied_text));
    if (out.repaint_after) {
      // An empty side yields to the other; with both set the smaller wins, so 5 kept and 2 now
      // gives 2.
      kept.repaint_after = kept.repaint_after ? std::min(*kept.repaint_after, *out.repaint_after) : out.repaint_after;
    }
  }
  // Earlier requests go in front to keep the order they were made in: kept [A] and final [B] give
  // [A, B].
  prepend(out.viewport_commands, kept.viewport_commands);
  prepend(out.opened_urls, kept.opened_urls);
  prepend(out.copied_text, kept.copied_text);
  if (kept.repaint_after) {
    out.repaint_after = out.repaint_after ? std::min(*out.repaint_after, *kept.repaint_after) : kept.repaint_after;
  }
  out.passes = passes;
  return out;
}

}  // namespace tessel
