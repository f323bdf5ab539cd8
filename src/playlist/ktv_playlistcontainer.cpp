// The cue grid's structure: size, cells, cue comments, selection, undo state and addresses.

#include "playlist/ktv_playlistcontainer.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "dialogs/ktv_messagebox.h"
#include "output/ktv_patch.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcuecomment.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

constexpr const char* kSection = "/windows/misc/playlistgrid";

// A text that reads, once every "." is taken out, as a whole base-10 number of 32 bits: optional
// leading blanks and sign, then digits and nothing else.
bool is_cue_number(const wxString& text) {
  std::string digits = text.utf8_string();
  // "1.2.3" is tested as "123" and passes, while "..." leaves nothing and fails. A trailing blank,
  // as in "12 ", fails in the loop below.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  size_t at = digits.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  const bool negative = digits[at] == '-';
  if (negative || digits[at] == '+') ++at;
  if (at >= digits.size()) return false;
  long long value = 0;
  for (size_t i = at; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    value = value * 10 + (digits[i] - '0');
    // Stopping here keeps the sum far from overflowing, however many digits follow. The bound
    // itself passes for negative numbers: "-2147483648" is accepted and "2147483648" is not.
    if (value > 2147483648LL) return false;
  }
  return negative || value <= 2147483647LL;
}

}  // namespace

// Starts from the same empty state that release_contents leaves, registers the handler for patch
// drops and then builds a grid of the configured size, 20 columns by 200 rows by default.
ktv_playlistcontainer::ktv_playlistcontainer(ktv_playlist* playlist)
    : playlist_(playlist), clipboard_(std::make_unique<TiXmlElement>("temp_xml_for_copy_paste")) {
  release_contents();
  patch_set_cue_item_drop(&ktv_playlistcontainer::drop_patch_on_item);
  set_window_name(wxGetTranslation("Playlist"), ktv_wptr<ktv_widget>(this));
  int32_t cols, cues;
  {
    // The configuration reference ends with this block, before resize creates the cells.
    ktv_singleton_ref<ktv_configuration> config;
    cols = config->get_int(kSection, "cols", 20);
    cues = config->get_int(kSection, "cues", 200);
  }
  resize(cols, cues);
}

ktv_playlistcontainer::~ktv_playlistcontainer() { release_contents(); }

// ---- items and size ----

void ktv_playlistcontainer::adopt_item(std::unique_ptr<ktv_playlistitem> item) {
  // The cells hold weak pointers; this list is what keeps the items alive. An item replaced in its
  // cell is not taken off the list by put_into_cell.
  if (item) owned_items_.push_back(std::move(item));
}

// Drops every reference to the items first and destroys the items afterwards, so that cells,
// selection and running triggers do not refer to items being destroyed.
void ktv_playlistcontainer::release_contents() {
  columns_.clear();
  current_item_.reset();
  selection_.clear();
  running_triggers_.clear();
  // Only this grid's own items go; other grids keep theirs.
  std::vector<std::unique_ptr<ktv_playlistitem>> doomed;
  // The member list is already empty while the items are destroyed, so a destructor that reaches
  // back into the grid does not meet a half-cleared list.
  doomed.swap(owned_items_);
  doomed.clear();
  delete_cue_comments();
  reset_state();
}

// Adds empty items until there are at least this many columns and each column has at least this
// many rows; existing cells stay. Growing 2 x 3 to 3 x 4 adds one item to each old column and four
// to the new one.
void ktv_playlistcontainer::fill_columns(int32_t columns, int32_t rows) {
  if (static_cast<int32_t>(columns_.size()) < columns) columns_.resize(static_cast<size_t>(columns));
  for (int32_t c = 0; c < static_cast<int32_t>(columns_.size()); ++c) {
    t_column& column = columns_[static_cast<size_t>(c)];
    while (static_cast<int32_t>(column.size()) < rows) {
      // The current length of the column is the row of the item about to be appended, so position
      // and index agree.
      column.push_back(playlistitem_create(this, PLAYLISTITEM_NONE, {c, static_cast<int32_t>(column.size())}));
    }
  }
}

