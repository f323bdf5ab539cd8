#include "playlist/items/ktv_playlistitem_resetcounter.h"

#include "core/ktv_log.h"
#include "output/ktv_render.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

ktv_playlistitem_reset_counter::ktv_playlistitem_reset_counter(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_RESET_COUNTER;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
}

void ktv_playlistitem_reset_counter::action() {
  if (g_render) g_render->reset_running_time();
}

wxString ktv_playlistitem_reset_counter::get_description() {
  return wxGetTranslation("This Item will Reset the Runtime Counter in the Render Preview");
}

wxString ktv_playlistitem_reset_counter::get_title() { return wxGetTranslation("Reset Counter"); }

void ktv_playlistitem_reset_counter::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_reset_counter::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_RESET_COUNTER, [](t_playlistitem_panel&) {
    ImGui::TextUnformatted(wxGetTranslation("The timer in the render area will reset").utf8_string().c_str());
  });
}

void ktv_playlistitem_reset_counter::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemResetCounter", [this](TiXmlElement& element) {
    save(element);
  });
}

void ktv_playlistitem_reset_counter::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_reset_counter element", [&] {
    load(*element, load_tag);
  });
}
