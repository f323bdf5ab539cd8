#pragma once
// Docked GUI panels. t_ktv_imgui_sizer_member_base is the base of every panel that shows a GUI
// window: it begins and ends the window, keeps it in its dock layout (docked windows are placed on
// their node every frame; a tab dragged out of its node floats, a floating window dropped on a node
// docks there), gives the focus back to the panel that had it at the last shut-down, and keeps a
// dragged floating panel on the desktop. ktv_imgui_sizer is the dock layout of one host area: it draws
// the host window with its splitters and tab bars and, when no saved layout exists, splits the area
// among its members by direction and ratio.
//
// GUI thread only, inside a GUI frame.

#include "core/ktv_ptr.h"
#include "imgui/ktv_imgui_dock_layout.h"

#include <imgui.h>
#include <wx/string.h>

#include <string>
#include <vector>

class ktv_imgui_sizer;
class ktv_widget;

// Which windows may dock together: the members of one layout share its class.
struct t_imgui_window_class {
  ImGuiID class_id = 0;
  bool allow_other_classes = true;
};

class t_ktv_imgui_sizer_member_base {
 public:
  t_ktv_imgui_sizer_member_base() = default;
  ~t_ktv_imgui_sizer_member_base();
  t_ktv_imgui_sizer_member_base(const t_ktv_imgui_sizer_member_base&) = delete;
  t_ktv_imgui_sizer_member_base& operator=(const t_ktv_imgui_sizer_member_base&) = delete;

  // Names the window; with a widget, registers the name for it in the GUI window registry.
  void set_window_name(const wxString& name, ktv_wptr<ktv_widget> widget = {});
  void set_dock_direction(int direction) { dock_direction = direction; }
  void set_dock_ratio(float ratio) { dock_ratio = ratio; }
  void set_sizer(ktv_imgui_sizer* s) { sizer = s; }
  void set_tab_bar_mode(int mode) { tab_bar_mode = mode; }

  // Begins the window; true when its contents are to be drawn. end_window follows in either case.
  bool begin_window(ImGuiWindowFlags flags = 0);
  void end_window();

  const std::string& window_name_utf8() const { return name_utf8_; }

  t_imgui_window_class window_class;
  ImGuiID dock_id = 0;
  ktv_imgui_sizer* sizer = nullptr;
  bool first = false;
  wxString window_name;
  int tab_bar_mode = 0;  // 1: the node always shows its tab bar; 0: only with more than one tab
  bool redock_pending = false;
  bool docked = false;
  bool in_target_node = false;
  bool dragging = false;
  int dock_direction = -1;
  float dock_ratio = 0.5f;
  bool visible = false;
  bool seen = false;
  bool counted_twice = false;

 private:
  friend class ktv_imgui_sizer;
  void restore_focus(bool began);
  void take_focus();
  void follow_drop_target();
  void keep_on_desktop();

  std::string name_utf8_;
  bool began_ = false;
  bool float_now_ = false;  // a tab was dragged out: the window floats at the pointer from this frame
  ImVec2 float_size_{0, 0};
};

class ktv_imgui_sizer {
 public:
  explicit ktv_imgui_sizer(std::string host_name = {}) : host_name(std::move(host_name)) {}
  // Members that outlive the layout forget it.
  ~ktv_imgui_sizer();
  ktv_imgui_sizer(const ktv_imgui_sizer&) = delete;
  ktv_imgui_sizer& operator=(const ktv_imgui_sizer&) = delete;

  void add_member(t_ktv_imgui_sizer_member_base* member, int dock_direction, float dock_ratio, int tab_bar_mode);
  // Draws the host window at the position and size (ImGui's coordinates) with its dock space.
  void draw_dockspace(const ImVec2& position, const ImVec2& size, ImGuiID viewport_id = 0);

  // The rectangle a docked member is placed in this frame (below its node's tab bar).
  bool member_rect(const t_ktv_imgui_sizer_member_base* member, t_dock_rect& rect) const;
  ktv_imgui_dock_layout& layout() const;
  t_ktv_imgui_sizer_member_base* member_named(const std::string& name) const;
  ImGuiID dockspace_id() const { return dockspace_id_; }

  std::vector<t_ktv_imgui_sizer_member_base*> members;
  t_ktv_imgui_sizer_member_base* redock_member = nullptr;
  std::string host_name;
  // The layout whose edge is the main window's vertical divider (the right column's): built from
  // scratch, it puts the divider back to its default. Any other layout, first drawn whenever its
  // panel first shows, leaves the divider where the operator or the settings put it.
  bool owns_main_divider = false;
  int seen_count = 0;
  int second_count = 0;
  bool focus_restore_pending = true;

 private:
  friend class t_ktv_imgui_sizer_member_base;
  void build_first_time_layout();
  bool tab_bar_shown(const ktv_imgui_dock_layout::node& leaf) const;
  void draw_splitters(const std::map<uint32_t, t_dock_rect>& rects);
  void draw_tab_bars(const std::map<uint32_t, t_dock_rect>& rects);
  void redock_check();

  ImGuiID dockspace_id_ = 0;
  t_dock_rect host_rect_;
  std::map<uint32_t, t_dock_rect> rects_;  // this frame's node rectangles
  // The floating member being moved over this layout and where it would dock.
  std::string drop_window_;
  // The tab a dragged file rests on, and since when (GUI seconds): after a moment it is selected, so
  // the file can be dropped into the panel behind it.
  std::string drag_hover_tab_;
  double drag_hover_since_ = 0;
  uint32_t drop_node_ = 0;
  int drop_direction_ = -1;
};

// The name of the window that had the focus (shared by all layouts): read from the settings at
// start, written back at shut-down.
const std::string& imgui_last_focused_window_name();
void imgui_set_last_focused_window_name(const std::string& name);
void imgui_load_focus_memory();
void imgui_store_focus_memory();

// Where ImGui places a window docked into the node: see ktv_imgui_dock_layout::target_node.
ImGuiID imgui_dock_target_node_id(ImGuiID dock_node_id);
// The main canvas's top-left corner in ImGui's coordinates.
ImVec2 imgui_viewport_work_pos();
// The height of a node's tab bar.
float imgui_dock_tab_bar_height();
