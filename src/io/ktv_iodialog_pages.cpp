// The IO dialog's settings pages (DMX/Art-Net, OSC, generic TCP, MIDI/generators, audio devices,
// Wii) and the few controls on them that store their setting and act at once: the Art-Net
// connection, sACN reception and its mapping, the generic TCP port, the CITP footage library, the
// audio devices and the visible audio channel count. Everything else on these pages is loaded and
// stored by the opening command ("External IO Settings").

#include "io/ktv_iodialog.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "dialogs/ktv_messagebox.h"
#include "io/ktv_iobase.h"
#include "io/ktv_tcpgeneric.h"
#include "widgets/ktv_kept_entries.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace id = ktv_iodialog_ids;

namespace {

// A dialog-unit width; the height stays the control's own (the toolkit needs room for the arrows).
wxSize min_width(wxWindow* window, int dialog_units) {
  return wxSize(window->ConvertDialogToPixels(wxSize(dialog_units, 0)).x, -1);
}

// The section paths under which the handlers below read and store their settings. Changing one
// leaves the values stored so far unread.
const char* const kArtnet = "/io/dmx/artnet/";
const char* const kSacn = "/io/dmx/sacn/";
const char* const kTcp = "/io/tcpgeneric/";
// Pairs of sACN universe and program universe. sacn_mapping_numbers indexes this list up to 7, so
// it must keep eight entries.
const std::vector<int> kDefaultSacnMapping = {1, 1, 2, 2, 3, 3, 4, 4};

// The start value is given as text and used twice, as the shown text and as the number. An empty
// text starts at the lower limit: the OSC listen port, created with "" and the range 1 to 65535,
// holds 1 until a stored port is set.
wxSpinCtrl* spin(wxWindow* parent, int winid, int low, int high, const wxString& initial, const wxString& tip = {}) {
  auto* s = new wxSpinCtrl(parent, winid, initial, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, low, high,
                           initial.empty() ? low : wxAtoi(initial));
  if (!tip.empty()) s->SetToolTip(tip);
  return s;
}

// The id stays wxID_ANY for a box that nothing looks up by id. A box whose handler is bound by id,
// such as open_citp, must pass its own or its clicks reach no handler.
wxCheckBox* check(wxWindow* parent, const wxString& label, const wxString& tip = {}, int winid = wxID_ANY) {
  auto* c = new wxCheckBox(parent, winid, label);
  if (!tip.empty()) c->SetToolTip(tip);
  return c;
}

// A label and its control side by side.
void labelled(wxWindow* parent, wxSizer* sizer, const wxString& label, wxWindow* control, int proportion = 0) {
  sizer->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  sizer->Add(control, proportion, wxALL | wxALIGN_CENTER_VERTICAL | (proportion ? wxEXPAND : 0), 3);
}

// The first entry is also the preset text, so the list must not be empty. The combo box is not
// read-only: the operator may type an address that is not listed.
wxComboBox* address_combo(wxWindow* parent, const std::vector<const char*>& entries) {
  wxArrayString list;
  for (const char* e : entries) list.Add(e);
  auto* c = new wxComboBox(parent, wxID_ANY, list[0], wxDefaultPosition, wxDefaultSize, list, wxCB_DROPDOWN);
  c->SetToolTip(_("Choose a range or type in your own. '255' defines subnets."));
  return c;
}

}  // namespace

// Collects the addresses in a set of numbers, which drops duplicates and sorts them, and turns
// them into text only at the end. When the system gives no interface list the result is empty.
std::vector<std::string> iodialog_network_cards() {
  std::set<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // An interface may have no address at all, so the pointer is tested before the family is
      // read; other families, such as IPv6, are skipped.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      addresses.insert(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
  }
  std::vector<std::string> cards;
  for (uint32_t a : addresses) {
    // Back to network byte order, which inet_ntop expects.
    in_addr address{htonl(a)};
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text)) cards.emplace_back(text);
  }
  return cards;
}

// Fills by position: a stored list of 5, 2, 6 gives 5, 2, 6, 2, 3, 3, 4, 4, so a pair cut in half
// is completed with the default of its missing half.
std::array<int, 8> sacn_mapping_numbers(const std::vector<int>& stored) {
  std::array<int, 8> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = i < stored.size() ? stored[i] : kDefaultSacnMapping[i];
  return numbers;
}

