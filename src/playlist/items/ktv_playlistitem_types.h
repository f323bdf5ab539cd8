#pragma once
// Cue item kinds: the type ids saved as "Type", the table of what each kind is called and how it is
// coloured, and the factory that is the one place where items are made by kind.
//
// The factory builds every kind of the table with the class of this folder, or with the class a
// subsystem (or a test) registers with playlistitem_register_class. Ids outside the table (and 21
// and 24, which are selection answers only) give no item.
//
// GUI thread.

#include <cstdint>
#include <functional>
#include <span>

#include "core/ktv_ptr.h"

class ktv_playlistcontainer;
class ktv_playlistitem;

enum t_playlistitem_type : int32_t {
  PLAYLISTITEM_NONE = 0,
  PLAYLISTITEM_TRIGGER = 1,
  PLAYLISTITEM_FADE = 2,
  PLAYLISTITEM_ADVANCE = 3,
  PLAYLISTITEM_CLEAR = 4,
  PLAYLISTITEM_IO = 5,
  PLAYLISTITEM_KEYSTONE = 6,
  PLAYLISTITEM_COND_TIME = 7,
  PLAYLISTITEM_COND_DATE = 8,
  PLAYLISTITEM_SEND_DMX = 9,
  PLAYLISTITEM_SEND_MIDI = 10,
  PLAYLISTITEM_TIMELINE = 11,
  PLAYLISTITEM_TIMELINE_STOP = 12,
  PLAYLISTITEM_FRAME_STEP = 13,
  PLAYLISTITEM_SYS_COMMAND = 14,
  PLAYLISTITEM_SEND_OSC = 15,
  PLAYLISTITEM_RESET_COUNTER = 16,
  PLAYLISTITEM_PJLINK = 17,
  PLAYLISTITEM_SHUTDOWN = 18,
  PLAYLISTITEM_LOAD_SHOW = 19,
  PLAYLISTITEM_GOTO_START = 20,
  PLAYLISTITEM_NO_SELECTION = 21,
  PLAYLISTITEM_JAVASCRIPT = 22,
  PLAYLISTITEM_PTZCAM = 23,
  PLAYLISTITEM_MIXED_SELECTION = 24,
};

// A cell position {column, row}, 0-based; -33 is "none" for either.
struct t_cue_position {
  int32_t column = -33;
  int32_t row = -33;
  friend bool operator==(const t_cue_position&, const t_cue_position&) = default;
};

// One kind of the table. Texts are the untranslated English ones; menus and titles pass through the
// translation catalogue where they are shown.
struct t_playlistitem_type_info {
  t_playlistitem_type type;
  const char* class_name;  // "ktv_playlistitem_fade"
  const char* submenu;     // "Clip", "Progress", "Timeline", "Input/Output", "Item"
  const char* menu_label;  // "Clip Fade"
  const char* title;       // what get_title answers
  const char* element;     // the XML element its save_xml writes
  const char* colour_key;  // key in "/windows/misc/playlistgrid/plitemcolor"
  float r, g, b;           // built-in colour, 0..1, alpha 1
};

// Every kind that names a class (ids 0-20, 22, 23), in id order.
std::span<const t_playlistitem_type_info> playlistitem_types();
// The table entry of a type id; null for 21, 24 and ids outside the table.
const t_playlistitem_type_info* playlistitem_type_info(int32_t type);

// The constructor of a kind's class: builds the item for the grid at the cell. The item belongs to
// the grid (see ktv_playlistitem).
using t_playlistitem_constructor = std::function<ktv_playlistitem*(ktv_playlistcontainer* container, t_cue_position)>;
// Makes the factory build type with the constructor (an empty one removes it again: the kind falls
// back to the program's own class). Ids outside the table are
// ignored.
void playlistitem_register_class(int32_t type, t_playlistitem_constructor constructor);
// True when the program builds this kind with a class.
bool playlistitem_class_available(int32_t type);

// A new item of the type for the grid at the cell, already owned by the grid; empty for ids that
// name no kind. It is not placed in a cell (ktv_playlistcontainer::create_item does that). Making an
// item never runs its action.
ktv_wptr<ktv_playlistitem> playlistitem_create(ktv_playlistcontainer* container, int32_t type, t_cue_position position);

// The context menu of a cell (inside the open popup): conversions of the selected cells, the
// clipboard entries and the grid's structure entries.
void playlistitem_cell_menu(ktv_playlistitem* item, t_cue_position position);
// The menu's Cut (kind 0), Copy (1) and Paste (2): the grid's own clipboard operation.
void playlistitem_menu_clipboard_command(ktv_playlistitem* item, int kind);
