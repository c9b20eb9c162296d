// Turns a frame's recorded shapes into Dear ImGui draw lists, one per layer,
// and orders them with the layers' own editor windows for the renderer.
//
// Sections: outline helpers · fills with a soft fringe · ear clipping ·
// shapes · draw data.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/tessel/ui/detail/context_impl.hpp"

namespace tessel::detail {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// --- outline helpers ---------------------------------------------------------

// Points of a rounded rectangle, clockwise in screen coordinates (y down).
void rounded_rect_points(Rect r, float nw, float ne, float sw, float se, std::vector<Vec2>& out) {
  // The caller's buffer is emptied and refilled, so one vector can serve many shapes without a new
  // allocation each time.
  out.clear();
  // Half the shorter side caps each radius so that neighbouring arcs can meet but not overlap: a
  // 40 by 10 rectangle allows at most 5. The outer max keeps an inverted rectangle from producing
  // a negative cap.
  const float max_r = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  // Appends a quarter arc around c that starts at angle a0, both ends included. A corner without a
  // radius adds just its one point, so a plain rectangle yields four points.
  auto corner = [&](Vec2 c, float rad, float a0) {
    rad = std::min(rad, max_r);
    if (rad <= 0.0f) {
      out.push_back(c);
      return;
    }
    // Segments grow with the radius, within 2 to 16: radius 1 gives 2, radius 6 gives 4 (five
    // points), and radius 30 would give 20 but is held at 16.
    const int n = std::clamp(static_cast<int>(std::ceil(rad / 1.5f)), 2, 16);
    for (int i = 0; i <= n; ++i) {
      const float a = a0 + (pi * 0.5f) * static_cast<float>(i) / static_cast<float>(n);
      out.push_back({c.x + std::cos(a) * rad, c.y + std::sin(a) * rad});
    }
  };
  // The arc centres below are placed with these radii, so they must be capped before use; a raw
  // radius larger than the cap would push a centre past the middle of the rectangle.
  const float rnw = std::min(nw, max_r), rne = std::min(ne, max_r), rsw = std::min(sw, max_r), rse = std::min(se, max_r);
  // With y pointing down, a growing angle runs clockwise on screen. This arc goes from the left
  // edge (pi) to the top edge (1.5 pi), and the others follow as north-east, south-east,
  // south-west, which is not the order of the parameters.
  corner({r.min.x + rnw, r.min.y + rnw}, rnw, pi);
  corner({r.max.x - rne, r.min.y + rne}, rne, pi * 1.5f);
  corner({r.max.x - rse, r.max.y - rse}, rse, 0.0f);
  corner({r.min.x + rsw, r.max.y - rsw}, rsw, pi * 0.5f);
}

// Shoelace sum: positive for an outline that runs clockwise on screen, negative for the other
// direction. The unit square (0,0), (1,0), (1,1), (0,1) gives 1. For an empty outline the start
// value of j wraps, but the loop body does not run and the result is 0.
float signed_area(const std::vector<Vec2>& p) {
  float a = 0.0f;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += (p[j].x * p[i].y - p[i].x * p[j].y);
  return a * 0.5f;
}

// Outward unit normals per vertex (miter-limited), for either winding.
std::vector<Vec2> outward_normals(const std::vector<Vec2>& p) {
  const std::size_t n = p.size();
  std::vector<Vec2> normals(n);
  const float orient = signed_area(p) >= 0.0f ? 1.0f : -1.0f;
  std::vector<Vec2> edge(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 d = p[(i + 1) % n] - p[i];
    const float len = d.length();
    // Two equal neighbouring points make an edge of no length; it gets a zero normal instead of a
    // division by zero.
    d = len > 0.0f ? d / len : Vec2{};
    // For a clockwise outline the top edge runs along (1,0) and yields (0,-1), which points up and
    // out. The orient factor flips this for the opposite winding.
    edge[i] = Vec2{d.y, -d.x} * orient;  // outward for the given winding
  }
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 m = edge[(i + n - 1) % n] + edge[i];
    float len2 = m.x * m.x + m.y * m.y;
    // Where the outline doubles back on itself the two edge normals cancel out, and dividing by
    // their squared length would blow up. The normal of the edge leaving the vertex stands in.
    if (len2 < 1e-6f) {
      normals[i] = edge[i];
      continue;
    }
    float inv = 2.0f / len2;
    inv = std::min(inv, 4.0f);  // miter limit
    normals[i] = m * inv * 0.5f * 1.0f;
    normals[i] = m * (inv * 0.5f);
  }
  return normals;
}

