/*
 * Lets the user select, reorder, link, edit and remove the layers of the active track, through the
 * "Layers" window, pointer drops, OSC messages or the widget's own value. It holds no layers
 * itself: methods look up the track through active_track() when they need it and must cope with
 * null. draw() leads to the panes, the layer list and the footer, and a reordered row ends in
 * move_row(). Layer indices count from 0, while the list shows the highest index at the top and
 * names in commands count from 1.
 */
#include "compositing/ktv_layermanager_impl.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cstdlib>

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer_address.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "media/ktv_cached_media.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <wx/intl.h>

namespace {

constexpr float kFooterHeight = 42;
constexpr float kWideRatio = 1.4f;
constexpr float kRowAspect = 0.65f;
constexpr float kLinkageBox = 22;
constexpr float kPreviewShareWide = 0.55f;
constexpr float kPreviewShareTall = 0.6f;
constexpr float kDividerMargin = 100;
const ImVec4 kPaneBackground(0.1f, 0.1f, 0.11f, 1);

// "select" names: stem followed by a base-10 number; false when the rest is no number.
bool parse_numbered_name(const std::string& name, const char* stem, int& number) {
  const std::string s(stem);
  // The stem alone is refused: "layer3" gives 3, "layer" gives false. number is written only on
  // success.
  if (name.rfind(s, 0) != 0 || name.size() == s.size()) return false;
  char* end = nullptr;
  const long n = std::strtol(name.c_str() + s.size(), &end, 10);
  if (!end || *end != '\0' || n < -1000000 || n > 1000000) return false;
  number = static_cast<int>(n);
  return true;
}

}  // namespace

ktv_layermanager::ktv_layermanager() { compositing_register_addresses(); }

// At least one layer, which the divisions by layer_count_ rely on.
ktv_layermanager_impl::ktv_layermanager_impl(int layer_count) : layer_count_(std::max(layer_count, 1)) {
  set_window_name(wxGetTranslation("Layers"), ktv_wptr<ktv_widget>(this));
  // Rows run from the highest layer down: three layers give "2", "1", "0". move_row() turns row
  // positions back into layer indices.
  for (int i = layer_count_ - 1; i >= 0; --i) rows_.Add(wxString::Format("%d", i));
  for (int i = 0; i < layer_count_; ++i) {
    auto* button = new ktv_layerpreviewbutton;
    // The index passed here is the one on_child_event() reads back as event.child().
    button->set_parent(ktv_wptr<ktv_widget>(this), i);
    preview_buttons_.emplace_back(button);
  }
}

ktv_layermanager_impl::~ktv_layermanager_impl() {
  while (!preview_buttons_.empty()) {
    // The list owns its buttons. Each entry leaves the list before its button is deleted, so no
    // entry refers to a deleted one.
    ktv_layerpreviewbutton* button = preview_buttons_.back().raw();
    preview_buttons_.pop_back();
    delete button;
  }
}

// A click on preview button i selects layer i, and the widget under the pointer then decides the
// rest: one type removes the layer, another preview button j moves it to j. Buttons without a
// layer or clip do nothing.
void ktv_layermanager_impl::on_child_event(const t_widget_event& event) {
  if (!button_event_is_click(event.kind)) return;
  const int i = event.child();
  ktv_track* track = active_track();
  const ktv_wptr<ktv_layer> layer = track ? track->get_layer(i) : ktv_wptr<ktv_layer>();
  if (!layer || !layer->get_clip()) return;
  track->select_layer(i);
  ktv_widget* over = g_widgetregistry ? g_widgetregistry->hover_widget.raw() : nullptr;
  if (!over) return;
  if (over->get_type() == WIDGET_TYPE_LINKSUNTEN) {
    track->remove_layer_at(i);
  } else if (over->get_type() == WIDGET_TYPE_LAYERPREVIEWBUTTON) {
    for (size_t j = 0; j < preview_buttons_.size(); ++j) {
      if (preview_buttons_[j].raw() != over) continue;
      track->move_layer(i, static_cast<int>(j));
      // The selection follows the layer to its new place.
      track->select_layer(static_cast<int>(j));
    }
  }
}

// Null without a track manager or an active track.
ktv_track* ktv_layermanager_impl::active_track() const {
  return g_trackmanager ? g_trackmanager->get_active_track().raw() : nullptr;
}

// ---- value and IO ----

float ktv_layermanager_impl::getValue() const {
  const ktv_track* track = active_track();
  const int index = track ? const_cast<ktv_track*>(track)->get_active_layer_index() : 0;
  // The index as a share of the layer count: layer 2 of 8 gives 0.25. A negative index, like a
  // missing track, gives 0.
  return index >= 0 ? static_cast<float>(index) / static_cast<float>(layer_count_) : 0.0f;
}

