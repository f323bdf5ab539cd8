#include "playlist/items/ktv_playlistitem_load_show.h"

#include "core/ktv_document_load.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "io/ktv_timewarp.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

namespace {

std::string tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

std::span<const t_playlistitem_field<t_playlistitem_load_show_data>> ktv_playlistitem_load_show::fields() {
  using D = t_playlistitem_load_show_data;
  // Edited in the item's own tab: a file button, and the delay only while auto play is on.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "ShowFile", .member = &D::show_file},
      {.attribute = "AutoPlay", .member = &D::auto_play, .read = t_playlistitem_read::whole_int},
      {.attribute = "AutoPlayDelay", .member = &D::auto_play_delay_ms, .read = t_playlistitem_read::whole_int},
  };
  return table;
}

ktv_playlistitem_load_show::ktv_playlistitem_load_show(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_LOAD_SHOW,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {}

void ktv_playlistitem_load_show::action() {
  start_time = frame_clock_millis();
  if (show_file.empty()) return;
  if (ktv_document_load_scope::active()) {
    KTV_INFO("PL016: A Load Show cue does not load a show while a file is being read: " + show_file);
    return;
  }
  // Without auto play the delay is -33, "none", from now on (the editor shows it so when auto play
  // is switched on again).
  if (!auto_play) auto_play_delay_ms = -33;
  try {
    if (!cue_system_links().queue_show_load) throw std::runtime_error("no main window");
    cue_system_links().queue_show_load(show_file, auto_play_delay_ms);
  } catch (...) {
    KTV_INFO("PL004: Stability issue during reload show. Please restart.");
  }
}

void ktv_playlistitem_load_show::draw_progress() {
  // Without auto play nothing starts, so no bar runs.
  if (auto_play) playlistitem_draw_progress_bar(*this, get_elapsed_ms(), auto_play_delay_ms / timewarp_get_speed());
}

wxString ktv_playlistitem_load_show::get_description() { return wxGetTranslation("This Item will load a new Show"); }

wxString ktv_playlistitem_load_show::get_title() { return wxGetTranslation("Load Show"); }

void ktv_playlistitem_load_show::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_load_show::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_LOAD_SHOW,
                            [this](t_playlistitem_panel& panel) { draw_tab(panel); });
}

void ktv_playlistitem_load_show::choose_show_file() {
  if (const auto path = cue_choose_file_or_clear("Choose a file of type ", "*.ktv", show_file)) {
    playlistitem_apply_edit<ktv_playlistitem_load_show>(
        *this, [&path](ktv_playlistitem_load_show& d) { d.show_file = *path; });
  }
}

void ktv_playlistitem_load_show::draw_tab(t_playlistitem_panel& panel) {
  const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_load_show>(*this, set); };
  const bool had_file = !show_file.empty();
  const std::string label = had_file ? show_file : tr("...") + "##43";
  if (ImGui::Button(label.c_str(), ImVec2(panel.two_fifths_width(), 0))) choose_show_file();
  ImGui::SameLine();
  if (ImGui::Button("X") && had_file && cue_confirm("Clear entry?")) {
    apply([](ktv_playlistitem_load_show& d) { d.show_file.clear(); });
  }
  bool play = auto_play;
  if (ImGui::Checkbox((tr("Auto play after load") + "##77").c_str(), &play)) {
    apply([play](ktv_playlistitem_load_show& d) { d.auto_play = play; });
  }
  if (auto_play) {
    int delay = auto_play_delay_ms;
    if (imgui_input_int((tr("Auto play delay") + "##85").c_str(), delay, 1, 100)) {
      apply([delay](ktv_playlistitem_load_show& d) { d.auto_play_delay_ms = delay; });
    }
  }
}
