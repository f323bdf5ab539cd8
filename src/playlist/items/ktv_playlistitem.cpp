#include "playlist/items/ktv_playlistitem.h"

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_undoable.h"
#include "core/ktv_xml_attr.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* kColourSection = "/windows/misc/playlistgrid/plitemcolor";
constexpr int kStoredColourCount = 12;

void read_flag(const TiXmlElement& element, const char* name, bool& flag) {
  int value = 0;
  if (xml_attr_read_int(element, name, value)) flag = (value & 0xFF) != 0;
}

}  // namespace

std::vector<t_col4f>& playlistitem_stored_colors() {
  static std::vector<t_col4f> colours;
  return colours;
}

std::set<std::shared_ptr<ktv_playlistitem>>& g_playlistitem_registry() {
  static std::set<std::shared_ptr<ktv_playlistitem>> registry;
  return registry;
}

void ktv_playlistitem::on_first_instance() {
  std::vector<t_col4f>& colours = playlistitem_stored_colors();
  if (!colours.empty()) return;
  const std::string grey = col4f_to_string(kPlaylistItemGrey);
  for (int i = 0; i < kStoredColourCount; ++i) {
    ktv_singleton_ref<ktv_configuration> config;
    colours.push_back(col4f_from_string(kPlaylistItemGrey,
                                        config->get_string(kColourSection, "stored_color_" + std::to_string(i), grey)));
  }
}

void ktv_playlistitem::on_last_instance() {
  const std::vector<t_col4f>& colours = playlistitem_stored_colors();
  for (size_t i = 0; i < colours.size(); ++i) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(kColourSection, "stored_color_" + std::to_string(i), col4f_to_string(colours[i]));
  }
}

ktv_playlistitem::ktv_playlistitem(ktv_playlistcontainer* container, t_cue_position position)
    : container(container), position(position) {
  set_option_bit(OPTION_RESIZE_X2);
  set_bbox_limits({0, 0, 1, 1}, {0, 0, 1000, 1});
  border_sides = BORDER_UPPER;
  // The one owner goes to the grid (or, without one, to the program-wide registry).
  if (container) {
    container->adopt_item(std::unique_ptr<ktv_playlistitem>(this));
  } else {
    g_playlistitem_registry().insert(std::shared_ptr<ktv_playlistitem>(this));
  }
}

ktv_playlistitem::~ktv_playlistitem() = default;

void ktv_playlistitem::reset_running_state(int32_t, std::set<std::string>&) {
  clear_conditions();
  start_time = 0;
  pause_hold = false;
}

void ktv_playlistitem::post_action_reset() {
  on_reset();
  clear_conditions();
  start_time = 0;
  pause_hold = false;
}

void ktv_playlistitem::leave_cell() {
  if (!in_grid) return;
  in_grid = false;
  clear_conditions();
  start_time = 0;
  pause_hold = false;
  on_leave_cell();
  updated_before_leaving_ = g_widgetregistry && g_widgetregistry->is_update_widget(this);
  if (updated_before_leaving_) g_widgetregistry->remove_update_widget(this);
}

void ktv_playlistitem::enter_cell() {
  if (in_grid) return;
  in_grid = true;
  if (updated_before_leaving_ && g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  updated_before_leaving_ = false;
}

bool ktv_playlistitem::is_action_skipped() const {
  if (action_skip_always) return true;
  if (!action_skip_in_rehearsal) return false;
  const ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  return playlist && playlist->is_rehearsal_mode();
}

bool ktv_playlistitem::is_current_cue() const { return container && position.row == container->get_current_cue() - 1; }

double ktv_playlistitem::get_elapsed_ms() { return static_cast<double>(frame_clock_millis() - start_time); }

wxString ktv_playlistitem::type_title() const {
  const t_playlistitem_type_info* info = playlistitem_type_info(type);
  return info ? wxGetTranslation(wxString::FromUTF8(info->title)) : wxString();
}

wxString ktv_playlistitem::get_title() {
  if (!container) return wxGetTranslation("Select Playlist Item");
  const int32_t selection = container->get_selection_type();
  if (selection == PLAYLISTITEM_NO_SELECTION) return wxGetTranslation("Select Playlist Item");
  if (selection == PLAYLISTITEM_MIXED_SELECTION) return wxGetTranslation("Multi-selection");
  const auto& selected = container->get_selection();
  if (selected.empty() || !selected.begin()->raw()) return wxGetTranslation("Select Playlist Item");
  return selected.begin()->raw()->type_title();
}

void ktv_playlistitem::update_cell_color() {
  const t_playlistitem_type_info* info = type == PLAYLISTITEM_NONE ? nullptr : playlistitem_type_info(type);
  if (!info) {
    cell_color = kPlaylistItemGrey;
    return;
  }
  const std::string builtin = col4f_to_string({info->r, info->g, info->b, 1.0f});
  ktv_singleton_ref<ktv_configuration> config;
  cell_color = col4f_from_string(cell_color, config->get_string(kColourSection, info->colour_key, builtin));
}

void ktv_playlistitem::save(TiXmlElement& element) {
  xml_attr_write_int(element, "PreviousPosCol", position.column);
  xml_attr_write_int(element, "PreviousPosCue", position.row);
  xml_attr_write_int(element, "Type", type);
  xml_attr_write_string(element, "Comment", label.utf8_string());
  TiXmlElement colour("CellColor");
  col4f_write_xml(cell_color, colour);
  element.InsertEndChild(colour);
  xml_attr_write_string(element, "CellText", cell_text.utf8_string());
  xml_attr_write_int(element, "ActionSkipAlways", action_skip_always ? 1 : 0);
  xml_attr_write_int(element, "ActionSkipInRehearsal", action_skip_in_rehearsal ? 1 : 0);
}

void ktv_playlistitem::load(const TiXmlElement& element, uint32_t) {
  try {
    std::string text;
    if (xml_attr_read_string(element, "Comment", text)) label = wxString::FromUTF8(text);
    if (xml_attr_read_string(element, "CellText", text)) cell_text = wxString::FromUTF8(text);
    int value = 0;
    if (xml_attr_read_int(element, "Type", value)) type = value;
    read_flag(element, "ActionSkipAlways", action_skip_always);
    read_flag(element, "ActionSkipInRehearsal", action_skip_in_rehearsal);
    if (const TiXmlElement* colour = element.FirstChildElement("CellColor")) {
      if (const TiXmlElement* first = colour->FirstChildElement()) col4f_read_xml(cell_color, *first);
    }
  } catch (...) {
    KTV_ERROR("ktv_playlistitem::load : cannot load");
  }
}

void ktv_playlistitem::save_xml(TiXmlNode* parent) {
  const t_playlistitem_type_info* info = playlistitem_type_info(type);
  playlistitem_save_element(parent, info ? info->element : "PlaylistItemNone", [this](TiXmlElement& e) { save(e); });
}

void ktv_playlistitem::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (element) load(*element, load_tag);
}

