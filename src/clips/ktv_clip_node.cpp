// The clip as a node of the Live Editor: the picture button (also drawn by preload places), the
// node's window with its header and controls, pointer handling on the clip and drops of the clip
// and of files onto it.

#include "clips/ktv_clip.h"

#include "clips/ktv_liveeditor_window.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_picture_widgets.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Widened to pointer size first, because an ImTextureID may be a pointer and the texture number is
// narrower.
ImTextureID texture_id(unsigned int texture) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)); }

// The quad of an image button showing nothing: a picture rectangle of no size.
t_imgui_image_quad empty_quad() {
  t_imgui_image_quad quad;
  for (ImVec2& p : quad.pos) p = ImVec2(0, 0);
  return quad;
}

// The missing state over a picture button whose media cannot show its source: a dark red veil,
// a warning sign and the word "missing", and the media's name, kept inside the button.
void draw_missing_mark(ktv_cached_media& media) {
  // Takes the rectangle of the last drawn item, so it has to be called right after the button it
  // marks.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(a, b, IM_COL32(90, 0, 0, 200));
  list->AddRect(a, b, IM_COL32(230, 30, 30, 255), 0, 0, 2);
  const ImVec4 clip(a.x, a.y, b.x, b.y);
  const float pad = 4, line = ImGui::GetFontSize() * 1.25f;
  const std::string head = "\xEF\x81\xB1 " + wxGetTranslation("missing").utf8_string();
  const std::string name = media.get_display_name();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  // A wrap width of 0 would turn wrapping off in ImGui, so at least 1 is kept. A button 60 wide
  // leaves 60 - 8 = 52; text that still runs over is cut by the clip rectangle.
  const float wrap = std::max(1.0f, b.x - a.x - 2 * pad);
  list->AddText(font, size, ImVec2(a.x + pad, a.y + pad), IM_COL32(255, 220, 220, 255), head.c_str(), nullptr, wrap,
                &clip);
  list->AddText(font, size, ImVec2(a.x + pad, a.y + pad + line), IM_COL32(255, 255, 255, 255), name.c_str(), nullptr,
                wrap, &clip);
}

}  // namespace

t_clip_picture_rect clip_fit_picture(float media_width, float media_height, float button_width, float button_height) {
  // Written as negated comparisons so that NaN sizes also end here, as do zero sizes, which would
  // divide by zero below.
  if (!(media_width > 0) || !(media_height > 0) || !(button_width > 0) || !(button_height > 0))
    return {0.05f, 0.05f, 0.9f, 0.9f};
  // b compares the two aspect ratios; the result is in fractions of the button. A 1920x1080
  // picture in a square button gives b = 1.78, w = 0.9, h = 0.506, x = 0.05 and y = 0.247. If b is
  // 1 or less, the height takes the 0.9 and the width shrinks.
  const float b = (media_width / media_height) / (button_width / button_height);
  const float w = b > 1 ? 0.9f : b * 0.9f;
  const float h = b > 1 ? 0.9f / b : 0.9f;
  return {(1 - w) / 2, (1 - h) / 2, w, h};
}

// Position and size scale differently: the scale factor enlarges only the node, zoom affects both.
// With origin 100, zoom 2 and position 30, x is 160. The width stays that of the picture column;
// only window_width doubles to make room for the effect panel.
t_clip_node_geometry clip_node_geometry(std::pair<float, float> zoom, std::pair<float, float> origin,
                                        std::pair<float, float> position, float scale, bool panel_open) {
  t_clip_node_geometry g;
  g.width = ktv_clip::kLiveEditorNodeSize * scale * zoom.first;
  g.height = ktv_clip::kLiveEditorNodeSize * scale * zoom.second;
  g.x = origin.first + zoom.first * position.first;
  g.y = origin.second + zoom.second * position.second;
  g.window_width = panel_open ? 2 * g.width : g.width;
  return g;
}

// ---- the picture button ----

