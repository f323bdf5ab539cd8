// The cue grid's element in playlist files and shows, and its undo state.

#include "core/ktv_conversions.h"
#include "core/ktv_log.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistcuecomment.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char* kGridElement = "LumerantaPlaylistContainerVersion2";
constexpr const char* kColumnElement = "PlaylistContainerCol";
constexpr const char* kRowCommentElement = "PlaylistContainerRowComment";

void fail(std::string* reason, const std::string& text) {
  if (reason && reason->empty()) *reason = text;
}

}  // namespace

void ktv_playlistcontainer::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement grid(kGridElement);
  for (t_column& column : columns_) {
    TiXmlElement* column_element = grid.InsertEndChild(TiXmlElement(kColumnElement))->ToElement();
    for (const auto& cell : column) {
      if (ktv_playlistitem* item = cell.raw()) item->save_xml(column_element);
    }
  }
  // A row comment per row: the comment cells beyond the rows are not part of the grid.
  const size_t rows = std::min(comments_.size(), static_cast<size_t>(get_row_count()));
  for (size_t r = 0; r < rows; ++r) {
    TiXmlElement comment(kRowCommentElement);
    comment.SetAttribute("RowComment", comments_[r]->get_text().utf8_string());
    comment.SetAttribute("RowColor", col4f_to_string(comments_[r]->cell_color));
    grid.InsertEndChild(comment);
  }
  parent->InsertEndChild(grid);
}

bool ktv_playlistcontainer::check_xml(const TiXmlElement& element, int32_t column, int32_t row, std::string* reason,
                                      int64_t* cells) const {
  const t_cue_position origin = column < 0 ? t_cue_position{0, 0} : t_cue_position{column, std::max(row, 0)};
  int64_t file_columns = 0, file_rows = 0, file_cells = 0;
  for (const TiXmlElement* c = element.FirstChildElement(kColumnElement); c;
       c = c->NextSiblingElement(kColumnElement)) {
    ++file_columns;
    int64_t count = 0;
    for (const TiXmlElement* cell = c->FirstChildElement(); cell; cell = cell->NextSiblingElement(), ++count) {
      int type = PLAYLISTITEM_NONE;
      cell->QueryIntAttribute("Type", &type);
      if (!playlistitem_type_info(type)) {
        fail(reason, "the cell in column " + std::to_string(origin.column + file_columns) + ", cue " +
                         std::to_string(origin.row + count + 1) + " has the unknown cue item type " +
                         std::to_string(type));
        return false;
      }
    }
    file_rows = std::max(file_rows, count);
    file_cells += count;
  }
  // A file holds its cells: columns shorter than its longest are filled with empty items, at most as
  // many as the file holds and one column more (a saved grid writes every cell of every column).
  const int64_t filled = file_columns * file_rows - file_cells;
  if (filled > file_cells + kMaxGridRows) {
    fail(reason, "its columns hold " + std::to_string(file_cells) + " cells of the " +
                     std::to_string(file_columns * file_rows) + " their grid would have; at most " +
                     std::to_string(file_cells + kMaxGridRows) + " may be left for empty cells");
    return false;
  }
  const int64_t columns = std::max<int64_t>(origin.column + file_columns, get_grid_size().column);
  const int64_t rows = std::max<int64_t>(origin.row + file_rows, get_row_count());
  if (columns > kMaxGridColumns || rows > kMaxGridRows || columns * rows > kMaxGridCells) {
    fail(reason, "the grid would be larger than " + std::to_string(kMaxGridColumns) + " columns, " +
                     std::to_string(kMaxGridRows) + " cues or " + std::to_string(kMaxGridCells) + " cells");
    return false;
  }
  if (cells) *cells = columns * rows;
  return true;
}

