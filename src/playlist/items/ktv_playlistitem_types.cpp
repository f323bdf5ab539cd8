/*
 * Ties each playlist item kind to its texts, its colour and the class that builds it, and draws
 * the context menu that changes cells from one kind to another. To make an item, a type id first
 * has to be in kTypes; the factory then looks for a registered constructor and, failing that, a
 * built-in one. The menu does not call the factory itself: it asks the grid to convert its
 * selected cells, using ids from its own list. The registered constructors are the state here that
 * changes at run time, and a change affects items created after it.
 */
#include "playlist/items/ktv_playlistitem_types.h"

#include "core/ktv_undoable.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_clear.h"
#include "playlist/items/ktv_playlistitem_cond_date.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist/items/ktv_playlistitem_framestep.h"
#include "playlist/items/ktv_playlistitem_goto_start.h"
#include "playlist/items/ktv_playlistitem_io.h"
#include "playlist/items/ktv_playlistitem_javascript.h"
#include "playlist/items/ktv_playlistitem_keystone.h"
#include "playlist/items/ktv_playlistitem_load_show.h"
#include "playlist/items/ktv_playlistitem_none.h"
#include "playlist/items/ktv_playlistitem_pjlink.h"
#include "playlist/items/ktv_playlistitem_ptzcam.h"
#include "playlist/items/ktv_playlistitem_resetcounter.h"
#include "playlist/items/ktv_playlistitem_send_dmx.h"
#include "playlist/items/ktv_playlistitem_send_midi.h"
#include "playlist/items/ktv_playlistitem_send_osc.h"
#include "playlist/items/ktv_playlistitem_shutdown.h"
#include "playlist/items/ktv_playlistitem_sys_command.h"
#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/items/ktv_playlistitem_timelinestop.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>
#include <wx/intl.h>

#include <array>
#include <map>

