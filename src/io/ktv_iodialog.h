#pragma once
// The IO events dialog "External IO Settings": the operator's window onto every IO device. Its
// first page lists the mapping lines of one device (the IO kind chosen on it) and edits one line at
// a time: key pair, receiver, behaviour, time, value and script; "Learn" takes the key of the
// device's next event. Six more pages hold the settings of the inputs. Mapping edits go back to the
// device as the operator leaves the page, chooses another kind, saves or closes the dialog with OK
// or Cancel alike (ktv_iodialog_lines); OK and Cancel decide only whether the page settings are
// stored, which the opening command does.
//
// While it is open the dialog holds the key grab and hands every key to the keyboard device, so
// keyboard mappings fire and can be learned. GUI thread.

#include "io/ktv_iodialog_lines.h"
#include "widgets/ktv_eventreceiver.h"

#include <wx/dialog.h>

#include <set>
#include <string>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxBookCtrlEvent;
class wxCloseEvent;
class wxPanel;
class wxStaticText;
class wxStyledTextCtrl;
class wxStyledTextEvent;
class wxTextCtrl;

namespace ktv_iodialog_ids {
enum : int {
  notebook = 6999, io_kind = 7000, event_list = 7001, move_up = 7002, move_down = 7003, add_line = 7004,
  remove_lines = 7005, copy = 7006, reindex = 7007, clear_all = 7008, load = 7009, insert = 7010, save = 7011,
  save_html = 7012, learn = 7013, suggestions = 7014, io_map = 7015, receiver = 7016, type = 7017, time = 7018,
  value = 7019, editor = 7020, apply = 7021, show_console = 7022, page_dmx = 20005, page_osc = 20004
};
}

class ktv_IOdialog : public wxDialog, public ktv_key_receiver {
 public:
  ktv_IOdialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
  ~ktv_IOdialog() override;

  // Hands a key to the keyboard device (dropped without one).
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  // The Events page's model operations (the handlers below use them).
  int load_lines(int position) { return lines_.load_lines(position); }
  void apply_lines() { lines_.apply_lines(); }
  void refresh_list();
  void clear_lines() { lines_.clear_lines(); }
  void start_learn(bool on);
  ktv_iodialog_lines& lines() { return lines_; }

  void OnPageChanged(wxBookCtrlEvent& event);
  void OnPageChanging(wxBookCtrlEvent& event);
  void OnCopy(wxCommandEvent& event);
  void OnClearAll(wxCommandEvent& event);
  void OnIOKindChoice(wxCommandEvent& event);
  void OnMoveUp(wxCommandEvent& event);
  void OnMoveDown(wxCommandEvent& event);
  void OnAddLine(wxCommandEvent& event);
  void OnRemoveLines(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnSaveHtml(wxCommandEvent& event);
  void OnReIndex(wxCommandEvent& event);
  void OnLearn(wxCommandEvent& event);
  void OnTypeSelected(wxCommandEvent& event);
  void OnShowConsole(wxCommandEvent& event);
  void OnApplyScript(wxCommandEvent& event);
  void OnEventSuggestion(wxCommandEvent& event);
  void OnInsert(wxCommandEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  void OnBeginLabelEdit(wxListEvent& event);
  void OnItemSelected(wxListEvent& event);
  void OnItemDeselected(wxListEvent& event);
  void OnItemFocused(wxListEvent& event);

  // Controls (the opening command and the settings pages read and write them).
  wxNotebook* notebook = nullptr;
  wxPanel* pages[7] = {};
  wxChoice* io_kind = nullptr;
  wxListCtrl* event_list = nullptr;
  wxButton* reindex_button = nullptr;
  wxButton* learn_button = nullptr;
  wxTextCtrl* learn_text = nullptr;
  wxChoice* suggestions = nullptr;
  wxStaticText* io_map_label = nullptr;
  wxChoice* io_map = nullptr;
  wxComboBox* receiver = nullptr;
  wxComboBox* type = nullptr;
  wxComboBox* time = nullptr;
  wxComboBox* value = nullptr;
  wxStyledTextCtrl* editor = nullptr;
  wxCheckBox* show_console = nullptr;

 private:
  void build_events_page(wxPanel* page);
  void style_editor();
  void OnEditorMarginClick(wxStyledTextEvent& event);
  void OnEditorCharAdded(wxStyledTextEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnEditorSetFocus(wxFocusEvent& event);
  void OnEditorKillFocus(wxFocusEvent& event);
  void OnLearnKey(wxKeyEvent& event);
  void OnDialogKey(wxKeyEvent& event);
  // Selects and focuses the row (the list reports it to the handlers) and shows it.
  void select_and_focus(int row);
  // Every list row deselected.
  void deselect_all();
  bool has_device();

  ktv_iodialog_lines lines_;
  std::set<int> selected_rows_;
  bool learning_ = false;
  bool destroying_ = false;

  wxDECLARE_EVENT_TABLE();
};

// The editor's second keyword list: the names of the script object model (the first is the
// script language's reserved words).
extern const char* const kIodialogKeywords1;
