/*
 * Stores a finished edit across the selection and builds tab labels.
 */
#include "playlist/items/ktv_playlistitem_editing.h"

#include "core/ktv_undoable.h"

void playlistitem_commit_edit(ktv_playlistitem& edited) {
  ktv_undo_group_scope group(0);
  ktv_playlistcontainer* grid = edited.get_container();
  edited.store_undo_step();
  if (!grid || !grid->is_selected(&edited)) return;
  for (const auto& entry : grid->get_selection()) {
    ktv_playlistitem* item = entry.raw();
    if (item && item != &edited) item->store_undo_step();
  }
}

std::string playlistitem_editor_tab_label(const wxString& title, int id) {
  // ImGui takes the ID only from ### on, so a tab keeps its identity when the title's language
  // changes.
  return "\xef\x82\xad " + title.utf8_string() + "###" + std::to_string(id);
}
