/*
 * Stacks a gauge above a rich-text control in a fixed column; the constructor makes both before
 * the layout step, which hands their pointers to the sizer. Width changes go straight to the text
 * control afterwards, and closing ends the object's life.
 */
#include "media/ktv_dialog_richtextrenderer.h"

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <thread>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_richtextrenderer, wxDialog)
  EVT_CLOSE(ktv_dialog_richtextrenderer::on_close_window)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_richtextrenderer::ktv_dialog_richtextrenderer(wxWindow* parent, wxWindowID id, const wxString& title,
                                                         const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxCAPTION | wxSTAY_ON_TOP, "dialog") {
  gauge_ =
      new wxGauge(this, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
  text_ = new wxRichTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxRE_MULTILINE,
                             wxDefaultValidator, "text");
  init_title_and_size();
  create_layout();
}

// Overrides the title and size given to the constructor; only the position is kept.
void ktv_dialog_richtextrenderer::init_title_and_size() {
  SetTitle(wxGetTranslation("Rendering Richtext"));
  SetSize(400, 66);
}

void ktv_dialog_richtextrenderer::create_layout() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(400, 1, 0, 0);
  sizer->Add(gauge_, 0, wxEXPAND, 0);
  sizer->Add(text_, 0, wxEXPAND, 0);
  SetSizer(sizer);
  Layout();
}

void ktv_dialog_richtextrenderer::set_render_width(int width) {
  // For example, width 400 with a 17-pixel scroll bar gives 417.
  const wxSize size(width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X),
                    wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y) + 10);
  // The minimum holds the size through later layouts; SetSize applies it now.
  text_->SetMinSize(size);
  text_->SetMaxSize(size);
  text_->SetSize(size);
  // Refresh only marks the area; Update paints it without waiting for the event loop.
  Refresh();
  Update();
}

void ktv_dialog_richtextrenderer::on_close_window(wxCloseEvent&) {
  if (gauge_->GetRange() > 0) {
    for (int value = 0; value < gauge_->GetRange(); value += 10) {
      gauge_->SetValue(value);
      std::this_thread::yield();
    }
  }
  // Deletion is deferred by wxWidgets, so the handler can still return normally.
  Destroy();
}
