/*
 * Saves the names before ProcessEvent, which runs the owner's handler synchronously, so the
 * handler finds the new names.
 */
#include "dialogs/ktv_filedroptarget.h"

#include <wx/window.h>

wxDEFINE_EVENT(ktv_files_dropped_event_type, wxCommandEvent);

bool ktv_filedroptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  files_ = files;
  if (owner_) {
    wxCommandEvent event(ktv_files_dropped_event_type, -1);
    event.SetEventObject(owner_);
    owner_->GetEventHandler()->ProcessEvent(event);
  }
  return true;
}
