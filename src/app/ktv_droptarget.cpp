/*
 * Keeps the application's drag-over flag in step with a file drag and hands the dropped files on.
 * Entering and moving set the flag; leaving or dropping clears it. A lone show archive goes to the
 * main frame, other drops to the media cache.
 */
#include "app/ktv_droptarget.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"

#include <wx/filename.h>

bool is_show_archive_path(const wxString& path) { return wxFileName(path).GetExt() == "ktv"; }

wxDragResult ktv_droptarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested) {
  if (ktvApp* app = ktv_app()) app->set_drag_over(true);
  return suggested;
}

wxDragResult ktv_droptarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
  return OnDragOver(x, y, suggested);
}

void ktv_droptarget::OnLeave() {
  if (ktvApp* app = ktv_app()) app->set_drag_over(false);
}

bool ktv_droptarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) {
  try {
    if (files.size() == 1 && is_show_archive_path(files[0])) {
      if (ktvFrame* frame = get_main_frame()) frame->load_showfile(files[0]);
    } else if (g_globalmediacache) {
      std::vector<std::string> paths;
      for (const wxString& f : files) paths.push_back(f.utf8_string());
      // Flips y to count from the bottom: height 600 and y 100 give 500.
      g_globalmediacache->drop_files(paths, x, g_canvas_height - y);
    }
  } catch (...) {
    KTV_INFO("S002:Drop File Error");
  }
  // Runs after a caught exception too, so the flag does not stay set.
  if (ktvApp* app = ktv_app()) app->set_drag_over(false);
  return false;
}
