// Editing the cue grid: the clipboard (copy, cut, paste through the grid's clipboard element), the
// selection's bounds, the structure entries of the cell menu, file drops and the pointer.

#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "io/ktv_osc.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>

#include <algorithm>
#include <exception>

namespace {

// Edits the cue grid in place: dropped files become trigger items, selected cells travel through
// an XML clipboard element, and rows, columns or single cells are inserted and removed. The grid's
// commands and the cells' own commands meet in copy_cells, cut_cells and paste_cells. Copying
// records copy_origin_, which a later paste subtracts from the current cell's position. Pastes and
// drops hold undo recording back or group it, then store one step on the playlist. Structure
// changes keep columns_ and comments_ in step and renumber both at the end.
t_dropped_file_loader& dropped_file_loader() {
  static t_dropped_file_loader loader;
  return loader;
}

}  // namespace

void playlist_set_dropped_file_loader(t_dropped_file_loader loader) { dropped_file_loader() = std::move(loader); }

// Gives 0 while no loader is set. The cell's drop_files takes 0 and below as nothing loaded, so
// without a loader a drop changes no cell.
int32_t playlist_load_dropped_file(const std::string& name) {
  const t_dropped_file_loader& loader = dropped_file_loader();
  return loader ? loader(name) : 0;
}

// ---- pointer and drops ----

void ktv_playlistcontainer::on_mouse(const t_pointer_event& event) {
  ktv_button::on_mouse(event);
  if (event.code == POINTER_RELEASE) clear_selection();
}

bool ktv_playlistcontainer::drop_files(const std::vector<std::string>& files) {
  if (!ImGui::GetCurrentContext()) return false;
  const ImVec2 mouse = ImGui::GetMousePos();
  // Only the cells the table drew last have rectangles of this screen.
  for (size_t c = 0; c < columns_.size() && c < drawn_columns_.size(); ++c) {
    // draw_table leaves drawn_columns_ and the drawn row range behind. The sizes of columns_ and
    // of each column are tested as well, because the grid may have shrunk since that draw.
    if (!drawn_columns_[c]) continue;
    const t_column& column = columns_[c];
    for (int32_t r = std::max(0, drawn_rows_begin_); r < drawn_rows_end_ && static_cast<size_t>(r) < column.size();
         ++r) {
      ktv_playlistitem* item = column[static_cast<size_t>(r)].raw();
      if (item && item->get_bbox().contains_pointf(mouse.x, mouse.y)) return item->drop_files(files);
    }
  }
  return false;
}

// ---- clipboard ----

t_cue_range ktv_playlistcontainer::get_selection_bounds() const {
  const t_cue_position size = get_grid_size();
  // None or one selected cell means the whole grid: 8 columns by 20 rows give {0, 0, 7, 19}.
  if (selection_.size() <= 1) return {0, 0, size.column - 1, size.row - 1};
  // The range starts inverted so that the first live item sets all four bounds: cells (2, 5) and
  // (4, 3) give {2, 3, 4, 5}. If every entry is dead it stays inverted, and a loop from first to
  // last runs zero times.
  t_cue_range range{size.column, size.row, -1, -1};
  for (const auto& entry : selection_) {
    const ktv_playlistitem* item = entry.raw();
    if (!item) continue;
    const t_cue_position p = item->get_position();
    range.first_column = std::min(range.first_column, p.column);
    range.first_row = std::min(range.first_row, p.row);
    range.last_column = std::max(range.last_column, p.column);
    range.last_row = std::max(range.last_row, p.row);
  }
  return range;
}

bool ktv_playlistcontainer::copy_cells() {
  // Starts beyond every cell and is pulled down to the smallest column and the smallest row. These
  // may come from different cells: (2, 5) and (4, 3) give the origin (2, 3), which need not be
  // selected itself.
  copy_origin_ = get_grid_size();
  for (const auto& entry : selection_) {
    if (const ktv_playlistitem* item = entry.raw()) {
      copy_origin_.column = std::min(copy_origin_.column, item->get_position().column);
      copy_origin_.row = std::min(copy_origin_.row, item->get_position().row);
    }
  }
  // The element holds one copy at a time, so copying with an empty selection leaves it without
  // cells.
  clipboard_->Clear();
  for (const auto& entry : selection_) {
    if (ktv_playlistitem* item = entry.raw()) item->save_xml(clipboard_.get());
  }
  return true;
}

bool ktv_playlistcontainer::cut_cells() {
  // The copy has to come first, since the conversion turns the selected cells into empty ones.
  copy_cells();
  convert_selected_cells(PLAYLISTITEM_NONE);
  return true;
}