// Only grows the grid. Asking a grid of 20 x 200 for 30 x 100 gives 30 x 200, because each
// dimension keeps the larger value.
void ktv_playlistcontainer::resize(int32_t columns, int32_t rows) {
  const bool large_enough =
      static_cast<int32_t>(comments_.size()) >= rows && static_cast<int32_t>(columns_.size()) >= columns &&
      (columns <= 0 || static_cast<int32_t>(columns_[static_cast<size_t>(columns - 1)].size()) >= rows);
  if (large_enough) return;
  // Read before fill_columns, since afterwards the grid has rows and a first fill could not be
  // told from later growth.
  const bool was_empty = get_row_count() == 0;
  const int32_t new_columns = std::max(columns, static_cast<int32_t>(columns_.size()));
  const int32_t new_rows = std::max(rows, get_row_count());
  fill_columns(new_columns, new_rows);
  // The rows that exist keep their comments; new rows are numbered.
  while (static_cast<int32_t>(comments_.size()) < new_rows) create_cue_comment(static_cast<int32_t>(comments_.size()));
  if (comments_.size() > static_cast<size_t>(new_rows)) comments_.resize(static_cast<size_t>(new_rows));
  // A grid that grows during a show keeps its current cue and its running clips.
  if (was_empty) reset_state();
}

// Keeps the size and puts a new empty item into each cell; put_into_cell lets the old items know
// that they leave. The comments go back to plain row numbers.
void ktv_playlistcontainer::clear() {
  for (int32_t c = 0; c < static_cast<int32_t>(columns_.size()); ++c) {
    for (int32_t r = 0; r < static_cast<int32_t>(columns_[static_cast<size_t>(c)].size()); ++r) {
      put_into_cell({c, r}, playlistitem_create(this, PLAYLISTITEM_NONE, {c, r}));
    }
  }
  // Saved first, because delete_cue_comments empties the vector that knows the number.
  const size_t count = comments_.size();
  delete_cue_comments();
  for (size_t r = 0; r < count; ++r) create_cue_comment(static_cast<int32_t>(r));
}

// Appends when the row follows the last comment and replaces when the row exists. The text starts
// as the row counted from 1, so row 0 reads "1".
ktv_wptr<ktv_playlistcuecomment> ktv_playlistcontainer::create_cue_comment(int32_t row) {
  auto cell = std::make_unique<ktv_playlistcuecomment>(this, row);
  cell->set_text(wxString::Format("%d", row + 1));
  // Taken before the moves below, which leave the unique pointer empty.
  ktv_wptr<ktv_playlistcuecomment> weak(cell.get());
  if (row >= 0 && static_cast<size_t>(row) == comments_.size()) {
    comments_.push_back(std::move(cell));
  } else if (row >= 0 && static_cast<size_t>(row) < comments_.size()) {
    comments_[static_cast<size_t>(row)] = std::move(cell);
  }
  return weak;
}

void ktv_playlistcontainer::delete_cue_comments() { comments_.clear(); }

t_cue_position ktv_playlistcontainer::get_grid_size() const {
  return {static_cast<int32_t>(columns_.size()), get_row_count()};
}

// The first column stands for all: the bounds checks here use its length for every column, so code
// that changes columns_ must keep them equally long.
int32_t ktv_playlistcontainer::get_row_count() const {
  return columns_.empty() ? 0 : static_cast<int32_t>(columns_[0].size());
}

// Unlike replace_item it neither selects the cell nor stores an undo step, so callers can change
// many cells and store one step. If no item can be made, the cell keeps its old one.
ktv_wptr<ktv_playlistitem> ktv_playlistcontainer::create_item(t_cue_position p, int32_t type) {
  if (p.column < 0 || p.column >= static_cast<int32_t>(columns_.size()) || p.row < 0 || p.row >= get_row_count()) {
    return {};
  }
  ktv_wptr<ktv_playlistitem> item = playlistitem_create(this, type, p);
  if (!item) return {};
  put_into_cell(p, item);
  return item;
}

// The position must lie inside the grid; it is not checked here.
void ktv_playlistcontainer::put_into_cell(t_cue_position p, const ktv_wptr<ktv_playlistitem>& item) {
  ktv_wptr<ktv_playlistitem>& cell = columns_[static_cast<size_t>(p.column)][static_cast<size_t>(p.row)];
  const ktv_wptr<ktv_playlistitem> old = cell;
  // The cell holds the new item before the old one hears that it leaves. Putting the same item in
  // again skips leave_cell but still calls enter_cell.
  cell = item;
  if (old && old.raw() != item.raw()) old->leave_cell();
  if (item) item->enter_cell();
}

