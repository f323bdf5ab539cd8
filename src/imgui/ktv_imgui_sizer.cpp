/*
 * Lays out a panel's windows as a tree of docked nodes inside one host window. Each frame
 * draw_dockspace turns the tree into rectangles, handles splitters and tab bars over them and
 * hands the dock id to the members. Each member's begin_window then places its window in its
 * node's rectangle, or leaves it floating and tracks where a drag would drop it. Members report
 * back through docked and in_target_node, which redock_check reads in the next draw_dockspace. The
 * sizer and its members point at each other without owning, so both destructors cut the links. The
 * name of the last focused window is shared by the whole program.
 */
#include "imgui/ktv_imgui_sizer.h"

#include "imgui/ktv_imgui_layout_report.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_backend.h"
#include "imgui/ktv_imgui_dock_settings.h"
#include "imgui/ktv_imgui_widget_link.h"
#include "imgui/ktv_imgui_window_registry.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr float kSplitterGap = 4;        // pixels between the children of a split
// Also the starting distance in follow_drop_target: a pointer farther than this from all four
// edges adds the window to the node as a tab.
constexpr float kDropEdgeShare = 0.25f;  // the outer quarter of a node splits it when a window is dropped
// Share of the node that the dropped window gets: 140 pixels of a node 400 wide. The preview and
// the real split both use it, so they agree.
constexpr float kDropSplitRatio = 0.35f;
constexpr double kDragHoverSelectSeconds = 0.5;  // a dragged file resting on a tab selects it

std::string& last_focused() {
  static std::string name;
  return name;
}

// Dock space id -> host name, so that node ids can be resolved without a sizer at hand.
std::map<ImGuiID, std::string>& dockspace_hosts() {
  static std::map<ImGuiID, std::string> map;
  return map;
}

ImRect to_rect(const t_dock_rect& r) { return ImRect(r.x, r.y, r.x + r.w, r.y + r.h); }

}  // namespace

// ---- program-wide helpers ----

const std::string& imgui_last_focused_window_name() { return last_focused(); }
void imgui_set_last_focused_window_name(const std::string& name) { last_focused() = name; }

void imgui_load_focus_memory() {
  ktv_singleton_ref<ktv_configuration> config;
  last_focused() = config->get_string("/windows/misc/", "last_focused_window_name", "");
}

void imgui_store_focus_memory() {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string("/windows/misc/", "last_focused_window_name", last_focused());
}

// Asks the layout of each dock space drawn so far. An id that none of them holds comes back
// unchanged.
ImGuiID imgui_dock_target_node_id(ImGuiID dock_node_id) {
  for (const auto& [id, host] : dockspace_hosts()) {
    ktv_imgui_dock_layout& layout = imgui_dock_layout(host);
    if (layout.find(dock_node_id)) return layout.target_node(dock_node_id);
  }
  return dock_node_id;
}

ImVec2 imgui_viewport_work_pos() {
  float x, y, w, h;
  ImGui_ImplKTV_CanvasRect(x, y, w, h);
  return ImVec2(x, y);
}

// Follows the current font and style. member_rect cuts this height off the node and draw_tab_bars
// fills it, so the window starts exactly where the bar ends.
float imgui_dock_tab_bar_height() { return ImGui::GetFrameHeight(); }

// ---- sizer ----

ktv_imgui_sizer::~ktv_imgui_sizer() {
  // Members may outlive the sizer; with the pointer cleared, their destructors do not touch the
  // destroyed list.
  for (t_ktv_imgui_sizer_member_base* m : members) m->sizer = nullptr;
}

// The order of the calls matters: build_first_time_layout splits in this order, and the first
// member is the one restore_focus falls back to.
void ktv_imgui_sizer::add_member(t_ktv_imgui_sizer_member_base* member, int dock_direction, float dock_ratio,
                                 int tab_bar_mode) {
  if (!member) return;
  member->set_dock_direction(dock_direction);
  member->set_dock_ratio(dock_ratio);
  member->set_sizer(this);
  member->set_tab_bar_mode(tab_bar_mode);
  // Must be read before the push, when the list is still empty for the first member.
  member->first = members.empty();
  members.push_back(member);
}