namespace {

// Turns a 0 to 255 colour part into the 0 to 1 range of the table, for example c(51) gives 0.2.
constexpr float c(int v) { return static_cast<float>(v) / 255.0f; }

// Entries run in id order, but position and id part ways after 20 because id 21 has no entry:
// PLAYLISTITEM_JAVASCRIPT is 22 and sits at index 21. The array size has to grow with the table,
// since a size larger than the list would leave zeroed entries with type 0 and null texts. Auto
// Step and both condition kinds share the element "PlaylistItemAdvance", so the element name alone
// does not tell them apart.
const std::array<t_playlistitem_type_info, 23> kTypes{{
    {PLAYLISTITEM_NONE, "ktv_playlistitem_none", "Item", "Clear", "Select Playlist Item Action with Context Menu",
     "PlaylistItemNone", "PlaylistItemNone", 0.45f, 0.45f, 0.45f},
    {PLAYLISTITEM_TRIGGER, "ktv_playlistitem_trigger", "Clip", "Clip Trigger", "Trigger Clip", "PlaylistItemTrigger",
     "PlaylistItemTrigger", c(34), c(145), c(66)},
    {PLAYLISTITEM_FADE, "ktv_playlistitem_fade", "Clip", "Clip Fade", "Fade", "PlaylistItemFade", "PlaylistItemFade",
     c(39), c(174), c(96)},
    {PLAYLISTITEM_ADVANCE, "ktv_playlistitem_advance", "Progress", "Auto Step", "Auto Step", "PlaylistItemAdvance",
     "PlaylistItemAdvance", c(26), c(188), c(156)},
    {PLAYLISTITEM_CLEAR, "ktv_playlistitem_clear", "Clip", "Clip Stop", "Clear Clips", "PlaylistItemClear",
     "PlaylistItemClear", c(22), c(160), c(133)},
    {PLAYLISTITEM_IO, "ktv_playlistitem_io", "Input/Output", "IO Command", "IO Command", "PlaylistItemIo",
     "PlaylistItemIo", c(52), c(152), c(219)},
    {PLAYLISTITEM_KEYSTONE, "ktv_playlistitem_keystone", "Input/Output", "Load Keystone", "Load Keystone",
     "PlaylistItemKeystone", "PlaylistItemKeystone", c(41), c(128), c(185)},
    {PLAYLISTITEM_COND_TIME, "ktv_playlistitem_cond_time", "Progress", "Time Condition", "Time Condition",
     "PlaylistItemAdvance", "PlaylistItemCondTime", c(155), c(89), c(182)},
    {PLAYLISTITEM_COND_DATE, "ktv_playlistitem_cond_date", "Progress", "Date Condition", "Date Condition",
     "PlaylistItemAdvance", "PlaylistItemCondData", c(142), c(68), c(173)},
    {PLAYLISTITEM_SEND_DMX, "ktv_playlistitem_send_dmx", "Input/Output", "DMX Command", "DMX", "PlaylistItemSendDmx",
     "PlaylistItemSendDmx", c(52), c(73), c(94)},
    {PLAYLISTITEM_SEND_MIDI, "ktv_playlistitem_send_midi", "Input/Output", "MIDI Command", "MIDI",
     "PlaylistItemSendMIDI", "PlaylistItemSendMIDI", c(44), c(62), c(80)},
    {PLAYLISTITEM_TIMELINE, "ktv_playlistitem_timeline", "Timeline", "Timeline", "Timeline", "PlaylistItemTimeline",
     "PlaylistItemTimeline", c(0), c(64), c(128)},
    {PLAYLISTITEM_TIMELINE_STOP, "ktv_playlistitem_timeline_stop", "Timeline", "Timeline Stop", "Timeline Stop",
     "PlaylistItemTimelineStop", "PlaylistItemTimelineStop", c(0), c(64), c(168)},
    {PLAYLISTITEM_FRAME_STEP, "ktv_playlistitem_frame_step", "Progress", "Frame Step", "Frame Step",
     "PlaylistItemFrameStep", "PlaylistItemFrameStep", c(26), c(188), c(156)},
    {PLAYLISTITEM_SYS_COMMAND, "ktv_playlistitem_sys_command", "Input/Output", "System Command", "System Command",
     "PlaylistItemSysCommand", "PlaylistItemSysCommand", c(44), c(93), c(187)},
    {PLAYLISTITEM_SEND_OSC, "ktv_playlistitem_send_osc", "Input/Output", "OSC Command", "OSC Command",
     "PlaylistItemSendOSC", "PlaylistItemSendOSC", c(51), c(68), c(94)},
    {PLAYLISTITEM_RESET_COUNTER, "ktv_playlistitem_reset_counter", "Input/Output", "Reset Counter", "Reset Counter",
     "PlaylistItemResetCounter", "PlaylistItemResetCounter", c(116), c(27), c(0)},
    {PLAYLISTITEM_PJLINK, "ktv_playlistitem_pjlink", "Input/Output", "PJLINK Projector Control", "PJLINK",
     "PlaylistItemPJLINKCommand", "PlaylistItemPJLINKCommand", c(6), c(64), c(155)},
    {PLAYLISTITEM_SHUTDOWN, "ktv_playlistitem_shutdown", "Input/Output", "Shutdown Command", "Shutdown Command",
     "PlaylistItemShutdown", "PlaylistItemShutdown", c(124), c(0), c(0)},
    {PLAYLISTITEM_LOAD_SHOW, "ktv_playlistitem_load_show", "Input/Output", "Load Show", "Load Show",
     "PlaylistItemLoadShow", "PlaylistItemLoadShow", c(255), c(146), c(0)},
    {PLAYLISTITEM_GOTO_START, "ktv_playlistitem_goto_start", "Progress", "Go to Start", "Go to Start",
     "PlaylistItemGotoStart", "PlaylistItemGotoStart", c(45), c(166), c(97)},
    {PLAYLISTITEM_JAVASCRIPT, "ktv_playlistitem_javascript", "Input/Output", "Javascript", "Javascript Command",
     "PlaylistItemJavaScript", "PlaylistItemJavaScript", c(255), c(180), c(0)},
    {PLAYLISTITEM_PTZCAM, "ktv_playlistitem_ptzcam", "Input/Output", "PTZ Cam Control", "PTZ Camera Control Item",
     "PlaylistItemPTZCam", "PlaylistItemPTZCam", c(200), c(180), c(0)},
}};

// Gives every item class the same constructor signature, so the tables can hold them side by side.
// T must derive from ktv_playlistitem and accept a grid and a position.
template <class T>
t_playlistitem_constructor make() {
  // The lambda captures nothing and hands back a raw pointer; it keeps no hold on the item it
  // made.
  return [](ktv_playlistcontainer* grid, t_cue_position p) -> ktv_playlistitem* { return new T(grid, p); };
}

// The kinds this program builds with its own classes.
const std::map<int32_t, t_playlistitem_constructor>& builtin_constructors() {
  // Built on the first call, so a lookup made during start-up does not depend on the order in
  // which globals are initialised. A kind added to kTypes needs a line here too, or
  // playlistitem_create returns empty for it until a class is registered.
  static const std::map<int32_t, t_playlistitem_constructor> table{
      {PLAYLISTITEM_NONE, make<ktv_playlistitem_none>()},
      {PLAYLISTITEM_TRIGGER, make<ktv_playlistitem_trigger>()},
      {PLAYLISTITEM_FADE, make<ktv_playlistitem_fade>()},
      {PLAYLISTITEM_ADVANCE, make<ktv_playlistitem_advance>()},
      {PLAYLISTITEM_CLEAR, make<ktv_playlistitem_clear>()},
      {PLAYLISTITEM_COND_TIME, make<ktv_playlistitem_cond_time>()},
      {PLAYLISTITEM_COND_DATE, make<ktv_playlistitem_cond_date>()},
      {PLAYLISTITEM_GOTO_START, make<ktv_playlistitem_goto_start>()},
      {PLAYLISTITEM_TIMELINE, make<ktv_playlistitem_timeline>()},
      {PLAYLISTITEM_TIMELINE_STOP, make<ktv_playlistitem_timeline_stop>()},
      {PLAYLISTITEM_FRAME_STEP, make<ktv_playlistitem_frame_step>()},
      {PLAYLISTITEM_RESET_COUNTER, make<ktv_playlistitem_reset_counter>()},
      {PLAYLISTITEM_PJLINK, make<ktv_playlistitem_pjlink>()},
      {PLAYLISTITEM_IO, make<ktv_playlistitem_io>()},
      {PLAYLISTITEM_SEND_DMX, make<ktv_playlistitem_send_dmx>()},
      {PLAYLISTITEM_SEND_MIDI, make<ktv_playlistitem_send_midi>()},
      {PLAYLISTITEM_SEND_OSC, make<ktv_playlistitem_send_osc>()},
      {PLAYLISTITEM_SYS_COMMAND, make<ktv_playlistitem_sys_command>()},
      {PLAYLISTITEM_SHUTDOWN, make<ktv_playlistitem_shutdown>()},
      {PLAYLISTITEM_LOAD_SHOW, make<ktv_playlistitem_load_show>()},
      {PLAYLISTITEM_JAVASCRIPT, make<ktv_playlistitem_javascript>()},
      {PLAYLISTITEM_PTZCAM, make<ktv_playlistitem_ptzcam>()},
      {PLAYLISTITEM_KEYSTONE, make<ktv_playlistitem_keystone>()},
  };
  return table;
}

// Classes registered by other subsystems; they take precedence over the built-in ones.
std::map<int32_t, t_playlistitem_constructor>& constructors() {
  // Kept apart from the built-in table so that erasing an entry here brings the built-in class
  // back without having to remember it.
  static std::map<int32_t, t_playlistitem_constructor> table;
  return table;
}

// Returns a pointer into one of the two maps. Adding other kinds leaves it valid, but erasing this
// kind's registration ends it, so use it at once and do not store it.
const t_playlistitem_constructor* find_constructor(int32_t type) {
  if (const auto it = constructors().find(type); it != constructors().end()) return &it->second;
  if (const auto it = builtin_constructors().find(type); it != builtin_constructors().end()) return &it->second;
  return nullptr;
}

// The cell menu's conversion entries, in menu order.
struct t_menu_entry {
  // Has to equal one of the four submenu names looped over in playlistitem_cell_menu; an entry
  // with another name would not be drawn. It stays in English because the match is made before
  // translation.
  const char* submenu;
  const char* label;
  t_playlistitem_type type;
};
// PLAYLISTITEM_TRIGGER appears twice: "Clip Subtitle" converts to the same kind and is told apart
// later by its label. PLAYLISTITEM_NONE is absent because the "Clear" entry of the Item submenu
// converts to it.
constexpr t_menu_entry kConversions[] = {
    {"Clip", "Clip Trigger", PLAYLISTITEM_TRIGGER},
    {"Clip", "Clip Subtitle", PLAYLISTITEM_TRIGGER},
    {"Clip", "Clip Fade", PLAYLISTITEM_FADE},
    {"Clip", "Clip Stop", PLAYLISTITEM_CLEAR},
    {"Progress", "Go to Start", PLAYLISTITEM_GOTO_START},
    {"Progress", "Auto Step", PLAYLISTITEM_ADVANCE},
    {"Progress", "Frame Step", PLAYLISTITEM_FRAME_STEP},
    {"Progress", "Time Condition", PLAYLISTITEM_COND_TIME},
    {"Progress", "Date Condition", PLAYLISTITEM_COND_DATE},
    {"Timeline", "Timeline", PLAYLISTITEM_TIMELINE},
    {"Timeline", "Timeline Stop", PLAYLISTITEM_TIMELINE_STOP},
    {"Input/Output", "IO Command", PLAYLISTITEM_IO},
    {"Input/Output", "DMX Command", PLAYLISTITEM_SEND_DMX},
    {"Input/Output", "MIDI Command", PLAYLISTITEM_SEND_MIDI},
    {"Input/Output", "System Command", PLAYLISTITEM_SYS_COMMAND},
    {"Input/Output", "OSC Command", PLAYLISTITEM_SEND_OSC},
    {"Input/Output", "Shutdown Command", PLAYLISTITEM_SHUTDOWN},
    {"Input/Output", "Javascript", PLAYLISTITEM_JAVASCRIPT},
    {"Input/Output", "Reset Counter", PLAYLISTITEM_RESET_COUNTER},
    {"Input/Output", "Load Keystone", PLAYLISTITEM_KEYSTONE},
    {"Input/Output", "Load Show", PLAYLISTITEM_LOAD_SHOW},
    {"Input/Output", "PTZ Cam Control", PLAYLISTITEM_PTZCAM},
    {"Input/Output", "PJLINK Projector Control", PLAYLISTITEM_PJLINK},
};

// Goes through wxString and back to UTF-8, the encoding ImGui expects. The result is a temporary
// string, so its c_str() may be used within the same expression but not kept.
std::string translated(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

// The view points at a table with static lifetime, so callers may keep it.
std::span<const t_playlistitem_type_info> playlistitem_types() { return kTypes; }

// Searches by id instead of indexing, since the gap at 21 would make an index wrong for 22 and 23.
// The pointer stays valid for the whole run.
const t_playlistitem_type_info* playlistitem_type_info(int32_t type) {
  for (const t_playlistitem_type_info& info : kTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

void playlistitem_register_class(int32_t type, t_playlistitem_constructor constructor) {
  // Keeps unknown ids out of the registered table, so that playlistitem_class_available cannot
  // report a kind that playlistitem_create would refuse.
  if (!playlistitem_type_info(type)) return;
  if (constructor) {
    // A second registration for the same kind replaces the first.
    constructors()[type] = std::move(constructor);
  } else {
    constructors().erase(type);
  }
}

bool playlistitem_class_available(int32_t type) { return find_constructor(type) != nullptr; }

ktv_wptr<ktv_playlistitem> playlistitem_create(ktv_playlistcontainer* container, int32_t type,
                                               t_cue_position position) {
  if (!playlistitem_type_info(type)) return {};
  const t_playlistitem_constructor* constructor = find_constructor(type);
  // Every kind now in the table has a built-in class, so this matters when a kind is added to
  // kTypes before its class.
  if (!constructor) return {};
  return ktv_wptr<ktv_playlistitem>((*constructor)(container, position));
}

// Drawn anew on each frame while the popup is open. BeginMenu and MenuItem both draw and report,
// so a branch that acts runs in the frame of the click.
void playlistitem_cell_menu(ktv_playlistitem* item, t_cue_position position) {
  if (!item || !item->get_container()) return;
  ktv_playlistcontainer* grid = item->get_container();
  for (const char* submenu : {"Clip", "Progress", "Timeline", "Input/Output"}) {
    // A closed submenu is skipped with no EndMenu, because ImGui wants EndMenu only after a
    // BeginMenu that returned true.
    if (!ImGui::BeginMenu(translated(submenu).c_str())) continue;
    for (const t_menu_entry& entry : kConversions) {
      // Building a std::string makes this a comparison of text and not of pointers.
      if (std::string(entry.submenu) != submenu) continue;
      if (!ImGui::MenuItem(translated(entry.label).c_str())) continue;
      if (entry.type == PLAYLISTITEM_TIMELINE) {
        // The undo group lasts until the end of this block, so it covers the whole conversion and
        // has closed before the subtitle step.
        ktv_undo_group_scope group(1);
        grid->convert_selected_cells(entry.type);
      } else {
        grid->convert_selected_cells(entry.type);
      }
      if (std::string(entry.label) == "Clip Subtitle") {
        // The item is fetched from the grid after the conversion, as the cell's earlier item is
        // not the one to change. The cast gives null when the current item is not a clip trigger,
        // and then nothing more happens. Just the current item becomes a subtitle, not the rest of
        // the selection.
        if (auto* trigger = dynamic_cast<ktv_playlistitem_trigger*>(grid->get_current_item().raw())) {
          trigger->convert_to_subtitle();
        }
      }
    }
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::BeginMenu(translated("Item").c_str())) {
    // ImGui shows the shortcut text but does not listen for the key. ktv_playlist::handle_event
    // deals with Delete.
    if (ImGui::MenuItem(translated("Clear").c_str(), "Del")) grid->convert_selected_cells(PLAYLISTITEM_NONE);
    if (ImGui::MenuItem(translated("Cut").c_str(), "Ctrl+X")) playlistitem_menu_clipboard_command(item, 0);
    if (ImGui::MenuItem(translated("Copy").c_str(), "Ctrl+C")) playlistitem_menu_clipboard_command(item, 1);
    if (ImGui::MenuItem(translated("Paste").c_str(), "Ctrl+V")) playlistitem_menu_clipboard_command(item, 2);
    if (ImGui::BeginMenu(translated("Color/Label").c_str())) {
      item->draw_label_color_tab();
      ImGui::EndMenu();
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(translated("Playlist").c_str())) {
    // The three flags are passed straight to change_structure. With neither cue nor column set,
    // the entry concerns a single cell; "Remove cue" is insert false, cue true, column false.
    const struct {
      const char* label;
      bool insert, cue, column;
    } entries[] = {{"Insert cell", true, false, false},  {"Remove cell", false, false, false},
                   {"Insert cue", true, true, false},    {"Remove cue", false, true, false},
                   {"Insert column", true, false, true}, {"Remove column", false, false, true}};
    for (const auto& e : entries) {
      // Works at the position the menu was opened with, unlike the conversions, which follow the
      // selection.
      if (ImGui::MenuItem(translated(e.label).c_str())) grid->change_structure(position, e.insert, e.cue, e.column);
    }
    ImGui::EndMenu();
  }
}

void playlistitem_menu_clipboard_command(ktv_playlistitem* item, int kind) {
  // A null item and an item without a grid end the same way, with nothing done.
  ktv_playlistcontainer* grid = item ? item->get_container() : nullptr;
  if (!grid) return;
  // The grid answers the main window's clipboard commands for the current window.
  imgui_window_registry_add_current(ktv_wptr<ktv_widget>(grid));
  // A kind other than 0, 1 or 2 matches none of these, so it leaves the cells alone although the
  // grid has already been made the current window.
  if (kind == 0) grid->cut();
  if (kind == 1) grid->copy();
  if (kind == 2) grid->paste();
}
