// The main frame's update check: reads its settings, starts the request and shows its answer.

#include <wx/app.h>
#include <wx/event.h>
#include <wx/intl.h>
#include <wx/weakref.h>

#include <memory>

#include "app/ktv_frame.h"
#include "app/ktv_update_check.h"
#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "dialogs/ktv_messagebox.h"

namespace {
// Carries the request's result (a ktv_update_result payload) to the main frame.
wxDEFINE_EVENT(ktv_EVT_UPDATE_STATE, wxThreadEvent);
}  // namespace

void ktvFrame::OnCheckForUpdate(wxCommandEvent&) {
  std::string base_url;
  ktv_update_options options;
  {
    ktv_singleton_ref<ktv_configuration> config;
    base_url = config->get_string(ktv_update_section, "base_url", "");
    options.ca_file = config->get_string(ktv_update_section, "ca_file", "");
  }
  if (base_url.empty()) {
    ktv_messagebox(this, _("No update server is set (\"base_url\" in \"/update/\"): nothing was checked."), "", wxOK)
        .ShowModal();
    return;
  }
  // One entry in the handler list however many checks ran.
  Unbind(ktv_EVT_UPDATE_STATE, &ktvFrame::on_update_response, this);
  Bind(ktv_EVT_UPDATE_STATE, &ktvFrame::on_update_response, this);
  // The frame may be gone when the answer comes: the answer goes to the application object, which
  // runs it on the GUI thread and finds the frame through a weak reference. The reference is made
  // here and handed on to the queued call, so it is only ever touched on the GUI thread.
  auto frame = std::make_shared<wxWeakRef<ktvFrame>>(this);
  ktv_start_update_request(ktv_update_file_url(base_url), options, [frame](ktv_update_result result) mutable {
    if (!wxTheApp) return;
    wxTheApp->CallAfter([frame = std::move(frame), result = std::move(result)] {
      if (!frame->get() || g_shutting_down) return;
      wxThreadEvent event(ktv_EVT_UPDATE_STATE);
      event.SetPayload(result);
      (*frame)->GetEventHandler()->ProcessEvent(event);
    });
  });
}

void ktvFrame::on_update_response(wxThreadEvent& event) {
  wxString site;
  {
    ktv_singleton_ref<ktv_configuration> config;
    site = wxString::FromUTF8(config->get_string(ktv_update_section, "download_site", ""));
  }
  const wxString message = ktv_update_message(event.GetPayload<ktv_update_result>(), site);
  if (!message.empty()) ktv_messagebox(this, message, "", wxOK).ShowModal();
}
