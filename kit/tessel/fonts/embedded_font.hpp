#pragma once
// The UI font compiled into the program: Inter (SIL Open Font License) in
// the three weights the kit draws with. The bytes are constant data for
// the process lifetime and are never copied.

#include <cstdint>
#include <span>

namespace tessel {

// The face nearest to `weight` among 400, 500 and 600.
std::span<const std::uint8_t> embedded_ui_font(float weight = 400.0f) noexcept;

}  // namespace tessel
