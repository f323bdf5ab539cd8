#pragma once
// The IO events dialog "External IO Settings": the operator's window onto every IO device. Its
// first page lists the mapping lines of one device (the IO kind chosen on it) and edits one line at
// a time: key pair, receiver, behaviour, time, value and script; "Learn" takes the key of the
// device's next event. Six more pages hold the settings of the inputs. Mapping edits go back to the
// device as the operator leaves the page, chooses another kind, saves or closes the dialog with OK
// or Cancel alike (ktv_iodialog_lines); OK and Cancel decide only whether the page settings are
// stored, which the opening command does, except for the few controls that store their setting and
// act at once (ktv_iodialog_pages.cpp).
//
// While it is open the dialog holds the key grab and hands every key to the keyboard device, so
// keyboard mappings fire and can be learned. GUI thread.

#include "io/ktv_iodialog_lines.h"
#include "widgets/ktv_eventreceiver.h"

#include <wx/dialog.h>

#include <array>
#include <functional>
#include <set>
#include <vector>
#include <string>

class wxButton;
class wxComboBox;
class wxListBox;
class wxRadioBox;
class wxSizer;
class wxSlider;
class wxSpinCtrl;
class wxSpinEvent;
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
  notebook = 6999,
  io_kind = 7000,
  event_list = 7001,
  move_up = 7002,
  move_down = 7003,
  add_line = 7004,
  remove_lines = 7005,
  copy = 7006,
  reindex = 7007,
  clear_all = 7008,
  load = 7009,
  insert = 7010,
  save = 7011,
  save_html = 7012,
  learn = 7013,
  suggestions = 7014,
  io_map = 7015,
  receiver = 7016,
  type = 7017,
  time = 7018,
  value = 7019,
  editor = 7020,
  apply = 7021,
  show_console = 7022,
  open_sacn = 7023,
  open_artnet = 7024,
  artnet_connect = 7025,
  open_citp = 7026,
  citp_library = 7027,
  universe_show_control = 7028,
  open_tcpgeneric = 7029,
  tcpgeneric_port = 7030,
  audio_device = 7031,
  audio_in_device = 7032,
  reopen_audio = 7033,
  visible_channels = 7034,
  page_dmx = 20005,
  page_osc = 20004
};
}

// What the DMX/Art-Net page asks of the DMX device at once (the device stands in a layer above this
// one): installed by the device while it lives, empty without one.
struct t_iodialog_dmx_links {
  std::function<bool()> open_artnet;
  std::function<bool()> citp_init;
  std::function<bool()> open_sacn;
  // Lets the CITP media server read its library folder again (nothing when none runs).
  std::function<void()> clear_citp_library;
};
t_iodialog_dmx_links& iodialog_dmx_links();

