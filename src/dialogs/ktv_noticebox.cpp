/*
 * Gathers notices in one modeless box that deletes itself when closed. ktv_show_notice_box makes
 * the box for the first notice and reaches it through g_standing for the following ones, while add
 * rebuilds the whole text from the kept list. g_standing must be cleared as soon as a box ends, or
 * a later notice would go to a dying window.
 */
#include "dialogs/ktv_noticebox.h"

#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "dialogs/ktv_messagebox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <deque>

namespace {

class ktv_noticebox : public wxDialog {
 public:
  ktv_noticebox(wxWindow* parent, t_notice_icon icon);
  ~ktv_noticebox() override;
  void add(const wxString& message, const wxString& title);

 private:
  void close();

  wxStaticText* text_ = nullptr;
  std::deque<wxString> notices_;
};

// The box while it stands.
ktv_noticebox* g_standing = nullptr;

ktv_noticebox::ktv_noticebox(wxWindow* parent, t_notice_icon icon)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  if (icon == t_notice_icon::error) {
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX)), 0,
             wxALL | wxALIGN_TOP, 10);
  }
  text_ = new wxStaticText(this, wxID_ANY, wxString());
  row->Add(text_, 1, wxALL, 10);
  column->Add(row, 1, wxEXPAND);
  auto* ok = new wxButton(this, wxID_OK);
  column->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(column);
  // Every way of closing it (its button, Escape, the close box) ends it.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { close(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { close(); }, wxID_CANCEL);
  // The toolkit's own handling would only hide a modeless dialog; g_standing would still point at
  // it and later notices would join an invisible box.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close(); });
}

ktv_noticebox::~ktv_noticebox() {
  // Covers a box deleted with its parent, without close(). The comparison protects a newer box
  // when an older one is deleted late.
  if (g_standing == this) g_standing = nullptr;
}

void ktv_noticebox::add(const wxString& message, const wxString& title) {
  // Only the newest notice is compared: A, A is kept once, but A, B, A three times.
  if (notices_.empty() || notices_.back() != message) notices_.push_back(message);
  while (notices_.size() > kNoticeBoxKept) notices_.pop_front();
  wxString text;
  for (const wxString& notice : notices_) text += (text.empty() ? "" : "\n\n") + notice;
  text_->SetLabel(text);
  SetTitle(title);
  GetSizer()->SetSizeHints(this);
  Layout();
}

void ktv_noticebox::close() {
  if (g_standing == this) g_standing = nullptr;
  // Destroy may delete the window only later, so it is hidden at once.
  Hide();
  Destroy();
}

}  // namespace

void ktv_show_notice_box(const wxString& message, const wxString& title, t_notice_icon icon) {
  if (g_shutting_down || !ktv_messagebox::boxes_open()) return;
  const bool new_box = g_standing == nullptr;
  if (new_box) g_standing = new ktv_noticebox(ktv_host_main_window(), icon);
  g_standing->add(message, title);
  if (new_box) {
    // Centred after add, because the text decides the size. A box already standing stays where the
    // operator put it.
    g_standing->CentreOnParent();
    g_standing->ShowWithoutActivating();
  }
}