bool ktv_playlistcontainer::load_xml(const TiXmlElement& element, int32_t column, int32_t row, uint32_t load_tag,
                                     std::string* reason) {
  // Nothing changes for an element that cannot be loaded whole.
  if (!check_xml(element, column, row, reason)) return false;
  const bool whole = column < 0;
  const t_cue_position origin = whole ? t_cue_position{0, 0} : t_cue_position{column, std::max(row, 0)};

  // The file's cells by file column.
  std::vector<std::vector<const TiXmlElement*>> file;
  size_t file_rows = 0;
  for (const TiXmlElement* c = element.FirstChildElement(kColumnElement); c;
       c = c->NextSiblingElement(kColumnElement)) {
    std::vector<const TiXmlElement*>& cells = file.emplace_back();
    for (const TiXmlElement* cell = c->FirstChildElement(); cell; cell = cell->NextSiblingElement())
      cells.push_back(cell);
    file_rows = std::max(file_rows, cells.size());
  }
  const t_cue_position before = get_grid_size();
  const int32_t columns = std::max(origin.column + static_cast<int32_t>(file.size()), before.column);
  const int32_t rows = std::max(origin.row + static_cast<int32_t>(file_rows), before.row);
  const auto file_cell = [&](int32_t c, int32_t r) -> const TiXmlElement* {
    const int32_t k = c - origin.column, i = r - origin.row;
    if (k < 0 || i < 0 || k >= static_cast<int32_t>(file.size()) || i >= static_cast<int32_t>(file[k].size())) {
      return nullptr;
    }
    return file[static_cast<size_t>(k)][static_cast<size_t>(i)];
  };

  // The grid takes its final size at once, every cell made once: the file's item where the file has
  // a cell (read below), an empty item in the other new cells and, for a whole load, in the old
  // ones. Growing cell by cell would give each new row an empty item in every column for the file's
  // items to replace, twice the items and a pass over all columns per row.
  bool ok = true;
  std::vector<std::pair<ktv_wptr<ktv_playlistitem>, const TiXmlElement*>> to_read;
  std::vector<t_column> next = columns_;
  next.resize(static_cast<size_t>(columns));
  for (int32_t c = 0; c < columns; ++c) {
    t_column& target = next[static_cast<size_t>(c)];
    target.resize(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
      ktv_wptr<ktv_playlistitem>& cell = target[static_cast<size_t>(r)];
      const TiXmlElement* source = ok ? file_cell(c, r) : nullptr;
      if (source) {
        int type = PLAYLISTITEM_NONE;
        source->QueryIntAttribute("Type", &type);
        if (ktv_wptr<ktv_playlistitem> item = playlistitem_create(this, type, {c, r})) {
          cell = item;
          to_read.emplace_back(std::move(item), source);
          continue;
        }
        // Every cell holds an item: the unknown one becomes an empty cell, and the load has failed.
        fail(reason, "the cell in column " + std::to_string(c + 1) + ", cue " + std::to_string(r + 1) +
                         " has the unknown cue item type " + std::to_string(type));
        ok = false;
        cell = {};
      }
      if (!cell || whole) cell = playlistitem_create(this, PLAYLISTITEM_NONE, {c, r});
    }
  }
  put_columns(std::move(next));
  if (whole) {
    const size_t count = comments_.size();
    delete_cue_comments();
    for (size_t r = 0; r < count; ++r) create_cue_comment(static_cast<int32_t>(r));
  }
  while (static_cast<int32_t>(comments_.size()) < rows) create_cue_comment(static_cast<int32_t>(comments_.size()));
  if ((rows > before.row || columns > before.column) && comments_.size() > static_cast<size_t>(rows)) {
    comments_.resize(static_cast<size_t>(rows));
  }
  if (before.row == 0 && rows > 0) reset_state();
  // Each item reads its element standing in its cell, in the file's order.
  for (const auto& [item, source] : to_read) {
    if (item) item->load_xml(source, load_tag);
  }

  if (ok) {
    int32_t r = origin.row;
    for (const TiXmlElement* comment = element.FirstChildElement(kRowCommentElement); comment;
         comment = comment->NextSiblingElement(kRowCommentElement), ++r) {
      if (r >= get_row_count() || static_cast<size_t>(r) >= comments_.size()) {
        KTV_INFO("PL009: Playlist load warning. Cue and cue comment count differ. Not all comments were loaded.");
        break;
      }
      ktv_playlistcuecomment& cell = *comments_[static_cast<size_t>(r)];
      const char* text = comment->Attribute("RowComment");
      cell.set_text(wxString::FromUTF8(text ? text : ""));
      const char* color = comment->Attribute("RowColor");
      cell.cell_color = col4f_from_string({0.5f, 0.5f, 0.5f, 1.0f}, color ? color : "");
    }
  }
  select_item(get_item({0, 0}));
  notify_parent();
  return ok;
}

// ---- undo state ----

ktv_playlistcontainer_state ktv_playlistcontainer::get_state() {
  ktv_playlistcontainer_state state;
  state.columns = columns_;
  const size_t rows = std::min(comments_.size(), static_cast<size_t>(get_row_count()));
  for (size_t r = 0; r < rows; ++r) {
    state.comments.push_back(comments_[r]->get_text());
    state.comment_colors.push_back(comments_[r]->cell_color);
  }
  if (const ktv_playlistitem* item = current_item_.raw()) state.current = item->get_position();
  for (const auto& selected : selection_) {
    if (const ktv_playlistitem* item = selected.raw()) state.selected.push_back(item->get_position());
  }
  return state;
}

void ktv_playlistcontainer::set_state(const ktv_playlistcontainer_state& state) {
  const bool valid = std::all_of(state.columns.begin(), state.columns.end(), [&](const t_column& column) {
    return column.size() == (state.columns.empty() ? 0 : state.columns[0].size()) &&
           std::all_of(column.begin(), column.end(), [](const auto& cell) { return static_cast<bool>(cell); });
  });
  if (!valid) return;  // an item of the state no longer exists: the grid stays as it is
  if (state.columns.empty()) return;
  put_columns(state.columns);
  // One comment cell per restored row: a row that an undo takes away takes its comment along.
  comments_.clear();
  for (size_t r = 0; r < static_cast<size_t>(get_row_count()); ++r) {
    create_cue_comment(static_cast<int32_t>(r));
    if (r < state.comments.size()) comments_[r]->set_text(state.comments[r]);
    if (r < state.comment_colors.size()) comments_[r]->cell_color = state.comment_colors[r];
  }
  for (int32_t c = 0; c < static_cast<int32_t>(columns_.size()); ++c) {
    for (int32_t r = 0; r < get_row_count(); ++r)
      columns_[static_cast<size_t>(c)][static_cast<size_t>(r)]->set_position({c, r});
  }
  selection_.clear();
  current_item_ = {};
  for (const t_cue_position& position : state.selected) {
    if (ktv_wptr<ktv_playlistitem> item = get_item(position)) selection_.insert(item);
  }
  const ktv_wptr<ktv_playlistitem> current = get_item(state.current);
  if (current) {
    current_item_ = current;
    selection_.insert(current);
    current->on_selected();
  } else {
    selection_.clear();
  }
  notify_parent();
}