// Builds the boxes from top to bottom. The controls are children of their static box, not of the
// page, and the member pointers only refer to them: the parent windows destroy the controls, and
// the page owns the sizers once SetSizer has taken the column.
void ktv_IOdialog::build_dmx_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* log_box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Log DMX Input"));
  log_dmx_input = check(log_box->GetStaticBox(), _("Log DMX Input"));
  log_box->Add(log_dmx_input, 0, wxALL, 3);
  column->Add(log_box, 0, wxALL | wxEXPAND, 5);

  auto* devices_box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("DMX IO Devices"));
  // The USB interface named for what it is rather than for its maker.
  enttec = check(devices_box->GetStaticBox(), _("DMX USB Interface(r)"));
  devices_box->Add(enttec, 0, wxALL, 3);
  column->Add(devices_box, 0, wxALL | wxEXPAND, 5);

  auto* sacn_box = new wxStaticBoxSizer(wxVERTICAL, page, _("sACN"));
  wxWindow* sb = sacn_box->GetStaticBox();
  // The cells fill row by row, so the order of the Add calls is the layout: the check box and four
  // spacers, then twice a label and four spins, 15 cells for 3 rows of 5. Column i + 1 thus shows
  // one pair, the sACN universe above the program universe it goes to.
  auto* grid = new wxFlexGridSizer(3, 5, 1, 1);
  open_sacn = check(sb, _("Open sACN"), {}, id::open_sacn);
  grid->Add(open_sacn, 0, wxALL, 2);
  for (int i = 0; i < 4; ++i) grid->Add(20, 20, 0, wxALIGN_CENTER);
  grid->Add(new wxStaticText(sb, wxID_ANY, _("sACN Universe")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  for (int i = 0; i < 4; ++i) {
    sacn_universe[i] = spin(sb, wxID_ANY, 1, 65536, wxString::Format("%d", i + 1));
    grid->Add(sacn_universe[i], 0, wxALL, 1);
  }
  grid->Add(new wxStaticText(sb, wxID_ANY, _("KTV Universe")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  for (int i = 0; i < 4; ++i) {
    // The program side has four universes, and the limits of the spin keep the operator from
    // naming another. The start values map each column to itself until load_sacn_mapping sets the
    // stored numbers.
    sacn_ktv_universe[i] = spin(sb, wxID_ANY, 1, 4, wxString::Format("%d", i + 1));
    grid->Add(sacn_ktv_universe[i], 0, wxALL, 1);
  }
  sacn_box->Add(grid, 0, wxALL, 2);
  column->Add(sacn_box, 1, wxALL | wxEXPAND, 5);

  auto* artnet_box = new wxStaticBoxSizer(wxVERTICAL, page, _("Art-Net"));
  wxWindow* ab = artnet_box->GetStaticBox();
  auto* row1 = new wxBoxSizer(wxHORIZONTAL);
  open_artnet = check(ab, _("Open Art-Net"), {}, id::open_artnet);
  receive_local = check(ab, _("Receive local"),
                        _("Receive Art-Net sent locally.\nUseful when working with console software.\nDo not use "
                          "with Art-Net grabbers"));
  row1->Add(open_artnet, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  row1->Add(receive_local, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  network_card = new wxChoice(ab, wxID_ANY);
  network_card->Append("111.222.333.444");
  labelled(ab, row1, _("Network Card"), network_card);
  // The fields of this box take effect through this button; OnArtNetConnect stores them and
  // reopens the connection.
  row1->Add(new wxButton(ab, id::artnet_connect, _("Connect")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  artnet_box->Add(row1, 0, wxEXPAND);
  auto* row2 = new wxBoxSizer(wxHORIZONTAL);
  artnet_subnet = spin(ab, wxID_ANY, 0, 15, "0", _("Art-Net allows max. 16 Subnets"));
  artnet_first_universe = spin(ab, wxID_ANY, 0, 15, "0", _("Index of first universe"));
  artnet_universe_count =
      spin(ab, wxID_ANY, 1, 4, "1", _("Art-Net allows max. 16 universes,\n so first plus Count must not exceed 16"));
  labelled(ab, row2, _("Subnet"), artnet_subnet);
  labelled(ab, row2, _("First Universe"), artnet_first_universe);
  labelled(ab, row2, _("Universe Count"), artnet_universe_count);
  artnet_box->Add(row2, 0, wxEXPAND);
  auto* row3 = new wxBoxSizer(wxHORIZONTAL);
  artnet_short_name = new wxTextCtrl(ab, wxID_ANY, "");
  artnet_long_name = new wxTextCtrl(ab, wxID_ANY, "");
  labelled(ab, row3, _("Art-Net Short Name / Art-Net Long Name"), artnet_short_name);
  row3->Add(artnet_long_name, 1, wxALL | wxEXPAND, 3);
  artnet_box->Add(row3, 0, wxEXPAND);
  column->Add(artnet_box, 0, wxALL | wxEXPAND, 5);

  auto* citp_box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("CITP"));
  wxWindow* cb = citp_box->GetStaticBox();
  // Three check boxes and five rows of three cells make the 18 cells of this grid. The growable
  // third column gives spare width to the spins and text fields.
  auto* citp = new wxFlexGridSizer(6, 3, 0, 0);
  citp->AddGrowableCol(2);
  open_citp = check(cb, _("Open CITP(r)(p)(s)"), {}, id::open_citp);
  fixture_mode = check(cb, _("Fixture Mode(r)"),
                       _("Translates 'active' in  /ktv/track/active\nRecommended for most Personalities."));
  citp_ultra = check(cb, _("Ultra-Mode(e)"), _("Include master, track, cuelist and keystone"));
  citp->Add(open_citp, 0, wxALL, 2);
  citp->Add(fixture_mode, 0, wxALL, 2);
  citp->Add(citp_ultra, 0, wxALL, 2);
  // Adds one row of exactly three cells: label, middle, control. Without a middle control a spacer
  // takes its cell; leaving it out would shift every later control one column to the left.
  const auto citp_row = [&](const wxString& label, const wxString& tip, wxWindow* control, wxWindow* middle = nullptr) {
    auto* text = new wxStaticText(cb, wxID_ANY, label);
    text->SetToolTip(tip);
    citp->Add(text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    if (middle) {
      citp->Add(middle, 0, wxALL, 2);
    } else {
      citp->Add(20, 20);
    }
    citp->Add(control, 1, wxALL | wxEXPAND, 2);
  };
  citp_tcp_port = spin(cb, wxID_ANY, 0, 65535, "60000");
  citp_layer_count = spin(cb, wxID_ANY, 0, 64, "64");
  citp_channels_per_layer = spin(cb, wxID_ANY, 0, 512, "512");
  for (wxSpinCtrl* s : {citp_tcp_port, citp_layer_count, citp_channels_per_layer}) {
    s->SetMinSize(min_width(cb, 50));
  }
  citp_name = new wxTextCtrl(cb, wxID_ANY, "");
  citp_library_path = new wxTextCtrl(cb, wxID_ANY, "");
  citp_library_path->SetMinSize(min_width(cb, 150));
  const wxString library_tip = _("Inside this library may be up to 255 Folders with\nup to 255 Media elements inside");
  citp_row(_("CITP TCP Port(r)"), _("TCP Listening Port ( Not 4809! ). Must not interfere with other applications"),
           citp_tcp_port);
  citp_row(_("Layer Count(r)"), _("Amount of layers. Check personality and console"), citp_layer_count);
  citp_row(_("DMX Channels per Layer(r)"), _("DMX channel count per layer. Check personality and console."),
           citp_channels_per_layer);
  citp_row(_("CITP Name(r)"), library_tip, citp_name);
  // The one row with a middle control: the "..." button, whose handler fills the path field beside
  // it.
  citp_row(_("CITP Footage Library Base Path"), library_tip, citp_library_path,
           new wxButton(cb, id::citp_library, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT));
  citp_box->Add(citp, 1, wxEXPAND);
  column->Add(citp_box, 0, wxALL | wxEXPAND, 5);
  page->SetSizer(column);

  // These handlers are bound at the dialog, not at the controls: command events travel up from the
  // control through its parents, and the id picks the right one. The ids must therefore be unique
  // within the dialog.
  Bind(wxEVT_BUTTON, &ktv_IOdialog::OnArtNetConnect, this, id::artnet_connect);
  Bind(wxEVT_CHECKBOX, &ktv_IOdialog::OnOpenCitp, this, id::open_citp);
  Bind(wxEVT_BUTTON, &ktv_IOdialog::OnChooseCitpLibrary, this, id::citp_library);
  Bind(wxEVT_CHECKBOX, &ktv_IOdialog::OnOpenSacn, this, id::open_sacn);
  // The id decides here too, so the control need not be on this page.
  Bind(wxEVT_CHOICE, &ktv_IOdialog::OnIOMapChoice, this, id::io_map);
}

// Builds the OSC page and records five of its boxes in osc_groups_, which OnUniverseShowControl
// hides and shows as whole groups. The box with the show control check itself is not recorded.
void ktv_IOdialog::build_osc_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Creates a box, adds it to the column and returns it for its controls. A slot of 0 or more also
  // records it in osc_groups_; -1 leaves it out.
  const auto group = [&](int slot, const wxString& title, int orientation = wxHORIZONTAL) {
    auto* box = new wxStaticBoxSizer(orientation, page, title);
    if (slot >= 0) osc_groups_[slot] = box;
    column->Add(box, 0, wxALL | wxEXPAND, 5);
    return box;
  };

  // Two rows: the receiving controls, then file loading.
  auto* receive_group = group(0, _("Receive OSC"), wxVERTICAL);
  wxWindow* rb = receive_group->GetStaticBox();
  auto* receive = new wxBoxSizer(wxHORIZONTAL);
  receive_group->Add(receive, 0, wxEXPAND);
  osc_receive = check(rb, _("Receive OSC(r)(s)(p)"), _("Check this to listen to OSC commands"));
  receive->Add(osc_receive, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  // The empty start text leaves the spin at 1, its lower limit; a real port has to be set before
  // the dialog is used.
  osc_listen_port = spin(rb, wxID_ANY, 1, 65535, "",
                         _("Port number to open. If you have a webserver port '80' may be in use already"));
  labelled(rb, receive, _("Listen on port"), osc_listen_port);
  osc_dump_received = check(rb, _("Log received data"));
  osc_silent_resolve =
      check(rb, _("Silent OSC resolve errors"), _("Display resolving failure only in log window (no error dialog)"));
  receive->Add(osc_dump_received, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  receive->Add(osc_silent_resolve, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_mtu = spin(rb, wxID_ANY, 1, 65536, "8192", _("The maximum packet size your network allows."));
  labelled(rb, receive, _("MTU Size(r)"), osc_mtu);
  // "/ktv/master/load_showfile" and "load_keystonefile" (at any address): from the senders named in
  // "/osc/master/" "allowed_senders" only.
  osc_allow_file_loading =
      check(rb, _("Allow loading files over OSC(s)"),
            _("Let controllers load shows and mappings (load_showfile, load_keystonefile). Only the addresses in "
              "\"/osc/master/\" \"allowed_senders\" of config.xml may (default 127.0.0.1)."));
  receive_group->Add(osc_allow_file_loading, 0, wxALL, 3);

  auto* broadcast = group(1, _("Broadcast And Receive Time"));
  wxWindow* bb = broadcast->GetStaticBox();
  osc_timesync = check(bb, _("Broadcast And Receive Time Over OSC(r)(s)"),
                       _("Check this to sync a pool of Lumeranta programs.\nLowest IP will be master"));
  broadcast->Add(osc_timesync, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_broadcast_address = address_combo(bb, {"192.168.0.255"});
  labelled(bb, broadcast, _("To host/subnet"), osc_broadcast_address);
  osc_forward_io = check(bb, _("Forward IO Events"), _("Enable this on the master\nbut not on the slaves"));
  osc_sync_clips = check(bb, _("Synchronize clips"),
                         _("Sync clips and layers between machines. Clips must be at the same layer and track."));
  broadcast->Add(osc_forward_io, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  broadcast->Add(osc_sync_clips, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);

  auto* reply = group(2, _("OSC reply channel"));
  wxWindow* yb = reply->GetStaticBox();
  osc_send_replies = check(yb, _("Send OSC command replies"),
                           _("Check this to send OSC commands. Be aware of network traffic issues."));
  reply->Add(osc_send_replies, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_reply_address = address_combo(yb, {"10.0.0.2", "192.168.0.10", "192.168.0.255"});
  labelled(yb, reply, _("To host/subnet"), osc_reply_address);
  osc_reply_port = spin(yb, wxID_ANY, 1, 65535, "", _("The port you send your replies to."));
  labelled(yb, reply, _("To Port"), osc_reply_port);
  osc_livesign = check(yb, _("Send periodical livesign"));
  reply->Add(osc_livesign, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);

  auto* rs232 = group(3, _("OSC via RS232(e)"));
  wxWindow* sb = rs232->GetStaticBox();
  osc_rs232_connect = check(sb, _("Connect on start (r)"));
  rs232->Add(osc_rs232_connect, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_rs232_port = new wxSpinCtrl(sb, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, 1, 64, 1);
  labelled(sb, rs232, _("Com Port"), osc_rs232_port);
  // The integer range of common show-control panels, without naming one maker's.
  osc_rs232_translate = check(sb, _("Translate Integer Range ( 0..65535, control panels )"));
  rs232->Add(osc_rs232_translate, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);

  // Slot -1 keeps this box out of the hidden groups. It holds the check box that brings the others
  // back, so hiding it with them would leave the operator no way to undo the choice.
  auto* show_control = group(-1, _("Universe Show Control Connection"));
  universe_show_control =
      check(show_control->GetStaticBox(), _("Listen to Universe Show Control (r)(s)(p)"),
            _("Activate communication with Universe. Automatically choose ports and send live sign."),
            id::universe_show_control);
  show_control->Add(universe_show_control, 0, wxALL, 3);

  auto* send_box =
      new wxStaticBoxSizer(wxHORIZONTAL, page, _("Send OSC ( Useful to sync a pool of Lumeranta systems )"));
  // Recorded by hand in the last slot, because the group helper adds boxes without a share of the
  // spare height, while this one is added with proportion 1 so that its filter field can grow.
  osc_groups_[4] = send_box;
  wxWindow* nb = send_box->GetStaticBox();
  auto* send = new wxFlexGridSizer(2, 5, 0, 0);
  send->AddGrowableCol(4);
  osc_send = check(nb, _("Send OSC(s)(p)"), _("Check this to send OSC commands. Be aware of network traffic issues."));
  send->Add(osc_send, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  send->Add(new wxStaticText(nb, wxID_ANY, _("To host/subnet")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_send_address = address_combo(nb, {"10.0.0.2", "192.168.0.10", "192.168.0.255"});
  send->Add(osc_send_address, 0, wxALL, 3);
  send->Add(new wxStaticText(nb, wxID_ANY, _("To Port")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  osc_send_port =
      spin(nb, wxID_ANY, 1, 65535, "", _("The port you send to. Other applications must listen to this port."));
  send->Add(osc_send_port, 0, wxALL, 3);
  // The first row has used five cells. Three spacers and the label fill the first four of the
  // second row, which puts the filter field in the last, growable column under the port.
  for (int i = 0; i < 3; ++i) send->Add(20, 20);
  send->Add(new wxStaticText(nb, wxID_ANY, _("Filter string")), 0, wxALL, 3);
  osc_filter = new wxTextCtrl(nb, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  // The height is given in dialog units, so the field keeps room for several filter lines whatever
  // the font; -1 leaves the width to the sizer.
  osc_filter->SetMinSize(wxSize(-1, nb->ConvertDialogToPixels(wxSize(0, 100)).y));
  osc_filter->SetToolTip(
      _("OSC sending filter: +|-,*token*,[comment(optional)]\n+,*translationX*,osc adresspatterns "
        "must contain 'translationX'\n-,*speed*, osc adresspatterns must not contain 'speed'\n"));
  send->Add(osc_filter, 1, wxALL | wxEXPAND, 3);
  send_box->Add(send, 1, wxEXPAND);
  column->Add(send_box, 1, wxALL | wxEXPAND, 5);
  page->SetSizer(column);

  Bind(wxEVT_CHECKBOX, &ktv_IOdialog::OnUniverseShowControl, this, id::universe_show_control);
}

// Both the check box and the port carry an id because each has a handler that stores its value and
// reopens the port at once. The log check box has none and waits for the opening command.
void ktv_IOdialog::build_tcp_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, page, _("Generic TCP Port"));
  wxWindow* tb = box->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  tcp_open = check(tb, _("Open Generic TCP Receiver Port"),
                   _("Open generic TCP port. Often used for communication with video switchers."), id::open_tcpgeneric);
  row->Add(tcp_open, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  tcp_port = spin(tb, id::tcpgeneric_port, 0, 65535, "8080");
  labelled(tb, row, _("Port Number"), tcp_port);
  tcp_log_input = check(tb, _("Log Input"));
  row->Add(tcp_log_input, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  box->Add(row, 0, wxEXPAND);
  column->Add(box, 0, wxALL | wxEXPAND, 5);
  page->SetSizer(column);
  Bind(wxEVT_CHECKBOX, &ktv_IOdialog::OnOpenTcpGeneric, this, id::open_tcpgeneric);
  Bind(wxEVT_SPINCTRL, &ktv_IOdialog::OnTcpGenericPort, this, id::tcpgeneric_port);
}

void ktv_IOdialog::build_midi_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Midi Device Selection(r)"));
  wxWindow* mb = box->GetStaticBox();
  auto* list_column = new wxBoxSizer(wxVERTICAL);
  // Several devices can be selected at the same time, so the selection has to be read as a list of
  // rows.
  midi_devices =
      new wxListBox(mb, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_MULTIPLE | wxLB_ALWAYS_SB);
  list_column->Add(midi_devices, 1, wxEXPAND);
  box->Add(list_column, 3, wxEXPAND);
  box->Add(new wxStaticLine(mb, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxEXPAND);
  auto* options = new wxBoxSizer(wxVERTICAL);
  // This box stands inside another one, so its parent is the outer static box and its own controls
  // are children of the inner one.
  auto* midi_box = new wxStaticBoxSizer(wxVERTICAL, mb, _("Midi"));
  wxWindow* ib = midi_box->GetStaticBox();
  midi_translate_notes = check(ib, _("Translate NoteOn/NoteOff"));
  midi_motor_fader = check(ib, _("Send Midi to Motor Fader"));
  midi_sync_mtc = check(ib, _("Sync Time to MTC(r)"));
  midi_timecode_to_playlist = check(ib, _("Send Timecode to Playlist(r)"));
  for (wxCheckBox* c : {midi_translate_notes, midi_motor_fader, midi_sync_mtc, midi_timecode_to_playlist}) {
    midi_box->Add(c, 0, wxALL, 3);
  }
  options->Add(midi_box, 0, wxEXPAND);
  options->Add(46, 50, 0, wxALIGN_CENTER);
  auto* loop_box = new wxStaticBoxSizer(wxVERTICAL, mb, _("Time Loop"));
  wxWindow* lb = loop_box->GetStaticBox();
  show_beat_loop = check(lb, _("Show beat loop(r)"));
  show_bpm = check(lb, _("Show bpm in status line"));
  loop_box->Add(show_beat_loop, 0, wxALL, 3);
  loop_box->Add(show_bpm, 0, wxALL, 3);
  // The position in this array is the number the radio box reports: 0 for Automatic, 1 for Manual,
  // 2 for Midi Sync. Reordering the entries would change the meaning of that number.
  const wxString kinds[] = {_("Automatic"), _("Manual"), _("Midi Sync")};
  beat_detection = new wxRadioBox(lb, wxID_ANY, _("Beat Detection Type(r)"), wxDefaultPosition, wxDefaultSize, 3, kinds,
                                  1, wxRA_SPECIFY_COLS);
  loop_box->Add(beat_detection, 0, wxALL, 3);
  options->Add(loop_box, 0, wxEXPAND);
  box->Add(options, 1, wxEXPAND);
  column->Add(box, 1, wxALL | wxEXPAND, 5);
  page->SetSizer(column);
}

// Creates the controls without entries; fill_audio_page puts in the devices, rates and latency, so
// it has to run before the page shows anything useful.
void ktv_IOdialog::build_audio_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* out_box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Audio Output"));
  wxWindow* ob = out_box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(6, 2, 5, 5);
  grid->AddGrowableCol(1);
  open_audio = new wxCheckBox(ob, wxID_ANY, "");
  audio_device = new wxChoice(ob, id::audio_device);
  audio_in_device = new wxChoice(ob, id::audio_in_device);
  audio_samplerate = new wxChoice(ob, wxID_ANY);
  audio_samplerate->SetMinSize(wxSize(200, -1));
  // The slider counts whole milliseconds, from none to one second. The audio manager works in
  // seconds, so fill_audio_page multiplies by 1000 and OnReopenAudio by 0.001.
  audio_latency = new wxSlider(ob, wxID_ANY, 0, 0, 1000, wxDefaultPosition, wxDefaultSize,
                               wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
  audio_latency->SetMinSize(wxSize(200, -1));
  reopen_audio = new wxButton(ob, id::reopen_audio, _("Reopen"));
  // Adds a label and its control as one row of the two-column grid.
  const auto grid_row = [&](const wxString& label, wxWindow* control) {
    grid->Add(new wxStaticText(ob, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 1, wxEXPAND);
  };
  grid_row(_("Open Audio (r)"), open_audio);
  grid_row(_("Device"), audio_device);
  grid_row(_("IN Device"), audio_in_device);
  grid_row(_("Samplerate"), audio_samplerate);
  grid_row(_("Latency"), audio_latency);
  // Takes the label cell of the last row, so the button stands under the controls.
  grid->Add(20, 20);
  grid->Add(reopen_audio, 0);
  out_box->Add(grid, 1, wxALL | wxEXPAND, 5);
  column->Add(out_box, 0, wxALL | wxEXPAND, 5);

  auto* settings_box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Audio Settings"));
  wxWindow* sb = settings_box->GetStaticBox();
  auto* settings = new wxFlexGridSizer(2, 2, 0, 0);
  // The limit here is fixed at 64, whatever the open device offers; OnVisibleChannelCount lowers
  // the stored number to the channels there are.
  visible_channels = spin(sb, id::visible_channels, 0, 64, "");
  settings->Add(new wxStaticText(sb, wxID_ANY, _("Visible Audio Channel Count")), 0, wxALL | wxALIGN_CENTER_VERTICAL,
                3);
  settings->Add(visible_channels, 0, wxALL, 3);
  cascading_fade = check(sb, _("Use Cascading Fade"));
  silent_without_layer = check(sb, _("Clips without Layers are silent"));
  settings->Add(cascading_fade, 0, wxALL, 3);
  settings->Add(silent_without_layer, 0, wxALL, 3);
  settings_box->Add(settings, 1, wxEXPAND);
  column->Add(settings_box, 1, wxALL | wxEXPAND, 5);
  page->SetSizer(column);
  Bind(wxEVT_BUTTON, &ktv_IOdialog::OnReopenAudio, this, id::reopen_audio);
  Bind(wxEVT_SPINCTRL, &ktv_IOdialog::OnVisibleChannelCount, this, id::visible_channels);
}

void ktv_IOdialog::build_wii_page(wxPanel* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The remote named by its kind rather than its maker's product.
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Motion Remote(e)"));
  open_wii = check(box->GetStaticBox(), _("Open Motion Remote Controller(r)"));
  box->Add(open_wii, 0, wxALL, 3);
  column->Add(box, 0, wxALL | wxEXPAND, 5);
  page->SetSizer(column);
}

// --- What acts at once ---

void ktv_IOdialog::OnArtNetConnect(wxCommandEvent&) {
  {
    // Everything is stored before the connection is opened, because the link takes no arguments:
    // the device cannot get the new values from the call. The block ends the reference to the
    // configuration before the devices are touched.
    ktv_singleton_ref<ktv_configuration> config;
    const int card = network_card->GetSelection();
    // A card that is not connected now stays the stored one.
    if (card != wxNOT_FOUND) config->set_string(kArtnet, "networkinterface", entry_setting(network_card, card));
    config->set_string(kArtnet, "shortname", artnet_short_name->GetValue().utf8_string());
    config->set_string(kArtnet, "longname", artnet_long_name->GetValue().utf8_string());
    config->set_int(kArtnet, "firstuniverse", artnet_first_universe->GetValue());
    config->set_int(kArtnet, "subnet", artnet_subnet->GetValue());
    config->set_int(kArtnet, "universe_count", artnet_universe_count->GetValue());
    config->set_bool(kArtnet, "receive_local", receive_local->GetValue());
    config->set_bool(kArtnet, "open_artnet", open_artnet->GetValue());
  }
  const t_iodialog_dmx_links& dmx = iodialog_dmx_links();
  // Without a DMX device the link is empty. The settings are stored all the same, but there is
  // nothing to reopen and no message.
  if (!dmx.open_artnet) return;
  bool ok;
  {
    // No frame while the devices close and reopen their sockets and threads; the output runs again
    // while the result is shown.
    const ktv_render_pause_scope paused;
    ok = dmx.open_artnet();
    // CITP starts only after Art-Net opened and only when its box is checked at this moment; the
    // link may be empty and is then skipped. The message reports success only if every step that
    // ran succeeded.
    if (ok && open_citp->GetValue() && dmx.citp_init) ok = dmx.citp_init();
  }
  ktv_messagebox box(this, ok ? _("Success") : _("Error: check log window"), _("Change Art-Net IP Address"), wxOK);
  box.ShowModal();
}

void ktv_IOdialog::OnOpenCitp(wxCommandEvent&) {
  // Only checking the box asks the question; unchecking it changes nothing else.
  if (!open_citp->GetValue()) return;
  const wxString question = _("Activate Fixture Mode, too? ( recommended )");
  ktv_messagebox box(nullptr, question, question, wxYES_NO);
  // Sets the check box only. Answering No leaves fixture mode as it was rather than switching it
  // off.
  if (box.ShowModal() == wxID_YES) fixture_mode->SetValue(true);
}

void ktv_IOdialog::OnChooseCitpLibrary(wxCommandEvent&) {
  std::string start;
  {
    // The block ends the reference to the configuration before the modal dialog starts its own
    // event loop, in which other handlers may run.
    ktv_singleton_ref<ktv_configuration> config;
    start = config->get_string(kArtnet, "citp_footage_library_base_dir", "");
  }
  wxDirDialog dialog(GetParent(), _("CITP Footage Library Base Path"), wxString::FromUTF8(start),
                     wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString chosen = dialog.GetPath();
  {
    // Stored as soon as the folder is chosen, so cancelling the settings dialog afterwards does
    // not bring the old folder back.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(kArtnet, "citp_footage_library_base_dir", chosen.utf8_string());
  }
  // The field is what OK stores as the library folder the media server lists.
  citp_library_path->ChangeValue(chosen);
  // Runs after the new folder is stored, so a server that reads its library again can find the new
  // setting. The link is empty without a DMX device.
  if (const auto& clear = iodialog_dmx_links().clear_citp_library) clear();
}

std::array<wxSpinCtrl*, 8> ktv_IOdialog::get_sacn_spins() const {
  std::array<wxSpinCtrl*, 8> spins{};
  for (int i = 0; i < 4; ++i) {
    // Interleaves the two rows of spins into the order of the stored list: index 2 is the sACN
    // universe of the second column, index 3 the program universe it goes to. Loading and storing
    // both use this order and must not differ.
    spins[2 * i] = sacn_universe[i];
    spins[2 * i + 1] = sacn_ktv_universe[i];
  }
  return spins;
}

void ktv_IOdialog::load_sacn_mapping() {
  std::vector<int> stored;
  {
    ktv_singleton_ref<ktv_configuration> config;
    // The default list covers a missing setting; sacn_mapping_numbers below covers one that is too
    // short, so the loop always has a number for each spin.
    stored = config->get_int_list(kSacn, "sacn_universe_mapping", kDefaultSacnMapping);
  }
  const std::array<int, 8> numbers = sacn_mapping_numbers(stored);
  const bool enabled = open_sacn->GetValue();
  const std::array<wxSpinCtrl*, 8> spins = get_sacn_spins();
  for (size_t i = 0; i < spins.size(); ++i) {
    wxSpinCtrl* s = spins[i];
    // Unbinding first keeps repeated calls from stacking handlers, since every bound copy would
    // store the mapping and reopen reception again for one step. It does nothing on the first
    // call, and while reception is off the spins stay without a handler.
    s->Unbind(wxEVT_SPINCTRL, &ktv_IOdialog::OnSacnUniverseChanged, this);
    s->SetValue(numbers[i]);
    s->Enable(enabled);
    if (enabled) s->Bind(wxEVT_SPINCTRL, &ktv_IOdialog::OnSacnUniverseChanged, this);
  }
}

void ktv_IOdialog::OnOpenSacn(wxCommandEvent&) {
  {
    // Stored before the link is called, since the call itself says nothing about on or off. The
    // same call follows checking and unchecking.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool(kSacn, "sacn_open", open_sacn->GetValue());
  }
  if (const auto& open = iodialog_dmx_links().open_sacn) open();
  // Reads the mapping again and, above all, lets the spins follow the check box: enabled and bound
  // when it is checked, disabled and unbound when not.
  load_sacn_mapping();
}

void ktv_IOdialog::OnSacnUniverseChanged(wxSpinEvent&) {
  std::vector<int> numbers;
  // The whole list is written whichever spin changed. With the default mapping, setting the second
  // sACN universe to 7 stores 1, 1, 7, 2, 3, 3, 4, 4.
  for (wxSpinCtrl* s : get_sacn_spins()) numbers.push_back(s->GetValue());
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int_list(kSacn, "sacn_universe_mapping", numbers);
  }
  // Called after the block has stored the mapping. This runs for each change a spin reports, so
  // holding an arrow reopens reception step by step.
  if (const auto& open = iodialog_dmx_links().open_sacn) open();
}

namespace {

// The generic TCP port follows its stored settings at once.
void reopen_tcpgeneric() {
  // Without a generic TCP device there is nothing to do. A failed open leaves the stored settings
  // in place and only adds a line to the log.
  if (g_tcpgeneric && !g_tcpgeneric->open()) KTV_INFO("The generic TCP port cannot be opened: see the log above");
}

}  // namespace

void ktv_IOdialog::OnOpenTcpGeneric(wxCommandEvent&) {
  // The temporary reference to the configuration ends with this statement, before the port is
  // reopened. Unchecking takes the same way as checking, so open() is also called with the setting
  // off.
  ktv_singleton_ref<ktv_configuration>()->set_bool(kTcp, "tcpgeneric_open", tcp_open->GetValue());
  reopen_tcpgeneric();
}

void ktv_IOdialog::OnTcpGenericPort(wxSpinEvent&) {
  // The number is stored first and the port reopened after it, for each step of the spin; typing a
  // number avoids opening the ports in between.
  ktv_singleton_ref<ktv_configuration>()->set_int(kTcp, "tcpgeneric_port", tcp_port->GetValue());
  reopen_tcpgeneric();
}

// Fills the page from the state the audio manager is in now, so it also serves to show the result
// of a reopening. Each way out after acquire() has to call done(), or the manager is never
// released.
void ktv_IOdialog::fill_audio_page() {
  audio_device->Clear();
  audio_in_device->Clear();
  ktv_audiomanager* audio = ktv_audiomanager::acquire();
  // Releases only what was acquired: acquire() may have returned null.
  const auto done = [&] {
    if (audio) ktv_audiomanager::release();
  };
  // No manager or no open device: the device lists stay empty and the button is disabled, as there
  // is nothing to choose from.
  if (!audio || !audio->is_open()) {
    reopen_audio->Disable();
    done();
    return;
  }
  reopen_audio->Enable();
  // The index is the manager's direction number: 0 for output, 1 for input.
  wxChoice* choices[2] = {audio_device, audio_in_device};
  for (int direction = 0; direction < 2; ++direction) {
    for (const std::string& name : audio->list_device_names(direction))
      choices[direction]->Append(wxString::FromUTF8(name));
    const int selected = audio->get_selected_device(direction);
    // A device number below 0 means none is selected, and one past the list cannot be shown; in
    // both cases the choice stays without a selection.
    if (selected >= 0 && selected < static_cast<int>(choices[direction]->GetCount())) {
      choices[direction]->SetSelection(selected);
    }
  }
  // Rates and latency are shown for one direction: the output, or the input when no output device
  // is selected. With neither, the rate list stays empty.
  int direction = 0;
  int device = audio->get_selected_device(0);
  if (device < 0) {
    direction = 1;
    device = audio->get_selected_device(1);
  }
  audio_samplerate->Clear();
  if (device >= 0) {
    for (const std::string& rate : audio->list_samplerates(direction, static_cast<unsigned>(device))) {
      audio_samplerate->Append(wxString::FromUTF8(rate));
    }
  }
  // The rate is formatted to match a list entry as text: 48000.0 becomes "48000". Without a
  // matching entry nothing is selected, and OnReopenAudio then returns without opening anything.
  audio_samplerate->SetStringSelection(wxString::Format("%g", audio->get_samplerate()));
  // Seconds to whole milliseconds, cut off rather than rounded.
  audio_latency->SetValue(static_cast<int>(audio->get_latency(direction) * 1000));
  {
    ktv_singleton_ref<ktv_configuration> config;
    // A channel count that was never stored shows as 8.
    visible_channels->SetValue(config->get_int("/audiomanager/out/", "visible_audio_channel_count", 8));
  }
  done();
}

void ktv_IOdialog::OnReopenAudio(wxCommandEvent&) {
  // The controls are read before anything else because fill_audio_page, called further down,
  // overwrites them with what the manager reports.
  const int latency_ms = audio_latency->GetValue();
  const std::string rate_text = audio_samplerate->GetStringSelection().utf8_string();
  char* end = nullptr;
  const double rate = std::strtod(rate_text.c_str(), &end);
  // The whole text has to be a number. No selected rate gives an empty text, and one with anything
  // after the number stops the scan early; in both cases the devices stay as they are.
  if (rate_text.empty() || !end || *end != '\0') return;
  ktv_audiomanager* audio = ktv_audiomanager::acquire();
  if (!audio) return;
  const int result =
      audio->open_devices(audio_device->GetSelection(), audio_in_device->GetSelection(), rate, latency_ms * 0.001);
  ktv_audiomanager::release();
  // Run on success and failure alike, so the page shows the devices, rate and latency the manager
  // really has and not the ones asked for.
  fill_audio_page();
  const wxString text =
      result == 0 ? _("Success")
                  : _("Open Audio Device Failed") + ": " + wxString::FromUTF8(ktv_audiomanager::get_error_text(result));
  ktv_messagebox box(GetParent(), text, text, wxOK);
  box.ShowModal();
}

void ktv_IOdialog::OnVisibleChannelCount(wxSpinEvent&) {
  // Without an audio manager the number from the spin is stored as it is.
  int channels = visible_channels->GetValue();
  if (ktv_audiomanager* audio = ktv_audiomanager::acquire()) {
    // No more channels are stored than the output has: 64 in the spin with a stereo device stores
    // 2. The manager is released again before the configuration is used.
    channels = std::min(channels, audio->get_output_channel_count());
    ktv_audiomanager::release();
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/audiomanager/out/", "visible_audio_channel_count", channels);
}

void ktv_IOdialog::OnUniverseShowControl(wxCommandEvent&) {
  // While the dialog is not yet on the screen the groups are left alone.
  if (!IsShown()) return;
  const bool hide = universe_show_control->GetValue();
  // A group that was never recorded is null and is skipped.
  for (wxSizer* group : osc_groups_) {
    if (!group) continue;
    group->ShowItems(!hide);
    // The frame and its title belong to the static box, which is a window and not an item among
    // the group's controls, so it is switched along with them.
    if (auto* box = dynamic_cast<wxStaticBoxSizer*>(group)) box->GetStaticBox()->Show(!hide);
  }
  // Hidden items give up their room only when the layout is done again: first on the page, then in
  // the dialog around it.
  pages[2]->Layout();
  Layout();
}

void ktv_IOdialog::OnIOMapChoice(wxCommandEvent&) {
  // The map belongs to the device whose lines the dialog holds at the moment; without one, or
  // without a selected map, there is nothing to store.
  ktv_iobase* device = lines_.device();
  if (!device || io_map->GetSelection() == wxNOT_FOUND) return;
  const std::string section = "/io/" + device->type_name();
  const std::string chosen = io_map->GetStringSelection().utf8_string();
  {
    ktv_singleton_ref<ktv_configuration> config;
    // Compared with the device's default when nothing is stored, so picking the map already in use
    // neither writes the setting nor asks for a restart.
    if (config->get_string(section, "io_map", device->get_default_preset_name()) == chosen) return;
    config->set_string(section, "io_map", chosen);
  }
  // The programming map is built at start-up.
  ktv_messagebox box(GetParent(), _("Please Restart"), _("Please Restart"), wxOK);
  box.ShowModal();
}

t_iodialog_dmx_links& iodialog_dmx_links() {
  // One set of links for the whole program, created at the first call and handed out by reference,
  // so that what the device installs is what the handlers find. Each function in it is empty until
  // it is set and must be tested before it is called.
  static t_iodialog_dmx_links links;
  return links;
}
