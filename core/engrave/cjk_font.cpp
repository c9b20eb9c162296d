#include "core/engrave/cjk_font.hpp"

namespace mln::engrave {

std::optional<EmbeddedCjkFont> choose_tab_cjk_font(const CjkCharacterSet&) { return std::nullopt; }

}  // namespace mln::engrave
