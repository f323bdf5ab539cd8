#pragma once
// Playlist files the end-to-end tests hand to the real program: one grid of columns and numbered rows.

#include <string>
#include <vector>

namespace ktv::test {

// An empty cell at (column, row), from 0.
inline std::string empty_cell(int column, int row) {
  return "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"0\"/>";
}

// A playlist file of one grid from its columns (each the cells of its rows, top first), with `rows`
// rows named "1", "2", ...
inline std::string playlist_file_of(const std::vector<std::string>& columns, int rows) {
  std::string grid;
  for (const std::string& column : columns) grid += "<PlaylistContainerCol>" + column + "</PlaylistContainerCol>";
  for (int r = 1; r <= rows; ++r) {
    grid += "<PlaylistContainerRowComment RowComment=\"" + std::to_string(r) +
            "\" RowColor=\"0.450000 0.450000 0.450000 1.000000\"/>";
  }
  return "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>" + grid +
         "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>";
}

// One column: `first_cell` in the first row, empty cells below it.
inline std::string one_column_playlist(const std::string& first_cell, int rows) {
  std::string cells = first_cell;
  for (int r = 1; r < rows; ++r) cells += empty_cell(0, r);
  return playlist_file_of({cells}, rows);
}

}  // namespace ktv::test
