// The widget base in immediate-mode GUI windows: the drag label, widget drag and drop, the route
// connector marker, hover timing over GUI items and the status text.
//
// Every operation does nothing without a current GUI context.

#include "widgets/ktv_widget.h"

#include "core/ktv_globals.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_picture_widgets.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>

#include <cstring>

namespace {

// Source and target must use the same name, or the target does not accept the payload. ImGui
// limits it to 32 characters.
constexpr const char* kPayloadType = "ktv_widget";

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The GUI window pixel (y from the top) of a canvas pixel (y from the bottom).
ImVec2 gui_point(float x, float y_from_bottom) {
  // With a canvas 600 pixels high, y = 100 from the bottom becomes 500 from the top.
  return {x, static_cast<float>(g_canvas_height.load()) - y_from_bottom};
}

}  // namespace

// A widget near the pointer counts as having no address, whatever the resolver knows. In
// imgui_drag_drop an active widget thus becomes the payload only once the pointer has moved away
// from it.
bool widget_has_address(ktv_widget* widget) {
  if (!widget || widget->is_pointer_near()) return false;
  ktv_widgetresolver_ref resolver;
  return !resolver->get_address(ktv_wptr<ktv_widget>(widget)).empty();
}

// The payload holds the bytes of a raw pointer, so its size must match exactly, and memcpy avoids
// relying on the buffer's alignment. The pointer is not dereferenced here before the registry has
// confirmed it.
ktv_wptr<ktv_widget> widget_from_drag_payload(const void* data, int size) {
  if (!data || size != static_cast<int>(sizeof(ktv_widget*)) || !g_widgetregistry) return {};
  ktv_widget* widget;
  std::memcpy(&widget, data, sizeof widget);
  // The payload outlives frames; the widget may have gone since the drag began.
  if (!g_widgetregistry->is_registered(widget)) return {};
  return ktv_wptr<ktv_widget>(widget);
}

bool ktv_widget::imgui_draw(const std::string&, const ImVec2&) { return false; }

void ktv_widget::start_drag() {
  // Only inside a GUI frame: the main window layout calls it also while no GUI runs.
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->WithinFrameScope || ImGui::GetDragDropPayload()) return;
  // The upper four option bits are the armed resize edges, so a widget whose edge is being dragged
  // shows no drag label.
  if ((option_bits.to_ulong() & 0xf0) != 0) return;
  const auto [px, py] = mouse_position_gl_pixels();
  ImVec2 at = gui_point(static_cast<float>(px), static_cast<float>(py));
  // GUI y grows downwards, so the label hangs 10 pixels below the pointer. The pivot (0.5, 0)
  // centres it horizontally.
  at.y += 10;
  ImGui::SetNextWindowPos(at, ImGuiCond_Always, ImVec2(0.5f, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##WidgetDuringDrag778", nullptr, flags)) ImGui::TextUnformatted("Drag");
  // ImGui requires End after Begin even when Begin returns false.
  ImGui::End();
}

// Makes the current GUI item both a source and a target. The payload is the active widget if that
// has an address, otherwise this widget. The result tells that a payload was accepted, which is
// also true when its widget has gone and nothing was dropped.
bool ktv_widget::imgui_drag_drop(const std::function<void()>& preview, uint32_t index, bool deferred) {
  if (!ImGui::GetCurrentContext()) return false;
  ktv_widget* active = get_active_widget_raw();
  const bool from_active = widget_has_address(active);
  ktv_widget* payload = from_active ? active : this;
  ImGuiDragDropFlags source_flags = 0;
  if (from_active) {
    // An extern source does not depend on the current GUI item, so a drag begun on a canvas widget
    // can enter the GUI windows.
    source_flags = ImGuiDragDropFlags_SourceExtern;
  } else if (!preview) {
    source_flags = ImGuiDragDropFlags_SourceNoPreviewTooltip;
  }
  if (ImGui::BeginDragDropSource(source_flags)) {
    // ImGui copies these bytes, so handing over the address of a local variable is fine.
    ImGui::SetDragDropPayload(kPayloadType, &payload, sizeof payload);
    if (preview) preview();
    ImGui::EndDragDropSource();
  }

  bool accepted = false;
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayloadType)) {
      accepted = true;
      const ktv_wptr<ktv_widget> dragged = widget_from_drag_payload(p->Data, p->DataSize);
      if (dragged) {
        if (deferred) {
          widget_schedule_deferred_drop(dragged, this, index);
        } else {
          dragged->drop_widget(ktv_wptr<ktv_widget>(this), index);
        }
      }
    }
    ImGui::EndDragDropTarget();
  }
  return accepted;
}

uint32_t ktv_widget::get_drop_hover_frames() {
  if (ImGui::GetCurrentContext() && ImGui::BeginDragDropTarget()) {
    const auto now = static_cast<uint32_t>(frame_clock_millis());
    // hover_start 0 means not hovering. Starting one tick back makes the first result 1, as 0 is
    // reserved for no hover: a first call at 5000 stores 4999 and returns 1, a call at 5016
    // returns 17.
    if (hover_start == 0) hover_start = now - 1;
    const uint32_t frames = std::max<uint32_t>(now - hover_start, 1);
    ImGui::EndDragDropTarget();
    return frames;
  }
  hover_start = 0;
  return 0;
}

// IsItemHovered refers to the last submitted item, so this must be called directly after the item
// it describes.
void ktv_widget::show_status_on_hover() {
  if (g_status_panel && ImGui::GetCurrentContext() && ImGui::IsItemHovered())
    g_status_panel->set_status_text(get_name());
}

void ktv_widget::draw_route_connector(float x, float y) {
  if (!ImGui::GetCurrentContext()) return;
  const float r = 4 * main_window_scale_factor();
  const float h = static_cast<float>(g_canvas_height.load());
  screen_rect = {x - r, h - y + r, x + r, h - y - r};

  const bool has_out = outgoing_routes && !outgoing_routes->empty();
  const bool has_in = incoming_routes && !incoming_routes->empty();
  const int kind = has_out && has_in ? 1 : (has_in ? 2 : (has_out ? 3 : 0));
  // Without routes there is no socket, popup or drop target, but screen_rect has already been
  // updated.
  if (kind == 0) return;

  if (ImGui::BeginPopupContextItem()) {
    if (ImGui::Button(translated(show_wire ? "Hide Wire" : "Show Wire").c_str())) {
      show_wire = !show_wire;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  const auto [cx, cy] = screen_rect.center();
  const ImVec2 centre = gui_point(static_cast<float>(cx), static_cast<float>(cy));
  // Both kinds of route: the whole socket; incoming only: its left half; outgoing only: its right.
  static const float colour[4] = {1.0f, 1.0f, 0.4f, 1.0f};
  imgui_draw_socket(centre, colour, kind == 1 ? SOCKET_FULL : (kind == 2 ? SOCKET_LEFT_HALF : SOCKET_RIGHT_HALF));

  // Runs only while some payload is being dragged, so the connector starts no drag from rest. The
  // drop is scheduled instead of being carried out amid the GUI calls.
  if (ImGui::GetDragDropPayload()) imgui_drag_drop(nullptr, 0, true);
}
