#pragma once
// Which parts of the GUI's draw commands show in the finished frame. A solid rectangle of full
// opacity (a window's or a child's background, a filled frame: an axis-aligned quad of ImGui's white
// texel with every corner's alpha at 255) replaces whatever lies under it, so everything drawn
// there before it is lost. The renderer therefore draws each command only inside the parts of its
// scissor box that no later such rectangle covers; the frame is the same, pixel for pixel, while
// the layers of panels, windows and backgrounds over each other are drawn once instead of each in
// full. Pure geometry over ImGui's draw data; the buffers are kept from frame to frame.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A rectangle of whole framebuffer pixels as glScissor takes it: lower-left corner, y up.
struct t_gui_pixel_rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const t_gui_pixel_rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// How draw-data coordinates map onto the framebuffer, as the renderer maps them.
struct t_gui_frame_geometry {
  ImVec2 offset{0, 0};  // draw-data point at the framebuffer's top-left corner
  ImVec2 scale{1, 1};
  int height = 0;  // framebuffer height in pixels
};

// The scissor box the renderer sets for a clip rectangle (whole pixels, truncated as GL takes them).
t_gui_pixel_rect gui_command_scissor(const ImVec4& clip_rect, const t_gui_frame_geometry& geometry);

class ktv_imgui_occlusion {
 public:
  // Which lists are drawn: called with each list's index; true to draw it.
  using t_list_filter = std::function<bool(int list_index)>;

  // Works out the visible parts of every command of the drawn lists. white_uv is the font atlas's
  // white texel, font_texture the atlas's texture.
  void build(const ImDrawData& data, const t_gui_frame_geometry& geometry, ImTextureID font_texture, ImVec2 white_uv,
             const t_list_filter& drawn);

  // The scissor boxes to draw command c of list l in (none: nothing of it shows); the commands of
  // lists that were not drawn and callbacks have none.
  const t_gui_pixel_rect* parts(int list, int command, int& count) const;

 private:
  struct t_occluder {
    t_gui_pixel_rect rect;
    uint32_t order;  // the command that draws it, counted over the drawn commands
  };
  void find_occluders(const ImDrawList& list, const ImDrawCmd& cmd, const t_gui_frame_geometry& geometry,
                      uint32_t order, ImTextureID font_texture, ImVec2 white_uv);
  void visible_parts(const ImDrawList& list, const ImDrawCmd& cmd, const t_gui_frame_geometry& geometry,
                     uint32_t order);

  std::vector<t_occluder> occluders_;
  std::vector<int> list_first_;  // per list: index of its first command in first_/count_
  std::vector<uint32_t> first_;  // per command: first part in parts_
  std::vector<uint32_t> count_;  // per command: number of parts
  std::vector<t_gui_pixel_rect> parts_;
  std::vector<t_gui_pixel_rect> work_, next_;
};
