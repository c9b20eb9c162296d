#pragma once
// The kit's pictograms: 230 line icons drawn as vector shapes at paint time
// on a 20 x 20 unit grid with one stroke weight, so an icon looks the same
// at 12 px in a number field and at 20 px in a tool button.
//
//   tessel::paint_icon(tessel::icon::Close, painter, rect, theme.text);
//
// Sections: ids · frame · drawing primitives · painters by id range.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

// --- ids ---------------------------------------------------------------------

// One byte: 0-229 are drawable icons, ICON_NONE (230) is "no icon", and
// every value from 230 up draws nothing.
using IconId = std::uint8_t;
inline constexpr IconId ICON_NONE = 230;
inline constexpr int ICON_COUNT = 230;

namespace icon {
// Navigation, arrows, window sizing.
inline constexpr IconId Home = 0, Search = 1, ChevronLeft = 2, ChevronRight = 3, ChevronUp = 4,
                        ChevronDown = 5, ChevronsLeft = 6, ChevronsRight = 7, ChevronsUpDown = 8,
                        ArrowLeft = 9, ArrowRight = 10, ArrowUp = 11, ArrowDown = 12,
                        ArrowUpRight = 13, ArrowDownLeft = 14, CornerDownRight = 15,
                        CornerUpLeft = 16, ExternalLink = 17, MoreHorizontal = 18,
                        MoreVertical = 19, Move = 20, GripVertical = 21, GripHorizontal = 22,
                        Expand = 23, Shrink = 24, Fullscreen = 25, WindowRestore = 26,
                        LogIn = 27, LogOut = 28, Compass = 29;
// Layout, lists, zoom, pins.
inline constexpr IconId Grid = 30, SidebarLeft = 31, SidebarRight = 32, PanelTop = 33,
                        PanelBottom = 34, SplitHorizontal = 35, SplitVertical = 36, Columns = 37,
                        Rows = 38, List = 39, ListTree = 40, Kanban = 41, Table = 42, Layers = 43,
                        ZoomIn = 44, ZoomOut = 45, Crosshair = 46, Pin = 47, PinOff = 48,
                        AppWindow = 49;
// Files, transfer, clipboard, links.
inline constexpr IconId Folder = 50, FolderOpen = 51, FolderPlus = 52, File = 53, FileText = 54,
                        FilePlus = 55, FileCode = 56, FileMusic = 57, FileImage = 58,
                        FileArchive = 59, FileCheck = 60, DownloadArrow = 61, UploadArrow = 62,
                        FileImport = 63, FileExport = 64, Save = 65, Archive = 66, Inbox = 67,
                        Clipboard = 68, ClipboardCheck = 69, Paperclip = 70, Link = 71,
                        Unlink = 72, Bookmark = 73;
// Editing, alignment, text, colour.
inline constexpr IconId Plus = 74, Minus = 75, Close = 76, Undo = 77, Redo = 78, Copy = 79,
                        CopyPlus = 80, Trash = 81, Pencil = 82, Scissors = 83, Eraser = 84,
                        Wand = 85, Dice = 86, SplitLine = 87, Merge = 88, PanelPlus = 89,
                        PanelMinus = 90, Filter = 91, SortVertical = 92, Refresh = 93,
                        AlignLeft = 94, AlignCenter = 95, AlignRight = 96, Text = 97,
                        Palette = 98, Droplet = 99;
// Audio, transport, music, media devices.
inline constexpr IconId SlidersVertical = 100, SlidersHorizontal = 101, Waveform = 102,
                        Levels = 103, Play = 104, Pause = 105, Stop = 106, Record = 107,
                        SkipBack = 108, SkipForward = 109, Rewind = 110, FastForward = 111,
                        Repeat = 112, RepeatOnce = 113, Shuffle = 114, Music = 115,
                        VolumeHigh = 116, VolumeLow = 117, VolumeMute = 118, Microphone = 119,
                        MicrophoneOff = 120, Headphones = 121, Speaker = 122, Piano = 123,
                        Metronome = 124, LoopPlus = 125, TuningFork = 126, MidiPort = 127,
                        Cable = 128, Video = 129, Camera = 130;
// Status, visibility, security.
inline constexpr IconId Check = 131, Info = 132, Warning = 133, Alert = 134, Eye = 135,
                        EyeOff = 136, Lock = 137, Unlock = 138, CheckCircle = 139,
                        CloseCircle = 140, Help = 141, MinusCircle = 142, PlusCircle = 143,
                        Ban = 144, Shield = 145, ShieldCheck = 146, ShieldAlert = 147, Key = 148,
                        Fingerprint = 149, BadgeCheck = 150, Loader = 151, Hourglass = 152;
// Developer and hardware.
inline constexpr IconId Command = 153, Terminal = 154, Code = 155, Braces = 156, Brackets = 157,
                        Beetle = 158, Cpu = 159, Memory = 160, HardDrive = 161, Database = 162,
                        Server = 163, Usb = 164, Plug = 165, Wire = 166, Wifi = 167,
                        WifiOff = 168, Broadcast = 169, Network = 170, GitBranch = 171,
                        GitCommit = 172, GitMerge = 173, Bits = 174, QrCode = 175, Webhook = 176;
// Charts, money, commerce.
inline constexpr IconId Activity = 177, TrendingUp = 178, TrendingDown = 179, BarChart = 180,
                        LineChart = 181, PieChart = 182, Gauge = 183, Percent = 184, Dollar = 185,
                        Coins = 186, CreditCard = 187, Receipt = 188, Wallet = 189,
                        Calculator = 190, Scale = 191, Briefcase = 192, Package = 193,
                        ShoppingBag = 194;
// Settings, time, devices, cloud, power.
inline constexpr IconId Settings = 195, Globe = 196, Clock = 197, Timer = 198, Calendar = 199,
                        Sun = 200, Moon = 201, Monitor = 202, Laptop = 203, Smartphone = 204,
                        Keyboard = 205, Printer = 206, Cloud = 207, CloudUpload = 208,
                        CloudDownload = 209, Zap = 210, Power = 211, Battery = 212;
// Notifications, people, messages, favourites.
inline constexpr IconId Bell = 213, BellOff = 214, Tag = 215, Hash = 216, SparklePlus = 217,
                        Star = 218, Heart = 219, User = 220, Users = 221, UserPlus = 222,
                        Mail = 223, Send = 224, Message = 225, Flag = 226, Award = 227,
                        Flame = 228, Lightbulb = 229;
}  // namespace icon