// Replaces all cells at once. With A and B in the old grid and B and C in the new one, A gets
// leave_cell, while B and C get enter_cell.
void ktv_playlistcontainer::put_columns(std::vector<t_column> columns) {
  // A sorted array, not a set: a grid at its bound has 400,000 cells, and a node for each would be
  // a large part of a load's memory.
  std::vector<const ktv_playlistitem*> staying;
  size_t cells = 0;
  for (const t_column& column : columns) cells += column.size();
  staying.reserve(cells);
  for (const t_column& column : columns) {
    for (const auto& cell : column) staying.push_back(cell.raw());
  }
  std::sort(staying.begin(), staying.end());
  std::vector<ktv_wptr<ktv_playlistitem>> leaving;
  for (const t_column& column : columns_) {
    for (const auto& cell : column) {
      // Collected while the old columns still exist; the calls to leave_cell wait until the new
      // columns are in place.
      if (cell && !std::binary_search(staying.begin(), staying.end(), cell.raw())) leaving.push_back(cell);
    }
  }
  columns_ = std::move(columns);
  for (const auto& item : leaving) item->leave_cell();
  for (const t_column& column : columns_) {
    for (const auto& cell : column) {
      if (ktv_playlistitem* item = cell.raw()) item->enter_cell();
    }
  }
}

ktv_wptr<ktv_playlistitem> ktv_playlistcontainer::get_item(t_cue_position p) const {
  if (columns_.empty() || p.column < 0 || p.column >= static_cast<int32_t>(columns_.size()) || p.row < 0 ||
      p.row >= get_row_count()) {
    return {};
  }
  return columns_[static_cast<size_t>(p.column)][static_cast<size_t>(p.row)];
}

ktv_wptr<ktv_widget> ktv_playlistcontainer::get_item(int column, int row) {
  return get_item(t_cue_position{column, row});
}

// Counts rows from 1, unlike the functions around it: 1 gives the first comment, and 0 gives an
// empty pointer.
ktv_wptr<ktv_widget> ktv_playlistcontainer::get_row_widget(int row) { return get_cue_comment_cell(row - 1); }

// Writes each cell's place back into its item, for use after cells have moved inside columns_. The
// parent hears of it and an undo step is stored once, after all positions are right.
void ktv_playlistcontainer::renumber_cells() {
  for (int32_t c = 0; c < static_cast<int32_t>(columns_.size()); ++c) {
    for (int32_t r = 0; r < static_cast<int32_t>(columns_[static_cast<size_t>(c)].size()); ++r) {
      if (ktv_playlistitem* item = columns_[static_cast<size_t>(c)][static_cast<size_t>(r)].raw()) {
        item->set_position({c, r});
      }
    }
  }
  notify_parent();
  if (playlist_) playlist_->store_undo_step(false);
}

void ktv_playlistcontainer::notify_parent() {
  if (ktv_widget* p = parent.raw()) {
    p->on_child_event({static_cast<float>(parent_index), 0, 0, t_widget_event_kind::CUE_CHANGED});
  }
}

bool ktv_playlistcontainer::is_rehearsal() const { return playlist_ && playlist_->is_rehearsal_mode(); }

// ---- texts of rows ----

wxString ktv_playlistcontainer::get_cue_comment_text(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= comments_.size()) return {};
  return comments_[static_cast<size_t>(row)]->get_text();
}

wxString ktv_playlistcontainer::get_row_title(int32_t row) const {
  if (row < 0 || row >= get_row_count()) return wxGetTranslation("-");
  const wxString comment = get_cue_comment_text(row);
  if (!comment.empty()) return comment;
  // Without a comment, the leftmost trigger of the row lends its text. A row with neither gives an
  // empty text, a row outside the grid "-".
  for (const t_column& column : columns_) {
    ktv_playlistitem* item = column[static_cast<size_t>(row)].raw();
    if (item && item->type == PLAYLISTITEM_TRIGGER) return item->get_text();
  }
  return comment;
}

std::string ktv_playlistcontainer::get_next_cue_number_text() const {
  const int32_t next = current_cue_ + 1;
  return next >= 0 && next < get_row_count() ? std::to_string(next) : std::string();
}

std::vector<wxString> ktv_playlistcontainer::get_cue_names() const {
  std::vector<wxString> names;
  for (const auto& cell : comments_) names.push_back(wxGetTranslation(cell->get_text()));
  return names;
}

