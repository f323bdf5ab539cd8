/*
 * Steps the clips of a column by a number of frames when the cue plays. The action collects the
 * clips afresh from the column's running triggers, then hands each one the transition and the
 * ramped move, so the item itself has nothing to follow up. The field table drives saving, loading
 * and the two number controls, while the transition is drawn by hand because its choices come from
 * the effect manager at run time.
 */
#include "playlist/items/ktv_playlistitem_framestep.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "effects/ktv_effectmanager.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <wx/intl.h>

#include <exception>

t_playlistitem_step_frame_data::t_playlistitem_step_frame_data() {
  // The setting is read once for each record built, with "transition_fade" as the fallback.
  // Loading an item afterwards replaces it with the stored name when there is one.
  ktv_singleton_ref<ktv_configuration> config;
  transition = config->get_string("/windows/misc/playlistgrid", "frame_step_default_fx", "transition_fade");
}

std::vector<ktv_wptr<ktv_clip>> playlistitem_column_clips(const ktv_playlistcontainer* grid, int32_t column) {
  std::vector<ktv_wptr<ktv_clip>> clips;
  if (!grid) return clips;
  for (const ktv_wptr<ktv_playlistitem>& entry : grid->get_running_triggers(column)) {
    // A dynamic_cast of a null pointer gives null, so entries that are gone and items that are no
    // triggers drop out at the same test.
    const auto* trigger = dynamic_cast<const ktv_playlistitem_trigger*>(entry.raw());
    if (!trigger) continue;
    const ktv_wptr<ktv_layer> layer = trigger->get_placed_layer();
    if (!layer) continue;
    if (ktv_wptr<ktv_clip> clip = layer->get_clip()) clips.push_back(std::move(clip));
  }
  return clips;
}

std::span<const t_playlistitem_field<t_playlistitem_step_frame_data>> ktv_playlistitem_frame_step::fields() {
  using D = t_playlistitem_step_frame_data;
  // Static because the returned span only points at the table, which must outlive the call. The
  // order of the entries is also the order of the attributes in the file.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "Frames",
       .member = &D::frames,
       .read = t_playlistitem_read::leading_int,
       .control = t_playlistitem_control::drag_int,
       .label = "Frames",
       .label_id = 49,
       .min = -1000,
       .max = 1000},
      {.attribute = "Duration",
       .member = &D::duration_ms,
       .read = t_playlistitem_read::leading_int,
       .control = t_playlistitem_control::drag_int,
       .label = "Duration (ms)",
       .label_id = 54,
       .speed = 250,
       .min = 0,
       .max = 1000000},
      // A choice of the effect manager's transitions, drawn by the item.
      {.attribute = "Transition", .member = &D::transition},
  };
  return table;
}

ktv_playlistitem_frame_step::ktv_playlistitem_frame_step(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_FRAME_STEP,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {}

void ktv_playlistitem_frame_step::action() {
  // An item without a container gets an empty list, so nothing happens.
  for (const ktv_wptr<ktv_clip>& clip : playlistitem_column_clips(container, position.column)) {
    if (!clip) continue;
    clip->shader_override = transition;
    // A negative frame count moves backwards. The editor keeps the duration at 0 or more, but the
    // table gives no bound for loading, so a file can bring in a negative one; cast unclamped, -1
    // would become a ramp of about 1.8e19 ms.
    clip->slider_pos_advance(frames, static_cast<uint64_t>(std::max(duration_ms, 0)), ANIMATION_RAMP);
  }
}

wxString ktv_playlistitem_frame_step::get_description() {
  return wxGetTranslation("This Item will issue a Frame Step");
}

wxString ktv_playlistitem_frame_step::get_title() { return wxGetTranslation("Frame Step"); }

void ktv_playlistitem_frame_step::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_frame_step::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  // Every selected Frame Step takes the value; every selected item is reinitialised.
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_FRAME_STEP, [&](t_playlistitem_panel& panel) {
    const float width = panel.quarter_width_padded();
    // Draws the frames and the duration only; the transition's entry has no control in the table
    // and is skipped.
    draw_field_controls(panel, t_playlistitem_control_width::quarter_padded);
    wxArrayString names;
    if (g_effectmanager) {
      for (const std::string& name : g_effectmanager->get_transition_names()) names.Add(wxString::FromUTF8(name));
    }
    // The match is case-sensitive. A stored name that is not in the list, or a missing effect
    // manager, gives -1: the combo shows no choice and the stored name stays until the user picks
    // another.
    int selected = names.Index(wxString::FromUTF8(transition), true);
    ImGui::SetNextItemWidth(width);
    if (ImGui::Combo((wxGetTranslation("Transition effect").utf8_string() + "##60").c_str(), &selected,
                     imgui_combo_items_from_list(names).c_str()) &&
        selected >= 0 && selected < static_cast<int>(names.size())) {
      // The name is stored, not its place in the list, so the choice does not depend on the order
      // of the transitions.
      set_field(&t_playlistitem_step_frame_data::transition, names[static_cast<size_t>(selected)].utf8_string());
    }
  });
}
