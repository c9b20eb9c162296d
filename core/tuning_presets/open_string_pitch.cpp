/*
 * Hands out the tuning tables as spans over constants with static storage, so a returned span
 * stays valid for the whole program.
 */
#include "core/tuning_presets/open_string_pitch.hpp"

namespace mln::tuning_presets {

std::span<const OpenStringPitch> tuning_standard_4() noexcept { return kStandard4; }
std::span<const OpenStringPitch> tuning_standard_5() noexcept { return kStandard5; }
std::span<const OpenStringPitch> tuning_standard_6() noexcept { return kStandard6; }
std::span<const OpenStringPitch> tuning_drop_d() noexcept { return kDropD; }

}  // namespace mln::tuning_presets
