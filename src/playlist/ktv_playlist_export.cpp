// The playlist's exchange with other programs: the HTML print of every tab and the subtitle CSV
// files of the active grid (export of a range, import into text Clip Triggers).
//
// Every text goes out as UTF-8; the print escapes it for HTML, so no cue comment or label (which may
// come from a file or a CSV import) can add markup to the page. Both files are written whole through
// a temporary file and a rename.

#include "core/ktv_conversions.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "core/ktv_csv.h"

#include <wx/intl.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace {

constexpr const char* kHtmlTableStart =
    "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup>";
constexpr const char* kRowHeadColour = "727272";  // the fixed grey 0.45, 0.45, 0.45

// One colour channel as the grid's fill takes it: x 255, truncated.
int channel(float value) { return std::clamp(static_cast<int>(value * 255.0f), 0, 255); }

std::string html_colour(const t_col4f& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", channel(colour.r) * 65536 + channel(colour.g) * 256 + channel(colour.b));
  return text;
}

void append_cell(std::string& out, const std::string& colour, const wxString& text) {
  out += "<td bgcolor=\"#";
  out += colour;
  out += "\">";
  out += html_escaped(text.utf8_string());
  out += "</td>";
}

// The subtitle text of the cell: a Clip Trigger's, empty for every other item.
std::string subtitle_of(const ktv_wptr<ktv_playlistitem>& item) {
  const auto* trigger = dynamic_cast<const ktv_playlistitem_trigger*>(item.raw());
  return trigger ? trigger->PreloadTitleTextString : std::string();
}

// A value read from a file as UTF-8; a file in an 8-bit encoding is taken as ISO 8859-1, so no
// character is lost.
std::string utf8_value(const std::string& value) {
  if (value.empty() || !wxString::FromUTF8(value).empty()) return value;
  return wxString(value.c_str(), wxConvISO8859_1).utf8_string();
}

std::optional<std::string> ask_for_file(const char* title, const char* file, const char* wildcard, bool open,
                                        bool overwrite_prompt) {
  ktv_dialog_provider* dialogs = get_dialog_provider();
  if (!dialogs) return std::nullopt;
  t_file_dialog_request ask;
  ask.open = open;
  ask.overwrite_prompt = overwrite_prompt;
  ask.message = wxGetTranslation(title).utf8_string();
  ask.file = file;
  ask.wildcard = wildcard;
  const t_file_dialog_answer answer = dialogs->show_file_dialog(ask);
  if (!answer.confirmed || answer.paths.empty() || answer.paths.front().empty()) return std::nullopt;
  return answer.paths.front();
}

// The whole CSV file, bounded; a file that cannot be opened gives nothing.
std::optional<std::string> read_csv_file(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  if (size > ktv_playlist::kMaxCsvBytes) {
    throw std::runtime_error("the file " + path + " is larger than " + std::to_string(ktv_playlist::kMaxCsvBytes) +
                             " bytes");
  }
  return ktv::read_whole_file(path);
}

}  // namespace

// ---- HTML print ----

std::string ktv_playlist::get_html_text() {
  std::string out;
  for (const auto& grid : containers_) {
    const t_cue_position size = grid->get_grid_size();
    out += kHtmlTableStart;
    for (int32_t c = 0; c <= size.column; ++c) out += "<col width=\"1*\">";
    out += "</colgroup>\n";
    for (int32_t r = 0; r < size.row; ++r) {
      out += "<tr>\n";
      append_cell(out, kRowHeadColour, grid->get_cue_comment_text(r));
      for (int32_t c = 0; c < size.column; ++c) {
        const ktv_wptr<ktv_playlistitem> item = grid->get_item(t_cue_position{c, r});
        if (!item) {
          append_cell(out, html_colour(kPlaylistItemGrey), {});
          continue;
        }
        item->update_cell_label();
        append_cell(out, html_colour(item->cell_color), item->get_text());
      }
      out += "</tr>\n";
    }
    out += "</table>\n";
  }
  return out;
}