ImU32 with_alpha(ImU32 col, float f) {
  const auto a = static_cast<ImU32>(std::clamp(static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF) * f, 0.0f, 255.0f));
  return (col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

// --- fills with a soft fringe ----------------------------------------------------

// Fills the polygon given as triangles over `pts` and adds a fringe that
// fades from `inner` inside the outline to nothing at `outer` outside it.
void fill_with_fringe(ImDrawList* dl, const std::vector<Vec2>& pts, const std::vector<std::uint32_t>& tris,
                      ImU32 col, float inner, float outer) {
  const std::size_t n = pts.size();
  if (n < 3) return;
  const std::vector<Vec2> normals = outward_normals(pts);
  // The white texel makes the texture neutral, so the vertex colours alone decide what is drawn
  // and the fill can share a draw command with text from the same atlas.
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Only the alpha is dropped. Keeping the colour channels lets the fringe fade out without
  // drifting towards black.
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  // Each outline point gives an inner and an outer vertex, and each edge gives two fringe
  // triangles. A four-point rectangle needs 8 vertices and 6 + 24 = 30 indices. PrimReserve grows
  // the buffers by exactly these counts, so the writes below must match them.
  const int vtx = static_cast<int>(n * 2);
  const int idx = static_cast<int>(tris.size() + n * 6);
  dl->PrimReserve(idx, vtx);
  // Read between the reserve and the first vertex write: PrimReserve may start a new vertex offset
  // and reset the counter, and PrimWriteVtx advances it.
  const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
  for (std::size_t i = 0; i < n; ++i) {
    // The inner ring goes first and in the order of pts, so the indices in tris apply to it
    // unchanged once base is added. The outer ring then occupies n to 2n - 1.
    dl->PrimWriteVtx(iv(pts[i] - normals[i] * inner), uv, col);
  }
  for (std::size_t i = 0; i < n; ++i) {
    dl->PrimWriteVtx(iv(pts[i] + normals[i] * outer), uv, clear);
  }
  for (std::uint32_t t : tris) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + t));
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo joins the last point to the first, closing the fringe. Each edge becomes a quad
    // between the rings, split along the diagonal from inner a to outer b.
    const auto a = static_cast<unsigned>(i), b = static_cast<unsigned>((i + 1) % n);
    const auto na = static_cast<unsigned>(n);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + a));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + b));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + na + b));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + a));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + na + b));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + na + a));
  }
}

// Triangles that share point 0: five points give 0-1-2, 0-2-3 and 0-3-4. This covers the shape
// correctly only when it is convex, and fewer than three points give no triangles.
std::vector<std::uint32_t> fan(std::size_t n) {
  std::vector<std::uint32_t> t;
  for (std::uint32_t i = 1; i + 1 < n; ++i) {
    t.push_back(0);
    t.push_back(i);
    t.push_back(i + 1);
  }
  return t;
}

// --- ear clipping ----------------------------------------------------------------

bool is_convex(const std::vector<Vec2>& p) {
  const std::size_t n = p.size();
  float sign = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
    const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    // Almost straight corners have no reliable turning direction, so they neither set the sign nor
    // contradict it. An outline made only of such corners counts as convex.
    if (std::abs(cross) < 1e-6f) continue;
    if (sign == 0.0f) sign = cross;
    else if ((cross > 0.0f) != (sign > 0.0f)) return false;
  }
  return true;
}

