#include "kit/tessel/ui/text_layout.hpp"

#include <utility>

namespace tessel {

std::shared_ptr<const Galley> layout_text_job(Context& ctx, LayoutJob job) { return ctx.layout(std::move(job)); }

}  // namespace tessel
