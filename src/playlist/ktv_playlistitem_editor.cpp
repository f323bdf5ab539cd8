// The shared frame of the cue item editors: panel scope, pending edit, the common tab and the
// editing of several selected items at once.

#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ktv_undoable.h"
#include "core/ktv_utf8_buffer.h"
#include "imgui/ktv_imgui_picture_widgets.h"

namespace {

bool g_edit_pending = false;
const ktv_playlistcontainer* g_edit_grid = nullptr;  // the grid of the pending edit, null for any

// Icon font glyphs, UTF-8.
constexpr const char* kGlyphPencil = "\xef\x81\x80";   // U+F040
constexpr const char* kGlyphPlay = "\xef\x81\x8b";     // U+F04B
constexpr const char* kGlyphWarning = "\xef\x81\xaa";  // U+F06A

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The grid's selected items, in selection order; an emptied entry is passed over.
std::vector<ktv_playlistitem*> selected_items(const ktv_playlistcontainer* grid) {
  std::vector<ktv_playlistitem*> items;
  if (!grid) return items;
  for (const auto& entry : grid->get_selection()) {
    if (ktv_playlistitem* item = entry.raw()) items.push_back(item);
  }
  return items;
}

// One undo group holding a step of every item.
void store_undo_steps(const std::vector<ktv_playlistitem*>& items) {
  ktv_undo_group_scope group(0);
  for (ktv_playlistitem* item : items) item->store_undo_step();
}

}  // namespace

void playlistitem_panel_mark_edited(const ktv_playlistcontainer* grid) {
  // A second edit on another grid before the first is taken: any panel may take it.
  g_edit_grid = g_edit_pending && g_edit_grid != grid ? nullptr : grid;
  g_edit_pending = true;
}
bool playlistitem_panel_edit_pending() { return g_edit_pending; }

std::vector<ktv_playlistitem*> playlistitem_edit_targets(ktv_playlistitem& edited) {
  ktv_playlistcontainer* grid = edited.get_container();
  if (!grid || !grid->is_selected(&edited)) return {&edited};
  return selected_items(grid);
}

std::string playlistitem_editor_tab_label(const wxString& title, int id) {
  return "\xef\x82\xad " + title.utf8_string() + "###" + std::to_string(id);
}

t_playlistitem_panel::t_playlistitem_panel(ktv_playlistcontainer* grid) : container(grid) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.25f, 0.25f, 0.25f, 1.0f));
  ImGui::PushID(14);
  ImGui::BeginChild("playlistitem_panel", ImVec2(0, 0), true, 0);
  const ImVec2 size = ImGui::GetWindowSize();
  width = size.x;
  height = size.y;
  // An edit is taken once the user has let go of the control: a slider dragged over many frames
  // gives one pending edit.
  if (g_edit_pending && !edited && !ImGui::IsAnyItemActive() && (!g_edit_grid || g_edit_grid == grid)) {
    edited = true;
    g_edit_pending = false;
  }
}

t_playlistitem_panel::~t_playlistitem_panel() {
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleColor();
}

float t_playlistitem_panel::remaining_width() const { return ImGui::GetContentRegionAvail().x - 15; }

void t_playlistitem_panel::for_each_selected(const std::function<void(ktv_playlistitem&)>& visit) const {
  for (ktv_playlistitem* item : selected_items(container)) visit(*item);
}

bool t_playlistitem_panel::finish_multi_edit() {
  if (!edited) return false;
  if (!container || container->get_selection().size() <= 1) return true;
  store_undo_steps(selected_items(container));
  return false;
}

void t_playlistitem_panel::apply_state_byte(bool ktv_playlistitem_state::*field, bool value) {
  for_each_selected([&](ktv_playlistitem& item) {
    static_cast<ktv_playlistitem_state&>(item).*field = value;
    item.reinitialise();
  });
  playlistitem_panel_mark_edited(container);
}

void playlistitem_editor_draw(ktv_playlistitem& item) {
  ktv_playlistcontainer* grid = item.get_container();
  const int32_t type = grid ? grid->get_selection_type() : PLAYLISTITEM_NO_SELECTION;
  if (type == PLAYLISTITEM_NO_SELECTION || type == PLAYLISTITEM_MIXED_SELECTION) {
    t_playlistitem_panel panel(grid);
    if (ImGui::BeginTabBar("playlist_item_tab_bar")) {
      item.draw_common_tab(panel);
      ImGui::EndTabBar();
    }
    return;
  }
  const std::vector<ktv_playlistitem*> items = selected_items(grid);
  if (!items.empty()) items.front()->draw_editor();
}

