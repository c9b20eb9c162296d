#pragma once
// A one-line text field with an optional secret mode (masked until the eye
// button reveals it), a validation status that tints the box and may show a
// message under it, and an optional leading icon, prefix and suffix. A
// secret field shown again after a pass without it starts masked, so a
// reopened dialog never shows a secret revealed earlier.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

enum class FieldStatus : std::uint64_t { None = 0, Valid = 1, Warning = 2, Error = 3 };

struct MaskedFieldConfig {
  FieldStatus status = FieldStatus::None;
  std::string message{};               // under the field for Warning and Error
  std::optional<float> width{};        // absent: 260
  std::optional<float> height{};       // absent: by size
  std::optional<float> text_size{};    // absent: by size
  std::optional<float> leading_inset{};  // without an icon; absent: 10
  std::uint64_t id_salt = 0;
  std::string* text = nullptr;
  std::string placeholder{};
  std::string show_label{};            // the eye while masked
  std::string hide_label{};            // the eye while revealed
  std::optional<std::string> label{};  // of the editor; absent: the placeholder
  std::optional<std::string> prefix{};
  std::optional<std::string> suffix{};
  bool secret = false;
  bool monospace = false;              // 0.5 px smaller than the text size
  ControlSize size = ControlSize::Auto;
  IconId icon = ICON_NONE;
};

// The editor's response.
Response masked_text_field(Region& region, const MaskedFieldConfig& config);

// The editor's font: the monospace family 0.5 px smaller when asked for.
FontId masked_field_font(const MaskedFieldConfig& config, const Theme& theme);

// The field id and the editor's widget id of the field `id_salt` in `region`.
Id masked_field_id(const Region& region, std::uint64_t id_salt);
Id masked_field_editor_id(const Region& region, std::uint64_t id_salt);

}  // namespace tessel