// Draws `id` in the square of side min(width, height) centred in `rect`, in
// `color`. Nothing is drawn for ids from ICON_NONE up or for a rect whose
// side is zero, negative, infinite or NaN. It allocates no widget, touches
// no per-window memory and asks for no repaint.
void paint_icon(IconId id, const Painter& painter, Rect rect, Color32 color);

// --- frame -------------------------------------------------------------------

// One call's mapping from grid units to the screen; built per call.
struct IconFrame {
  const Painter* painter = nullptr;
  Vec2 origin;    // top-left of the icon square, px
  Stroke stroke;  // width = unit * 1.42, the icon colour
  float unit = 0.0f;  // px per grid unit (side / 20)
  Color32 color;  // fills and dots

  Vec2 map(Vec2 grid) const noexcept { return origin + grid * unit; }
};

// The frame for `rect`, or nothing when its side is not positive and finite.
// A NaN width, or a height smaller than the width, makes the height the side.
std::optional<IconFrame> icon_frame(const Painter& painter, Rect rect, Color32 color);

// --- drawing primitives ------------------------------------------------------
// Coordinates and lengths are grid units unless said otherwise.

// Rounds each corner of the list into 6 fillet points (the end points of an
// open list stay); corners that are nearly straight, reversed or too short
// are kept. `r` is the fillet's target radius.
std::vector<Vec2> round_corners(std::span<const Vec2> points, bool closed, float r);

// Open path through the rounded points, frame stroke, round caps when the
// colour is opaque.
void icon_polyline(const IconFrame& f, std::span<const Vec2> points, float r);
// Closed path, stroked, no fill; nothing with fewer than 3 points.
void icon_outline(const IconFrame& f, std::span<const Vec2> points, float r);
// Closed path, filled (concave shapes are ear-clipped), no stroke.
void icon_fill_polygon(const IconFrame& f, std::span<const Vec2> points, float r);
// Round-capped segment of width `w`, a filled 14-point capsule; a disc when
// its ends coincide.
void icon_segment(const IconFrame& f, float x1, float y1, float x2, float y2, float w);
// Angles in radians, screen orientation (0 = +x, pi/2 = +y downward).
void icon_arc(const IconFrame& f, int segments, float cx, float cy, float r, float a0, float a1);
void icon_elliptic_arc(const IconFrame& f, int segments, float cx, float cy, float rx, float ry,
                       float a0, float a1);
void icon_ellipse(const IconFrame& f, int points, float cx, float cy, float rx, float ry);
void icon_cubic(const IconFrame& f, int segments, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);
// Rectangles; the corner radius becomes whole pixels (0-127).
void icon_rect_inside(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
void icon_rect_centred(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
void icon_fill_rect(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
// Circle outline of radius r (no floor), frame stroke.
void icon_ring(const IconFrame& f, float cx, float cy, float r);
// Filled disc of radius max(r * unit, 0.75) px.
void icon_dot(const IconFrame& f, float cx, float cy, float r);
// The cloud outline around vertical offset `y`; open leaves a gap at the
// bottom for an arrow.
void icon_cloud_path(const IconFrame& f, bool open, float y);

// --- painters by id range ----------------------------------------------------
// Each draws the ids of its range and reports whether it drew; ids 50-73 are
// drawn by paint_icon itself.

bool paint_icons_nav(IconId id, const IconFrame& f);     // 0-29
bool paint_icons_layout(IconId id, const IconFrame& f);  // 30-49
bool paint_icons_edit(IconId id, const IconFrame& f);    // 74-99
bool paint_icons_media(IconId id, const IconFrame& f);   // 100-130
bool paint_icons_status(IconId id, const IconFrame& f);  // 131-152
bool paint_icons_dev(IconId id, const IconFrame& f);     // 153-176
bool paint_icons_data(IconId id, const IconFrame& f);    // 177-194
bool paint_icons_device(IconId id, const IconFrame& f);  // 195-212
bool paint_icons_social(IconId id, const IconFrame& f);  // 213-229

}  // namespace tessel