void playlistitem_editor_frame(ktv_playlistitem& item, const std::function<void(t_playlistitem_panel&)>& own_tabs) {
  t_playlistitem_panel panel(item.get_container());
  if (ImGui::BeginTabBar("playlist_item_tab_bar")) {
    if (own_tabs) own_tabs(panel);
    item.draw_common_tab(panel);
    ImGui::EndTabBar();
  }
  const bool own_step = panel.finish_multi_edit();
  // An item edited outside a multiple selection it is not part of has its own step as well.
  const ktv_playlistcontainer* grid = item.get_container();
  if (own_step || (panel.edited && grid && !grid->is_selected(&item))) store_undo_steps({&item});
}

void playlistitem_editor_frame(ktv_playlistitem& item, int tab_id,
                               const std::function<void(t_playlistitem_panel&)>& draw_tab) {
  const std::string label = playlistitem_editor_tab_label(item.get_title(), tab_id);
  playlistitem_editor_frame(item, [&](t_playlistitem_panel& panel) {
    if (!ImGui::BeginTabItem(label.c_str())) return;
    draw_tab(panel);
    ImGui::EndTabItem();
  });
}

void ktv_playlistitem::draw_common_tab(t_playlistitem_panel& panel) {
  ImGui::PushID(this);
  const std::string label_tab =
      std::string(kGlyphPencil) + " " + tr("Label/Color") + "###" + std::to_string(PLAYLISTITEM_TAB_LABEL_COLOR);
  if (ImGui::BeginTabItem(label_tab.c_str())) {
    draw_label_color_tab();
    ImGui::EndTabItem();
  }
  const bool skipped = action_skip_always || action_skip_in_rehearsal;
  const std::string action_tab = std::string(skipped ? kGlyphWarning : kGlyphPlay) + " " + tr("Action") + "###" +
                                 std::to_string(PLAYLISTITEM_TAB_ACTION);
  if (ImGui::BeginTabItem(action_tab.c_str())) {
    const struct {
      const char* text;
      int id;
      bool ktv_playlistitem_state::*field;
    } switches[] = {{"Disable action", 436, &ktv_playlistitem_state::action_skip_always},
                    {"Disable action in rehearsal mode", 446, &ktv_playlistitem_state::action_skip_in_rehearsal}};
    for (const auto& s : switches) {
      bool value = this->*s.field;
      const std::string text = tr(s.text) + "##" + std::to_string(s.id);
      if (ImGui::Checkbox(text.c_str(), &value)) {
        this->*s.field = value;
        panel.apply_state_byte(s.field, value);
        store_undo_steps(selected_items(panel.container));
      }
    }
    const std::string play = std::string(kGlyphPlay) + " ";
    if (ImGui::Button((play + "###456").c_str())) {
      const ktv_cue_by_hand_scope by_hand;
      for (ktv_playlistitem* item : selected_items(panel.container)) item->action();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(tr("Run cue enter action").c_str());
    if (ImGui::Button((play + "###465").c_str())) {
      for (ktv_playlistitem* item : selected_items(panel.container)) item->post_action();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(tr("Run cue exit action").c_str());
    ImGui::EndTabItem();
  }
  ImGui::PopID();
}

void ktv_playlistitem::draw_label_color_tab() {
  wxString text = get_text();
  ImVec4 colour(cell_color.r, cell_color.g, cell_color.b, cell_color.a);
  std::vector<t_col4f>& stored = playlistitem_stored_colors();
  std::vector<ImVec4> palette;
  for (const t_col4f& c : stored) palette.emplace_back(c.r, c.g, c.b, c.a);
  const bool changed = imgui_label_color_list(text, colour, palette);
  stored.clear();
  for (const ImVec4& c : palette) stored.push_back({c.x, c.y, c.z, c.w});
  if (!changed) return;
  const std::vector<ktv_playlistitem*> items = selected_items(container);
  if (text != get_text()) {
    for (ktv_playlistitem* item : items) {
      item->cell_text = text;
      item->store_undo_step();
    }
    return;
  }
  cell_color = {colour.x, colour.y, colour.z, colour.w};
  for (ktv_playlistitem* item : items) {
    item->cell_color = cell_color;
    item->store_undo_step();
  }
}

bool playlistitem_input_text(const char* label, std::string& text, int flags) {
  std::array<char, 2048> buffer{};
  ktv::copy_utf8_bounded(buffer.data(), buffer.size(), text);
  const bool changed = ImGui::InputText(label, buffer.data(), buffer.size(), flags);
  if (changed) text = buffer.data();
  std::fill(buffer.begin(), buffer.end(), '\0');
  return changed;
}