// The IPv4 addresses of this machine's network interfaces, each once, in ascending order.
std::vector<std::string> iodialog_network_cards();
// The eight numbers of the sACN universe mapping (sACN universe, program universe, four pairs) from
// a stored list: a list of fewer numbers keeps its own and takes the default pairs (n received as
// n) for the rest; numbers past the eighth are ignored.
std::array<int, 8> sacn_mapping_numbers(const std::vector<int>& stored);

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

  // The settings pages' handlers that act at once.
  void OnArtNetConnect(wxCommandEvent& event);
  void OnOpenCitp(wxCommandEvent& event);
  void OnChooseCitpLibrary(wxCommandEvent& event);
  void OnOpenSacn(wxCommandEvent& event);
  void OnSacnUniverseChanged(wxSpinEvent& event);
  void OnOpenTcpGeneric(wxCommandEvent& event);
  void OnTcpGenericPort(wxSpinEvent& event);
  void OnReopenAudio(wxCommandEvent& event);
  void OnVisibleChannelCount(wxSpinEvent& event);
  void OnUniverseShowControl(wxCommandEvent& event);
  // The IO map of the current device (stored at once, used from the next start).
  void OnIOMapChoice(wxCommandEvent& event);
  // Reads the stored sACN mapping into its spins, enabled only while "Open sACN" is checked.
  void load_sacn_mapping();
  // The audio manager's devices, rates and latency (empty choices while it has no open device).
  void fill_audio_page();
  // The eight sACN spins in pair order.
  std::array<wxSpinCtrl*, 8> get_sacn_spins() const;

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

  // DMX/Art-Net page.
  wxCheckBox* log_dmx_input = nullptr;
  wxCheckBox* enttec = nullptr;
  wxCheckBox* open_sacn = nullptr;
  wxSpinCtrl* sacn_universe[4] = {};
  wxSpinCtrl* sacn_ktv_universe[4] = {};
  wxCheckBox* open_artnet = nullptr;
  wxCheckBox* receive_local = nullptr;
  wxChoice* network_card = nullptr;
  wxSpinCtrl* artnet_subnet = nullptr;
  wxSpinCtrl* artnet_first_universe = nullptr;
  wxSpinCtrl* artnet_universe_count = nullptr;
  wxTextCtrl* artnet_short_name = nullptr;
  wxTextCtrl* artnet_long_name = nullptr;
  wxCheckBox* open_citp = nullptr;
  wxCheckBox* fixture_mode = nullptr;
  wxCheckBox* citp_ultra = nullptr;
  wxSpinCtrl* citp_tcp_port = nullptr;
  wxSpinCtrl* citp_layer_count = nullptr;
  wxSpinCtrl* citp_channels_per_layer = nullptr;
  wxTextCtrl* citp_name = nullptr;
  wxTextCtrl* citp_library_path = nullptr;
  // OSC page.
  wxCheckBox* osc_receive = nullptr;
  wxSpinCtrl* osc_listen_port = nullptr;
  wxCheckBox* osc_dump_received = nullptr;
  wxCheckBox* osc_silent_resolve = nullptr;
  wxSpinCtrl* osc_mtu = nullptr;
  wxCheckBox* osc_allow_file_loading = nullptr;
  wxCheckBox* osc_timesync = nullptr;
  wxComboBox* osc_broadcast_address = nullptr;
  wxCheckBox* osc_forward_io = nullptr;
  wxCheckBox* osc_sync_clips = nullptr;
  wxCheckBox* osc_send_replies = nullptr;
  wxComboBox* osc_reply_address = nullptr;
  wxSpinCtrl* osc_reply_port = nullptr;
  wxCheckBox* osc_livesign = nullptr;
  wxCheckBox* osc_rs232_connect = nullptr;
  wxSpinCtrl* osc_rs232_port = nullptr;
  wxCheckBox* osc_rs232_translate = nullptr;
  wxCheckBox* universe_show_control = nullptr;
  wxCheckBox* osc_send = nullptr;
  wxComboBox* osc_send_address = nullptr;
  wxSpinCtrl* osc_send_port = nullptr;
  wxTextCtrl* osc_filter = nullptr;
  // The generic TCP page ("Barco e2").
  wxCheckBox* tcp_open = nullptr;
  wxSpinCtrl* tcp_port = nullptr;
  wxCheckBox* tcp_log_input = nullptr;
  // MIDI/Generators page.
  wxListBox* midi_devices = nullptr;
  wxCheckBox* midi_translate_notes = nullptr;
  wxCheckBox* midi_motor_fader = nullptr;
  wxCheckBox* midi_sync_mtc = nullptr;
  wxCheckBox* midi_timecode_to_playlist = nullptr;
  wxCheckBox* show_beat_loop = nullptr;
  wxCheckBox* show_bpm = nullptr;
  wxRadioBox* beat_detection = nullptr;
  // Audio Devices page.
  wxCheckBox* open_audio = nullptr;
  wxChoice* audio_device = nullptr;
  wxChoice* audio_in_device = nullptr;
  wxChoice* audio_samplerate = nullptr;
  wxSlider* audio_latency = nullptr;
  wxButton* reopen_audio = nullptr;
  wxSpinCtrl* visible_channels = nullptr;
  wxCheckBox* cascading_fade = nullptr;
  wxCheckBox* silent_without_layer = nullptr;
  // Wii page.
  wxCheckBox* open_wii = nullptr;

 private:
  void build_events_page(wxPanel* page);
  void build_dmx_page(wxPanel* page);
  void build_osc_page(wxPanel* page);
  void build_tcp_page(wxPanel* page);
  void build_midi_page(wxPanel* page);
  void build_audio_page(wxPanel* page);
  void build_wii_page(wxPanel* page);
  // The OSC groups the show control connection hides.
  wxSizer* osc_groups_[5] = {};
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