bool ktv_playlist::export_html() {
  const std::string text = get_html_text();
  const std::optional<std::string> path = ask_for_file("HTML File", "LumerantaPlaylist.htm", "*.htm", false, true);
  if (!path) return false;
  std::string error;
  if (!ktv::write_file_atomically(*path, text, &error)) {
    KTV_ERROR("PL013: The playlist print could not be written to " + *path + ": " + error);
    return false;
  }
  return true;
}

// ---- subtitle CSV ----

std::string ktv_playlist::get_subtitle_csv_text(const t_cue_range& range) {
  mini::csv::ostringstream out;
  out.set_delimiter(',');
  out.enable_surround_quote_on_str(true, '"', "&quot;");
  out << range.first_column << range.first_row << range.last_column << range.last_row;
  out.end_line();
  ktv_playlistcontainer* grid = active_grid();
  for (int32_t r = range.first_row; grid && r <= range.last_row; ++r) {
    for (int32_t c = range.first_column; c <= range.last_column; ++c) out << subtitle_of(grid->get_item({c, r}));
    out.end_line();
  }
  return out.str();
}

bool ktv_playlist::export_subtitle_csv() {
  const std::optional<std::string> path = ask_for_file("Export File", "CSV_Export.csv", "*.csv", false, false);
  if (!path) return false;
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return false;
  std::string error;
  if (!ktv::write_file_atomically(*path, get_subtitle_csv_text(grid->get_selection_bounds()), &error)) {
    throw std::runtime_error("the file " + *path + " could not be written: " + error);
  }
  return true;
}

bool ktv_playlist::import_selected_from_csv() {
  const std::optional<std::string> path = ask_for_file("Import File", "CSV_Export.csv", "*.csv", true, false);
  if (!path) return false;
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return false;

  mini::csv::istringstream in(read_csv_file(*path).value_or(std::string()), *path, kMaxCsvLineBytes);
  in.set_delimiter(',');
  in.enable_trim_quote_on_str(true, '"', "&quot;");
  // The header: the first line of four numbers, each a cell position (0 or more).
  t_cue_range range;
  bool header = false;
  while (!header && in.read_line()) {
    try {
      for (int32_t* field : {&range.first_column, &range.first_row, &range.last_column, &range.last_row}) {
        in >> *field;
        if (*field < 0) {
          throw mini::csv::conversion_error("csv header value " + std::to_string(*field) +
                                            " at line no.:" + std::to_string(in.line_number()) + " is below 0");
        }
      }
      header = true;
    } catch (const mini::csv::conversion_error& e) {
      std::cerr << "ktv_playlist::import_selected_from_csv" << e.what() << std::endl;
    }
  }

  // Data line n holds row first row + n - 1. Only the cells that lie in the grid are visited; the
  // others count as not present, so a range of any size costs no more than the grid.
  const int64_t width = std::max<int64_t>(0, int64_t{range.last_column} - range.first_column + 1);
  const int64_t height = std::max<int64_t>(0, int64_t{range.last_row} - range.first_row + 1);
  const int64_t cells = width * height;
  int64_t present = 0;
  const t_cue_position size = grid->get_grid_size();
  const int64_t last_row = std::min<int64_t>(range.last_row, size.row - 1);
  const int64_t last_column = std::min<int64_t>(range.last_column, size.column - 1);
  for (int64_t r = range.first_row; header && r <= last_row && in.read_line(); ++r) {
    const int64_t values = static_cast<int64_t>(in.num_of_delimiter()) + 1;
    for (int64_t c = range.first_column; c <= last_column && c - range.first_column < values; ++c) {
      ++present;
      const std::string text = utf8_value(in.get_delimited_str());
      if (text.empty()) continue;
      const t_cue_position cell{static_cast<int32_t>(c), static_cast<int32_t>(r)};
      auto* trigger = dynamic_cast<ktv_playlistitem_trigger*>(grid->create_item(cell, PLAYLISTITEM_TRIGGER).raw());
      if (!trigger) continue;
      trigger->set_trigger_kind("text");
      trigger->PreloadTitleTextString = text;
    }
  }
  if (present < cells) {
    KTV_ERROR("PL007: CSV Import warning. Not all CSV values could be applied.\n" + std::to_string(present) + " of " +
              std::to_string(cells) + " stored CSV values were written.");
  }
  return true;
}
