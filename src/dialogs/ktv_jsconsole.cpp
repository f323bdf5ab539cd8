#include "dialogs/ktv_jsconsole.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

constexpr int kClearId = 7035;

// The text, kept here so that it survives the window's absence and stays bounded.
std::string& console_text() {
  static std::string text;
  return text;
}

void bound_text(std::string& text) {
  if (text.size() <= kMaxConsoleBytes) return;
  size_t cut = text.size() - kMaxConsoleBytes * 3 / 4;
  const size_t line_end = text.find('\n', cut);
  if (line_end != std::string::npos) cut = line_end + 1;
  text.erase(0, cut);
}

// The main frame, when there is a GUI application (a console program has only wxAppConsole).
wxWindow* main_window() {
  auto* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
  return app ? app->GetTopWindow() : nullptr;
}

class ktv_jsconsole : public wxDialog {
 public:
  explicit ktv_jsconsole(wxWindow* parent)
      : wxDialog(parent, wxID_ANY, wxGetTranslation("Javascript Console"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, "dialog") {
    SetSize(ConvertDialogToPixels(wxSize(500, 300)));
    text_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_RICH2,
                           wxDefaultValidator, "text");
    auto* close = new wxButton(this, wxID_OK, wxGetTranslation("Close"));
    auto* clear = new wxButton(this, kClearId, wxGetTranslation("Clear"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text_, 1, wxEXPAND | wxALL, 2);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(close, 0, wxALL, 2);
    row->Add(clear, 0, wxALL, 2);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(column);
    Layout();
    close->SetDefault();
    close->SetFocus();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); }, kClearId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
    text_->ChangeValue(wxString::FromUTF8(console_text()));
  }

  void OnClear() {
    console_text().clear();
    text_->Clear();
  }

  // Appends new text; after the store dropped its oldest lines the control takes the whole text.
  void take(const std::string& added, bool trimmed) {
    if (trimmed) {
      text_->ChangeValue(wxString::FromUTF8(console_text()));
    } else {
      text_->AppendText(wxString::FromUTF8(added));
    }
  }

 private:
  wxTextCtrl* text_ = nullptr;
};

ktv_jsconsole* g_jsconsole = nullptr;
bool g_jsconsole_ended = false;  // after the main window's end no console is made again

// Creates the console hidden when there is a main window; the main window keeps the keyboard.
// Printing leaves the focus where it is: a script printing every frame must not take it from a
// dialog the operator types into.
ktv_jsconsole* jsconsole_ensure() {
  wxWindow* main = main_window();
  if (!g_jsconsole && main && !g_jsconsole_ended) {
    g_jsconsole = new ktv_jsconsole(main);
    main->SetFocus();
  }
  return g_jsconsole;
}

}  // namespace

void jsconsole_print(const std::string& text) {
  // Printing makes no window: the text is kept, and the window, made when first shown, starts with
  // all of it. So no hidden window stands among the program's windows before the operator asks.
  ktv_jsconsole* console = g_jsconsole;
  std::string& store = console_text();
  store += text;
  const size_t before = store.size();
  bound_text(store);
  if (console) console->take(text, store.size() != before);
}

void jsconsole_show(bool show) {
  ktv_jsconsole* console = jsconsole_ensure();
  if (!console) return;
  console->Show(show);
  if (show) {
    console->Raise();
    if (wxWindow* main = main_window()) main->SetFocus();
  }
}

std::string jsconsole_text() { return console_text(); }

bool jsconsole_shown() { return g_jsconsole && g_jsconsole->IsShown(); }

void ktv_jsconsole_move_to(int x, int y) {
  if (!g_jsconsole) return;
  g_jsconsole->Move(x, y);
  if (g_jsconsole->IsShown()) g_jsconsole->Raise();
}

void jsconsole_destroy() {
  g_jsconsole_ended = true;
  if (!g_jsconsole) return;
  g_jsconsole->Destroy();
  g_jsconsole = nullptr;
}