bool ktv_clip::draw_preview_button(const std::string& id, const ImVec2& size, bool from_preview) {
  ImGui::PushID(id.c_str());
  bool clicked = false;
  bool drawn = false;
  if (media) {
    // The preview is rendered only when first needed. If there is still no texture afterwards, the
    // empty button below takes over.
    if (!has_preview_texture()) render_default_preview();
    if (has_preview_texture()) {
      const t_clip_picture_rect r =
          clip_fit_picture(static_cast<float>(media->width()), static_cast<float>(media->height()), size.x, size.y);
      t_imgui_image_quad quad;
      quad.pos[0] = ImVec2(r.x, r.y);
      quad.pos[1] = ImVec2(r.x + r.w, r.y);
      quad.pos[2] = ImVec2(r.x + r.w, r.y + r.h);
      quad.pos[3] = ImVec2(r.x, r.y + r.h);
      // The program's pictures have their bottom row first: drawn upright.
      quad.uv[0] = ImVec2(0, 1);
      quad.uv[1] = ImVec2(1, 1);
      quad.uv[2] = ImVec2(1, 0);
      quad.uv[3] = ImVec2(0, 0);
      // The clip's own texture is preferred, except when the caller asks for the preview or no
      // clip texture exists yet.
      const unsigned int texture = from_preview || clip_texture == 0 ? get_preview_texture() : clip_texture;
      clicked = imgui_image_button(texture_id(texture), size, quad, 0);
      drawn = true;
    }
  }
  if (!drawn) {
    // Only the button's frame shows, and it never reports a click.
    t_imgui_image_quad quad = empty_quad();
    imgui_image_button(texture_id(g_tex_black), size, quad, 0);
    clicked = false;
  }
  // Must follow the button directly, since the mark is laid over the last item. An unavailable
  // media is marked whether or not a preview could be drawn.
  if (media && media->is_unavailable()) draw_missing_mark(*media);
  ImGui::PopID();
  return clicked;
}

// ---- the node ----

const char* clip_node_hint(t_clip_node_part part, bool shown) {
  // The texts are returned untranslated and node_hint passes them to wxGetTranslation, so changing
  // a wording here also changes its key in the translation catalogues.
  switch (part) {
    case t_clip_node_part::picture:
      return shown ? "On the output: a layer shows this clip. Hold Shift and drag the picture onto a layer, a track or "
                     "a preload place"
                   : "Preview only, the output does not show this clip: + plays it on a new layer of the active "
                     "track, or hold Shift and drag the picture onto a layer or a track";
    case t_clip_node_part::minus_button:
      return shown ? "Fade out: every layer that shows this clip fades out and goes"
                   : "Remove: takes this clip off the Live Editor";
    case t_clip_node_part::plus_button:
      return "Play on the output: on a new layer of the active track, faded in";
  }
  // Reached only with a value outside the handled parts; callers still get a valid string.
  return "";
}

const char* clip_node_preview_only_text() { return "Preview only - + plays it on the output"; }

namespace {

void node_hint(t_clip_node_part part, bool shown) {
  // Refers to the last item, so each call has to stand directly after the picture or button it
  // explains.
  if (ImGui::IsItemHovered()) imgui_tooltip_buffer(wxGetTranslation(clip_node_hint(part, shown)).utf8_string().c_str());
}

// The preview-only line along the lower edge of the picture just drawn, on a dark band, cut to it.
void draw_preview_only_line() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const std::string text = wxGetTranslation(clip_node_preview_only_text()).utf8_string();
  const float line = ImGui::GetFontSize();
  // Leaves out the line when the picture can't hold it: a font size of 13 needs a height of at
  // least 17.
  if (b.y - a.y < line + 4 || b.x - a.x < 8) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 top(a.x, b.y - line - 4);
  list->PushClipRect(a, b, true);
  list->AddRectFilled(top, b, IM_COL32(0, 0, 0, 170));
  list->AddText(ImVec2(top.x + 4, top.y + 2), IM_COL32(255, 210, 90, 255), text.c_str());
  list->PopClipRect();
}

}  // namespace

void ktv_clip::set_liveeditor_position(int x, int y) {
  liveeditor_position_ = {static_cast<float>(x), static_cast<float>(y)};
  float w = 0;
  if (g_liveeditor_window && g_liveeditor_window->host) {
    const t_bbox r = g_liveeditor_window->host->get_screen_rect_topdown();
    w = std::fabs(r.x2 - r.x1);
  }
  // A host 600 wide gives 15 - 300 / 600 = 14.5. Without a host window or with a width of 0 the
  // division is avoided and 15 is used.
  pivot_x = w > 0 ? 15.0 - 300.0 / w : 15.0;
  pivot_y = 15.0;
}

