#pragma once
// ktv_liveeditor_window: the "Live Editor" window of the show editor's Live Editor tab. On a render
// canvas it shows the live clips (free-standing media clips), each drawn at its own canvas position
// and scaled with the canvas zoom. It keeps the list of these clips in drawing order (the last one on
// top), creates clips for files dropped on the editor, and offers the context menu "Create Clip"
// (the default clip of the media cache) and "Zoom Out".
//
// The show editor hosts it: it constructs the one window with the editor widget as its host, adds it
// to its dock layout (dock direction -1, share 0.7), draws it in its Live Editor tab and forwards
// to it (bring_to_front, add_copy, add_media, remove_clip, drop_files). The host's screen rectangle
// places canvas point (0, 0) when the window appears; files dropped on the window reach the host's
// drop_files.
//
// GUI thread only.

#include "controls/ktv_imgui_render_canvas.h"
#include "core/ktv_ptr.h"
#include "imgui/ktv_imgui_sizer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class ktv_cached_media;
class ktv_clip;
class ktv_widget;

class ktv_liveeditor_window : public t_ktv_imgui_sizer_member_base {
 public:
  explicit ktv_liveeditor_window(const ktv_wptr<ktv_widget>& host);
  ~ktv_liveeditor_window();

  void draw();
  void draw_contents();
  void focus_on(t_canvas_pair point);
  void clamp_clip_rect(t_canvas_pair& point, t_canvas_pair size);
  void bring_to_front(const ktv_wptr<ktv_clip>& clip);
  ktv_wptr<ktv_clip> new_clip();
  ktv_wptr<ktv_clip> add_copy(const ktv_wptr<ktv_clip>& source, bool copy_speed);
  // (-33, -33): at the mouse pointer.
  ktv_wptr<ktv_clip> add_media(ktv_cached_media* media, int x, int y);
  // False when the clip is not listed; a preload clip answers true and stays.
  bool remove_clip(const ktv_wptr<ktv_clip>& clip);
  // One clip per file that opens, all at the mouse position, in ascending name order. Always true.
  bool drop_files(const std::set<std::string>& files);
  // "Create Clip" at a point relative to the window: the default clip of the media cache, placed so
  // that a 300 x 300 clip stays on the grid.
  void create_default_clip(t_canvas_pair point_in_window);

  ktv_imgui_render_canvas& get_canvas() { return *canvas; }
  const std::vector<ktv_wptr<ktv_clip>>& get_clips() const { return clips; }

  std::vector<ktv_wptr<ktv_clip>> clips;
  std::unique_ptr<ktv_imgui_render_canvas> canvas;
  ktv_wptr<ktv_widget> host;
};

// The one Live Editor window while it exists, else null; the live clips reach it through this.
extern ktv_liveeditor_window* g_liveeditor_window;