ktv_imgui_dock_layout& ktv_imgui_sizer::layout() const { return imgui_dock_layout(host_name); }

// Null for a name that the saved layout knows but no member carries; callers use this to skip such
// windows.
t_ktv_imgui_sizer_member_base* ktv_imgui_sizer::member_named(const std::string& name) const {
  for (auto* m : members) {
    if (m->name_utf8_ == name) return m;
  }
  return nullptr;
}

// Each split cuts what the earlier ones left, not the whole area: with directions 0 and then 2,
// the first member takes a strip along the full left side and the second a strip along the top of
// the rest. Clearing the focus memory lets restore_focus settle on the first member.
void ktv_imgui_sizer::build_first_time_layout() {
  ktv_imgui_dock_layout& l = layout();
  l.reset(dockspace_id_);
  uint32_t remaining = l.root();
  for (auto* m : members) {
    if (m->dock_direction < 0 || m->dock_direction > 3) {
      l.dock_window(dockspace_id_, m->name_utf8_);  // the central node: what the splits leave over
      continue;
    }
    const auto [off, rest] = l.split(remaining, m->dock_direction, m->dock_ratio);
    // A failed split leaves the member undocked and the remaining node as it was, so the next
    // member still splits that.
    if (!off) continue;
    l.dock_window(off, m->name_utf8_);
    remaining = rest;
  }
  // The first docked window of each node is the one shown.
  for (uint32_t leaf : l.leaves()) {
    const auto* n = l.find(leaf);
    if (n && !n->windows.empty()) l.select(n->windows.front());
  }
  // The right column's layout built from scratch starts from the default divider.
  if (ktv_imgui_widget_link* link = imgui_widget_link(); link && owns_main_divider) link->reset_vertical_divider(0.7f);
  // The focus memory is program-wide: only a window of this layout loses its claim.
  for (const t_ktv_imgui_sizer_member_base* m : members) {
    if (m->name_utf8_ == last_focused()) last_focused().clear();
  }
  imgui_dock_layout_changed();
}

// Counts only windows that have a member here. A node that saved two names, one of them unknown,
// counts as one and shows a bar only if that member's mode is 1. True therefore means at least one
// tab.
bool ktv_imgui_sizer::tab_bar_shown(const ktv_imgui_dock_layout::node& leaf) const {
  int count = 0;
  bool always = false;
  for (const std::string& w : leaf.windows) {
    if (auto* m = member_named(w)) {
      ++count;
      always = always || m->tab_bar_mode == 1;
    }
  }
  return count > 1 || (count == 1 && always);
}

bool ktv_imgui_sizer::member_rect(const t_ktv_imgui_sizer_member_base* member, t_dock_rect& rect) const {
  const ktv_imgui_dock_layout& l = layout();
  const uint32_t id = l.node_of(member->name_utf8_);
  auto it = rects_.find(id);
  const auto* leaf = l.find(id);
  // A node made after the rectangles were computed has none yet; its window stays undrawn until
  // draw_dockspace computes them again. The caller's rect is untouched then.
  if (it == rects_.end() || !leaf) return false;
  rect = it->second;
  if (tab_bar_shown(*leaf)) {
    const float bar = imgui_dock_tab_bar_height();
    rect.y += bar;
    // A node lower than its bar gives height 0, not a negative one.
    rect.h = std::max(0.0f, rect.h - bar);
  }
  return true;
}

