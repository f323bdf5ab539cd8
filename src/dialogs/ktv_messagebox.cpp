#include "dialogs/ktv_messagebox.h"

#include "core/ktv_configuration.h"

ktv_messagebox::ktv_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                               const wxPoint& position)
    : wxMessageDialog(parent, message, caption, style, position), style_(style) {}

int ktv_messagebox::unattended_answer(long style) {
  if ((style & wxOK) && !(style & (wxYES_NO | wxCANCEL))) return wxID_OK;
  if (style & wxNO_DEFAULT) return wxID_NO;
  return wxID_YES;
}

int ktv_messagebox::ShowModal() {
  bool open_boxes;
  {
    ktv_singleton_ref<ktv_configuration> config;
    open_boxes = config->get_bool("/stability/", "open_error_message_boxes", true);
  }
  if (!open_boxes) return unattended_answer(style_);
  const int answer = wxMessageDialog::ShowModal();
  return answer == wxID_OK ? wxID_YES : answer;
}
