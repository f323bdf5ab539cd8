/*
 * Turns what the operator does on a face into events for its key pair and into mapping lines. Each
 * frame draw_face finds the face's place in the picture, paints preview, outline and glow, records
 * the rectangle for pointer events and lets draw_control add the ImGui item. Values leave through
 * post; note_event takes in the events of the key pair and restarts the glow that activity fades.
 * Drags in both directions go through drop_widget, which clears the key, has connect_widget add a
 * line with the settings of connect_defaults, or refuses.
 */
#include "preload/ktv_mapfacet.h"

#include <imgui.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "core/ktv_frame_clock.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

// Previews are collected again when the frame counter is a multiple of this, so a changed mapping
// can show its old preview for up to 52 frames.
constexpr int kPreviewRefreshFrames = 52;
constexpr int64_t kActivityMs = 1000;
constexpr const char* kPayloadType = "ktv_widget";

std::function<int32_t(const ktv_widget&)> g_patch_index_source;

ImTextureID texture_id(uint32_t texture) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)); }

bool is_key_kind(int32_t kind) { return kind == FACE_BUTTON || kind == FACE_WHITE_KEY || kind == FACE_BLACK_KEY; }

// The widget kinds a face makes lines to.
bool is_connectable(int type) {
  switch (type) {
    case WIDGET_TYPE_BUTTON:
    case WIDGET_TYPE_SLIDER:
    case WIDGET_TYPE_PATCH:
    case WIDGET_TYPE_TRACK:
    case WIDGET_TYPE_CHOICE:
    case WIDGET_TYPE_SCROLLBAR:
    case WIDGET_TYPE_BEATCIRCLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Size decides only for MIDI faces that are not piano keys: 20 x 100 is a vertical slider as 100 >
// 80, 20 x 80 a button, 30 x 30 a knob.
t_iomap_face_kind iomap_face_kind(int32_t map_type, int64_t width, int64_t height, const std::string& claviature) {
  if (map_type == IOMAP_DMX) return FACE_FADER;
  if (map_type != IOMAP_MIDI) return FACE_BUTTON;
  if (claviature == "white") return FACE_WHITE_KEY;
  if (claviature == "black") return FACE_BLACK_KEY;
  if (height > 4 * width) return FACE_VSLIDER;
  if (height == width) return FACE_KNOB;
  return FACE_BUTTON;
}

// The first match wins. For a patch, delta carries its index: patch 5 on a keyboard key gives type
// 3, delta 5, time 0, while the same patch on a MIDI knob gets the plain line of type 1.
t_iomap_line_defaults connect_defaults(int32_t map_type, int32_t face_kind, int32_t widget_type, int32_t patch_index) {
  if (map_type == IOMAP_KEYBOARD && (widget_type == WIDGET_TYPE_SLIDER || widget_type == WIDGET_TYPE_TRACK))
    return {8, 0.1, 100};
  if (map_type == IOMAP_MIDI && widget_type == WIDGET_TYPE_CHOICE) return {3, 0, 100};
  if (widget_type == WIDGET_TYPE_PATCH &&
      (map_type == IOMAP_KEYBOARD || map_type == IOMAP_DMX || (map_type == IOMAP_MIDI && is_key_kind(face_kind))))
    return {3, static_cast<double>(patch_index), 0};
  return {};
}

void mapfacet_set_patch_index_source(std::function<int32_t(const ktv_widget&)> source) {
  g_patch_index_source = std::move(source);
}

ktv_mapfacet::ktv_mapfacet(ktv_iobase* device, int32_t map_type, int32_t face_kind, int32_t keyA, int32_t keyB)
    : map_type_(map_type), face_kind_(face_kind), device_(device), keyA_(keyA), keyB_(keyB) {
  // The destructor leaves with the same pair, so the keys must not change after this. Without a
  // device the face still draws but posts nothing.
  if (device_) device_->add_listener(this, keyA_, keyB_);
}

ktv_mapfacet::~ktv_mapfacet() {
  if (device_) device_->remove_listener(this, keyA_, keyB_);
}

void ktv_mapfacet::note_event(float value) {
  last_value_ = value;
  last_activity_ = frame_clock_millis();
}

float ktv_mapfacet::activity() const {
  // With an event at 5000 ms, the time 5250 leaves 750 and so gives 0.75; from 6000 on it is 0.
  // The start value of last_activity_ lies far back, so a new face is dark.
  const int64_t r = last_activity_ + kActivityMs - frame_clock_millis();
  return r > 0 ? std::min(1.0f, static_cast<float>(r) * 0.001f) : 0.0f;
}

void ktv_mapfacet::post(float value) {
  if (device_) device_->post_event(keyA_, keyB_, t_widget_io_value{value, value, IO_VALUE_SET, 1});
}

void ktv_mapfacet::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (const ktv_wptr<ktv_widget> owner = get_owner())
    owner->on_child_event({static_cast<float>(parent_index), getValue(), 0, widget_event_kind_of_pointer(event.code)});
  // With shift held the face is not played: a release offers the face to the active widget, and
  // other events end here.
  if (widget_shift_down()) {
    if (event.code == POINTER_RELEASE && g_widgetregistry && g_widgetregistry->active_widget)
      drop_widget(g_widgetregistry->active_widget, 0);
    return;
  }
  const bool continuous = face_kind_ == FACE_FADER || face_kind_ == FACE_KNOB || face_kind_ == FACE_VSLIDER;
  switch (event.code) {
    case POINTER_MOVE:
      last_activity_ = hover_start_ms_ = frame_clock_millis();
      break;
    case POINTER_DRAG: {
      const t_bbox s = get_screen_rect();
      const float h = s.y2 - s.y1;
      // The rectangle has its y axis upwards, so the top means 1: between 100 and 300 a pointer at
      // 250 posts 0.75. Outside the face the value stays at the nearer end.
      if (h != 0) post(std::clamp((static_cast<float>(event.y) - s.y1) / h, 0.0f, 1.0f));
      break;
    }
    case POINTER_PRESS:
      if (!continuous) post(1);
      break;
    case POINTER_RELEASE:
      if (!continuous) post(0);
      break;
    default:
      break;
  }
}

bool ktv_mapfacet::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  if (!onto || onto.raw() == this) return false;
  const int type = onto->get_type();
  if (type == WIDGET_TYPE_LINKSUNTEN) {
    if (device_) device_->remove_key_mappings(keyA_, keyB_);
    return true;
  }
  // Dragged onto a widget it can drive (the widget's drop target hands the face over).
  if (is_connectable(type)) {
    // The answer is true even if connect_widget finds no address and makes no line, so
    // drag_and_drop does not go on to offer the drop the other way round.
    connect_widget(*onto.raw());
    return true;
  }
  return false;
}