bool ktv_playlistcontainer::paste_cells() {
  const ktv_playlistitem* current = current_item_.raw();
  if (!current) return false;
  // The shift from the copied block's corner to the current cell: origin (2, 4) and current cell
  // (5, 1) give (3, -3).
  const t_cue_position offset{current->get_position().column - copy_origin_.column,
                              current->get_position().row - copy_origin_.row};
  // The copied element survives the paste even when the paste replaces the copied items.
  const TiXmlElement block(*clipboard_);
  {
    // The suspension ends with this block, before store_undo_step, so the paste is recorded once
    // as a whole and not cell by cell.
    ktv_undo_suspend_scope suspended;
    paste_items_xml(block, offset);
  }
  if (playlist_) playlist_->store_undo_step(false);
  return true;
}

bool ktv_playlistcontainer::copy() {
  // Names this grid as the clipboard's source; paste() compares against it.
  if (g_widgetregistry) g_widgetregistry->clipboard_widget = ktv_wptr<ktv_widget>(this);
  return copy_cells();
}

bool ktv_playlistcontainer::cut() {
  if (g_widgetregistry) g_widgetregistry->clipboard_widget = ktv_wptr<ktv_widget>(this);
  return cut_cells();
}

bool ktv_playlistcontainer::paste() {
  ktv_playlistitem* current = current_item_.raw();
  if (!current) return false;
  // A copy made through a cell or through this grid's own commands is accepted; the block is the
  // one of this grid's clipboard element.
  const ktv_widget* source = g_widgetregistry ? g_widgetregistry->clipboard_widget.raw() : nullptr;
  if (!current->can_paste() && source != this) return false;
  return paste_cells();
}

// ---- structure ----

void ktv_playlistcontainer::change_structure(t_cue_position position, bool insert, bool cue, bool column) {
  // The flags are tested in order: insert with cue adds a row across all columns, insert with
  // column adds a column, insert alone pushes one column's cells down. Without insert, cue removes
  // the row, column removes the column, and neither removes one cell and closes the gap. The
  // selection is cleared even when the position turns out to lie outside the grid.
  clear_selection();
  const t_cue_position size = get_grid_size();
  if (position.column < 0 || position.column >= size.column || position.row < 0 || position.row >= size.row) return;
  const auto empty_item = [&](int32_t c, int32_t r) { return playlistitem_create(this, PLAYLISTITEM_NONE, {c, r}); };
  const auto at = [](auto& list, int32_t index) { return list.begin() + index; };
  bool changed = false, state_changed = false;
  try {
    // One comment cell per row before rows move.
    while (comments_.size() < static_cast<size_t>(size.row)) create_cue_comment(static_cast<int32_t>(comments_.size()));
    // Drops surplus comments, so that comments_ has exactly one entry per row and position.row is
    // a valid index for the insert or erase below.
    comments_.resize(static_cast<size_t>(size.row));
    if (insert && cue) {
      for (int32_t c = 0; c < size.column; ++c) {
        t_column& cells = columns_[static_cast<size_t>(c)];
        cells.insert(at(cells, position.row), empty_item(c, position.row));
      }
      auto cell = std::make_unique<ktv_playlistcuecomment>(this, position.row);
      // The new row is numbered after the one above it: below a comment "3" it becomes "3.1".
      cell->set_text(position.row == 0 ? wxString("1") : get_cue_comment_text(position.row - 1) + ".1");
      comments_.insert(at(comments_, position.row), std::move(cell));
      // The cue that plays next stays the same row of the show when rows above it move.
      if (position.row < current_cue_) ++current_cue_;
      state_changed = true;
      changed = true;
    } else if (insert && column) {
      t_column cells;
      for (int32_t r = 0; r < size.row; ++r) cells.push_back(empty_item(position.column, r));
      columns_.insert(at(columns_, position.column), std::move(cells));
      changed = true;
    } else if (insert) {
      for (int32_t c = 0; c < size.column; ++c) {
        t_column& cells = columns_[static_cast<size_t>(c)];
        if (c == position.column) {
          cells.insert(at(cells, position.row), empty_item(c, position.row));
        } else {
          // The other columns grow at the bottom, so all columns keep the same length while their
          // cells stay in their rows.
          cells.push_back(empty_item(c, size.row));
        }
      }
      create_cue_comment(size.row);
      changed = true;
    } else if (cue) {
      // The last remaining row is never removed; the call then ends without a change. The same
      // holds for the last column below.
      if (size.row >= 2) {
        // The running cue (the played row; the last row, which stays current once played) stops
        // when it is removed; any other removed row's items just leave their cells.
        const bool running =
            position.row == current_cue_ - 1 || (position.row == current_cue_ && current_cue_ == size.row - 1);
        std::vector<ktv_wptr<ktv_playlistitem>> removed;
        std::vector<t_column> rest = columns_;
        for (t_column& cells : rest) {
          // Collected before the erase, because stop_removed_items needs the items after they have
          // left the grid.
          removed.push_back(cells[static_cast<size_t>(position.row)]);
          cells.erase(at(cells, position.row));
        }
        put_columns(std::move(rest));
        comments_.erase(at(comments_, position.row));
        if (running) stop_removed_items(removed);
        // With 10 rows and current cue 5, removing row 2 gives 4, while removing row 5 keeps 5 and
        // the row below moves up into it. With current cue 9, removing row 9 gives 8, the new last
        // row.
        if (position.row < current_cue_ || current_cue_ > size.row - 2) current_cue_ = std::max(current_cue_ - 1, 0);
        state_changed = true;
        changed = true;
      }
    } else if (column) {
      if (size.column >= 2) {
        std::vector<t_column> rest = columns_;
        rest.erase(at(rest, position.column));
        put_columns(std::move(rest));
        changed = true;
      }
    } else {
      std::vector<t_column> rest = columns_;
      t_column& cells = rest[static_cast<size_t>(position.column)];
      cells.erase(at(cells, position.row));
      // An empty cell at the bottom makes up for the erased one, so the column stays as long as
      // its neighbours.
      cells.push_back(empty_item(position.column, size.row - 1));
      put_columns(std::move(rest));
      changed = true;
    }
    if (!changed) return;
    // Rows and columns have moved, so the indexes stored in comments and cells must be set again
    // to match their places.
    for (size_t r = 0; r < comments_.size(); ++r) comments_[r]->row = static_cast<int32_t>(r);
    renumber_cells();
    // The show's state (its current cue, whether it plays) goes out with the next update.
    if (state_changed && g_osc) g_osc->request_update();
  } catch (const std::exception&) {
    KTV_ERROR("S016: Cannot change playlist");
  }
}

