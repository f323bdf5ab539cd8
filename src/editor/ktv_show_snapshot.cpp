/*
 * Writes documents to files in a private temporary folder and loads them back from there; restore
 * works on the list take left, so after a failed take it touches nothing and returns true.
 */
#include "editor/ktv_show_snapshot.h"

#include "core/ktv_log.h"

#include <exception>

static constexpr ktv_logger logger{"show snapshot"};

bool ktv_show_snapshot::take(const std::vector<ktv_filesaveable*>& documents, std::string& why) {
  kept_.clear();
  if (!folder_.ok()) {
    why = "no private temporary folder could be made";
    return false;
  }
  for (ktv_filesaveable* document : documents) {
    if (!document) continue;
    const std::string name = show_archive_entry_name(document->wildcard());
    // The name depends only on the wildcard's text after its last "*": "*.abc" gives
    // "ktv_saved.abc", so documents taken together need different endings.
    const std::string file = folder_.path() + name;
    bool saved = false;
    try {
      saved = document->save_path(file);
    } catch (...) {
      logger.debug_caught(name);
    }
    if (!saved) {
      why = "its " + name + " could not be kept";
      kept_.clear();
      return false;
    }
    kept_.push_back({document, file, document->file_binding()});
  }
  return true;
}

bool ktv_show_snapshot::restore(std::string& failed) {
  failed.clear();
  for (t_kept& kept : kept_) {
    bool loaded = false;
    {
      ktv_errors_as_info_scope as_notices;
      try {
        loaded = kept.document->load_path(kept.file);
      } catch (...) {
        logger.caught("restoring " + show_archive_entry_name(kept.document->wildcard()));
        loaded = false;
      }
    }
    // Done after a failed load too, and the loop then goes on, so one failure does not stop later
    // documents from being restored.
    kept.document->restore_file_binding(kept.binding);
    if (!loaded) failed += (failed.empty() ? "" : ", ") + show_archive_entry_name(kept.document->wildcard());
  }
  return failed.empty();
}
