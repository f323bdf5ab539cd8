#pragma once
// A file drop target for dialogs: it keeps the names of the last drop and tells its owner window
// at once with a ktv_files_dropped_event_type command event, whose handler reads the names from
// the drop target. GUI thread.

#include <wx/dnd.h>
#include <wx/event.h>

wxDECLARE_EVENT(ktv_files_dropped_event_type, wxCommandEvent);

class ktv_filedroptarget : public wxFileDropTarget {
 public:
  explicit ktv_filedroptarget(wxWindow* owner) : owner_(owner) {}

  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;
  // The names of the last drop.
  const wxArrayString& dropped_files() const { return files_; }

 private:
  wxArrayString files_;
  wxWindow* owner_;  // may be null
};
