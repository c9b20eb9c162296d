#pragma once
// The card: a framed surface around the caller's content, with optional
// shadow and highlight, selection glow, coloured edge, density-following
// margins and, when interactive, hover animation, click and focus.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kit/tessel/theme/theme.hpp"

namespace tessel {

// 0 Tight, 1 Regular, anything else Loose.
using CardPadding = std::uint8_t;
inline constexpr CardPadding card_tight = 0;
inline constexpr CardPadding card_regular = 1;
inline constexpr CardPadding card_loose = 2;

struct CardConfig {
  std::uint64_t id = 0;  // 0: none
  std::optional<std::string> title{};
  std::optional<Color32> edge_color{};
  bool raised = false;
  bool bordered = false;
  bool interactive = false;
  bool selected = false;
  CardPadding padding = card_regular;
  std::uint8_t corner_radius = 10;
};

struct CardColors {
  Color32 fill;
  Color32 border;
};

CardColors card_colors(const Theme& theme, bool raised, bool bordered, bool selected, float hover) noexcept;
Margin card_margin(const Theme& theme, CardPadding padding) noexcept;
void paint_card_overlay(Region& region, Rect rect, std::uint8_t radius, const Theme& theme, bool raised, bool selected,
                        std::optional<Color32> edge);
Response show_card_frame(Region& region, const CardConfig& config, const std::function<void(Region&)>& content);

// The card's response, with the content's result when it has one.
template <class F>
auto show_card(Region& region, const CardConfig& config, F&& content) {
  using R = std::invoke_result_t<F&, Region&>;
  if constexpr (std::is_void_v<R>) {
    return show_card_frame(region, config, content);
  } else {
    std::optional<R> result{};
    Response r = show_card_frame(region, config, [&](Region& inner) { result.emplace(content(inner)); });
    return std::pair<Response, R>(r, std::move(*result));
  }
}

}  // namespace tessel
