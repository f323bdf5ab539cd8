/*
 * Builds and runs the dialog in which an operator edits the mapping lines of the IO devices, next
 * to settings pages for the single protocols. The edit state sits in lines_: choosing a kind binds
 * it to the matching device and loads that device's lines, refresh_list() redraws the list from
 * it, and focusing a row copies that line into the fields. Apply takes the fields back into
 * lines_, and apply_lines() runs before the kind or page changes, before saving and on
 * destruction, so it has to come before anything that swaps or clears the lines. Selected rows are
 * mirrored in selected_rows_ by the list's events, and a redraw empties that set. Key events go
 * out through ktv_key_receiver and return by handle_event() to the keyboard device.
 */
#include "io/ktv_iodialog.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_dialog_getreindex_values.h"
#include "dialogs/ktv_jsconsole.h"
#include "dialogs/ktv_messagebox.h"
#include "io/ktv_iodialog_vocab.h"
#include "io/ktv_iokeyboard.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include <exception>

namespace id = ktv_iodialog_ids;

// The editor's second keyword set, installed by style_editor() and coloured as wxSTC_C_WORD2. The
// pieces join into one string that is split at blanks, so each piece needs its closing blank:
// without it "millis" and "framecounter" would become one word.
const char* const kIodialogKeywords1 =
    "print_console print_statusline on_trigger on_repeat on_always ktv width height outwidth outheight millis "
    "framecounter dmx midi keyboard send_dmx send_midi send_osc makescreenshot makesectionscreenshot widget grabber "
    "isvalid getValue setValue animate getStringValue setStringValue isvalid getGrabSizeX getGrabSizeY getData pjlink "
    "playlist preload preload_media pause play go_pause skiptonext go_next go_prev go_first navigate_index "
    "navigate_string clear_media get_activated set_activated getGrabSizeX getGrabSizeY getData ";