void ktv_mapfacet::connect_widget(ktv_widget& widget) {
  if (!device_) return;
  TiXmlElement line("iomapline");
  line.SetAttribute("keyA", keyA_);
  line.SetAttribute("keyB", keyB_);
  const int type = widget.get_type();
  std::string receiver;
  int32_t patch_index = 0;
  if (type == WIDGET_TYPE_PATCH) {
    // Patches share one receiver, so the index can reach the line only through connect_defaults;
    // without an installed source it is 0.
    receiver = "/ktv/set";
    patch_index = g_patch_index_source ? g_patch_index_source(widget) : 0;
  } else if (widget.has_registry_name()) {
    receiver = widget.get_registry_name();
  } else {
    ktv_widgetresolver_ref resolver;
    receiver = resolver->get_address(ktv_wptr<ktv_widget>(&widget));
  }
  if (receiver.empty()) return;
  const t_iomap_line_defaults d = connect_defaults(map_type_, face_kind_, type, patch_index);
  line.SetAttribute("receiver", receiver);
  line.SetDoubleAttribute("delta", d.delta);
  line.SetDoubleAttribute("time", d.time);
  line.SetAttribute("type", d.type);
  TiXmlElement lines = iobase_get_mappings_xml(device_);
  // TinyXML stores a copy here, so the attributes have to be set before.
  lines.InsertEndChild(line);
  device_->apply_copycontainer(lines);
}

// ---- drawing ----

void ktv_mapfacet::drag_and_drop(bool source) {
  // Refers to the ImGui item submitted last, so this has to be called straight after the face's
  // button or slider.
  if (source && ImGui::BeginDragDropSource(0)) {
    ktv_widget* self = this;
    ImGui::SetDragDropPayload(kPayloadType, &self, sizeof self);
    ImGui::TextUnformatted(get_name().c_str());
    ImGui::EndDragDropSource();
  }
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayloadType)) {
      const ktv_wptr<ktv_widget> dragged = widget_from_drag_payload(p->Data, p->DataSize);
      // The status area clears this key; a widget dragged here connects as when the face is
      // dragged onto it.
      if (dragged && dragged.raw() != this && !drop_widget(dragged, 0))
        dragged->drop_widget(ktv_wptr<ktv_widget>(this), 0);
    }
    ImGui::EndDragDropTarget();
  }
}

