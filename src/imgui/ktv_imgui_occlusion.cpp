/*
 * Works in two passes over the same lists: the first gathers the solid rectangles, each with the
 * running number of the command that draws it, and the second cuts every command's box by the
 * rectangles with a higher number. Two passes are needed because what hides a command comes after
 * it. Both must number the commands alike, and both work in framebuffer pixels with y up, so rows
 * counted from the top are flipped on the way. The lookup afterwards only reads the tables the
 * second pass filled.
 */
#include "imgui/ktv_imgui_occlusion.h"

#include <algorithm>
#include <cmath>

namespace {

// Occluders smaller than this many pixels are not worth the bookkeeping.
constexpr int kMinOccluderPixels = 32 * 32;
// A command cut into more parts than this is drawn in its whole box instead.
constexpr size_t kMaxParts = 16;
// Pixel centres this close to an edge count as outside the rectangle (the rasteriser may leave them).
constexpr float kEdge = 1.0f / 256;

// For rectangles that do not meet, w or h comes out zero or negative, so callers test empty()
// before using the result.
t_gui_pixel_rect intersect(const t_gui_pixel_rect& a, const t_gui_pixel_rect& b) {
  const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
  return {x1, y1, x2 - x1, y2 - y1};
}

// r without o, as up to four rectangles appended to out.
void subtract(const t_gui_pixel_rect& r, const t_gui_pixel_rect& o, std::vector<t_gui_pixel_rect>& out) {
  // The pieces never overlap, so a translucent command drawn piece by piece blends once per pixel.
  // Example: {0,0,10,10} without {2,3,4,4} gives {0,0,10,3}, {0,7,10,3}, {0,3,2,4} and {6,3,4,4},
  // 84 pixels in all, which is 100 - 16.
  const t_gui_pixel_rect cut = intersect(r, o);
  if (cut.empty()) {
    out.push_back(r);
    return;
  }
  const int r2 = r.y + r.h, c2 = cut.y + cut.h;
  if (cut.y > r.y) out.push_back({r.x, r.y, r.w, cut.y - r.y});      // below the cut
  if (r2 > c2) out.push_back({r.x, c2, r.w, r2 - c2});               // above it
  if (cut.x > r.x) out.push_back({r.x, cut.y, cut.x - r.x, cut.h});  // left of it
  const int rx2 = r.x + r.w, cx2 = cut.x + cut.w;
  if (rx2 > cx2) out.push_back({cx2, cut.y, rx2 - cx2, cut.h});  // right of it
}

// The result still counts y down from the top; the callers flip it with g.height.
ImVec2 to_framebuffer(const ImVec2& p, const t_gui_frame_geometry& g) {
  return {(p.x - g.offset.x) * g.scale.x, (p.y - g.offset.y) * g.scale.y};
}

bool opaque_white_texel(const ImDrawVert& v, ImVec2 white_uv) {
  return ((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF && v.uv.x == white_uv.x && v.uv.y == white_uv.y;
}

}  // namespace

t_gui_pixel_rect gui_command_scissor(const ImVec4& clip_rect, const t_gui_frame_geometry& g) {
  const ImVec2 lo = to_framebuffer(ImVec2(clip_rect.x, clip_rect.y), g);
  const ImVec2 hi = to_framebuffer(ImVec2(clip_rect.z, clip_rect.w), g);
  if (hi.x <= lo.x || hi.y <= lo.y) return {};
  // The lower edge of the clip rectangle becomes y. Example: height 600 and rows 100 to 250 give y
  // = 350, h = 150. Position and size are truncated separately, so 10.5 to 20.25 gives x = 10, w =
  // 9.
  return {static_cast<int>(lo.x), static_cast<int>(g.height - hi.y), static_cast<int>(hi.x - lo.x),
          static_cast<int>(hi.y - lo.y)};
}

void ktv_imgui_occlusion::find_occluders(const ImDrawList& list, const ImDrawCmd& cmd, const t_gui_frame_geometry& g,
                                         uint32_t order, ImTextureID font_texture, ImVec2 white_uv) {
  // With another texture, white_uv tells nothing about whether the sampled texel is opaque.
  if (cmd.GetTexID() != font_texture) return;
  const t_gui_pixel_rect scissor = gui_command_scissor(cmd.ClipRect, g);
  if (scissor.empty()) return;
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  // Two triangles (a, a+1, a+2) and (a, a+2, a+3) over the corners of an axis-aligned rectangle, in
  // the order ImGui writes a rectangle: top left, top right, bottom right, bottom left.
  for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 3) {
    // The loop steps by one triangle, not by six indexes, so a rectangle is also found after an
    // odd number of other triangles.
    const unsigned a = idx[i];
    if (idx[i + 1] != a + 1 || idx[i + 2] != a + 2 || idx[i + 3] != a || idx[i + 4] != a + 2 || idx[i + 5] != a + 3)
      continue;
    if (a + 3 >= static_cast<unsigned>(list.VtxBuffer.Size) - cmd.VtxOffset) continue;
    const ImDrawVert* v = vtx + a;
    if (v[0].pos.y != v[1].pos.y || v[1].pos.x != v[2].pos.x || v[2].pos.y != v[3].pos.y || v[3].pos.x != v[0].pos.x)
      continue;
    // All four corners have to pass, as a gradient to a translucent corner would let what lies
    // below show through.
    if (!(opaque_white_texel(v[0], white_uv) && opaque_white_texel(v[1], white_uv) &&
          opaque_white_texel(v[2], white_uv) && opaque_white_texel(v[3], white_uv)))
      continue;
    const ImVec2 p = to_framebuffer(ImVec2(std::min(v[0].pos.x, v[2].pos.x), std::min(v[0].pos.y, v[2].pos.y)), g);
    const ImVec2 q = to_framebuffer(ImVec2(std::max(v[0].pos.x, v[2].pos.x), std::max(v[0].pos.y, v[2].pos.y)), g);
    // The pixels whose centres lie inside (rows counted from the top here).
    const int x1 = static_cast<int>(std::ceil(p.x - 0.5f + kEdge)),
              x2 = static_cast<int>(std::floor(q.x - 0.5f - kEdge));
    // Rounds inwards, since a pixel counted here but not painted would lose what belongs under it.
    // Example for x: edges 10 and 20 give pixels 10 to 19, while a left edge at 10.5 runs through
    // the centre of pixel 10 and starts at 11.
    const int top = static_cast<int>(std::ceil(p.y - 0.5f + kEdge)),
              bottom = static_cast<int>(std::floor(q.y - 0.5f - kEdge));
    if (x2 < x1 || bottom < top) continue;
    // Flips the rows, so 100 to 249 at height 600 become y = 350, h = 150, and keeps only what the
    // command's own scissor lets through.
    const t_gui_pixel_rect covered = intersect({x1, g.height - 1 - bottom, x2 - x1 + 1, bottom - top + 1}, scissor);
    if (covered.empty() || static_cast<int64_t>(covered.w) * covered.h < kMinOccluderPixels) continue;
    occluders_.push_back({covered, order});
    i += 3;  // the second triangle is this rectangle's
  }
}

// Every path appends exactly one entry to first_ and one to count_; parts() finds a command by its
// position there, so a skipped entry would shift all later ones.
void ktv_imgui_occlusion::visible_parts(const ImDrawList& list, const ImDrawCmd& cmd, const t_gui_frame_geometry& g,
                                        uint32_t order) {
  first_.push_back(static_cast<uint32_t>(parts_.size()));
  const t_gui_pixel_rect scissor = gui_command_scissor(cmd.ClipRect, g);
  if (scissor.empty() || cmd.ElemCount == 0) {
    count_.push_back(0);
    return;
  }
  // The pixels the command's triangles can touch at all.
  ImVec2 lo(1e30f, 1e30f), hi(-1e30f, -1e30f);
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  const unsigned vertices = static_cast<unsigned>(list.VtxBuffer.Size) - cmd.VtxOffset;
  bool inside = true;
  for (unsigned i = 0; i < cmd.ElemCount; ++i) {
    // An index beyond the vertices makes the bounds unusable, and the whole scissor box is taken
    // instead.
    if (idx[i] >= vertices) {
      inside = false;
      break;
    }
    const ImVec2 p = to_framebuffer(vtx[idx[i]].pos, g);
    lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
  t_gui_pixel_rect box = scissor;
  if (inside) {
    // One extra pixel on each side keeps rounding from trimming an edge: 10.2 to 20.7 becomes 9 to
    // 22.
    const int x1 = static_cast<int>(std::floor(lo.x)) - 1, x2 = static_cast<int>(std::ceil(hi.x)) + 1;
    const int top = static_cast<int>(std::floor(lo.y)) - 1, bottom = static_cast<int>(std::ceil(hi.y)) + 1;
    box = intersect(scissor, {x1, g.height - bottom, x2 - x1, bottom - top});
  }
  work_.clear();
  if (!box.empty()) work_.push_back(box);
  for (const t_occluder& o : occluders_) {
    if (work_.empty()) break;
    // Equal numbers are skipped too: a command may hold a background and the text on it, and its
    // own rectangle must not cut that text away.
    if (o.order <= order) continue;
    next_.clear();
    for (const t_gui_pixel_rect& r : work_) subtract(r, o.rect, next_);
    // Falling back costs only extra drawing, because the later rectangles still paint over the
    // surplus.
    if (next_.size() > kMaxParts) {
      // Too scattered to be worth it: the whole box.
      work_.assign(1, box);
      break;
    }
    work_.swap(next_);
  }
  parts_.insert(parts_.end(), work_.begin(), work_.end());
  count_.push_back(static_cast<uint32_t>(work_.size()));
}

void ktv_imgui_occlusion::build(const ImDrawData& data, const t_gui_frame_geometry& g, ImTextureID font_texture,
                                ImVec2 white_uv, const t_list_filter& drawn) {
  occluders_.clear();
  // -1 marks a list that is not drawn, until the second pass stores its first command.
  list_first_.assign(static_cast<size_t>(std::max(data.CmdListsCount, 0)), -1);
  first_.clear();
  count_.clear();
  parts_.clear();
  uint32_t order = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    if (!drawn(n)) continue;
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // Callbacks hide nothing but still take a number, as they do in the second pass.
      if (!cmd.UserCallback) find_occluders(list, cmd, g, order, font_texture, white_uv);
      ++order;
    }
  }
  order = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    // The filter is asked again here and must answer as in the first pass, or the numbers no
    // longer match those in occluders_.
    if (!drawn(n)) continue;
    const ImDrawList& list = *data.CmdLists[n];
    list_first_[static_cast<size_t>(n)] = static_cast<int>(first_.size());
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        first_.push_back(static_cast<uint32_t>(parts_.size()));
        count_.push_back(0);
      } else {
        visible_parts(list, cmd, g, order);
      }
      ++order;
    }
  }
}

// The pointer leads into parts_ and holds until the next build(). Callers go by count, since a
// fully hidden command can return a non-null pointer with count 0. The upper bound checked is that
// of all commands together, so command must lie within its own list.
const t_gui_pixel_rect* ktv_imgui_occlusion::parts(int list, int command, int& count) const {
  count = 0;
  if (list < 0 || list >= static_cast<int>(list_first_.size()) || list_first_[static_cast<size_t>(list)] < 0)
    return nullptr;
  const size_t c = static_cast<size_t>(list_first_[static_cast<size_t>(list)] + command);
  if (command < 0 || c >= first_.size()) return nullptr;
  count = static_cast<int>(count_[c]);
  return parts_.data() + first_[c];
}