// The grab bar is the gap between the two children. New ratios show at the next compute, since
// this frame's rectangles are already fixed.
void ktv_imgui_sizer::draw_splitters(const std::map<uint32_t, t_dock_rect>& rects) {
  ktv_imgui_dock_layout& l = layout();
  for (uint32_t id : l.splits()) {
    const auto* n = l.find(id);
    auto a = rects.find(n->children[0]), b = rects.find(n->children[1]);
    if (a == rects.end() || b == rects.end()) continue;
    ImRect bar;
    float size1, size2;
    if (n->axis == 0) {
      bar = ImRect(a->second.x + a->second.w, a->second.y, b->second.x, a->second.y + a->second.h);
      size1 = a->second.w;
      size2 = b->second.w;
    } else {
      bar = ImRect(a->second.x, a->second.y + a->second.h, a->second.x + a->second.w, b->second.y);
      size1 = a->second.h;
      size2 = b->second.h;
    }
    // Built from the node id, so it stays the same from frame to frame and a drag keeps its
    // splitter.
    const ImGuiID splitter_id = ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    const float before = size1;
    // Each side keeps at least 40 pixels, and the grab area reaches 2 pixels beyond the gap on
    // both sides.
    ImGui::SplitterBehavior(bar, splitter_id, n->axis == 0 ? ImGuiAxis_X : ImGuiAxis_Y, &size1, &size2, 40, 40, 2);
    if (size1 != before && size1 + size2 > 0) {
      // Children of 300 and 500 pixels with the bar moved 50 to the right give 350 / 800 = 0.4375.
      // Leaving the gap out of the sum keeps the ratio independent of it.
      l.set_ratio(id, size1 / (size1 + size2));
      imgui_dock_layout_changed();
    }
  }
}

