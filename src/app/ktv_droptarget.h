#pragma once
// File drop target of the main window and the main canvas: one show archive opens as the show;
// anything else goes to the widget under the mouse.

#include <wx/dnd.h>

class ktv_droptarget : public wxFileDropTarget {
 public:
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
  void OnLeave() override;
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;
};

// True when the path names a show archive: its extension is ".ktv" (not merely containing it).
bool is_show_archive_path(const wxString& path);