// Matches beginnings and returns the first hit from the top: with the comments "Intro", "10" and
// "1", the text "1" finds row 1, the "10". An empty text matches the first row.
int32_t ktv_playlistcontainer::find_cue_row(const wxString& text) const {
  for (size_t r = 0; r < comments_.size(); ++r) {
    if (comments_[r]->get_text().StartsWith(text)) return static_cast<int32_t>(r);
  }
  return -33;
}

bool ktv_playlistcontainer::go_to_cue(const wxString& text, bool scroll) {
  const int32_t row = find_cue_row(text);
  if (row == -33) return false;
  // Rows count from 0 and cues from 1, so a hit in row 4 makes cue 5 current.
  set_current_cue(row + 1, scroll);
  return true;
}

ktv_wptr<ktv_playlistcuecomment> ktv_playlistcontainer::get_cue_comment_cell(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= comments_.size()) return {};
  return ktv_wptr<ktv_playlistcuecomment>(comments_[static_cast<size_t>(row)].get());
}

void ktv_playlistcontainer::reindex_cues() {
  for (size_t r = 0; r < comments_.size(); ++r) {
    // Only comments that read as numbers change: "1", "Intro", "2.5" become "1", "Intro", "3".
    if (is_cue_number(comments_[r]->get_text())) comments_[r]->set_text(wxString::Format("%zu", r + 1));
  }
}

// ---- selection ----

void ktv_playlistcontainer::select_item(const ktv_wptr<ktv_playlistitem>& item) {
  // Picking an item that is already selected keeps the whole selection and only moves the current
  // item to it. An empty pointer clears both.
  if (!is_selected(item.raw())) selection_.clear();
  current_item_ = item;
  if (ktv_playlistitem* target = item.raw()) {
    target->on_selected();
    selection_.insert(item);
  }
}

bool ktv_playlistcontainer::is_selected(const ktv_playlistitem* item) const {
  // Entries whose item is gone also have a null pointer; without this test a null argument would
  // match them.
  if (!item) return false;
  return std::any_of(selection_.begin(), selection_.end(), [&](const auto& s) { return s.raw() == item; });
}

void ktv_playlistcontainer::toggle_selected(const ktv_wptr<ktv_playlistitem>& item) {
  if (!item) return;
  if (!current_item_) {
    select_item(item);
    return;
  }
  // The current item stays current, also when it leaves the selection.
  for (auto it = selection_.begin(); it != selection_.end(); ++it) {
    if (it->raw() == item.raw()) {
      selection_.erase(it);
      return;
    }
  }
  selection_.insert(item);
}

// Selects the rectangle between the current item and this one. The current item does not change,
// so a further call spans from the same corner.
void ktv_playlistcontainer::select_range(const ktv_wptr<ktv_playlistitem>& item) {
  if (!item) return;
  ktv_playlistitem* from = current_item_.raw();
  if (!from) {
    select_item(item);
    return;
  }
  selection_.clear();
  const t_cue_position a = from->get_position(), b = item->get_position();
  // The corners may come in any order: {3, 2} and {1, 4} cover columns 1 to 3 and rows 2 to 4,
  // nine cells.
  for (int32_t c = std::min(a.column, b.column); c <= std::max(a.column, b.column); ++c) {
    for (int32_t r = std::min(a.row, b.row); r <= std::max(a.row, b.row); ++r) {
      if (ktv_wptr<ktv_playlistitem> cell = get_item({c, r})) selection_.insert(cell);
    }
  }
}

int32_t ktv_playlistcontainer::get_selection_type() const {
  int32_t type = PLAYLISTITEM_NO_SELECTION;
  int count = 0;
  for (const auto& s : selection_) {
    const ktv_playlistitem* item = s.raw();
    if (!item) continue;
    ++count;
    if (type == PLAYLISTITEM_NO_SELECTION) {
      type = item->type;
    } else if (type != item->type) {
      return PLAYLISTITEM_MIXED_SELECTION;
    }
  }
  // These types count as a selection of their own only when a single item is selected; two
  // keystone items are reported as mixed.
  const bool single_only =
      type == PLAYLISTITEM_KEYSTONE || type == PLAYLISTITEM_COND_TIME || type == PLAYLISTITEM_COND_DATE;
  return count > 1 && single_only ? PLAYLISTITEM_MIXED_SELECTION : type;
}