// ---- the cells' side ----

void playlistitem_reload_with_attributes(ktv_playlistitem& item,
                                         const std::vector<std::pair<std::string, std::string>>& attributes,
                                         uint32_t load_tag) {
  // Changes an item through its own XML: it is saved under a temporary parent, the given
  // attributes overwrite the saved ones, and the item loads the result. Attributes not named keep
  // their saved values.
  TiXmlElement holder("holder");
  item.save_xml(&holder);
  TiXmlElement* element = holder.FirstChildElement();
  if (!element) return;
  for (const auto& [name, value] : attributes) element->SetAttribute(name, value);
  item.load_xml(element, load_tag);
}

bool ktv_playlistitem::drop_files(const std::vector<std::string>& files) {
  ktv_playlistcontainer* grid = container;
  if (!grid) return true;
  {
    ktv_undo_group_scope group;
    // Position and grid are copied to locals because create_item may replace this very item in the
    // first round.
    const t_cue_position at = position;
    const int32_t rows = grid->get_row_count();
    for (size_t i = 0; i < files.size(); ++i) {
      // Only cells of the grid are touched: names beyond the last row stay out.
      const int64_t row = static_cast<int64_t>(at.row) + static_cast<int64_t>(i);
      if (row >= rows) break;
      const int32_t place = playlist_load_dropped_file(files[i]);
      // A file that gives no clip still uses up its row: three files dropped on row 3, the second
      // failing, change rows 3 and 5.
      if (place <= 0) continue;
      const ktv_wptr<ktv_playlistitem> trigger =
          grid->create_item({at.column, static_cast<int32_t>(row)}, PLAYLISTITEM_TRIGGER);
      if (trigger) {
        playlistitem_reload_with_attributes(*trigger.raw(), {{"PreloadIndex", std::to_string(place)}},
                                            static_cast<uint32_t>(frame_clock_millis()));
      }
    }
  }
  if (ktv_playlist* playlist = grid->get_playlist()) playlist->store_undo_step(false);
  return true;
}

// The cell's commands go straight to the grid's cell functions and leave clipboard_widget alone,
// unlike the grid's own copy() and cut().
bool ktv_playlistitem::copy() { return container ? container->copy_cells() : false; }

bool ktv_playlistitem::cut() { return container ? container->cut_cells() : false; }

bool ktv_playlistitem::paste() { return container && can_paste() ? container->paste_cells() : false; }