bool point_in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
  auto cross = [](Vec2 o, Vec2 u, Vec2 v) { return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x); };
  const float d1 = cross(p, a, b), d2 = cross(p, b, c), d3 = cross(p, c, a);
  // A point is outside only when the three cross products have mixed signs. The test therefore
  // works for either winding, and a point on an edge or corner, where a product is zero, counts as
  // inside.
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

}  // namespace

// Triangulates a simple polygon (either winding); indices into `p`.
std::vector<std::uint32_t> ear_clip(const std::vector<Vec2>& p) {
  std::vector<std::uint32_t> out;
  const std::size_t n = p.size();
  if (n < 3) return out;
  // v is the ring of vertices not yet cut off. It shrinks by one per ear, while the output keeps
  // the original indices into p.
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
  // Multiplying by the orientation makes a convex corner's cross product positive whichever way
  // the polygon is wound.
  const float orient = signed_area(p) >= 0.0f ? 1.0f : -1.0f;
  std::size_t guard = 0;
  // Each round removes one vertex or ends the loop, so n - 3 rounds are enough and the guard is
  // only a second bound. For a square the first round emits 3-0-1, leaving 1-2-3 for the final
  // triangle.
  while (v.size() > 3 && guard < n * n) {
    ++guard;
    bool clipped = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::uint32_t ia = v[(i + v.size() - 1) % v.size()], ib = v[i], ic = v[(i + 1) % v.size()];
      const Vec2 a = p[ia], b = p[ib], c = p[ic];
      const float cross = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * orient;
      if (cross <= 0.0f) continue;  // reflex vertex
      bool empty = true;
      for (std::uint32_t k : v) {
        // The ear's own corners would count as inside, as point_in_triangle includes the border,
        // so they are skipped by index. A different vertex at the same position is still tested
        // and blocks the ear.
        if (k == ia || k == ib || k == ic) continue;
        if (point_in_triangle(p[k], a, b, c)) {
          empty = false;
          break;
        }
      }
      if (!empty) continue;
      out.insert(out.end(), {ia, ib, ic});
      // The ring's positions shift after the erase, so the scan is left and starts again from the
      // front.
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // degenerate input: give up on the rest
  }
  // Reached with three vertices either after normal clipping or because the input was a triangle.
  // When clipping stopped early more than three remain, and the caller gets only the triangles
  // found so far.
  if (v.size() == 3) out.insert(out.end(), {v[0], v[1], v[2]});
  return out;
}