namespace {

// Logged wherever a call on the editor throws. The handlers catch the exception so that a failing
// editor does not take the rest of the dialog with it.
const char* const kSevereEditorFault = "S022: Severe fault in wxstc";
// The IO kinds of the kind choice, by their devices' type names.
const char* const kKindTypeNames[] = {"dmx", "midi", "keyboard", "wii", "timer", "tuio"};
// Configuration section holding "lastopen", the position in the kind choice, and "lastselected",
// the row focused last.
const char* const kDialogSettings = "/io/dialogsettings/";

// Searches the program's device list for the first device with this type name. The result is null
// when no such device exists; OnIOKindChoice() hands that null on to lines_, and has_device()
// reports it when a command is used.
ktv_iobase* device_of_type(const std::string& type_name) {
  for (ktv_iobase* device : g_iobase_list) {
    if (device->type_name() == type_name) return device;
  }
  return nullptr;
}

// The program's std::string texts are taken as UTF-8. Bytes that are not valid UTF-8 give an empty
// wxString, not a partly converted one.
wxString utf8(const std::string& text) { return wxString::FromUTF8(text); }

// Clear() on a combo box drops the typed text as well as the entries, so this must run before a
// value is set. The entries go in with one Append() call.
void fill_combo(wxComboBox* combo, const std::vector<std::string>& entries) {
  combo->Clear();
  wxArrayString all;
  for (const std::string& e : entries) all.Add(utf8(e));
  combo->Append(all);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_IOdialog, wxDialog)
  EVT_NOTEBOOK_PAGE_CHANGED(id::notebook, ktv_IOdialog::OnPageChanged)
  EVT_NOTEBOOK_PAGE_CHANGING(id::notebook, ktv_IOdialog::OnPageChanging)
  EVT_CHOICE(id::io_kind, ktv_IOdialog::OnIOKindChoice)
  EVT_LIST_BEGIN_LABEL_EDIT(id::event_list, ktv_IOdialog::OnBeginLabelEdit)
  EVT_LIST_END_LABEL_EDIT(id::event_list, ktv_IOdialog::OnEndLabelEdit)
  EVT_LIST_ITEM_SELECTED(id::event_list, ktv_IOdialog::OnItemSelected)
  EVT_LIST_ITEM_DESELECTED(id::event_list, ktv_IOdialog::OnItemDeselected)
  EVT_LIST_ITEM_FOCUSED(id::event_list, ktv_IOdialog::OnItemFocused)
  EVT_BUTTON(id::move_up, ktv_IOdialog::OnMoveUp)
  EVT_BUTTON(id::move_down, ktv_IOdialog::OnMoveDown)
  EVT_BUTTON(id::add_line, ktv_IOdialog::OnAddLine)
  EVT_BUTTON(id::remove_lines, ktv_IOdialog::OnRemoveLines)
  EVT_BUTTON(id::copy, ktv_IOdialog::OnCopy)
  EVT_BUTTON(id::clear_all, ktv_IOdialog::OnClearAll)
  EVT_BUTTON(id::load, ktv_IOdialog::OnLoad)
  EVT_BUTTON(id::insert, ktv_IOdialog::OnInsert)
  EVT_BUTTON(id::save, ktv_IOdialog::OnSave)
  EVT_BUTTON(id::save_html, ktv_IOdialog::OnSaveHtml)
  EVT_BUTTON(id::reindex, ktv_IOdialog::OnReIndex)
  EVT_BUTTON(id::learn, ktv_IOdialog::OnLearn)
  EVT_CHOICE(id::suggestions, ktv_IOdialog::OnEventSuggestion)
  EVT_COMBOBOX(id::type, ktv_IOdialog::OnTypeSelected)
  EVT_BUTTON(id::apply, ktv_IOdialog::OnApplyScript)
  EVT_CHECKBOX(id::show_console, ktv_IOdialog::OnShowConsole)
  EVT_CLOSE(ktv_IOdialog::OnClose)
  EVT_KEY_DOWN(ktv_IOdialog::OnDialogKey)
  EVT_KEY_UP(ktv_IOdialog::OnDialogKey)
wxEND_EVENT_TABLE()
// clang-format on

ktv_IOdialog::ktv_IOdialog(wxWindow* parent, wxWindowID winid, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long)
    : wxDialog(parent, winid, title, pos, size, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog") {
  SetTitle(_("Midi,Keyboard,DMX"));
  auto* top = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(this, id::notebook);
  // The position in this table decides three things together: the slot in pages, the build
  // function called below and the tab order. Moving an entry means moving its index test too. The
  // titles are plain literals here and are translated at AddPage().
  const struct {
    const char* title;
    int winid;
  } page_list[7] = {{"DMX/MIDI/Keyboard Events", wxID_ANY},
                    {"DMX/Art-Net", id::page_dmx},
                    {"OSC", id::page_osc},
                    // The generic TCP text port.
                    {"Barco e2", wxID_ANY},
                    {"MIDI/Generators", wxID_ANY},
                    {"Audio Devices", wxID_ANY},
                    {"Wii", wxID_ANY}};
  for (int i = 0; i < 7; ++i) {
    // Only this page scrolls; the others are plain panels that have to fit the notebook.
    if (i == 2) {
      auto* scrolled = new wxScrolledWindow(notebook, page_list[i].winid, wxDefaultPosition, wxDefaultSize,
                                            wxTAB_TRAVERSAL | wxVSCROLL | wxHSCROLL);
      scrolled->SetScrollRate(10, 10);
      pages[i] = scrolled;
    } else {
      pages[i] =
          new wxPanel(notebook, page_list[i].winid, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    }
    if (i == 0) build_events_page(pages[0]);
    if (i == 1) build_dmx_page(pages[1]);
    if (i == 2) build_osc_page(pages[2]);
    if (i == 3) build_tcp_page(pages[3]);
    if (i == 4) build_midi_page(pages[4]);
    if (i == 5) build_audio_page(pages[5]);
    if (i == 6) build_wii_page(pages[6]);
    notebook->AddPage(pages[i], _(page_list[i].title));
  }
  top->Add(notebook, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  // Cancel cannot take mapping edits back: the operator reads so where the buttons are.
  buttons->Add(new wxStaticText(this, wxID_ANY, _("Event edits are kept with OK and Cancel alike")), 0,
               wxALL | wxALIGN_CENTER_VERTICAL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  // A page whose build function set no sizer gets an empty one.
  for (wxPanel* page : pages) {
    if (!page->GetSizer()) page->SetSizer(new wxBoxSizer(wxVERTICAL));
  }
  SetSizer(top);
  top->Fit(this);
  Layout();
  Centre(wxBOTH);

  // wxWANTS_CHARS lets the editor receive Tab and Enter, which the dialog would otherwise use for
  // moving between controls and for its default button.
  try {
    editor->SetWindowStyleFlag(editor->GetWindowStyleFlag() | wxWANTS_CHARS);
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
  }
  // These replace the single blank entry each combo was created with. The type names must go in
  // unsorted and complete, because OnItemFocused() selects a line's type by its number.
  fill_combo(receiver, io_receiver_suggestions());
  fill_combo(type, io_value_behaviour_names());
  fill_combo(time, io_time_suggestions());
  fill_combo(value, io_value_suggestions());
  // The settings pages' own steps: the network cards, the footage library, sACN and the audio
  // devices (the opening command loads the rest).
  network_card->Clear();
  for (const std::string& card : iodialog_network_cards()) network_card->Append(utf8(card));
  {
    ktv_singleton_ref<ktv_configuration> config;
    citp_library_path->ChangeValue(utf8(config->get_string("/io/dmx/artnet/", "citp_footage_library_base_dir", "")));
    open_sacn->SetValue(config->get_bool("/io/dmx/sacn/", "sacn_open", false));
  }
  load_sacn_mapping();
  fill_audio_page();

  // Counterpart of release() in the destructor.
  grab();
  style_editor();

  int last_open = 0;
  {
    ktv_singleton_ref<ktv_configuration> config;
    last_open = config->get_int(kDialogSettings, "lastopen", 0);
  }
  // A stored position outside the choice is ignored, which leaves entry 0 from build_events_page()
  // selected. SetSelection() sends no event, so the handler is called by hand below to load the
  // lines.
  if (last_open >= 0 && last_open < static_cast<int>(io_kind->GetCount())) io_kind->SetSelection(last_open);
  wxCommandEvent blank;
  OnIOKindChoice(blank);
  int last_selected = 0;
  {
    ktv_singleton_ref<ktv_configuration> config;
    last_selected = config->get_int(kDialogSettings, "lastselected", 0);
  }
  // Runs after the kind handler because only then does the list have rows. A stored row 7 in a
  // list of 5 selects nothing.
  if (last_selected >= 0 && last_selected < event_list->GetItemCount()) select_and_focus(last_selected);
}

// The lines are applied before they are cleared, whichever button ended the dialog; this is what
// the text beside the buttons promises. With the two calls swapped there would be nothing left to
// apply.
ktv_IOdialog::~ktv_IOdialog() {
  destroying_ = true;
  apply_lines();
  clear_lines();
  release();
  stop_receiving_all_events();
  selected_rows_.clear();
}

// Creates the list, its command buttons, the fields of one line and the script editor. The
// constructor and the handlers use these controls without a null check, so this page has to be
// built before any of them runs.
void ktv_IOdialog::build_events_page(wxPanel* page) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  auto* events = new wxStaticBoxSizer(wxVERTICAL, page, _("Events"));
  wxWindow* events_box = events->GetStaticBox();
  io_kind = new wxChoice(events_box, id::io_kind);
  // The order must match kKindTypeNames, since OnIOKindChoice() uses the selected position as its
  // index: position 2 is "Keyboard" here and "keyboard" there. The shown names are translated, the
  // type names are not.
  for (const char* kind : {"DMX", "Midi", "Keyboard", "Wii", "Timer", "Tuio"}) io_kind->Append(_(kind));
  io_kind->SetSelection(0);
  events->Add(io_kind, 0, wxEXPAND | wxALL, 2);
  // wxLC_EDIT_LABELS allows the key text in the first column to be edited in place;
  // OnEndLabelEdit() takes the result.
  event_list = new wxListCtrl(events_box, id::event_list, wxDefaultPosition, wxSize(260, 200),
                              wxLC_REPORT | wxLC_EDIT_LABELS | wxLC_HRULES | wxLC_VRULES);
  events->Add(event_list, 1, wxEXPAND | wxALL, 2);
  auto* grid = new wxGridSizer(3, 4, 0, 0);
  // Makes a button and puts it into the next free cell, so the order of the calls below is the
  // layout. Clicks reach their handlers through the ids in the event table.
  auto button = [&](int winid, const char* label, int flags = 0) {
    auto* b = new wxButton(events_box, winid, _(label), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    grid->Add(b, 0, wxALL | flags, 2);
    return b;
  };
  button(id::move_up, "^");
  button(id::move_down, "v");
  button(id::add_line, "+");
  button(id::remove_lines, "-", wxEXPAND);
  button(id::copy, "Copy");
  reindex_button = button(id::reindex, "Re-Index");
  // An empty cell: Copy and Re-Index fill the first two places of the second row, and this spacer
  // keeps Clear All in the fourth. Eleven buttons and the spacer make up the 3 by 4 cells.
  grid->Add(10, 10);
  button(id::clear_all, "Clear All", wxEXPAND);
  button(id::load, "Load");
  button(id::insert, "Insert");
  button(id::save, "Save");
  button(id::save_html, "Save HTML");
  events->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
  row->Add(events, 0, wxEXPAND | wxALL, 5);

  auto* settings = new wxStaticBoxSizer(wxVERTICAL, page, _("Event Settings"));
  wxWindow* settings_box = settings->GetStaticBox();
  auto* learn_row = new wxBoxSizer(wxHORIZONTAL);
  learn_button = new wxButton(settings_box, id::learn, _("Learn"));
  learn_button->SetToolTip(_("Press Button to Learn"));
  learn_row->Add(learn_button, 1, wxALL, 2);
  learn_text = new wxTextCtrl(settings_box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE);
  learn_row->Add(learn_text, 1, wxALL, 2);
  suggestions = new wxChoice(settings_box, id::suggestions);
  suggestions->Append("");
  suggestions->SetToolTip(_("Event suggestions"));
  learn_row->Add(suggestions, 1, wxALL, 2);
  io_map_label = new wxStaticText(settings_box, wxID_ANY, _("IO Map(r)"));
  io_map = new wxChoice(settings_box, id::io_map);
  io_map->Append("");
  // Off until refresh_list() finds a device with more than one preset map.
  io_map_label->Disable();
  io_map->Disable();
  learn_row->Add(io_map_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  learn_row->Add(io_map, 0, wxALL, 2);
  settings->Add(learn_row, 0, wxEXPAND);

  auto* action = new wxStaticBoxSizer(wxHORIZONTAL, settings_box, _("Do Action"));
  wxWindow* action_box = action->GetStaticBox();
  auto* fields = new wxFlexGridSizer(4, 2, 5, 5);
  // Adds a label and its combo box as one row of the two-column grid. The box starts with one
  // blank entry, which the constructor replaces through fill_combo().
  auto combo = [&](const char* label, int winid) {
    fields->Add(new wxStaticText(action_box, wxID_ANY, _(label)), 0, wxALIGN_CENTER_VERTICAL);
    wxArrayString placeholder;
    placeholder.Add("");
    auto* c = new wxComboBox(action_box, winid, "", wxDefaultPosition, wxDefaultSize, placeholder, wxCB_DROPDOWN);
    fields->Add(c, 1, wxEXPAND);
    return c;
  };
  receiver = combo("Receiver", id::receiver);
  type = combo("Type", id::type);
  time = combo("Time", id::time);
  value = combo("Value", id::value);
  fields->AddGrowableCol(1);
  action->Add(fields, 1, wxEXPAND | wxALL, 2);
  settings->Add(action, 0, wxEXPAND);

  auto* script = new wxStaticBoxSizer(wxVERTICAL, settings_box, _("Do Script"));
  editor = new wxStyledTextCtrl(script->GetStaticBox(), id::editor, wxDefaultPosition, wxDefaultSize, 0, "stcwindow");
  // The size is given in dialog units, so it grows with the font of the box.
  editor->SetMinSize(script->GetStaticBox()->ConvertDialogToPixels(wxSize(350, 180)));
  script->Add(editor, 1, wxEXPAND);
  settings->Add(script, 1, wxEXPAND);

  auto* apply_row = new wxBoxSizer(wxHORIZONTAL);
  apply_row->Add(new wxButton(settings_box, id::apply, _("Apply")), 0, wxALL, 2);
  show_console = new wxCheckBox(settings_box, id::show_console, _("Show Javascript Console"));
  apply_row->Add(show_console, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  settings->Add(apply_row, 0, wxALIGN_CENTER_HORIZONTAL);
  row->Add(settings, 3, wxEXPAND | wxALL, 5);
  page->SetSizer(row);
}

// Sets up highlighting, line numbers and folding, and binds the editor's events. An exception
// leaves the steps after it undone, including the bindings if it comes early.
void ktv_IOdialog::style_editor() {
  try {
    // Must come first: it copies the default style over all the others and would wipe any colour
    // set before it.
    editor->StyleClearAll();
    editor->SetLexer(wxSTC_LEX_CPP);
    editor->SetMarginWidth(0, 30);
    editor->StyleSetForeground(wxSTC_STYLE_LINENUMBER, wxColour(75, 75, 75));
    editor->StyleSetBackground(wxSTC_STYLE_LINENUMBER, wxColour(220, 220, 220));
    editor->SetMarginType(0, wxSTC_MARGIN_NUMBER);
    editor->SetMarginType(1, wxSTC_MARGIN_SYMBOL);
    editor->SetMarginWidth(1, 15);
    // Margin 1 shows nothing but the fold markers. It has to be sensitive as well, or no click
    // event would reach OnEditorMarginClick().
    editor->SetMarginMask(1, wxSTC_MASK_FOLDERS);
    editor->SetMarginSensitive(1, true);
    editor->StyleSetBackground(wxSTC_C_COMMENT, wxColour(200, 200, 200));
    // The lexer computes fold levels only with this property on; the margin handler relies on them
    // to find lines that can fold.
    editor->SetProperty("fold", "1");
    editor->SetProperty("fold.comment", "1");
    editor->SetProperty("fold.compact", "1");
    const wxColour grey(100, 100, 100);
    const struct {
      int marker, symbol;
      wxColour background;
    } markers[] = {{wxSTC_MARKNUM_FOLDER, wxSTC_MARK_ARROW, grey},
                   {wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_ARROWDOWN, grey},
                   {wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_EMPTY, grey},
                   {wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_ARROW, *wxWHITE},
                   {wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_ARROWDOWN, *wxWHITE},
                   {wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_EMPTY, grey},
                   {wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_EMPTY, grey}};
    for (const auto& m : markers) editor->MarkerDefine(m.marker, m.symbol, grey, m.background);
    editor->Bind(wxEVT_STC_MARGINCLICK, &ktv_IOdialog::OnEditorMarginClick, this);
    editor->Bind(wxEVT_STC_CHARADDED, &ktv_IOdialog::OnEditorCharAdded, this);
    // The two focus handlers switch the dialog's Escape key off and on again.
    editor->Bind(wxEVT_SET_FOCUS, &ktv_IOdialog::OnEditorSetFocus, this);
    editor->Bind(wxEVT_KILL_FOCUS, &ktv_IOdialog::OnEditorKillFocus, this);
    const struct {
      int style;
      wxColour colour;
    } colours[] = {{wxSTC_C_STRING, wxColour(150, 0, 0)},
                   {wxSTC_C_CHARACTER, wxColour(150, 0, 0)},
                   {wxSTC_C_IDENTIFIER, wxColour(40, 0, 60)},
                   {wxSTC_C_NUMBER, wxColour(0, 150, 0)},
                   {wxSTC_C_WORD, wxColour(0, 0, 150)},
                   {wxSTC_C_WORD2, wxColour(0, 150, 0)},
                   {wxSTC_C_COMMENT, wxColour(150, 150, 150)},
                   {wxSTC_C_COMMENTLINE, wxColour(150, 150, 150)},
                   {wxSTC_C_COMMENTDOC, wxColour(150, 150, 150)},
                   {wxSTC_C_COMMENTDOCKEYWORD, wxColour(0, 0, 200)},
                   {wxSTC_C_COMMENTDOCKEYWORDERROR, wxColour(0, 0, 200)}};
    for (const auto& c : colours) editor->StyleSetForeground(c.style, c.colour);
    editor->StyleSetBold(wxSTC_C_COMMENTDOCKEYWORD, true);
    editor->SetCaretForeground(*wxBLACK);
    editor->SetCaretPeriod(500);
    // Set 0 is drawn in the wxSTC_C_WORD colour and set 1 in the wxSTC_C_WORD2 colour chosen
    // above.
    editor->SetKeyWords(0, kIoReservedWords);
    editor->SetKeyWords(1, kIodialogKeywords1);
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
  }
}

// Receives what ktv_key_receiver dispatches and passes it to the keyboard device if there is one.
// The event counts as consumed either way.
t_eventreceiver_event_result ktv_IOdialog::handle_event(ktv_wxkeyevent event) {
  if (g_iokeyboard) g_iokeyboard->handle_event(event);
  return EVENT_CONSUMED;
}

// Handles key down and key up alike and tells them apart by the event type. Skip() comes first so
// that normal key handling goes on, even when the shutdown test returns early.
void ktv_IOdialog::OnDialogKey(wxKeyEvent& event) {
  event.Skip();
  if (g_shutting_down) return;
  ktv_key_receiver::dispatch(
      ktv_wxkeyevent(event, event.GetEventType() == wxEVT_KEY_UP ? ktv_wxkeyevent::KEY_UP : ktv_wxkeyevent::KEY_DOWN));
}

// Guard for the commands that need a device. It logs the reason itself, so callers just return on
// false.
bool ktv_IOdialog::has_device() {
  if (lines_.device()) return true;
  KTV_ERROR(_("Select IO first").utf8_string());
  return false;
}

// Redraws the event list, the preset choice and the suggestions from lines_ and the device. It
// also empties the learn text, the editor and the row selection, so text not yet applied is lost,
// and a caller that wants rows selected has to select them afterwards.
void ktv_IOdialog::refresh_list() {
  ktv_iobase* device = lines_.device();
  if (!has_device()) return;
  io_map_label->Disable();
  io_map->Disable();
  io_map->Clear();
  std::vector<std::string> presets;
  device->list_preset_maps(presets);
  // With one preset or none there is nothing to choose, and the control stays disabled and empty.
  if (presets.size() > 1) {
    io_map_label->Enable();
    io_map->Enable();
    for (const std::string& p : presets) io_map->Append(utf8(p));
    std::string stored;
    {
      ktv_singleton_ref<ktv_configuration> config;
      // The stored choice is kept per device type, for example under "/io/dmx". Without one the
      // device's default preset is shown.
      stored = config->get_string("/io/" + device->type_name(), "io_map", device->get_default_preset_name());
    }
    io_map->SetStringSelection(utf8(stored));
  }
  // The old row numbers mean nothing once the list is rebuilt.
  selected_rows_.clear();
  event_list->ClearAll();
  event_list->InsertColumn(0, _("Event"));
  event_list->InsertColumn(1, _("Target"));
  // The target column takes the width the event column leaves, but at least 40 pixels: 260 minus
  // 80 gives 180, while 260 minus 240 would give 20 and becomes 40.
  event_list->SetColumnWidth(1, std::max(40, event_list->GetClientSize().x - event_list->GetColumnWidth(0)));
  learn_text->Clear();
  suggestions->Clear();
  for (const std::string& name : device->get_mappable_names()) suggestions->Append(utf8(name));
  try {
    editor->ClearAll();
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
  }
  const std::vector<t_iomapline>& shown = lines_.lines();
  // Rows are inserted in the order of lines_, so a row number is also the index of its line. The
  // handlers depend on this when they use a row to index lines().
  for (size_t i = 0; i < shown.size(); ++i) {
    const long row =
        event_list->InsertItem(static_cast<long>(i), utf8(device->key_to_text(shown[i].keyA, shown[i].keyB)));
    event_list->SetItem(row, 1, utf8(shown[i].receiver));
    event_list->SetItemData(row, static_cast<long>(i));
  }
}

// Selects and focuses through the list control, so its events do the rest: OnItemSelected()
// records the row and OnItemFocused() fills the fields. Called for several rows in turn, the focus
// ends on the last one.
void ktv_IOdialog::select_and_focus(int row) {
  event_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  event_list->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  event_list->EnsureVisible(row);
}

// Switches the dialog to another device. The constructor also calls it with a blank event, so it
// reads the choice itself and not the event.
void ktv_IOdialog::OnIOKindChoice(wxCommandEvent&) {
  // Has to run while lines_ still belongs to the old device.
  apply_lines();
  reindex_button->Disable();
  const int kind = io_kind->GetSelection();
  // Six is the number of entries in kKindTypeNames. No selection gives -1, which leaves the device
  // as it is.
  if (kind >= 0 && kind < 6) {
    lines_.set_device(device_of_type(kKindTypeNames[kind]));
    // Re-Index is offered for DMX only, the first kind.
    if (kind == 0) reindex_button->Enable();
  }
  // IO_NO_KEY stands where OnInsert() passes a row to insert at.
  load_lines(IO_NO_KEY);
  refresh_list();
  ktv_singleton_ref<ktv_configuration> config;
  // Saved as a position, so changing the order of the kinds changes what a stored setting opens.
  config->set_int(kDialogSettings, "lastopen", kind);
}

// Applies the lines before the page is left. Skip() lets the notebook carry on with the change.
void ktv_IOdialog::OnPageChanging(wxBookCtrlEvent& event) {
  apply_lines();
  event.Skip();
}

void ktv_IOdialog::OnPageChanged(wxBookCtrlEvent& event) {
  wxCommandEvent blank;
  OnUniverseShowControl(blank);
  event.Skip();
}

// Keeps selected_rows_ in step with the list, one row per event. The set is ordered, so its first
// element is the topmost selected row.
void ktv_IOdialog::OnItemSelected(wxListEvent& event) { selected_rows_.insert(static_cast<int>(event.GetIndex())); }

void ktv_IOdialog::OnItemDeselected(wxListEvent& event) { selected_rows_.erase(static_cast<int>(event.GetIndex())); }

void ktv_IOdialog::OnBeginLabelEdit(wxListEvent&) {}

// Makes the focused row the current one and shows its line in the fields. The row is stored before
// the range check, so current_row may lie outside the lines; OnApplyScript() therefore checks it
// again.
void ktv_IOdialog::OnItemFocused(wxListEvent& event) {
  const int row = static_cast<int>(event.GetIndex());
  lines_.current_row = row;
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int(kDialogSettings, "lastselected", row);
  }
  if (row < 0 || row >= static_cast<int>(lines_.lines().size())) return;
  const t_iomapline& line = lines_.lines()[row];
  receiver->SetValue(utf8(line.receiver));
  // Five decimals are shown: 1.5 appears as 1.50000.
  time->SetValue(wxString::Format("%.5f", line.time));
  value->SetValue(wxString::Format("%.5f", line.delta));
  const std::vector<std::string>& names = io_value_behaviour_names();
  // The type is stored as an index into the behaviour names. A number outside them leaves the
  // combo as it was.
  if (line.type >= 0 && line.type < static_cast<int>(names.size())) type->SetSelection(line.type);
  try {
    if (line.script.empty()) {
      editor->ClearAll();
    } else {
      editor->SetText(utf8(line.script));
    }
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
  }
  learn_button->Enable();
  learn_text->Enable();
  if (lines_.device()) learn_text->SetValue(utf8(lines_.device()->key_to_text(line.keyA, line.keyB)));
  wxCommandEvent blank;
  // Selecting a type from code sends no event, so the time and value fields are enabled or
  // disabled for the new line here.
  OnTypeSelected(blank);
}

// Enables only the fields the chosen behaviour uses. It goes by the text in the box, not by the
// selected position.
void ktv_IOdialog::OnTypeSelected(wxCommandEvent&) {
  const t_io_behaviour_fields fields = io_behaviour_fields(type->GetValue().utf8_string());
  time->Enable(fields.time);
  value->Enable(fields.value);
}

// Collects the fields into one edit and lets lines_ accept or refuse it as a whole. The row must
// exist, since the list may be empty or nothing focused yet.
void ktv_IOdialog::OnApplyScript(wxCommandEvent&) {
  if (!has_device()) return;
  const int row = lines_.current_row;
  if (row < 0 || row >= static_cast<int>(lines_.lines().size())) return;
  t_iodialog_edit edit;
  try {
    edit.script = editor->GetText().utf8_string();
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
    // When the editor cannot be read, the line keeps the script it had instead of getting an empty
    // one.
    edit.script = lines_.lines()[row].script;
  }
  edit.receiver = receiver->GetValue().utf8_string();
  edit.type = type->GetSelection();
  // A typed text that equals a behaviour name chooses it as the list would.
  if (edit.type < 0) edit.type = type->FindString(type->GetValue(), true);
  edit.value_text = value->GetValue().utf8_string();
  edit.time_text = time->GetValue().utf8_string();
  edit.key_text = learn_text->GetValue().utf8_string();
  // On a refused edit the list row keeps its old texts, and so matches the unchanged line.
  if (!lines_.apply_edit(edit)) return;
  event_list->SetItem(row, 0, learn_text->GetValue());
  event_list->SetItem(row, 1, receiver->GetValue());
}

// The control's own label change is vetoed in both cases. A refused text simply disappears; an
// accepted one is already in lines_ and comes back through refresh_list(), written the way the
// device writes its keys.
void ktv_IOdialog::OnEndLabelEdit(wxListEvent& event) {
  if (!has_device()) return;
  if (event.IsEditCancelled()) return;
  if (!lines_.set_key_text(static_cast<int>(event.GetIndex()), event.GetLabel().utf8_string())) {
    event.Veto();
    return;
  }
  // The list is rebuilt after the edit control has gone.
  event.Veto();
  // A call still pending when the dialog is destroyed is dropped with it, so capturing this is
  // sound.
  CallAfter([this] { refresh_list(); });
}

// Only fills the text field. The line takes the new key with Apply.
void ktv_IOdialog::OnEventSuggestion(wxCommandEvent&) { learn_text->SetValue(suggestions->GetStringSelection()); }

// Leaves two window ids in the device's learn_list, the button first and the text field second. An
// event without an id stands for the learn button.
void ktv_IOdialog::OnLearn(wxCommandEvent& event) {
  ktv_iobase* device = lines_.device();
  if (!device) return;
  start_learn(true);
  device->learn_list.push_back(event.GetId() != 0 ? event.GetId() : learn_button->GetId());
  device->learn_list.push_back(learn_text->GetId());
}

void ktv_IOdialog::start_learn(bool on) {
  if (!on) return;
  learn_button->SetLabel(_("..."));
  // The flag keeps the handler bound once. A second press of Learn would otherwise add another
  // binding, and OnLearnKey() removes only one.
  if (!learning_) {
    learning_ = true;
    Bind(wxEVT_CHAR_HOOK, &ktv_IOdialog::OnLearnKey, this);
  }
}

// Catches a single key: it unbinds itself before anything else, so the next key goes to the
// controls as usual. The event is not skipped, and the press is passed on as KEY_UP.
void ktv_IOdialog::OnLearnKey(wxKeyEvent& event) {
  Unbind(wxEVT_CHAR_HOOK, &ktv_IOdialog::OnLearnKey, this);
  learning_ = false;
  if (g_shutting_down) return;
  // The key goes to the key receivers (this dialog among them, and so the keyboard device), not to
  // the focused control.
  ktv_key_receiver::dispatch(ktv_wxkeyevent(event, ktv_wxkeyevent::KEY_UP));
}

void ktv_IOdialog::OnShowConsole(wxCommandEvent&) { jsconsole_show(show_console->GetValue()); }

void ktv_IOdialog::OnEditorMarginClick(wxStyledTextEvent& event) {
  try {
    // Only the fold margin reacts; margin 0 carries the line numbers.
    if (event.GetMargin() != 1) return;
    const int line = editor->LineFromPosition(event.GetPosition());
    // Only a line that begins a foldable block carries the header flag.
    if (editor->GetFoldLevel(line) & wxSTC_FOLDLEVELHEADERFLAG) editor->ToggleFold(line);
  } catch (const std::exception&) {
    KTV_INFO(kSevereEditorFault);
  }
}

// Does two jobs after a typed character: a line end copies the indentation of the line above, and
// anything else may open the completion list.
void ktv_IOdialog::OnEditorCharAdded(wxStyledTextEvent& event) {
  const int position = editor->GetCurrentPos();
  const int line = editor->LineFromPosition(position);
  const int start = editor->WordStartPosition(position, true);
  const int end = editor->WordEndPosition(start, true);
  // The character that completes a line end: with a two-character ending that is the '\n', so the
  // indentation is added once and after the whole ending.
  const int line_end = editor->GetEOLMode() == wxSTC_EOL_CR ? '\r' : '\n';
  if (event.GetKey() == line_end) {
    if (line == 0) return;
    const std::string previous = editor->GetLine(line - 1).utf8_string();
    const size_t indent = previous.find_first_not_of(" \t");
    // Takes the leading blanks of the line above: two blanks before "foo();" give two blanks. With
    // no other character found, the whole line is taken and cut below.
    const std::string blanks = previous.substr(0, indent == std::string::npos ? previous.size() : indent);
    // A previous line of blanks only still ends in its line end, which is no indentation.
    const size_t cut = blanks.find_first_of("\r\n");
    editor->AddText(utf8(blanks.substr(0, cut)));
    return;
  }
  // Completion starts with the third character of a word: "on" opens nothing, "on_" does.
  if (position - start <= 2) return;
  std::vector<std::string> live;
  if (g_globalmediacache) {
    // The names of live media are offered too. The cache hands out weak references, and lock()
    // passes over media that have gone meanwhile.
    for (const auto& weak : g_globalmediacache->get_media_of_type(MEDIA_TYPE_LIVE)) {
      if (const auto media = weak.lock()) live.push_back(media->get_filename());
    }
  }
  const std::string word = editor->GetTextRange(start, end).utf8_string();
  // The first argument is the number of characters already typed before the caret, which the
  // control needs to complete the word in place.
  editor->AutoCompShow(position - start, utf8(io_completion_list(word, live)));
}

void ktv_IOdialog::OnClose(wxCloseEvent& event) {
  // With the editor focused Escape is off, and so would the default closing be: the dialog ends
  // without OK all the same.
  if (editor && FindFocus() == editor) {
    // EndModal() is valid only for a dialog shown modally; otherwise hiding it is enough.
    if (IsModal()) {
      EndModal(wxID_CANCEL);
    } else {
      Hide();
    }
    return;
  }
  event.Skip();
}

// While the editor has the focus, Escape does not end the dialog. Skip() passes the event on, as
// the editor needs it for its own caret and focus state.
void ktv_IOdialog::OnEditorSetFocus(wxFocusEvent& event) {
  SetEscapeId(wxID_NONE);
  event.Skip();
}

// Gives Escape its usual meaning of Cancel back, so it must stay paired with the handler above.
void ktv_IOdialog::OnEditorKillFocus(wxFocusEvent& event) {
  SetEscapeId(wxID_CANCEL);
  event.Skip();
}

// The list commands.

void ktv_IOdialog::OnMoveUp(wxCommandEvent&) {
  if (!lines_.device() || selected_rows_.empty()) return;
  // The result holds the rows where the moved lines now are. They are selected again after the
  // redraw, so pressing the button repeatedly keeps moving the same lines.
  const std::set<int> moved = lines_.move_selected(selected_rows_, -1);
  refresh_list();
  for (int row : moved) select_and_focus(row);
}

void ktv_IOdialog::OnMoveDown(wxCommandEvent&) {
  if (!lines_.device() || selected_rows_.empty()) return;
  const std::set<int> moved = lines_.move_selected(selected_rows_, 1);
  refresh_list();
  for (int row : moved) select_and_focus(row);
}

void ktv_IOdialog::OnAddLine(wxCommandEvent&) {
  if (!has_device()) return;
  // The row of the new line is kept because the redraw drops the selection.
  const int row = lines_.add_line();
  refresh_list();
  select_and_focus(row);
}

void ktv_IOdialog::OnRemoveLines(wxCommandEvent&) {
  if (!has_device()) return;
  lines_.remove_lines(selected_rows_);
  selected_rows_.clear();
  refresh_list();
}

void ktv_IOdialog::OnCopy(wxCommandEvent&) {
  if (!has_device()) return;
  const int row = lines_.copy_line();
  // A negative row means nothing was copied, and the list stays as it is.
  if (row < 0) return;
  refresh_list();
  select_and_focus(row);
}

void ktv_IOdialog::OnClearAll(wxCommandEvent&) {
  if (!has_device()) return;
  lines_.clear_all();
  refresh_list();
}

void ktv_IOdialog::OnLoad(wxCommandEvent&) {
  if (!has_device()) return;
  // A cancelled choice leaves the shown lines and their edits as they are.
  if (!lines_.device()->load(false)) return;
  load_lines(IO_NO_KEY);
  refresh_list();
}

void ktv_IOdialog::OnInsert(wxCommandEvent&) {
  if (!has_device()) return;
  // The new lines go in at one row, so none or several selected rows leave the place undecided.
  if (selected_rows_.size() != 1) {
    ktv_messagebox box(nullptr, _("Please select one single insertion point"), _("No events"), wxOK);
    box.ShowModal();
    return;
  }
  // Read before refresh_list() empties the set.
  const int at = *selected_rows_.begin();
  // A cancelled choice inserts nothing (the device's own lines would come in a second time).
  if (!lines_.device()->load(false)) return;
  const int count = load_lines(at);
  refresh_list();
  selected_rows_.clear();
  // Selects what was just inserted: with at = 2 and count = 3 these are rows 2, 3 and 4. The
  // second test stops at the end of the list.
  for (int row = at; row < at + count && row < event_list->GetItemCount(); ++row) {
    event_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  lines_.changed = true;
}

void ktv_IOdialog::OnSave(wxCommandEvent&) {
  if (!has_device()) return;
  // The device writes the file, so it needs the edits first. OnSaveHtml() gets along without this
  // step because it hands over the dialog's own lines.
  apply_lines();
  lines_.device()->save_as();
}

void ktv_IOdialog::OnSaveHtml(wxCommandEvent&) {
  if (!has_device()) return;
  iodialog_save_html(*lines_.device(), lines_.lines());
}

// Renumbers the selected events from a start the operator picks. The checks run in order: a
// selection, a device that supports it, a confirmed dialog, and room for all the events.
void ktv_IOdialog::OnReIndex(wxCommandEvent&) {
  if (!has_device()) return;
  if (selected_rows_.empty()) {
    ktv_messagebox box(nullptr, _("Please select some events"), _("No events selected"), wxOK);
    box.ShowModal();
    return;
  }
  ktv_dialog_getreindex_values values(nullptr, wxID_ANY, "");
  std::string label_a, label_b;
  std::pair<int, int> range_a, range_b;
  // Fills in the labels and the ranges of both key numbers; false means the device has no such
  // keys to renumber.
  if (!lines_.device()->get_key_dialog_setup(label_a, label_b, range_a, range_b)) {
    ktv_messagebox box(nullptr, _("This IO does not support Re-Indexing"), _("Not supported"), wxOK);
    box.ShowModal();
    return;
  }
  values.label_a->SetLabel(utf8(label_a));
  values.label_b->SetLabel(utf8(label_b));
  // The ranges are set before the values, because a spin control holds its value within the range
  // it has at that moment.
  values.value_a->SetRange(range_a.first, range_a.second);
  values.value_b->SetRange(range_b.first, range_b.second);
  values.value_a->SetValue(range_a.first);
  values.value_b->SetValue(range_b.first);
  values.Fit();
  values.Layout();
  if (values.ShowModal() != wxID_OK) return;
  // The first number is chosen counted from 1 as the device's key texts count it (the universe),
  // the second as it is stored (the channel).
  const int32_t a = values.value_a->GetValue() - 1;
  const int32_t first_b = values.value_b->GetValue();
  // Picking 1 and 10 passes 0 and 10. The upper end of the second range goes along as the last
  // channel allowed; on false the list is not redrawn.
  if (!lines_.reindex(selected_rows_, a, first_b, range_b.second)) {
    ktv_messagebox box(nullptr, _("The selected events would run past the last channel"), _("Re-Index"), wxOK);
    box.ShowModal();
    return;
  }
  refresh_list();
}
