#include "playlist/items/ktv_playlistitem_placeholder.h"

#include "core/ktv_log.h"

#include <imgui.h>
#include <wx/intl.h>

ktv_playlistitem_placeholder::ktv_playlistitem_placeholder(ktv_playlistcontainer* container, t_cue_position position,
                                                           int32_t kind)
    : ktv_playlistitem(container, position) {
  type = kind;
  update_cell_color();
}

void ktv_playlistitem_placeholder::draw_editor() {
  ImGui::TextWrapped("%s", get_description().utf8_string().c_str());
}

void ktv_playlistitem_placeholder::action() {
  const t_playlistitem_type_info* info = playlistitem_type_info(type);
  KTV_INFO("PL010: The cue item \"" + std::string(info ? info->title : "?") + "\" in column " +
           std::to_string(position.column + 1) + ", row " + std::to_string(position.row + 1) +
           " is not available in this program; it was kept and did nothing.");
}

wxString ktv_playlistitem_placeholder::get_description() {
  return wxString::Format(wxGetTranslation("%s: not available in this program. Its settings are kept as they were."),
                          type_title());
}

void ktv_playlistitem_placeholder::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  if (kept_) {
    parent->InsertEndChild(*kept_);
    return;
  }
  ktv_playlistitem::save_xml(parent);
}

void ktv_playlistitem_placeholder::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  const int32_t kind = type;
  kept_ = std::make_unique<TiXmlElement>(*element);
  load(*element, load_tag);
  type = kind;  // the factory chose this kind from the element's "Type"
}
