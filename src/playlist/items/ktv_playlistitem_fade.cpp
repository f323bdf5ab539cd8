/*
 * Fades the layers that the running triggers of its own column have placed, and can remove them
 * afterwards. action starts an opacity ramp on each layer and, with the clear switch on, sets a
 * timed condition on its clip and notes the layer in a pending clear. on_child_event later removes
 * the noted layers whose time is over. Each run has its own pending clear, so a new fade can start
 * while an older one still waits.
 */
#include "playlist/items/ktv_playlistitem_fade.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <exception>

std::span<const t_playlistitem_field<t_playlistitem_fade_data>> ktv_playlistitem_fade::fields() {
  using D = t_playlistitem_fade_data;
  // Edited in one line of the item's own tab: time, target level and the clear switch.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "FadeTargetTime", .member = &D::fade_target_time, .read = t_playlistitem_read::leading_int},
      {.attribute = "FadeTargetValue", .member = &D::fade_target_value},
      {.attribute = "ClearAfterFade", .member = &D::clear_after_fade, .read = t_playlistitem_read::leading_int},
  };
  return table;
}

ktv_playlistitem_fade::ktv_playlistitem_fade(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_FADE, t_playlistitem_frame_update::none,
                                   t_playlistitem_first_step::forced) {}

// The set holds a layer once even if several triggers name it, so action doesn't start its ramp
// twice. Triggers without a placed layer are left out, and without a container the result is
// empty.
std::set<ktv_wptr<ktv_layer>> ktv_playlistitem_fade::collect_running_layers() const {
  std::set<ktv_wptr<ktv_layer>> layers;
  if (!container) return layers;
  for (const ktv_wptr<ktv_playlistitem>& entry : container->get_running_triggers(position.column)) {
    ktv_playlistitem* item = entry.raw();
    const auto* trigger =
        item && item->type == PLAYLISTITEM_TRIGGER ? dynamic_cast<ktv_playlistitem_trigger*>(item) : nullptr;
    if (!trigger) continue;
    if (ktv_wptr<ktv_layer> layer = trigger->get_placed_layer()) layers.insert(std::move(layer));
  }
  return layers;
}

void ktv_playlistitem_fade::action() {
  const int64_t now = frame_clock_millis();
  start_time = now;
  // The end is fixed at the start: at 10000 with a fade time of 2000 it is 12000. Editing the time
  // later doesn't move a clear that is already waiting.
  t_pending_clear clear{now + fade_target_time, {}};
  // Clears whose layers are all gone have nothing left to do.
  std::erase_if(pending_clears_, [](const t_pending_clear& c) {
    return std::none_of(c.layers.begin(), c.layers.end(), [](const ktv_wptr<ktv_layer>& l) { return bool(l); });
  });
  for (const ktv_wptr<ktv_layer>& layer : collect_running_layers()) {
    ktv_layer* target = layer.raw();
    if (!target) continue;
    t_widget_animation& ramp = target->opacity_slider.get_animation();
    // The ramp starts at the present opacity, so a layer caught halfway through another fade goes
    // on from there without a jump.
    const double v = target->get_opacity();
    ramp.start(static_cast<double>(now), v, v, fade_target_time, fade_target_value, ANIMATION_RAMP);
    // Without the switch the layer is only faded and stays on its track at the target level.
    if (!clear_after_fade) continue;
    // A layer without a clip has nothing to wait on: it is faded, not cleared.
    const ktv_wptr<ktv_clip> clip = target->get_clip();
    if (!clip) continue;
    clip->add_condition(widget_condition_millis_after(clear.end_ms), ktv_wptr<ktv_widget>(this), 0, true);
    clear.layers.insert(layer);
  }
  // A run that has nothing to clear leaves no entry behind.
  if (!clear.layers.empty()) pending_clears_.push_back(std::move(clear));
}

