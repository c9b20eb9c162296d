#pragma once
// What a frame asks of the window: repaints, clipboard text, web addresses,
// window commands, the pointer's cursor and the hit-test zones of the
// borderless window.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/tessel/ui/access.hpp"
#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/shapes.hpp"

namespace tessel {

enum class CursorIcon : std::uint8_t {
  Default, PointingHand, Text, Grab, Grabbing, Move, NotAllowed, Wait,
  ResizeHorizontal, ResizeVertical, ResizeNeSw, ResizeNwSe, ResizeColumn, ResizeRow, Crosshair,
};

enum class ResizeDirection : std::uint8_t {
  North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest,
};

struct CloseCommand {};
struct MinimizeCommand {};
struct MaximizeCommand {
  bool maximized = true;  // false restores
};
struct FullscreenCommand {
  bool fullscreen = true;
};
struct BeginResizeCommand {
  ResizeDirection direction = ResizeDirection::SouthEast;
};
struct StartDragCommand {};
struct TitleCommand {
  std::string title;
};

using ViewportCommand = std::variant<CloseCommand, MinimizeCommand, MaximizeCommand,
                                     FullscreenCommand, BeginResizeCommand, StartDragCommand,
                                     TitleCommand>;

// How a press on a part of the borderless window is handled by the window
// manager (answered from the last frame's zones).
enum class HitKind : std::uint8_t {
  Normal, Draggable, ResizeTopLeft, ResizeTop, ResizeTopRight, ResizeRight,
  ResizeBottomRight, ResizeBottom, ResizeBottomLeft, ResizeLeft,
};

struct HitZone {
  Rect rect;
  HitKind kind = HitKind::Normal;
};

struct FrameOutput {
  std::vector<ClippedShape> shapes;   // every pass's shapes replace the previous pass's
  std::vector<AccessNode> access_nodes;
  bool repaint_now = false;
  std::optional<double> repaint_after;  // seconds from now
  std::vector<std::string> discard_reasons;
  std::vector<std::string> copied_text;
  std::vector<std::string> opened_urls;
  std::vector<ViewportCommand> viewport_commands;
  CursorIcon cursor = CursorIcon::Default;
  std::vector<HitZone> hit_zones;
  // Ids two interactive widgets claimed at different places in the pass.
  std::vector<Id> id_clashes;
  int passes = 1;
};

}  // namespace tessel