std::set<ktv_wptr<ktv_playlistitem>> ktv_playlistcontainer::convert_selected_cells(int32_t type) {
  // A copy, because select_cell changes selection_ while the loop runs.
  const std::set<ktv_wptr<ktv_playlistitem>> cells = selection_;
  std::set<ktv_wptr<ktv_playlistitem>> made;
  for (const auto& cell : cells) {
    ktv_playlistitem* item = cell.raw();
    if (!item) continue;
    const t_cue_position position = item->get_position();
    ktv_wptr<ktv_playlistitem> fresh = create_item(position, type);
    if (!fresh) continue;
    // The new item is not selected yet, so the selection ends up holding it alone.
    select_cell(position);
    made.insert(fresh);
  }
  // One step for all converted cells together, which is why the loop uses create_item and not
  // replace_item.
  if (playlist_) playlist_->store_undo_step(false);
  return made;
}

// Empty cells are items of the type PLAYLISTITEM_NONE, so clearing is a conversion. The result is
// true even when nothing was selected.
bool ktv_playlistcontainer::clear_selected_cells() {
  convert_selected_cells(PLAYLISTITEM_NONE);
  return true;
}

// ---- undo state ----

// ---- IO, OSC, screen ----

void ktv_playlistcontainer::write_reply(osc::OutboundPacketStream& reply) {
  const t_cue_position size = get_grid_size();
  // The receiver tells the values apart by their order alone: current cue, columns, rows.
  reply << static_cast<float>(current_cue_) << static_cast<float>(size.column) << static_cast<float>(size.row);
}

void ktv_playlistcontainer::write_osc_state(const std::string& prefix, std::map<std::string, float>& values) {
  values[prefix + "active_cue"] = static_cast<float>(current_cue_);
}

t_bbox ktv_playlistcontainer::get_cell_screen_rect(t_cue_position position) const {
  const ktv_wptr<ktv_playlistitem> item = get_item(position);
  if (!item) return {0, 0, 0, 0};
  return item->get_bbox();
}

// ---- cells moved, copied and pasted ----

ktv_wptr<ktv_playlistitem> ktv_playlistcontainer::replace_item(t_cue_position position, int32_t type) {
  // Also rejects positions outside the grid, for which get_item returns an empty pointer.
  if (!get_item(position)) return {};
  ktv_wptr<ktv_playlistitem> item = create_item(position, type);
  if (!item) return {};
  select_cell(position);
  if (playlist_) playlist_->store_undo_step(false);
  return item;
}

void ktv_playlistcontainer::paste_items_xml(const TiXmlElement& element, t_cue_position offset) {
  try {
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
      int type = 0;
      // Elements without a readable type are skipped, and a missing position counts as 0.
      if (!xml_attr_read_int(*child, "Type", type)) continue;
      int column = 0, row = 0;
      xml_attr_read_int(*child, "PreviousPosCol", column);
      xml_attr_read_int(*child, "PreviousPosCue", row);
      // A stored place of column 2, row 5 with the offset {1, -2} lands in {3, 3}. An element that
      // falls outside the grid is left out and the rest go on.
      const ktv_wptr<ktv_playlistitem> item = replace_item({column + offset.column, row + offset.row}, type);
      if (item) item->load_xml(child, static_cast<uint32_t>(frame_clock_millis()));
    }
  } catch (...) {
    KTV_ERROR("PL002: Copy & Paste failed");
  }
}

// Changes nothing and decides for the whole set: the first item that would fall outside shows one
// message and ends the check. In 20 columns, an item in column 18 moved by 2 would need column 20,
// and the last is 19.
bool ktv_playlistcontainer::can_place_at_offset(const std::set<ktv_wptr<ktv_playlistitem>>& items,
                                                t_cue_position offset) {
  const t_cue_position size = get_grid_size();
  for (const auto& entry : items) {
    const ktv_playlistitem* item = entry.raw();
    if (!item) continue;
    const int32_t c = item->get_position().column + offset.column, r = item->get_position().row + offset.row;
    if (c >= 0 && c < size.column && r >= 0 && r < size.row) continue;
    ktv_messagebox box(nullptr, wxGetTranslation("Can't paste or drop outside of playlist"),
                       wxGetTranslation("Message"), wxOK);
    box.ShowModal();
    return false;
  }
  return true;
}
