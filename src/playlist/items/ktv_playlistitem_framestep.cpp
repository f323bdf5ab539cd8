#include "playlist/items/ktv_playlistitem_framestep.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "effects/ktv_effectmanager.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

t_playlistitem_step_frame_data::t_playlistitem_step_frame_data() {
  ktv_singleton_ref<ktv_configuration> config;
  transition = config->get_string("/windows/misc/playlistgrid", "frame_step_default_fx", "transition_fade");
}

std::vector<ktv_wptr<ktv_clip>> playlistitem_column_clips(const ktv_playlistcontainer* grid, int32_t column) {
  std::vector<ktv_wptr<ktv_clip>> clips;
  if (!grid) return clips;
  for (const ktv_wptr<ktv_playlistitem>& entry : grid->get_running_triggers(column)) {
    const auto* trigger = dynamic_cast<const ktv_playlistitem_trigger*>(entry.raw());
    if (!trigger) continue;
    const ktv_wptr<ktv_layer> layer = trigger->get_placed_layer();
    if (!layer) continue;
    if (ktv_wptr<ktv_clip> clip = layer->get_clip()) clips.push_back(std::move(clip));
  }
  return clips;
}

ktv_playlistitem_frame_step::ktv_playlistitem_frame_step(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_FRAME_STEP;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
}

void ktv_playlistitem_frame_step::action() {
  for (const ktv_wptr<ktv_clip>& clip : playlistitem_column_clips(container, position.column)) {
    if (!clip) continue;
    clip->shader_override = transition;
    clip->slider_pos_advance(frames, static_cast<uint64_t>(std::max(duration_ms, 0)), 3);
  }
}

wxString ktv_playlistitem_frame_step::get_description() { return wxGetTranslation("This Item will issue a Frame Step"); }

wxString ktv_playlistitem_frame_step::get_title() { return wxGetTranslation("Frame Step"); }

void ktv_playlistitem_frame_step::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_frame_step::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

t_playlistitem_step_frame_undoable_state ktv_playlistitem_frame_step::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_step_frame_data&>(*this)};
}

void ktv_playlistitem_frame_step::set_state(t_playlistitem_step_frame_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.base);
  static_cast<t_playlistitem_step_frame_data&>(*this) = std::move(state.data);
  update_cell_label();
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}

void ktv_playlistitem_frame_step::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  // Every selected Frame Step takes the value; every selected item is reinitialised.
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_frame_step>(*this, set); };
  playlistitem_editor_frame(*this, 46, [&](t_playlistitem_panel& panel) {
    const float width = panel.quarter_width_padded();
    ImGui::SetNextItemWidth(width);
    int value = frames;
    if (imgui_drag_int((wxGetTranslation("Frames").utf8_string() + "##49").c_str(), value, 1.0f, -1000, 1000, "%d")) {
      apply([value](ktv_playlistitem_frame_step& s) { s.frames = value; });
    }
    ImGui::SetNextItemWidth(width);
    value = duration_ms;
    if (imgui_drag_int((wxGetTranslation("Duration (ms)").utf8_string() + "##54").c_str(), value, 250.0f, 0, 1000000, "%d")) {
      apply([value](ktv_playlistitem_frame_step& s) { s.duration_ms = value; });
    }
    wxArrayString names;
    if (g_effectmanager) {
      for (const std::string& name : g_effectmanager->get_transition_names()) names.Add(wxString::FromUTF8(name));
    }
    int selected = names.Index(wxString::FromUTF8(transition), true);
    ImGui::SetNextItemWidth(width);
    if (ImGui::Combo((wxGetTranslation("Transition effect").utf8_string() + "##60").c_str(), &selected,
                     imgui_combo_items_from_list(names).c_str()) &&
        selected >= 0 && selected < static_cast<int>(names.size())) {
      const std::string chosen = names[static_cast<size_t>(selected)].utf8_string();
      apply([&chosen](ktv_playlistitem_frame_step& s) { s.transition = chosen; });
    }
  });
}

void ktv_playlistitem_frame_step::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemFrameStep", [this](TiXmlElement& element) {
    xml_attr_write_int(element, "Frames", frames);
    xml_attr_write_int(element, "Duration", duration_ms);
    xml_attr_write_string(element, "Transition", transition);
    save(element);
  });
}

void ktv_playlistitem_frame_step::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_frame_step", [&] {
    xml_attr_read_int(*element, "Frames", frames);
    xml_attr_read_int(*element, "Duration", duration_ms);
    xml_attr_read_string(*element, "Transition", transition);
    load(*element, load_tag);
  });
}