void ktv_imgui_sizer::draw_tab_bars(const std::map<uint32_t, t_dock_rect>& rects) {
  ktv_imgui_dock_layout& l = layout();
  ImGuiContext& g = *GImGui;
  const float bar_height = imgui_dock_tab_bar_height();
  for (uint32_t id : l.leaves()) {
    const auto* leaf = l.find(id);
    auto r = rects.find(id);
    if (!leaf || r == rects.end() || !tab_bar_shown(*leaf)) continue;
    // A saved selection of a window that no member shows any more falls to the first member.
    std::vector<std::string> tabs;
    // The names are copied because select and undock_window below change the layout while the tabs
    // are being walked.
    for (const std::string& w : leaf->windows) {
      if (member_named(w)) tabs.push_back(w);
    }
    // The first tab exists, since tab_bar_shown demands at least one member.
    if (std::find(tabs.begin(), tabs.end(), leaf->selected) == tabs.end()) l.select(tabs.front());
    const std::string selected = l.find(id)->selected;

    ImGui::PushID(static_cast<int>(id));
    const ImRect bb(r->second.x, r->second.y, r->second.x + r->second.w, r->second.y + bar_height);
    // Every tab shows its whole name only while the bar is as wide as the names together.
    float names_width = 0;
    for (const std::string& name : tabs) names_width += imgui_label_width(name);
    // One gap fewer than tabs: three tabs at a spacing of 4 add 8. The test for zero keeps the
    // unsigned subtraction from wrapping.
    names_width += g.Style.ItemInnerSpacing.x * static_cast<float>(tabs.size() > 0 ? tabs.size() - 1 : 0);
    imgui_layout_note("tabs of " + host_name, names_width, bb.GetWidth());
    // The pushed node id makes this key unique per node, and the same key finds the same bar, with
    // its state, every frame.
    ImGuiTabBar* bar = g.TabBars.GetOrAddByKey(ImGui::GetID("tabs"));
    bar->ID = ImGui::GetID("tabs");
    // Files dragged from the file browser or from another program.
    ktv_host* host = ktv_get_host();
    const bool file_dragged = g.DragDropActive || (host && host->host_drag_over());
    bool hovered_by_drag = false;
    if (ImGui::BeginTabBarEx(bar, bb, ImGuiTabBarFlags_NoTooltip | ImGuiTabBarFlags_FittingPolicyResizeDown)) {
      for (const std::string& name : tabs) {
        const ImGuiID tab_id = ImGui::GetID(name.c_str());
        // The layout decides which tab is in front; ImGui's bar is told only when it disagrees.
        const ImGuiTabItemFlags flags =
            name == selected && bar->SelectedTabId != tab_id ? ImGuiTabItemFlags_SetSelected : 0;
        ImGui::TabItemEx(bar, name.c_str(), nullptr, flags);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) l.select(name);
        // The item being dragged is the active one and would otherwise block hovering on the tabs.
        if (file_dragged && name != selected && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
          // Entering another tab restarts the clock: a drag that arrives at 10.0 s selects the tab
          // in the first frame at or after 10.5 s.
          if (drag_hover_tab_ != name) {
            drag_hover_tab_ = name;
            drag_hover_since_ = ImGui::GetTime();
          } else if (ImGui::GetTime() - drag_hover_since_ >= kDragHoverSelectSeconds) {
            l.select(name);
          }
          hovered_by_drag = true;
        }
        // The window of a clicked tab takes the focus once the tab lets go (focusing it at the press
        // would end the press, and with it a drag out of the bar).
        if (ImGui::IsItemDeactivated() && l.node_of(name)) ImGui::SetWindowFocus(name.c_str());
        // A tab pulled more than a tab height off its bar floats its window at the pointer.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
          const ImVec2 mouse = ImGui::GetIO().MousePos;
          // With a bar from y 100 to 122, the tab comes off above 78 or below 144; sideways the
          // margin is the same 22 pixels.
          const bool away = mouse.y < bb.Min.y - bar_height || mouse.y > bb.Max.y + bar_height ||
                            mouse.x < bb.Min.x - bar_height || mouse.x > bb.Max.x + bar_height;
          if (away) {
            if (auto* m = member_named(name)) {
              // begin_window picks this up once the window has no node. A node of 300 x 160 gives
              // a floating size of 240 x 150, the height being held at its minimum.
              m->float_now_ = true;
              m->float_size_ = ImVec2(std::max(200.0f, r->second.w * 0.8f), std::max(150.0f, r->second.h * 0.8f));
            }
            l.undock_window(name);
            imgui_dock_layout_changed();
            // Ends the press on the tab, so that the same held button can go on to move the
            // floating window.
            ImGui::ClearActiveID();
          }
        }
      }
      ImGui::EndTabBar();
    }
    // All bars share one clock, so only the bar under the pointer may reset it; the others would
    // wipe the tab being timed.
    if (!hovered_by_drag && bb.Contains(ImGui::GetIO().MousePos)) drag_hover_tab_.clear();
    ImGui::PopID();
  }
}