// Draws the node as one child window holding further children for the picture, the header, the
// transport and, when open, the effect panel. Each BeginChild needs its EndChild whatever it
// returns. Moving and centring are handled after the last EndChild, from flags gathered while
// drawing, so a move shows in the next frame.
void ktv_clip::draw_liveeditor_window(std::pair<float, float> zoom, std::pair<float, float> origin) {
  if (!ImGui::GetCurrentContext()) return;
  create_panel_widgets();
  const float s = main_window_scale_factor();
  // x and y are copies: replacing -1 by 0 here leaves the stored position marked as not placed.
  auto [x, y] = liveeditor_position_;
  if (x == -1 && y == -1) x = y = 0;  // not placed: at the canvas centre
  const t_clip_node_geometry g = clip_node_geometry(zoom, origin, {x, y}, s, liveeditor_panel_open_);
  const std::string sid = std::to_string(id);
  const bool shown = get_layer_count_showing() > 0;

  ImGui::SetCursorPos(ImVec2(g.x, g.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 border =
      is_shown_by_active_layer() ? style.Colors[ImGuiCol_PlotHistogram] : style.Colors[ImGuiCol_Border];
  ImGui::PushStyleColor(ImGuiCol_Border, border);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 2.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 2));
  ImGui::BeginChild(("main" + sid).c_str(), ImVec2(g.window_width, g.height), true, flags);
  // Popped as soon as the node window has begun, so that the border colour, border size and
  // padding don't reach the children inside it.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // Has to be asked while the node window is current; the answer is used after its EndChild. The
  // flag makes hovering over an inner child count as well.
  const bool node_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);

  // A clip that no layer shows runs through its node (without a media there is nothing to run).
  if (!shown && media) update_frame();

  // Reserves the lower part of the node for the header and the transport. With s = 1 and zoom 0.5
  // the picture gives up 55 + 2 = 57 pixels; a small node still gets a height of 1.
  const float preview_h = std::max(1.0f, g.height - 110 * s * zoom.second - 2);
  const ImVec2 preview_size(std::max(1.0f, g.width - 4), preview_h);
  bool drag_button_active = false;
  bool drag_button_double = false;
  ImGui::BeginChild(("video_preview" + sid).c_str(), preview_size, false, flags);
  ImGui::SetWindowFontScale(zoom.first);
  const ImVec2 corner = ImGui::GetCursorPos();
  // With Shift held, an invisible button of the same size is submitted before the picture. ImGui
  // gives the press to the earlier of two overlapping items, so the drag carries the clip to a
  // drop target and the picture doesn't become active, which would move the node.
  if (widget_shift_down()) {
    ImGui::InvisibleButton(("##liveclip_dragable" + sid).c_str(), preview_size);
    imgui_drag_drop([this] { draw_preview_button("drag_preview", ImVec2(60, 40), false); }, 0, false);
    // Goes back to the corner so that the picture lies exactly over the invisible button.
    ImGui::SetCursorPos(corner);
  }
  draw_preview_button("liveclip_picture" + sid, preview_size, false);
  // This and the next query concern the last item, so they must come before anything else is
  // submitted.
  drag_button_active = ImGui::IsItemActive();
  drag_button_double = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (!shown && media) draw_preview_only_line();
  node_hint(t_clip_node_part::picture, shown);
  ImGui::EndChild();

  const float frame = ImGui::GetFrameHeight();
  ImGui::BeginChild(("header" + sid).c_str(), ImVec2(g.width, frame), false, flags);
  // Leaves 3.5 frame heights for minus, plus and the panel arrow: a node 200 wide with a frame of
  // 20 gives a title 130 wide. The part after ## is only the ImGui identity, kept apart by the
  // clip's id.
  title_button.imgui_draw(title_button.get_text().utf8_string() + "##title" + sid,
                          ImVec2(std::max(1.0f, g.width - 3.5f * frame), frame));
  ImGui::SameLine(0, 1);
  const bool minus = ImGui::Button(("\xef\x85\x86##" + sid).c_str(), ImVec2(frame, frame));
  node_hint(t_clip_node_part::minus_button, shown);
  if (minus) remove_or_fade_out();
  ImGui::SameLine(0, 1);
  const bool plus = ImGui::Button(("\xef\x83\xbe##" + sid).c_str(), ImVec2(frame, frame));
  node_hint(t_clip_node_part::plus_button, shown);
  if (plus) clip_add_to_active_track(ktv_wptr<ktv_clip>(this));
  ImGui::SameLine(0, 1);
  // The stored flag is imposed before the header is drawn and the header's answer stored back, so
  // clicks and changes from code both count. The window width was computed earlier and follows in
  // the next frame.
  ImGui::SetNextItemOpen(liveeditor_panel_open_);
  liveeditor_panel_open_ = ImGui::CollapsingHeader(("##Popups & Modal windows" + sid).c_str());
  ImGui::EndChild();

  ImGui::BeginChild(("video_widgets" + sid).c_str(), ImVec2(g.width - 4, 0), false, flags);
  imgui_draw_transport("##node" + sid);
  ImGui::EndChild();

  if (liveeditor_panel_open_) {
    // Starts at the right edge of the picture column, in the half that the open panel adds to the
    // window.
    ImGui::SetCursorPos(ImVec2(g.width, 2));
    ImGui::BeginChild(("fx_panel" + sid).c_str(), ImVec2(g.width - 4, g.height - 4), false, 0);
    imgui_draw_effect_slots("##nodefx" + sid);
    ImGui::EndChild();
  }
  ImGui::EndChild();

  // Bring to front: the list is reordered by the condition's event, after the drawing.
  if (g_liveeditor_window && !g_liveeditor_window->clips.empty() && node_hovered &&
      ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g_liveeditor_window->clips.back().raw() != this &&
      !has_condition(CLIP_CHILD_TO_FRONT, this))
    add_condition("1>0", ktv_wptr<ktv_widget>(this), CLIP_CHILD_TO_FRONT, true);

  if (drag_button_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)) {
    const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0);
    if (d.x == 0 && d.y == 0) liveeditor_drag_start_ = liveeditor_position_;
    // The mouse delta covers the whole drag since the press, so it is added to the start position
    // and not to the current one. Dividing by the zoom turns pixels into canvas units: 30 pixels
    // at zoom 2 move the node by 15.
    std::pair<float, float> p{liveeditor_drag_start_.first + d.x / zoom.first,
                              liveeditor_drag_start_.second + d.y / zoom.second};
    // The clamp works in canvas units, hence the size without zoom. It includes the effect panel
    // when that is open.
    if (g_liveeditor_window)
      g_liveeditor_window->clamp_clip_rect(p, {g.window_width / zoom.first, g.height / zoom.second});
    liveeditor_position_ = p;
  } else if (drag_button_active) {
    liveeditor_drag_start_ = liveeditor_position_;
  }
  if (drag_button_double && g_liveeditor_window) {
    // Half of the node window in canvas units. With the panel open the window is two widths wide,
    // so its half is one full width: at width 200 and zoom 2 that is 100, against 50 when closed.
    const float across = liveeditor_panel_open_ ? g.width / zoom.first : g.width / zoom.first / 2;
    g_liveeditor_window->focus_on(
        {liveeditor_position_.first + across, liveeditor_position_.second + g.height / zoom.second / 2});
  }
}