void ktv_playlistitem::on_cell_click() {
  if (!container) return;
  const ktv_wptr<ktv_playlistitem> self(this);
  if (wxGetKeyState(WXK_CONTROL)) {
    container->toggle_selected(self);
  } else if (wxGetKeyState(WXK_SHIFT) && !container->is_selected(this)) {
    container->select_range(self);
  } else {
    container->select_item(self);
  }
  container->drag_offset = {0, 0};
}

t_cell_fill playlistitem_cell_fill(const t_col4f& colour, int32_t column, bool pulsing, int64_t clock_ms) {
  float c[4] = {colour.r, colour.g, colour.b, colour.a};
  if (column % 2 != 0) {
    for (float& v : c) v *= 0.95f;
  }
  if (pulsing) {
    const float p = static_cast<float>((clock_ms % 1000) - 500) * 0.001f * 0.3f;
    for (int i = 0; i < 3; ++i) c[i] += p;
  }
  const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255)); };
  return {byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
}

// ---- cells dragged onto cells ----

void playlistitem_save_selection_xml(const std::set<ktv_wptr<ktv_playlistitem>>& items, TiXmlNode* parent, bool clear) {
  for (const auto& entry : items) {
    ktv_playlistitem* item = entry.raw();
    if (!item) continue;
    item->save_xml(parent);
    if (clear && item->get_container()) item->get_container()->replace_item(item->get_position(), PLAYLISTITEM_NONE);
  }
}

bool ktv_playlistitem::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  if (!onto || onto.raw() == static_cast<ktv_widget*>(this)) return false;
  {
    ktv_undo_suspend_scope suspended;
    if (onto->get_type() == WIDGET_TYPE_PLAYLISTITEM) {
      ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
      if (playlist) playlist->hold_pause(false);
      move_selection_to(container, dynamic_cast<ktv_playlistitem*>(onto.raw()), wxGetKeyState(WXK_SHIFT));
    }
  }
  if (container && container->get_playlist()) container->get_playlist()->store_undo_step(false);
  return true;
}

void ktv_playlistitem::move_selection_to(ktv_playlistcontainer* grid, ktv_playlistitem* target, bool copy) {
  if (!grid || !target || !grid->is_selected(this)) return;
  const std::set<ktv_wptr<ktv_playlistitem>> selection = grid->get_selection();
  if (selection.size() == 1 && type == PLAYLISTITEM_NONE) return;
  const t_cue_position offset{target->position.column - position.column, target->position.row - position.row};
  grid->drag_offset = {0, 0};
  const ktv_wptr<ktv_playlistitem> current = grid->get_current_item();
  const t_cue_position current_cell = current ? current->get_position() : position;
  if (!grid->can_place_at_offset(selection, offset)) return;
  TiXmlElement root("root");
  playlistitem_save_selection_xml(selection, &root, !copy);
  grid->clear_selection();
  grid->paste_items_xml(root, offset);
  grid->select_cell({current_cell.column + offset.column, current_cell.row + offset.row});
}

void playlistitem_save_element(TiXmlNode* parent, const char* name, const std::function<void(TiXmlElement&)>& write) {
  if (!parent) return;
  TiXmlElement element(name);
  write(element);
  parent->InsertEndChild(element);
}

void playlistitem_read_int_attribute(const TiXmlElement& element, const char* name, int32_t& value) {
  const char* text = element.Attribute(name);
  if (!text) return;
  int64_t v = 0;
  // Not a standard exception: the guard names the element as damaged.
  struct damaged_attribute {};
  if (!ktv::parse_whole_integer(text, v) || v < INT32_MIN || v > INT32_MAX) throw damaged_attribute{};
  value = static_cast<int32_t>(v);
}

void playlistitem_read_flag_attribute(const TiXmlElement& element, const char* name, bool& value) {
  int32_t v = 0;
  if (!element.Attribute(name)) return;
  playlistitem_read_int_attribute(element, name, v);
  value = v == 1;
}

void playlistitem_guarded_load(const char* what, const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR(std::string("LS002: Cannot load ") + what + ". Possibly corrupted file.");
  }
}
