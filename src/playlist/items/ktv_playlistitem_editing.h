#pragma once
// What the editors of the sequence items share: a change made in one item's editor goes to every
// selected item of the same kind, every selected item reinitialises, and a finished edit is one
// undo group with a step of every selected item. The editor tab's label is the icon, the title and
// a hidden id fixed per kind.
//
// GUI thread, inside the item editor's GUI window.

#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistcontainer.h"

#include <string>

// Runs apply on every selected item of the grid that is a T, then reinitialise on every selected
// item (also on those of other kinds). An editor without a grid edits its own item only.
template <class T, class F>
void playlistitem_apply_to_selected(ktv_playlistitem& edited, F apply) {
  ktv_playlistcontainer* grid = edited.get_container();
  if (!grid || !grid->is_selected(&edited)) {
    if (T* own = dynamic_cast<T*>(&edited)) apply(*own);
    edited.reinitialise();
    return;
  }
  const auto selection = grid->get_selection();
  for (const auto& entry : selection) {
    if (T* item = dynamic_cast<T*>(entry.raw())) apply(*item);
  }
  for (const auto& entry : selection) {
    if (ktv_playlistitem* item = entry.raw()) item->reinitialise();
  }
}

// One undo group (tag 0) with a step of the edited item and every other selected item.
void playlistitem_commit_edit(ktv_playlistitem& edited);

// "<wrench icon> <translated title>###<id>": the label of an item editor's own tab.
std::string playlistitem_editor_tab_label(const wxString& title, int id);
