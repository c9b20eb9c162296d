#pragma once
// Laying a text job out with the window's fonts at the current scale. Fonts
// exist once the first frame has begun: calling it earlier is a mistake.

#include <memory>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

std::shared_ptr<const Galley> layout_text_job(Context& ctx, LayoutJob job);

}  // namespace tessel