bool ktv_clip::is_shown_by_active_layer() const {
  const ktv_layer* active = clip_active_layer();
  if (!active) return false;
  const auto it = layers_.find(active);
  // An entry may outlast its layer, so the pointer held in it is checked too.
  return it != layers_.end() && it->second;
}

void ktv_clip::remove_or_fade_out() {
  // Without a showing layer there is nothing to fade, and the clip leaves the Live Editor at once.
  if (get_layer_count_showing() == 0) {
    if (g_liveeditor_window) g_liveeditor_window->remove_clip(ktv_wptr<ktv_clip>(this));
    return;
  }
  // The fades end by removing the layers, which may end the clip: walk a copy.
  std::vector<ktv_wptr<ktv_layer>> showing;
  for (const auto& [raw, layer] : layers_)
    if (layer) showing.push_back(layer);
  for (const ktv_wptr<ktv_layer>& layer : showing) clip_fade_out_and_remove(layer);
}

// ---- pointer, widget drops and file drops ----

void ktv_clip::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (parent)
    parent->on_child_event({static_cast<float>(parent_index), 0, 0, widget_event_kind_of_pointer(event.code)});
  switch (event.code) {
    case POINTER_PRESS:
      // Remembers the state before the drag; POINTER_DRAGGED_OUT and the snap back in drop_widget
      // return to it.
      saved_pivot_scale_ = pivot_scale;
      saved_pivot_x_ = pivot_x;
      saved_pivot_y_ = pivot_y;
      if (g_liveeditor_window) g_liveeditor_window->bring_to_front(ktv_wptr<ktv_clip>(this));
      break;
    case POINTER_RELEASE: {
      bool inside = false;
      if (g_liveeditor_window && g_liveeditor_window->host) {
        const t_bbox r = g_liveeditor_window->host->get_screen_rect_topdown();
        inside = clip_pointer_in_inner_area(r, event.x, event.y);
      }
      if (inside) {
        pivot_scale = 1;
      } else {
        pivot_scale = 0.3;
      }
      // Comes after the new scale is set, because dropping on a layer or on an unhandled widget
      // type restores the saved pivot and scale over it.
      if (g_widgetregistry) drop_widget(g_widgetregistry->hover_widget, 0);
      break;
    }
    case POINTER_DRAGGED_OUT:
      pivot_x = saved_pivot_x_;
      pivot_y = saved_pivot_y_;
      pivot_scale = saved_pivot_scale_;
      break;
    default:
      break;
  }
}