// Takes the same path as a value from IO, so both select a layer in the same way.
void ktv_layermanager_impl::setValue(float v) {
  t_widget_io_value io;
  io.value = io.raw_value = v;
  io.kind = IO_VALUE_SET;
  set_value_from_io(io);
}

void ktv_layermanager_impl::set_value_from_io(const t_widget_io_value& v) {
  const int index = selection_index_from_value(layer_count_, v.value);
  bool fixture_mode = false;
  {
    ktv_singleton_ref<ktv_configuration> config;
    fixture_mode = config->get_bool("/io/", "translate_active_to_fixture_mode", false);
  }
  // In this mode one value selects the same layer index on all tracks, otherwise on the active one
  // only.
  if (fixture_mode && g_trackmanager) {
    for (int t = 0; t < g_trackmanager->get_track_count(); ++t)
      if (const ktv_wptr<ktv_track> track = g_trackmanager->get_track(t)) track->select_layer(index);
  } else if (ktv_track* track = active_track()) {
    track->select_layer(index);
  }
  // Stores the value snapped to the chosen index. The base class is named on purpose: this class's
  // own setValue() calls back into this method and would recurse without end.
  ktv_widget::setValue(static_cast<float>(index) / static_cast<float>(layer_count_));
}

bool ktv_layermanager_impl::drop_files(const std::vector<std::string>& files) {
  ktv_track* track = active_track();
  return track && track->drop_files(files);
}

void ktv_layermanager_impl::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == POINTER_RELEASE && g_widgetregistry && g_widgetregistry->hover_widget)
    drop_widget(g_widgetregistry->hover_widget, 0);
}

bool ktv_layermanager_impl::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  ktv_widget* w = onto.raw();
  if (!w || w == this) return false;
  // Only a patch or a set triggers something here. Other targets still return true, and null or
  // the manager itself returns false.
  if (w->get_type() == WIDGET_TYPE_PATCH || w->get_type() == WIDGET_TYPE_SET) compositing_request_set_snapshot();
  return true;
}

bool ktv_layermanager_impl::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id the first argument is skipped. A message with nothing left after that goes to the
  // base class.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it == message.ArgumentsEnd()) return ktv_widget::handle_command(message, id_string);
  ktv_track* track = active_track();
  if (osc_arg_is_number(*it)) {
    const double x = osc_arg_as_double(*it);
    // Zero and negative numbers select nothing, yet the message counts as handled, as it does
    // without an active track.
    if (x > 0 && track) track->select_layer(selection_index_from_value(layer_count_, x));
    return true;
  }
  if (it->IsString()) {
    const std::string command = it->AsStringUnchecked();
    if (widget_address_equals_nocase(command, "clear")) {
      if (track) track->clear();
      return true;
    }
    ++it;
    if (widget_address_equals_nocase(command, "select") && it != message.ArgumentsEnd() && it->IsString()) {
      int n = 0;
      // Names count from 1 and indices from 0: "layer3" selects index 2. A name that can't be
      // parsed changes nothing but is still handled.
      if (parse_numbered_name(it->AsStringUnchecked(), "layer", n) && track) track->select_layer(n - 1);
      return true;
    }
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_layermanager_impl::write_reply(osc::OutboundPacketStream& reply) {
  ktv_track* track = active_track();
  // Without an active track the marker is sent as the index, and the array below still has one
  // entry per layer, each false.
  const int index = track ? track->get_active_layer_index() : KTV_MARKER_ACTIVE;
  reply << static_cast<osc::int32>(index) << ("layer" + std::to_string(static_cast<unsigned>(index))).c_str()
        << static_cast<osc::int32>(layer_count_) << selection_names_text("layer", layer_count_).c_str();
  reply << osc::BeginArray;
  for (int i = 0; i < layer_count_; ++i) {
    const ktv_wptr<ktv_layer> layer = track ? track->get_layer(i) : ktv_wptr<ktv_layer>();
    reply << static_cast<bool>(layer && layer->is_transform_set_member());
  }
  reply << osc::EndArray;
}

// Rows count from the top, layers from the bottom. With 8 layers, a drag from row 0 to row 7 moves
// layer 7 to layer 0. A source row outside the list moves nothing, but the target layer is still
// selected.
void ktv_layermanager_impl::move_row(int source_row, int target_row) {
  ktv_track* track = active_track();
  if (!track || target_row < 0 || target_row >= layer_count_) return;
  const int to = layer_count_ - target_row - 1;
  if (source_row >= 0 && source_row < layer_count_) track->move_layer(layer_count_ - source_row - 1, to);
  track->select_layer(to);
}

// ---- the "Layers" window ----

void ktv_layermanager_impl::draw() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.13f, 0.13f, 0.14f, 1));
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) imgui_draw_panes();
  // Runs whatever begin_window() returned, as does the PopStyleColor() that matches the push
  // above.
  end_window();
  ImGui::PopStyleColor();
}

