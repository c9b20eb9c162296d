#include "core/tuning_presets/open_string_pitch.hpp"

namespace mln::tuning_presets {
namespace {

constexpr OpenStringPitch kB0{11, 0};
constexpr OpenStringPitch kD1{2, 1};
constexpr OpenStringPitch kE1{4, 1};
constexpr OpenStringPitch kA1{9, 1};
constexpr OpenStringPitch kD2{2, 2};
constexpr OpenStringPitch kG2{7, 2};
constexpr OpenStringPitch kC3{0, 3};

constexpr OpenStringPitch kStandard4[] = {kE1, kA1, kD2, kG2};
constexpr OpenStringPitch kStandard5[] = {kB0, kE1, kA1, kD2, kG2};
constexpr OpenStringPitch kStandard6[] = {kB0, kE1, kA1, kD2, kG2, kC3};
constexpr OpenStringPitch kDropD[] = {kD1, kA1, kD2, kG2};

}  // namespace

std::span<const OpenStringPitch> tuning_standard_4() noexcept { return kStandard4; }
std::span<const OpenStringPitch> tuning_standard_5() noexcept { return kStandard5; }
std::span<const OpenStringPitch> tuning_standard_6() noexcept { return kStandard6; }
std::span<const OpenStringPitch> tuning_drop_d() noexcept { return kDropD; }

}  // namespace mln::tuning_presets