namespace {

// --- shapes ----------------------------------------------------------------------

void paint_rect(ImDrawList* dl, const RectShape& s, std::vector<Vec2>& pts) {
  const Rect r = s.rect;
  // Written as a negated comparison so that a NaN size is rejected along with a negative one;
  // width < 0 would let NaN through.
  if (!(r.width() >= 0.0f) || !(r.height() >= 0.0f)) return;
  if (s.fill.a != 0) {
    rounded_rect_points(r, s.radius.nw, s.radius.ne, s.radius.sw, s.radius.se, pts);
    fill_with_fringe(dl, pts, fan(pts.size()), to_imgui_color(s.fill), 0.5f, 0.5f);
  }
  if (!s.stroke.is_empty()) {
    const float w = s.stroke.width;
    // AddPolyline centres a line on its path, so the path moves by half the width to place the
    // stroke. An inside stroke of width 2 shrinks the rectangle by 1 on each side and then covers
    // the outermost 2 units within the edge.
    const float off = s.stroke_kind == StrokeKind::Inside ? -w * 0.5f : s.stroke_kind == StrokeKind::Outside ? w * 0.5f : 0.0f;
    const Rect sr = r.expand(off);
    // The radii move by the same offset, which keeps the stroke's arcs concentric with the fill's:
    // radius 6 becomes 5 for that inside stroke. The max stops small radii from turning negative.
    auto adj = [&](std::uint8_t rad) { return std::max(0.0f, static_cast<float>(rad) + off); };
    rounded_rect_points(sr, adj(s.radius.nw), adj(s.radius.ne), adj(s.radius.sw), adj(s.radius.se), pts);
    std::vector<ImVec2> ip(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) ip[i] = iv(pts[i]);
    dl->AddPolyline(ip.data(), static_cast<int>(ip.size()), to_imgui_color(s.stroke.color), ImDrawFlags_Closed, w);
  }
}

void paint_path(ImDrawList* dl, const PathShape& s) {
  if (s.points.size() < 2) return;
  if (s.closed && s.fill.a != 0 && s.points.size() >= 3) {
    // The fan is cheaper but valid only for convex outlines; others go through ear_clip. Both
    // return indices into s.points, which is what fill_with_fringe expects.
    const auto tris = is_convex(s.points) ? fan(s.points.size()) : ear_clip(s.points);
    fill_with_fringe(dl, s.points, tris, to_imgui_color(s.fill), 0.5f, 0.5f);
  }
  if (!s.stroke.is_empty()) {
    std::vector<ImVec2> ip(s.points.size());
    for (std::size_t i = 0; i < s.points.size(); ++i) ip[i] = iv(s.points[i]);
    dl->AddPolyline(ip.data(), static_cast<int>(ip.size()), to_imgui_color(s.stroke.color),
                    s.closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.stroke.width);
  }
}

void paint_shadow(ImDrawList* dl, const ShadowShape& s, std::vector<Vec2>& pts) {
  if (s.shadow.color.a == 0) return;
  // The shadow is the rectangle moved by its offset and grown by its spread, with the radii
  // growing by the same amount. A negative spread shrinks both, hence the floor at zero for the
  // radii.
  const Rect core = s.rect.translate(s.shadow.offset).expand(s.shadow.spread);
  const float grow = s.shadow.spread;
  auto rad = [&](std::uint8_t r) { return std::max(0.0f, static_cast<float>(r) + grow); };
  rounded_rect_points(core, rad(s.radius.nw), rad(s.radius.ne), rad(s.radius.sw), rad(s.radius.se), pts);
  // Half the blur goes to each side of the outline: blur 12 passes 6 inwards and 6 outwards. The
  // floor of 0.5 leaves even a shadow without blur a narrow soft edge.
  const float half = std::max(0.5f, s.shadow.blur * 0.5f);
  fill_with_fringe(dl, pts, fan(pts.size()), to_imgui_color(s.shadow.color), half, half);
}

void paint_mesh(ImDrawList* dl, const MeshShape& m) {
  if (m.vertices.empty() || m.indices.size() < 3) return;
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // 16-bit indices: split long meshes into chunks the list can address.
  constexpr std::size_t max_vtx = 60000;
  if (m.vertices.size() <= max_vtx) {
    // Rounding down to whole triangles matches the loop below, which ignores leftovers: 8 indices
    // reserve and write 6.
    dl->PrimReserve(static_cast<int>(m.indices.size() / 3 * 3), static_cast<int>(m.vertices.size()));
    const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
    for (const MeshVertex& v : m.vertices) dl->PrimWriteVtx(iv(v.pos), uv, to_imgui_color(v.color));
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t ix = m.indices[i + static_cast<std::size_t>(k)];
        // An index past the end is pulled back to the last vertex, so that no index refers outside
        // this mesh and the number written still equals the number reserved.
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + std::min<std::uint32_t>(ix, static_cast<std::uint32_t>(m.vertices.size() - 1))));
      }
    }
    return;
  }
  // Long meshes are unrolled so that each triangle owns its three vertices. The list can then move
  // to a new vertex offset between two triangles, at the price of no longer sharing vertices.
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const MeshVertex* t[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t ix = m.indices[i + static_cast<std::size_t>(k)];
      if (ix >= m.vertices.size()) ok = false;
      else t[k] = &m.vertices[ix];
    }
    // Unlike the short path, a triangle with a bad index is dropped whole. This has to come before
    // the reserve, because the matching entry in t was not set.
    if (!ok) continue;
    dl->PrimReserve(3, 3);
    const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
    for (int k = 0; k < 3; ++k) dl->PrimWriteVtx(iv(t[k]->pos), uv, to_imgui_color(t[k]->color));
    for (unsigned k = 0; k < 3; ++k) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
  }
}

}  // namespace