void ktv_playlistitem_fade::on_child_event(const t_widget_event& event) {
  if (event.child() != 0) return;
  const int64_t now = frame_clock_millis();
  const std::set<ktv_wptr<ktv_layer>> running = collect_running_layers();
  std::vector<t_pending_clear> kept;
  for (t_pending_clear& clear : pending_clears_) {
    // An event can belong to another run, so each clear is checked against its own end. With an
    // end of 12000 it is kept at 12000 and carried out at 12001.
    if (now <= clear.end_ms) {
      kept.push_back(std::move(clear));
      continue;
    }
    // Only the layers this fade ramped, and only while their trigger still has them.
    for (const ktv_wptr<ktv_layer>& layer : clear.layers) {
      // The handle can be empty by now, and a trigger may have given up the layer since the fade
      // began; such layers are skipped.
      if (layer && running.count(layer) && g_trackmanager) g_trackmanager->remove_layer(layer);
    }
  }
  // A clear that is due isn't kept, even if some of its layers were skipped. Further events from
  // the same run then find nothing left to do.
  pending_clears_.swap(kept);
}

int32_t ktv_playlistitem_fade::get_remaining_ms() {
  // Before the first run there is no start time, and the full fade time is reported.
  if (start_time <= 0) return fade_target_time;
  return static_cast<int32_t>(std::trunc(static_cast<double>(fade_target_time) - get_elapsed_ms()));
}

wxString ktv_playlistitem_fade::get_description() {
  return wxGetTranslation("This Item will fade an already Running Clip");
}

wxString ktv_playlistitem_fade::get_title() { return wxGetTranslation("Fade"); }

wxString ktv_playlistitem_fade::get_detail_text() {
  return wxString::Format(" | %ld", static_cast<long>(fade_target_time));
}

void ktv_playlistitem_fade::update_cell_label() { playlistitem_label_from_title(*this); }

void ktv_playlistitem_fade::draw_progress() {
  // The bar's length follows the timer's speed: at speed 2 a fade of 2000 ms fills it in 1000.
  playlistitem_draw_progress_bar(*this, get_elapsed_ms(), fade_target_time / timewarp_get_speed());
}

void ktv_playlistitem_fade::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_FADE, [this](t_playlistitem_panel& panel) {
    ImGui::PushItemWidth(panel.quarter_width_padded());
    int max_fade_ms = 100000;
    {
      // The limit is read in each frame, so a changed setting applies at once. The inner block
      // gives the configuration back before the controls are drawn.
      ktv_singleton_ref<ktv_configuration> config;
      max_fade_ms = config->get_int("/windows/misc/playlistgrid", "max_fade_time", 100000);
    }
    ImGui::TextUnformatted(wxGetTranslation("In").utf8_string().c_str());
    ImGui::SameLine();
    int time = fade_target_time;
    const std::string time_label = wxGetTranslation("ms").utf8_string() + "##72";
    // DragInt works on a copy, and only a change goes through set_field. One pixel of dragging
    // moves the time by 250 ms.
    if (ImGui::DragInt(time_label.c_str(), &time, 250, 0, max_fade_ms, "%d")) {
      set_field(&t_playlistitem_fade_data::fade_target_time, time);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(wxGetTranslation("fade to").utf8_string().c_str());
    ImGui::SameLine();
    // The slider needs a float while the level is kept as a double, so the stored value is
    // replaced only when the slider moves.
    float target = static_cast<float>(fade_target_value);
    if (ImGui::SliderFloat("##xx", &target, 0.0f, 1.0f, "%.3f")) {
      set_field(&t_playlistitem_fade_data::fade_target_value, static_cast<double>(target));
    }
    ImGui::SameLine();
    bool clear = clear_after_fade;
    const std::string clear_label = wxGetTranslation("Clear").utf8_string() + "##91";
    if (ImGui::Checkbox(clear_label.c_str(), &clear)) {
      set_field(&t_playlistitem_fade_data::clear_after_fade, clear);
    }
    ImGui::SameLine();
    imgui_help_marker(wxGetTranslation("Clear running clip after fade").utf8_string().c_str());
    ImGui::PopItemWidth();
  });
}