// Has to run before the members' begin_window for them to use this frame's rectangles and dock id.
void ktv_imgui_sizer::draw_dockspace(const ImVec2& position, const ImVec2& size, ImGuiID viewport_id) {
  (void)viewport_id;  // one display: every window lies in it
  t_imgui_window_class window_class;
  window_class.class_id = ImGui::GetID(host_name.c_str());
  window_class.allow_other_classes = false;

  ImGui::SetNextWindowPos(position, ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_Separator, ImVec4(0.05f, 0.05f, 0.05f, 1));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.05f, 0.05f, 0.05f, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(host_name.c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Taken after Begin, so it is hashed in the host window's own id scope and does not depend on
  // where the caller stands.
  dockspace_id_ = ImGui::GetID(host_name.c_str());
  dockspace_hosts()[dockspace_id_] = host_name;
  host_rect_ = {position.x, position.y, size.x, size.y};
  // Without a layout this frame, member_rect then finds nothing and docked windows are not drawn
  // at stale places.
  rects_.clear();
  // Nothing is laid out until the first member has a name of at least three bytes.
  if (!members.empty() && members.front()->name_utf8_.size() > 2) {
    // A layout that already has content is kept; only an empty one is built from the members.
    if (layout().empty()) build_first_time_layout();
    rects_ = layout().compute(host_rect_, kSplitterGap);
    draw_splitters(rects_);
    draw_tab_bars(rects_);
    if (!drop_window_.empty()) {
      // Where the dragged window would go.
      auto r = rects_.find(drop_node_);
      // The target node may have gone since the drag last chose it.
      if (r != rects_.end()) {
        t_dock_rect target = r->second;
        if (drop_direction_ == 0) target.w *= kDropSplitRatio;
        // The shift uses the full width, so it comes before the shrink: x 100 and width 400 become
        // x 360 and width 140.
        if (drop_direction_ == 1) target.x += target.w * (1 - kDropSplitRatio), target.w *= kDropSplitRatio;
        if (drop_direction_ == 2) target.h *= kDropSplitRatio;
        if (drop_direction_ == 3) target.y += target.h * (1 - kDropSplitRatio), target.h *= kDropSplitRatio;
        const ImRect bb = to_rect(target);
        ImGui::GetForegroundDrawList()->AddRectFilled(bb.Min, bb.Max, IM_COL32(60, 120, 220, 90));
        ImGui::GetForegroundDrawList()->AddRect(bb.Min, bb.Max, IM_COL32(60, 120, 220, 200));
      }
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);

  for (auto* m : members) {
    m->dock_id = dockspace_id_;
    m->window_class = window_class;
  }
  redock_check();
}

// Moves one member at a time to the central node. The request is repeated each frame until the
// member reports that it is there. With two windows docked at the sides and none in the centre,
// the later one in member order is moved.
void ktv_imgui_sizer::redock_check() {
  if (redock_member) {
    redock_member->redock_pending = true;
    if (redock_member->in_target_node) redock_member = nullptr;
    return;
  }
  if (members.empty()) return;
  int docked = 0;
  bool any_in_target = false;
  t_ktv_imgui_sizer_member_base* last_docked = nullptr;
  for (auto* m : members) {
    if (!m->docked) continue;
    ++docked;
    last_docked = m;
    any_in_target = any_in_target || m->in_target_node;
  }
  // The central node never stays empty while windows are docked around it.
  if (docked == 1 || (docked > 0 && !any_in_target)) redock_member = last_docked;
}

// ---- member ----

t_ktv_imgui_sizer_member_base::~t_ktv_imgui_sizer_member_base() {
  if (!name_utf8_.empty()) imgui_window_registry_remove(name_utf8_);
  if (sizer) {
    auto& list = sizer->members;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Otherwise redock_check would write through a dangling pointer.
    if (sizer->redock_member == this) sizer->redock_member = nullptr;
  }
}

void t_ktv_imgui_sizer_member_base::set_window_name(const wxString& name, ktv_wptr<ktv_widget> widget) {
  window_name = name;
  // This UTF-8 form is the key for the ImGui window, the layout, the registry and the focus memory
  // alike.
  name_utf8_ = name.utf8_string();
  if (widget) imgui_window_registry_add(name_utf8_, widget);
}

void t_ktv_imgui_sizer_member_base::take_focus() {
  // A tab behind another one comes to the front first.
  if (sizer && sizer->layout().node_of(name_utf8_)) sizer->layout().select(name_utf8_);
  ImGui::SetWindowFocus(name_utf8_.c_str());
}

// Works over several rounds of all members. In round one each is counted as seen; in round two the
// remembered window takes the focus if it is among them; in round three, if none did, the first
// member takes it. Needs a sizer.
void t_ktv_imgui_sizer_member_base::restore_focus(bool began) {
  ktv_imgui_sizer& s = *sizer;
  const int count = static_cast<int>(s.members.size());
  if (s.focus_restore_pending) {
    if (!seen) {
      seen = true;
      ++s.seen_count;
    } else if (!counted_twice) {
      // Holds the choice back until every member has passed once, hidden tabs included.
      if (s.seen_count == count) {
        if (name_utf8_ == last_focused()) {
          s.focus_restore_pending = false;
          take_focus();
        }
        counted_twice = true;
        ++s.second_count;
      }
    } else if (s.second_count == count && first) {
      take_focus();
      s.focus_restore_pending = false;
    }
    // While the restore is pending, focus is not recorded, so windows appearing at the start
    // cannot overwrite the remembered name.
    return;
  }
  // The focus query is about the current window, so it is valid only between Begin and End; a
  // hidden tab passes false.
  if (began && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && name_utf8_ != last_focused()) {
    last_focused() = name_utf8_;
  }
}

// While the window is dragged, the node under the pointer is noted in the sizer, where
// draw_dockspace reads it for the preview. Once the move has ended, a released button carries out
// the drop; any other end just forgets it.
void t_ktv_imgui_sizer_member_base::follow_drop_target() {
  ktv_imgui_sizer& s = *sizer;
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool moving = g.MovingWindow && g.MovingWindow->RootWindow == window;
  if (!moving) {
    if (s.drop_window_ == name_utf8_) {
      if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        ktv_imgui_dock_layout& l = s.layout();
        if (s.drop_direction_ < 0) {
          // No edge was near: the window joins the node as a tab.
          l.dock_window(s.drop_node_, name_utf8_);
        } else if (const auto* n = l.find(s.drop_node_); n && n->is_leaf()) {
          const auto [off, rest] = l.split(s.drop_node_, s.drop_direction_, kDropSplitRatio);
          (void)rest;
          if (off) l.dock_window(off, name_utf8_);
        }
        imgui_dock_layout_changed();
      }
      s.drop_window_.clear();
    }
    return;
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Chosen anew each frame, so leaving all nodes cancels the drop. Another window's target is not
  // touched.
  if (s.drop_window_ == name_utf8_) s.drop_window_.clear();
  for (const auto& [id, rect] : s.rects_) {
    const auto* n = s.layout().find(id);
    if (!n || !n->is_leaf() || !rect.contains(mouse.x, mouse.y)) continue;
    const float fx = (mouse.x - rect.x) / std::max(1.0f, rect.w), fy = (mouse.y - rect.y) / std::max(1.0f, rect.h);
    int direction = -1;
    float nearest = kDropEdgeShare;
    const float edges[4] = {fx, 1 - fx, fy, 1 - fy};
    for (int d = 0; d < 4; ++d) {
      // At 10% from the left and 20% from the top, the left edge wins with 0.1 and direction 0. On
      // a tie the earlier edge stays.
      if (edges[d] < nearest) nearest = edges[d], direction = d;
    }
    s.drop_window_ = name_utf8_;
    s.drop_node_ = id;
    s.drop_direction_ = direction;
  }
}

// Clamps the pointer to the nearest inset work area and shifts the window by the difference. With
// a work area 1920 wide from 0 and scale 1, a pointer at x 1900 is clamped to 1880 and the window
// moves 20 left.
void t_ktv_imgui_sizer_member_base::keep_on_desktop() {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!g.MovingWindow || g.MovingWindow->RootWindow != window || ImGui::GetIO().KeyCtrl) return;
  const auto& monitors = ImGui_ImplKTV_Monitors();
  if (monitors.empty()) return;
  const float inset = std::trunc(40 * main_window_scale_factor());
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ImVec2 best = mouse;
  // Negative means no monitor tried yet; 0 means the pointer lies inside one, and the window is
  // left alone.
  float best_distance = -1;
  for (const auto& m : monitors) {
    const float x1 = m.work_x + inset, y1 = m.work_y + inset;
    const float x2 = m.work_x + m.work_width - inset, y2 = m.work_y + m.work_height - inset;
    // In an area narrower than two insets the upper bound would fall below the lower one, which
    // std::clamp does not allow.
    const ImVec2 clamped(std::clamp(mouse.x, x1, std::max(x1, x2)), std::clamp(mouse.y, y1, std::max(y1, y2)));
    const float d = std::abs(clamped.x - mouse.x) + std::abs(clamped.y - mouse.y);
    if (best_distance < 0 || d < best_distance) best_distance = d, best = clamped;
  }
  if (best_distance > 0) {
    // The window stops where the pointer would leave the work area; Ctrl frees it.
    ImGui::SetWindowPos(window, ImVec2(window->Pos.x + best.x - mouse.x, window->Pos.y + best.y - mouse.y));
  }
}

// False means there is nothing to draw, either because Begin said so or because Begin was never
// called for a hidden tab. end_window tells the two apart, so it can be called in both cases.
bool t_ktv_imgui_sizer_member_base::begin_window(ImGuiWindowFlags flags) {
  began_ = false;
  uint32_t node = 0;
  if (sizer) {
    ktv_imgui_dock_layout& l = sizer->layout();
    if (redock_pending) {
      redock_pending = false;
      // An empty layout is left for draw_dockspace to build; docking here first would make it
      // non-empty and prevent that.
      if (!l.empty()) {
        l.dock_window(dock_id, name_utf8_);
        imgui_dock_layout_changed();
      }
    }
    node = l.node_of(name_utf8_);
    if (node) {
      const auto* leaf = l.find(node);
      t_dock_rect rect;
      if (leaf->selected != name_utf8_ || !sizer->member_rect(this, rect)) {
        // A tab behind another one: not drawn this frame.
        docked = true;
        // Hidden tabs still report their state: redock_check counts them as docked, and
        // restore_focus needs them to reach the full member count.
        in_target_node = node == l.target_node(dock_id);
        dragging = false;
        visible = false;
        restore_focus(false);
        return false;
      }
      ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h), ImGuiCond_Always);
      flags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
               ImGuiWindowFlags_NoFocusOnAppearing;
    } else if (float_now_) {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      // Puts the pointer 30 pixels in and half a title bar down, so that it holds the window by
      // its title.
      ImGui::SetNextWindowPos(ImVec2(mouse.x - 30, mouse.y - ImGui::GetFrameHeight() * 0.5f), ImGuiCond_Always);
      ImGui::SetNextWindowSize(float_size_, ImGuiCond_Always);
    }
  }
  // A docked window takes exactly its node's rectangle, however small.
  if (node) ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  visible = ImGui::Begin(name_utf8_.c_str(), nullptr, flags);
  if (node) ImGui::PopStyleVar();
  began_ = true;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // A docked window lies over its host, whose background would hide it: a window that does not come
  // to the front on focus is made behind every other one.
  if (node) {
    ImGuiWindow* host = ImGui::FindWindowByName(sizer->host_name.c_str());
    // A lower index is farther back. The host moves down instead of the window moving up, so
    // floating windows stay in front.
    if (host && ImGui::FindWindowDisplayIndex(window) < ImGui::FindWindowDisplayIndex(host))
      ImGui::BringWindowToDisplayBehind(host, window);
  }
  if (float_now_) {
    float_now_ = false;
    ImGui::FocusWindow(window);
    // Possible only after Begin, when the window surely exists; it carries on the drag that began
    // on the tab.
    ImGui::StartMouseMovingWindow(window);
  }
  keep_on_desktop();
  if (sizer) {
    restore_focus(true);
    follow_drop_target();
  }
  dragging = ImGui::IsWindowFocused() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f);
  docked = node != 0;
  in_target_node = docked && sizer && node == sizer->layout().target_node(dock_id);
  return visible;
}

void t_ktv_imgui_sizer_member_base::end_window() {
  // ImGui wants End after every Begin, even one that returned false.
  if (began_) ImGui::End();
  began_ = false;
}
