#pragma once
// The platforms the update service knows. A build uses one row; this
// program's Linux x86-64 build uses row 0.

#include <array>
#include <cstdint>
#include <string_view>

namespace mln::update {

struct PlatformRow {
  std::string_view platform_id;
  std::string_view arch_id;
  std::string_view kind;
  std::string_view file_name_suffix;
  bool repair_address_allowed = false;
};

inline constexpr std::array<PlatformRow, 3> platform_table = {{
    {"linux-x64", "x86_64", "appimage", "linux-x64.AppImage", true},
    {"windows-x64", "x86_64", "nsis", "windows-x64-setup.exe", false},
    {"macos-universal", "universal", "dmg", "macos-universal.dmg", false},
}};

inline constexpr std::uint8_t this_platform_index = 0;

inline constexpr const PlatformRow& this_platform() { return platform_table[this_platform_index]; }

}  // namespace mln::update