// --- draw data ---------------------------------------------------------------------

void ContextImpl::tessellate(const std::vector<ClippedShape>& shapes) {
  ImGuiIO& io = ImGui::GetIO();
  const Rect screen = Rect::from_min_size({}, {io.DisplaySize.x, io.DisplaySize.y});
  std::vector<LayerId> order;
  auto list_for = [&](LayerId layer) -> ImDrawList* {
    // The layer's order is mixed into the top three bits of the key, so the same id used at two
    // orders gets two lists.
    auto& slot = layer_lists[layer.id.value() ^ (static_cast<std::uint64_t>(layer.order) << 61)];
    if (!slot) slot = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    return slot.get();
  };
  // Lists outlive the frame, so each one is emptied, even for layers that paint nothing now; old
  // geometry would otherwise linger. The texture and clip rectangle must be on the stacks before
  // anything is drawn, as these lists do not belong to an ImGui window that would set them up.
  for (auto& [key, dl] : layer_lists) {
    dl->_ResetForNewFrame();
    dl->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
    dl->PushTextureID(atlas->TexID);
    dl->PushClipRect(iv(screen.min), iv(screen.max), false);
  }
  // A list created by list_for during the shape loop missed the setup above. Its empty command
  // buffer or clip stack gives it away, and it gets the same preparation here.
  auto fresh = [&](ImDrawList* dl) {
    if (dl->CmdBuffer.Size == 0 || dl->_ClipRectStack.Size == 0) {
      dl->_ResetForNewFrame();
      dl->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                  ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
      dl->PushTextureID(atlas->TexID);
      dl->PushClipRect(iv(screen.min), iv(screen.max), false);
    }
  };
  std::vector<Vec2> pts;
  std::vector<LayerId> seen;
  for (const ClippedShape& cs : shapes) {
    if (std::find(seen.begin(), seen.end(), cs.layer) == seen.end()) seen.push_back(cs.layer);
    ImDrawList* dl = list_for(cs.layer);
    fresh(dl);
    const Rect clip = cs.clip.intersect(screen);
    // Skipping before the push keeps each PushClipRect paired with the pop after the visit. The
    // layer is already noted in seen by then.
    if (!clip.is_positive()) continue;
    dl->PushClipRect(iv(clip.min), iv(clip.max), false);
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, RectShape>) {
            paint_rect(dl, s, pts);
          } else if constexpr (std::is_same_v<T, CircleShape>) {
            if (s.fill.a != 0 && s.radius > 0.0f) dl->AddCircleFilled(iv(s.center), s.radius, to_imgui_color(s.fill));
            if (!s.stroke.is_empty() && s.radius > 0.0f)
              dl->AddCircle(iv(s.center), s.radius, to_imgui_color(s.stroke.color), 0, s.stroke.width);
          } else if constexpr (std::is_same_v<T, LineSegmentShape>) {
            if (!s.stroke.is_empty()) dl->AddLine(iv(s.a), iv(s.b), to_imgui_color(s.stroke.color), s.stroke.width);
          } else if constexpr (std::is_same_v<T, PathShape>) {
            paint_path(dl, s);
          } else if constexpr (std::is_same_v<T, TextShape>) {
            // A return in here leaves only the visitor, so the PopClipRect after it still runs.
            if (!s.galley) return;
            // A text colour with zero alpha means the shape sets none, and the colour stored with
            // the galley applies.
            const Color32 c = s.color.a != 0 ? s.color : s.galley->color;
            if (c.a == 0) return;
            float scale = 1.0f;
            ImFont* font = font_for(s.galley->font.family, s.galley->font.size, &scale);
            if (!font) return;
            const ImU32 col = to_imgui_color(c);
            for (const GalleyRow& row : s.galley->rows) {
              for (const Glyph& g : row.glyphs) {
                if (g.code_point == ' ') continue;
                // Glyph positions are rounded to whole units to keep text sharp: 10.4 + 3.3 is
                // drawn at 14.
                font->RenderChar(dl, s.galley->font.size, ImVec2(std::round(s.pos.x + g.x), std::round(s.pos.y + row.y)), col,
                                 static_cast<ImWchar>(g.code_point));
              }
            }
          } else if constexpr (std::is_same_v<T, MeshShape>) {
            paint_mesh(dl, s);
          } else if constexpr (std::is_same_v<T, ShadowShape>) {
            paint_shadow(dl, s, pts);
          }
        },
        cs.shape);
    dl->PopClipRect();
  }
  (void)with_alpha;

  // Layers bottom to top: the kit's shapes, then the layer's editor window.
  draw_lists.clear();
  std::vector<LayerId> ordered;
  for (const LayerFrame& l : layers_prev) {
    if (!l.hidden) ordered.push_back(l.layer);
  }
  std::vector<LayerId> free_layers;
  for (const LayerId& l : seen) {
    // The search covers hidden layers too. A hidden layer that painted shapes therefore counts as
    // known, is left out of free_layers as well as ordered, and stays off the screen.
    const bool known = std::any_of(layers_prev.begin(), layers_prev.end(), [&](const LayerFrame& f) { return f.layer == l; });
    if (!known) free_layers.push_back(l);
  }
  // Stability matters: free layers of equal order keep the sequence in which they first painted.
  std::stable_sort(free_layers.begin(), free_layers.end(), [](const LayerId& a, const LayerId& b) { return a.order < b.order; });
  // Free layers (painters on a layer of their own) go above the areas of their order.
  std::vector<LayerId> all;
  for (int o = 0; o <= static_cast<int>(Order::Debug); ++o) {
    for (const LayerId& l : ordered) if (static_cast<int>(l.order) == o) all.push_back(l);
    for (const LayerId& l : free_layers) if (static_cast<int>(l.order) == o) all.push_back(l);
  }
  draw_data.Clear();
  for (const LayerId& l : all) {
    ImDrawList* ours = list_for(l);
    // list_for may just have created an empty list for a layer without shapes, and such a list is
    // not handed to the renderer.
    if (ours->VtxBuffer.Size > 0 && std::find(seen.begin(), seen.end(), l) != seen.end()) {
      // Popping the last clip rectangle can leave an empty command at the end of the list; this
      // removes it.
      ours->_PopUnusedDrawCmd();
      draw_lists.push_back(ours);
    }
    const std::string name = imgui_window_name(l);
    if (ImGuiWindow* w = ImGui::FindWindowByName(name.c_str())) {
      // FindWindowByName also returns windows that ImGui remembers from earlier frames, so only
      // one that is active and has geometry is added.
      if (w->Active && w->DrawList && w->DrawList->VtxBuffer.Size > 0) draw_lists.push_back(w->DrawList);
    }
  }
  draw_data.Valid = true;
  // draw_data borrows the vector's storage. It is set once draw_lists is complete, and changing
  // that vector before rendering would leave the pointer dangling.
  draw_data.CmdLists = draw_lists.data();
  draw_data.CmdListsCount = static_cast<int>(draw_lists.size());
  draw_data.TotalVtxCount = 0;
  draw_data.TotalIdxCount = 0;
  for (ImDrawList* dl : draw_lists) {
    draw_data.TotalVtxCount += dl->VtxBuffer.Size;
    draw_data.TotalIdxCount += dl->IdxBuffer.Size;
  }
  draw_data.DisplayPos = ImVec2(0.0f, 0.0f);
  draw_data.DisplaySize = io.DisplaySize;
  draw_data.FramebufferScale = io.DisplayFramebufferScale;
}

}  // namespace tessel::detail