void ktv_layermanager_impl::imgui_draw_panes() {
  ktv_track* track = active_track();
  ktv_layer* selected = track ? track->get_active_layer().raw() : nullptr;
  const float k = main_window_scale_factor();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Copies, taken before the pushes below change the live style that the reference shows. The main
  // pane pushes them again for its contents.
  const ImVec2 padding = style.WindowPadding, spacing = style.ItemSpacing;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  // The right column takes a tenth of the height plus 65 scaled pixels: for 1000 x 400 at k = 1
  // that is 105, which leaves 895. The minimum of 1 matters because BeginChild gives 0 and
  // negative sizes a meaning of their own.
  const float left_width = std::max(1.0f, avail.x - (avail.y * 0.1f + k * 65));
  if (ImGui::BeginChild("LayerManager_L", ImVec2(left_width, avail.y))) {
    const ImVec2 left = ImGui::GetContentRegionAvail();
    // The two panes have their own background; what lies inside them draws none (less to fill).
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kPaneBackground);
    const bool main_open =
        ImGui::BeginChild("LayerManager_L_Main", ImVec2(left.x, std::max(1.0f, left.y - k * kFooterHeight)));
    ImGui::PopStyleColor();
    if (main_open) {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
      const ImVec2 region = ImGui::GetContentRegionAvail();
      // Picks the split: a 900 x 500 region has a ratio of 1.8 and puts preview and controls side
      // by side, a 600 x 600 one stacks them.
      const bool wide = region.y > 0 && region.x / region.y > kWideRatio;
      // The preview takes its share of the pane, the rest the controls; the divider between them
      // keeps its place for the run.
      static imgui_divider_state divider;
      const float extent = wide ? region.x : region.y;
      // A wide region of 900 gives the preview 495, and the divider can move between 100 and 800.
      // The inner max keeps the upper limit from falling below the lower one in a small window.
      const float base = extent * (wide ? kPreviewShareWide : kPreviewShareTall);
      if (imgui_divider(divider, ImVec2(kDividerMargin, std::max(kDividerMargin, extent - kDividerMargin)), "Content",
                        base, !wide, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        if (selected) {
          selected->imgui_draw_pivots("layer");
        } else {
          const ImVec2 area = ImGui::GetContentRegionAvail();
          // ImGui doesn't accept an invisible button with a zero side, hence the minimum of 1.
          ImGui::InvisibleButton("##preloadclip_receiver", ImVec2(std::max(area.x, 1.0f), std::max(area.y, 1.0f)));
        }
      }
      ImGui::EndChild();
      imgui_drag_drop({}, 0, false);
      if (wide) ImGui::SameLine();
      // BeginChild stands before the test of selected so that the child is begun in either case
      // and matches the EndChild() below.
      if (ImGui::BeginChild("Widgets", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar) && selected) {
        selected->imgui_draw_controls(false);
      }
      ImGui::EndChild();
      ImGui::PopStyleVar(2);
    }
    ImGui::EndChild();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kPaneBackground);
    const bool footer_open =
        ImGui::BeginChild("LayerManager_L_Footer", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    if (footer_open) imgui_draw_footer();
    ImGui::EndChild();
  }
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("LayerManager_R", ImVec2(0, avail.y))) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10);
    if (ImGui::BeginChild("LayerManager_R_Main", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysVerticalScrollbar))
      imgui_draw_layer_list();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

void ktv_layermanager_impl::imgui_draw_layer_list() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(3, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().FramePadding.x);
  ImVec2 row_size(width, width * kRowAspect);
  const imgui_dynamic_list_result result = imgui_dynamic_list(
      rows_, [&](const wxString& label) { return imgui_draw_layer_row(label, width); }, row_size, target_row_,
      source_row_, gap_heights_, 0);
  // The list reports source and target through the two members, which are only meaningful together
  // with its result.
  if (result.changed && target_row_ >= 0) move_row(source_row_, target_row_);
  // Until the pointer first enters the list, each frame scrolls to its end, where layer 0 sits.
  // After that the user's own scrolling stands.
  if (scroll_pending_) {
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
      scroll_pending_ = false;
    } else {
      ImGui::SetScrollHereY(0.5f);  // the bottom of the stack stays in view
    }
  }
  ImGui::PopStyleVar(3);
}