void ktv_mapfacet::draw_control(const ImVec2& size) {
  const std::string label = "##" + std::to_string(id);
  const ImVec4 clear(0, 0, 0, 0), hover(1, 0, 0, 0.3f), active(1, 0, 0, 0.5f);
  const auto limited_last = [this] {
    const float v = device_ ? device_->get_last_value(keyA_, keyB_) : 0.0f;
    // std::clamp lets NaN through, hence the test before it.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  };
  switch (face_kind_) {
    case FACE_FADER:
    case FACE_KNOB:
    case FACE_VSLIDER: {
      ImGui::PushStyleColor(ImGuiCol_FrameBg, face_kind_ == FACE_VSLIDER ? ImVec4(0, 0, 0, 0.3f) : clear);
      ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, hover);
      ImGui::PushStyleColor(ImGuiCol_FrameBgActive, active);
      ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(0.8f, 0.8f, 0.8f, 1));
      ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, ImVec4(1, 1, 1, 1));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
      bool changed = false;
      float v = 0;
      if (face_kind_ == FACE_FADER) {
        v = std::clamp(last_value_, 0.0f, 1.0f);
        changed = imgui_widget_slider(label.c_str(), size, &v, 0, 1, "", 0, false);
      } else if (face_kind_ == FACE_KNOB) {
        v = limited_last();
        changed = imgui_knob_slider(label.c_str(), size.x / 2, &v, 0, 1, "", 0);
      } else {
        v = limited_last();
        changed = ImGui::VSliderFloat(label.c_str(), size, &v, 0, 1, "");
      }
      if (changed) post(v);
      // No drag source here: dragging a fader, knob or slider sets its value.
      drag_and_drop(false);
      ImGui::PopStyleVar();
      ImGui::PopStyleColor(5);
      break;
    }
    default: {
      ImGui::PushStyleColor(ImGuiCol_Button, clear);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hover);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, active);
      const bool black = face_kind_ == FACE_BLACK_KEY;
      // A black key is a region of its own, so that it lies above the white keys around it.
      if (black)
        ImGui::BeginChild((label + "_key").c_str(), size, false,
                          ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoCollapse);
      if (black) ImGui::SetCursorPos(ImVec2(0, 0));
      ImGui::Button(label.c_str(), size);
      // Press and release come from the item's own state, so a press that ends outside the button
      // still posts its 0.
      if (ImGui::IsItemActivated()) post(1);
      if (ImGui::IsItemDeactivated()) post(0);
      drag_and_drop(true);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) last_activity_ = frame_clock_millis();
      show_status_on_hover();
      if (black) ImGui::EndChild();
      ImGui::PopStyleColor(3);
      // Cannot share the hover code below: after EndChild the last item is the child region, not
      // the button.
      return;
    }
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) last_activity_ = frame_clock_millis();
  show_status_on_hover();
}

void ktv_mapfacet::draw_face(const t_bbox& picture) {
  const float W = picture.x2 - picture.x1;
  const float H = picture.y2 - picture.y1;
  // bbox holds fractions of the picture with y upwards, while ImGui counts down: with H 400 and y2
  // 0.75 the face starts 100 below the picture's top.
  const ImVec2 pos(picture.x1 + bbox.x1 * W, picture.y1 + (1 - bbox.y2) * H);
  const ImVec2 size((bbox.x2 - bbox.x1) * W, (bbox.y2 - bbox.y1) * H);
  if (!(size.x >= 1 && size.y >= 1)) return;
  const bool keyish = is_key_kind(face_kind_);
  if (keyish && device_ && g_frame_counter.load() % kPreviewRefreshFrames == 0)
    device_->collect_preview_textures(previews_, this, keyA_, keyB_);
  if (keyish && !previews_.empty()) {
    // A button shows the preview over its whole area, a piano key on its lower 30 percent: at
    // height 100 from 70 to 100.
    const bool whole = face_kind_ == FACE_BUTTON;
    ImGui::SetCursorPos(whole ? pos : ImVec2(pos.x, pos.y + size.y * 0.7f));
    ImGui::Image(texture_id(previews_.back().texture), whole ? size : ImVec2(size.x, size.y * 0.3f), ImVec2(0, 1),
                 ImVec2(1, 0));
  }
  ImGui::SetCursorPos(pos);
  const ImVec2 screen = ImGui::GetCursorScreenPos();
  const ImVec2 end(screen.x + size.x, screen.y + size.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (device_ && device_->is_mapped(keyA_, keyB_)) draw->AddRect(screen, end, IM_COL32(255, 255, 255, 38));
  float a = activity();
  if (a > 0) {
    a *= face_kind_ == FACE_BUTTON ? 1.0f : (face_kind_ == FACE_KNOB ? 0.16f : 0.4f);
    draw->AddRectFilled(screen, end, IM_COL32(static_cast<int>(a * 0.8f * 255), 0, 0, static_cast<int>(a * 255)),
                        ImGui::GetStyle().FrameRounding);
  }
  // Where the pointer finds the face.
  const float h = ImGui::GetIO().DisplaySize.y;
  // Pointer events count y from the bottom: on a display 1000 high, a face from 200 to 300 is
  // stored as 700 to 800.
  screen_rect = {screen.x, h - end.y, end.x, h - screen.y};
  ImGui::SetCursorPos(pos);
  draw_control(size);
}
