// The playlist file (".ktvplaylist", also the playlist document inside a show) and Insert Playlist.

#include "core/ktv_dialog_provider.h"
#include "core/ktv_document_load.h"
#include "core/ktv_file_io.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "core/ktv_xml_reader.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlist_insertdialog.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>
#include <exception>

namespace {

constexpr const char* kRootElement = "lumeranta_playlist_file";
constexpr const char* kVersionAttribute = "LumerantaPlaylistVersion2";
constexpr int kVersion = 5006;
constexpr const char* kGridElement = "LumerantaPlaylistContainerVersion2";
constexpr const char* kOldGridElement = "playlistcontainer";
constexpr size_t kMaxGrids = 64;

void fail(std::string* reason, const std::string& text) {
  if (reason && reason->empty()) *reason = text;
}

t_insert_point_prompt& insert_point_prompt() {
  static t_insert_point_prompt prompt = [](const t_insert_point_request& request) -> std::optional<t_cue_position> {
    ktv_dialog_insertplaylist dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY,
                                     wxGetTranslation("Insert Playlist"));
    dialog.column->SetRange(1, request.max_column);
    dialog.column->SetValue(1);
    dialog.row->SetRange(1, request.max_row);
    dialog.row->SetValue(1);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return t_cue_position{dialog.column->GetValue(), dialog.row->GetValue()};
  };
  return prompt;
}

}  // namespace

void playlist_set_insert_point_prompt(t_insert_point_prompt prompt) { insert_point_prompt() = std::move(prompt); }

void ktv_playlist::write_xml(TiXmlDocument& document) {
  TiXmlElement root(kRootElement);
  root.SetAttribute(kVersionAttribute, kVersion);
  for (const auto& grid : containers_) grid->save_xml(&root);
  document.InsertEndChild(root);
}

bool ktv_playlist::save_to_file(const std::string& path) {
  TiXmlDocument document;
  write_xml(document);
  std::string error;
  if (!ktv::write_xml_file(path, document, &error)) {
    KTV_ERROR("PL012: The playlist could not be saved to " + path + ": " + error);
    return false;
  }
  return true;
}

bool ktv_playlist::read_xml(const TiXmlDocument& document, int32_t column, int32_t row, std::string* reason) {
  // Reading (and the preparation of the items after it) starts nothing that reaches outside.
  ktv_document_load_scope loading;
  // Nothing of the running show changes (cue position, waiting items, clips) until the file has
  // been found fit to load.
  const TiXmlElement* root = document.FirstChildElement(kRootElement);
  if (!root) {
    fail(reason, "it is not a playlist file");
    return false;
  }
  ktv_undo_group_scope group(0);
  int version = 0;
  root->QueryIntAttribute(kVersionAttribute, &version);  // every version reads alike
  const TiXmlElement* first = root->FirstChildElement(kGridElement);
  if (!first) {
    if (root->FirstChildElement(kOldGridElement)) {
      KTV_ERROR("PL001: Import of very old playlist files ( <1772, KTV 3.0 ) not supported in build >4000");
      return false;
    }
    go_to_start();
    restart_after_change();
    return true;
  }
  // Every grid of the file is checked against the tab it goes into before anything changes.
  // Every cell holds a cue item, so the cells of all grids together are bounded as one grid's are.
  size_t count = 0;
  int64_t cells = 0;
  for (const TiXmlElement* e = first; e; e = e->NextSiblingElement(), ++count) {
    if (count >= kMaxGrids) {
      fail(reason, "it holds more than " + std::to_string(kMaxGrids) + " cue grids");
      return false;
    }
    if (containers_.empty()) break;
    const ktv_playlistcontainer& target = *containers_[std::min(count, containers_.size() - 1)];
    int64_t grid_cells = 0;
    if (!target.check_xml(*e, column, row, reason, &grid_cells)) return false;
    cells += grid_cells;
    if (cells > ktv_playlistcontainer::kMaxGridCells) {
      fail(reason,
           "its cue grids hold more than " + std::to_string(ktv_playlistcontainer::kMaxGridCells) + " cells together");
      return false;
    }
  }

  go_to_start();
  // A grid or item that throws on the way puts the earlier state of every grid back.
  const t_playlist_undo_state before = get_state();
  bool ok = true;
  try {
    // A whole load empties every tab; a tab that takes a grid of the file empties itself as it loads.
    if (column < 0) {
      for (size_t i = count; i < containers_.size(); ++i) containers_[i]->clear();
    }
    const uint32_t load_tag = static_cast<uint32_t>(frame_clock_millis());
    size_t i = 0;
    for (const TiXmlElement* e = first; e && ok; e = e->NextSiblingElement(), ++i) {
      if (containers_.size() < i + 1) add_container();
      ok = containers_[i]->load_xml(*e, column, row, load_tag, reason);
    }
  } catch (const std::exception& e) {
    fail(reason, e.what());
    ok = false;
  } catch (...) {
    fail(reason, "a cue item could not be read");
    ok = false;
  }
  if (!ok) {
    for (size_t i = 0; i < containers_.size(); ++i) {
      if (i < before.size()) {
        containers_[i]->set_state(before[i]);
      } else {
        containers_[i]->clear();
      }
    }
  }
  restart_after_change();
  return ok;
}

bool ktv_playlist::load_from_file(const std::string& path, int32_t column, int32_t row) {
  ktv_undo_suspend_scope suspended;
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.limits = ktv::kDocumentXmlLimits;
  const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
  std::string reason = read.reason;
  bool ok = read.ok();
  if (!ok) {
    if (reason.empty()) reason = "it cannot be read";
  } else {
    ok = read_xml(document, column, row, &reason);
  }
  // An old-format file has given its own message already.
  if (!ok && !reason.empty()) {
    KTV_ERROR("PL011: The playlist file " + path + " could not be loaded (" + reason +
              "). The playlist keeps what it held.");
  }
  return ok;
}

bool ktv_playlist::insert_playlist_dialog() {
  // The chosen file is only read: the playlist stays bound to its own file, so a later Save can
  // never write the merged playlist over the file that was inserted.
  ktv_dialog_provider* dialogs = get_dialog_provider();
  if (!dialogs) return false;
  t_file_dialog_request ask;
  ask.message = message();
  ask.wildcard = wildcard();
  ask.folder = folder_of(current_file());
  const t_file_dialog_answer answer = dialogs->show_file_dialog(ask);
  if (!answer.confirmed || answer.paths.empty() || answer.paths.front().empty()) return false;
  const std::string path = answer.paths.front();
  t_insert_point_request request;
  bool first = true;
  for (const auto& grid : containers_) {
    const t_cue_position size = grid->get_grid_size();
    request.max_column = first ? size.column + 1 : std::min(request.max_column, size.column + 1);
    request.max_row = first ? size.row + 1 : std::min(request.max_row, size.row + 1);
    first = false;
  }
  const std::optional<t_cue_position> point = insert_point_prompt()(request);
  if (!point) return false;
  const int32_t column = std::clamp(point->column, 1, request.max_column) - 1;
  const int32_t row = std::clamp(point->row, 1, request.max_row) - 1;
  // One undo step, whatever "checkbox_playlist_undo" says: the insert replaces the covered cells
  // (empty cells of the file included) with recording suspended, so the state before it is recorded
  // first (outside any group) and the state after it as the step's own.
  ktv_undo_group_scope one_step(0);
  const ktv_wptr<ktv_widget> self(this);
  push_state(self, UNDO_MODE_UNGROUPED);
  if (!load_from_file(path, column, row)) return false;
  push_state(self, UNDO_MODE_NORMAL);
  return true;
}