// Returns true only when the link checkbox was toggled; selecting or deleting a layer doesn't
// count.
bool ktv_layermanager_impl::imgui_draw_layer_row(const wxString& label, float width) {
  long number = 0;
  label.ToLong(&number);
  const int i = static_cast<int>(number);
  const std::string id = label.ToStdString();
  const float height = width * kRowAspect;
  ktv_track* track = active_track();
  ktv_layer* layer = track ? track->get_layer(i).raw() : nullptr;
  ktv_clip* clip = layer ? layer->get_clip().raw() : nullptr;
  bool changed = false;
  // Rows share fixed labels such as the popup's and "##empty", and the pushed ID keeps them apart.
  ImGui::PushID(id.c_str());
  if (clip) {
    const bool is_selected = track->get_active_layer_index() == i;
    ImGui::PushStyleColor(ImGuiCol_Border, is_selected ? ImVec4(1.0f, 0.6f, 0.1f, 1) : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
    if (ImGui::BeginChild((id + "content").c_str(), ImVec2(width, height), true, flags)) {
      // The picture as the output shows it: through the layer's own transform, at the output's aspect.
      if (layer->has_preview_picture()) layer->imgui_preview_in_box(ImVec2(width, height), 0);
    }
    ImGui::EndChild();
    // After EndChild() the child itself is ImGui's last item, so this click test and the context
    // popup below apply to the whole picture. No item may come between.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) track->select_layer(i);
    if (ImGui::BeginPopupContextItem("layer remove popup")) {
      if (ImGui::Button(wxGetTranslation("Delete layer").utf8_str())) {
        layer->fade_out_and_remove();
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - kLinkageBox - 2);
    if (ImGui::BeginChild((id + "linkage_chackbox").c_str(), ImVec2(kLinkageBox, kLinkageBox), true,
                          ImGuiWindowFlags_NoScrollbar)) {
      bool member = layer->is_transform_set_member();
      if (ImGui::Checkbox(("##linkage_chackbox" + id).c_str(), &member)) {
        layer->set_transform_set_member(member);
        changed = true;
      }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  } else {
    // The button fills the row and is the item that the drag-drop target attaches to, so the two
    // must stay together.
    ImGui::Button("##empty", ImVec2(width, height));
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("ktv_preloadclip")) {
        const ktv_wptr<ktv_widget> w = widget_from_drag_payload(p->Data, p->DataSize);
        // The cast gives null for another type or an empty reference, and the drop is then
        // ignored. trigger() gets track and layer counted from 1, so row "0" passes 1, while
        // place_clip() below gets i as it is.
        if (auto* preload = dynamic_cast<ktv_preloadclip*>(w.raw()); preload && g_trackmanager)
          preload->trigger(g_trackmanager->get_active_track_index() + 1, i + 1);
      }
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("ktv_clip")) {
        const ktv_wptr<ktv_widget> w = widget_from_drag_payload(p->Data, p->DataSize);
        if (auto* c = dynamic_cast<ktv_clip*>(w.raw()); c && g_trackmanager) {
          // Only a clip that was really placed is faded in.
          if (const ktv_wptr<ktv_layer> placed =
                  g_trackmanager->place_clip(ktv_wptr<ktv_clip>(c), KTV_MARKER_ACTIVE, i))
            placed->fade_in(KTV_MARKER_ACTIVE);
        }
      }
      ImGui::EndDragDropTarget();
    }
  }
  ImGui::PopID();
  return changed;
}

void ktv_layermanager_impl::imgui_draw_footer() {
  ktv_track* track = active_track();
  ktv_layer* selected = track ? track->get_active_layer().raw() : nullptr;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Three equal columns less their gaps: a width of 324 with spacing 8 gives K = 100. The text
  // takes the first two, (100 + 8) * 2 - 10 = 206, and the delete button the third.
  const float K = ImGui::GetContentRegionAvail().x / 3 - spacing;
  if (selected) {
    if (ImGui::BeginChild("infotext", ImVec2(std::max(1.0f, (K + spacing) * 2 - 10), 0), false,
                          ImGuiWindowFlags_NoScrollbar)) {
      // g_trackmanager needs no check here: selected is only set when active_track() found a track
      // through it.
      std::string text = std::string(wxGetTranslation("Track ").utf8_str()) +
                         std::to_string(g_trackmanager->get_active_track_index() + 1) + " : " +
                         std::string(wxGetTranslation("Layer ").utf8_str()) +
                         std::to_string(track->get_active_layer_index() + 1);
      if (ktv_clip* clip = selected->get_clip().raw(); clip && clip->media) text += " : " + clip->media->get_filename();
      ImGui::TextUnformatted(text.c_str());
    }
    ImGui::EndChild();
    ImGui::SameLine();
    selected->imgui_delete_button(ImVec2(std::max(K, 1.0f), 0));
  } else {
    // Puts the disabled button where the delete button would be: in the example above 206 + 8 =
    // 214, so nothing jumps when the selection comes or goes.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (K + spacing) * 2 - 10 + spacing);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    ImGui::BeginDisabled();
    ImGui::Button("X##no_layer", ImVec2(std::max(K, 1.0f), 0));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
  }
}