bool clip_pointer_in_inner_area(const t_bbox& rect, float x, float y) {
  const float x1 = std::min(rect.x1, rect.x2), x2 = std::max(rect.x1, rect.x2);
  const float y1 = std::min(rect.y1, rect.y2), y2 = std::max(rect.y1, rect.y2);
  // The inset is a fifth of the width and applies to both directions. For a rectangle of 500 by
  // 300 it is 100, so x must lie between 100 and 400 and y between 100 and 200. A height of two
  // fifths of the width or less leaves no inner area.
  const float inset = (x2 - x1) / 5;
  return x > x1 + inset && x < x2 - inset && y > y1 + inset && y < y2 - inset;
}

bool ktv_clip::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) {
  // The only cases that answer false: no target, or the clip itself. Every other target counts as
  // handled, even when nothing happens.
  if (!onto || onto.raw() == static_cast<ktv_widget*>(this)) return false;
  const auto snap_back = [this] {
    pivot_x = saved_pivot_x_;
    pivot_y = saved_pivot_y_;
    pivot_scale = saved_pivot_scale_;
  };
  switch (onto->get_type()) {
    case WIDGET_TYPE_LAYERMANAGER:
    case WIDGET_TYPE_LAYER:
      // Index 0 means no particular place and becomes KTV_MARKER_ACTIVE; other values are passed
      // on as they are.
      clip_place_on_active_track(ktv_wptr<ktv_clip>(this), index == 0 ? KTV_MARKER_ACTIVE : static_cast<int>(index));
      snap_back();
      break;
    case WIDGET_TYPE_LINKSUNTEN:
      // Released over the status area: a clip no layer shows goes (a drag that only passes over
      // it deletes nothing).
      if (get_layer_count_showing() == 0 && g_liveeditor_window)
        g_liveeditor_window->remove_clip(ktv_wptr<ktv_clip>(this));
      break;
    // Over the editor the clip keeps the pivot and scale that the drag and the release gave it.
    case WIDGET_TYPE_EDITOR:
      break;
    default:
      snap_back();
      break;
  }
  return true;
}

bool ktv_clip::drop_files(const std::vector<std::string>& files) {
  // Only the first file is opened; the others are ignored. An empty list changes nothing but still
  // counts as accepted.
  if (!files.empty()) open_file(files.front(), false);
  return true;
}
