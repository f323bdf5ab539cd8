// The IO dialog's settings pages under the External IO Settings keys: a first opening stores every
// default even when cancelled, OK writes what the operator changed, an unplugged network card or
// MIDI port stays stored (shown as not connected), the sACN mapping from short stored lists, and the
// show control switch hiding the OSC groups.
#include "app/ktv_settings_driver.h"
#include "io/io_test_support.h"
#include "io/ktv_iodialog.h"
#include "io/ktv_iokeyboard.h"
#include "core/ktv_folders.h"
#include "core/ktv_system.h"
#include "dialogs/ktv_messagebox.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace ktv::test {
namespace {

// Answers modal dialogs in place of the operator. wxWidgets calls Enter before a modal dialog is
// shown; a result other than wxID_NONE becomes the return value of ShowModal and the window never
// appears, while wxID_NONE lets the dialog open. The hook works from construction to destruction,
// and the newest hook is asked first, so one made inside another's callback takes precedence.
class answer_hook : public wxModalDialogHook {
 public:
  explicit answer_hook(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
  ~answer_hook() override { Unregister(); }

 protected:
  int Enter(wxDialog* d) override { return answer_(d); }
  // Nothing to do here, but the base class declares it pure virtual. It is not called for a dialog
  // that Enter has answered.
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> answer_;
};

// Each test works on a parent frame and the shared config. Tests either go through run(), which
// includes the settings driver, or build the dialog directly when only its own handlers matter.
class iodialog_settings : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    ASSERT_TRUE(gui_available());
    frame_ = new wxFrame(nullptr, wxID_ANY, "main");
    wxTheApp->SetTopWindow(frame_);
    // No audio device is opened by the audio page.
    config()->set_bool("/audiomanager/out/", "open_audio", false);
  }
  void TearDown() override {
    frame_->Destroy();
    io_test::TearDown();
  }
  // Reads the raw attribute text instead of a typed getter, so a key that was never written
  // ("<missing>") can be told from one stored as an empty text. The text is copied into the
  // returned string while the lock is still held, since the pointer belongs to the config's XML
  // tree.
  std::string stored(const char* section, const char* key) {
    std::lock_guard lock(config()->lock());
    const TiXmlElement* s = config()->find_section(section);
    const char* text = s ? s->Attribute(key) : nullptr;
    return text ? text : "<missing>";
  }
  // Opens the dialog under the settings keys; `operate` changes controls and gives the answer.
  int run(const std::function<int(ktv_IOdialog&)>& operate) {
    // Dialog and driver are new in each run, so whatever a second run shows must have come from
    // the config and not from controls left over from the first.
    ktv_IOdialog dialog(frame_, wxID_ANY, "External IO Settings");
    ktv_settings_driver driver("IO");
    bind_io_settings(driver, dialog);
    // Dialogs that `operate` opens are left to hooks of its own.
    answer_hook hook([&](wxDialog* d) { return d == &dialog ? operate(dialog) : wxID_NONE; });
    // The hook above answers the dialog from inside its modal call, so `operate` runs when the
    // dialog is bound and about to open. Its return value stands for the button pressed.
    return driver.run(dialog);
  }
  // Deleted through Destroy() in TearDown, as wxWidgets requires for top-level windows; never
  // delete it directly.
  wxFrame* frame_ = nullptr;
};

// Section, key and the stored text of the default.
const struct {
  const char* section;
  const char* key;
  const char* value;
} kDefaults[] = {
    {"/osc/broadcast/", "timesync", "0"},
    {"/osc/broadcast/", "address", "192.168.0.255"},
    {"/osc/", "receive", "0"},
    {"/osc/receiving/", "port", "7000"},
    {"/osc/sending/", "mtu_size", "8192"},
    {"/osc/sending/", "address", "10.0.0.2"},
    {"/osc/sending/", "port", "7001"},
    {"/osc/sending/", "filter_out", ""},
    {"/osc/sendingreply/", "sendlivesign", "1"},
    {"/osc/sendingreply/", "address", "10.0.0.2"},
    {"/osc/sendingreply/", "port", "7002"},
    {"/osc/rs232/", "comport_number", "1"},
    {"/io/dmx/", "log_dmx_input", "0"},
    {"/io/dmx/artnet/", "networkinterface", "2.0.0.2"},
    {"/io/dmx/artnet/", "shortname", "Lumeranta1"},
    {"/io/dmx/artnet/", "longname", "Lumeranta Mediaserver Long Name"},
    {"/io/dmx/artnet/", "firstuniverse", "1"},
    {"/io/dmx/artnet/", "universe_count", "1"},
    {"/io/dmx/artnet/", "receive_local", "1"},
    {"/io/", "translate_active_to_fixture_mode", "0"},
    {"/windows/misc/preload", "media_base_lib_path", ""},
    {"/io/dmx/artnet/", "citp_name", "Lumeranta Mediaserver"},
    {"/io/dmx/artnet/", "citp_tcp_port", "60000"},
    {"/io/dmx/artnet/", "citp_layercount", "8"},
    {"/io/dmx/artnet/", "citp_dmxchannelsperlayer", "20"},
    {"/io/tcpgeneric/", "tcpgeneric_port", "8080"},
    {"/generators/", "showtimeloop", "1"},
    {"/generators/", "beatdetectiontype", "0"},
    {"/audiomanager/clips/", "use_cascading_fade", "1"},
    {"/io/midi/", "timesynctomtc", "1"},
    {"/io/midi/", "send_to_motorfader", "0"},
    {"/io/wii", "open_wii", "0"},
};

// Separates two things a cancelled dialog does: the defaults are written by the opening itself,
// while the operator's edits are dropped.
TEST_F(iodialog_settings, a_first_opening_shows_and_stores_every_default_even_when_cancelled) {
  const int answer = run([](ktv_IOdialog& d) {
    EXPECT_EQ(d.osc_listen_port->GetValue(), 7000);
    EXPECT_EQ(d.osc_reply_port->GetValue(), 7002);
    EXPECT_EQ(d.osc_send_port->GetValue(), 7001);
    EXPECT_EQ(d.osc_broadcast_address->GetValue(), "192.168.0.255");
    EXPECT_EQ(d.osc_send_address->GetValue(), "10.0.0.2");
    EXPECT_TRUE(d.osc_livesign->GetValue());
    EXPECT_TRUE(d.receive_local->GetValue());
    EXPECT_EQ(d.citp_layer_count->GetValue(), 8);
    EXPECT_EQ(d.citp_channels_per_layer->GetValue(), 20);
    EXPECT_TRUE(d.midi_sync_mtc->GetValue());
    EXPECT_EQ(d.beat_detection->GetSelection(), 0);
    EXPECT_FALSE(d.open_wii->GetValue());
    // The default card is no card of this machine: shown as such, selected, kept.
    EXPECT_EQ(d.network_card->GetStringSelection(), "2.0.0.2 (not connected)");
    // This edit is cancelled, so the table check below must still find 7000 under /osc/receiving/
    // port, not 9000.
    d.osc_listen_port->SetValue(9000);
    return wxID_CANCEL;
  });
  EXPECT_EQ(answer, wxID_CANCEL);
  for (const auto& k : kDefaults) EXPECT_EQ(stored(k.section, k.key), k.value) << k.section << k.key;
  EXPECT_EQ(stored("/io/midi/devices/", "active_midi_devices"), "<missing>") << "a list never stored stays so";
}

// Covers check boxes, spin controls, text fields, an address box and a radio box. Check boxes are
// stored as "1" or "0", the radio box as its zero-based index.
TEST_F(iodialog_settings, ok_writes_each_kind_of_control_and_the_next_opening_shows_it) {
  run([](ktv_IOdialog& d) {
    d.osc_receive->SetValue(true);
    d.osc_listen_port->SetValue(7100);
    d.osc_send_address->ChangeValue("127.0.0.1");  // typed, not in the list
    // The line break is part of the value and has to survive the XML attribute both ways.
    // ChangeValue sends no text event, so the stored text comes from reading the control on OK.
    d.osc_filter->ChangeValue("+,*layer*,\n");
    d.artnet_short_name->ChangeValue("Stage left");
    d.beat_detection->SetSelection(2);
    d.tcp_port->SetValue(8181);
    d.open_wii->SetValue(true);
    return wxID_OK;
  });
  EXPECT_EQ(stored("/osc/", "receive"), "1");
  EXPECT_EQ(stored("/osc/receiving/", "port"), "7100");
  EXPECT_EQ(stored("/osc/sending/", "address"), "127.0.0.1");
  EXPECT_EQ(stored("/osc/sending/", "filter_out"), "+,*layer*,\n");
  EXPECT_EQ(stored("/io/dmx/artnet/", "shortname"), "Stage left");
  EXPECT_EQ(stored("/generators/", "beatdetectiontype"), "2");
  EXPECT_EQ(stored("/io/tcpgeneric/", "tcpgeneric_port"), "8181");
  EXPECT_EQ(stored("/io/wii", "open_wii"), "1");
  // OK also records the position of the dialog, which is no control the test touched.
  EXPECT_NE(stored("/dialogIO/", "posx"), "<missing>");
  run([](ktv_IOdialog& d) {
    EXPECT_TRUE(d.osc_receive->GetValue());
    EXPECT_EQ(d.osc_listen_port->GetValue(), 7100);
    EXPECT_EQ(d.osc_send_address->GetValue(), "127.0.0.1");
    EXPECT_EQ(d.osc_filter->GetValue(), "+,*layer*,\n");
    EXPECT_EQ(d.beat_detection->GetSelection(), 2);
    return wxID_CANCEL;
  });
}

// The mark " (not connected)" belongs to the shown label only. Were it written back on OK, the
// stored address or port name would no longer match the device once it is plugged in again.
TEST_F(iodialog_settings, an_unplugged_network_card_and_midi_ports_stay_stored_on_ok) {
  config()->set_string("/io/dmx/artnet/", "networkinterface", "10.123.45.67");
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {"Desk In", "Desk Out (output)"});
  run([](ktv_IOdialog& d) {
    EXPECT_EQ(d.network_card->GetStringSelection(), "10.123.45.67 (not connected)");
    EXPECT_EQ(d.midi_devices->GetCount(), 2u) << "no MIDI device here: only the kept ports";
    // Both absent ports must be listed and also selected, because the selection is what OK stores;
    // an unselected one would be lost.
    wxArrayInt chosen;
    EXPECT_EQ(d.midi_devices->GetSelections(chosen), 2);
    // " (output)" is part of the stored port name, and only the last bracket is added for display.
    EXPECT_EQ(d.midi_devices->GetString(1), "Desk Out (output) (not connected)");
    d.osc_send->SetValue(true);  // confirmed for another change
    return wxID_OK;
  });
  EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), "10.123.45.67");
  EXPECT_EQ(config()->get_string_array("/io/midi/devices/", "active_midi_devices"),
            (std::vector<std::string>{"Desk In", "Desk Out (output)"}));

  // Picking a card of this machine and dropping a port are the operator's changes.
  std::string picked;
  // This run starts from what the first one stored: the kept card and both ports.
  run([&](ktv_IOdialog& d) {
    EXPECT_GE(d.network_card->GetCount(), 2u) << "loopback at least, and the kept card";
    d.network_card->SetSelection(0);
    // The label is compared with the stored text as it is, so entry 0 must be a connected card; a
    // label carrying the mark would not match.
    picked = d.network_card->GetStringSelection().utf8_string();
    // Entry 0 is "Desk In". Only "Desk Out (output)" stays selected, so the stored list shrinks to
    // that one although the port is still absent.
    d.midi_devices->Deselect(0);
    return wxID_OK;
  });
  EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), picked);
  EXPECT_EQ(config()->get_string_array("/io/midi/devices/", "active_midi_devices"),
            (std::vector<std::string>{"Desk Out (output)"}));
}

// The handler is called directly and the dialog then cancelled, so the values found afterwards can
// only have been written by the handler, not by OK.
TEST_F(iodialog_settings, connect_stores_the_art_net_settings_at_once_and_keeps_an_absent_card) {
  config()->set_string("/io/dmx/artnet/", "networkinterface", "10.123.45.67");
  run([](ktv_IOdialog& d) {
    d.artnet_short_name->ChangeValue("Node 7");
    d.artnet_subnet->SetValue(3);
    d.open_artnet->SetValue(true);
    wxCommandEvent connect;
    d.OnArtNetConnect(connect);  // no DMX device here: the settings only
    return wxID_CANCEL;
  });
  EXPECT_EQ(stored("/io/dmx/artnet/", "shortname"), "Node 7") << "stored even though cancelled";
  EXPECT_EQ(stored("/io/dmx/artnet/", "subnet"), "3");
  EXPECT_EQ(stored("/io/dmx/artnet/", "open_artnet"), "1");
  EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), "10.123.45.67");
}

// The result box of "Connect": Art-Net reopened, and the CITP server restarted when its box is
// ticked; either failing is an error.
TEST_F(iodialog_settings, connect_says_success_only_when_art_net_and_a_ticked_citp_open) {
  // `artnet` and `citp` are what the replaced open functions return, and `citp_calls` is how often
  // the CITP one may run. In the last row Art-Net fails, so CITP is not tried although its box is
  // ticked: 0 calls.
  const struct {
    bool artnet, citp_ticked, citp;
    const char* said;
    int citp_calls;
  } cases[] = {
      {true, false, false, "Success", 0},
      {true, true, true, "Success", 1},
      {true, true, false, "Error: check log window", 1},
      {false, true, true, "Error: check log window", 0},
  };
  // The links are shared beyond this test, hence the copy put back at the end. The functions set
  // in the loop capture its locals by reference and must not outlive them.
  t_iodialog_dmx_links& links = iodialog_dmx_links();
  const t_iodialog_dmx_links kept = links;
  for (const auto& c : cases) {
    int citp_calls = 0;
    // Rendering pauses while the devices reopen, and runs while the result is shown.
    links.open_artnet = [&] {
      EXPECT_TRUE(g_render_paused.load());
      return c.artnet;
    };
    links.citp_init = [&] {
      EXPECT_TRUE(g_render_paused.load());
      ++citp_calls;
      return c.citp;
    };
    std::vector<std::string> said;
    run([&](ktv_IOdialog& d) {
      // Registered later than the hook in run(), so it is asked first and answers the result box
      // with OK; otherwise the box would wait for a click. Other dialogs get OK too but are not
      // recorded.
      answer_hook box([&](wxDialog* shown) {
        if (auto* m = dynamic_cast<ktv_messagebox*>(shown)) {
          said.push_back((m->get_caption() + ": " + m->get_message()).utf8_string());
          EXPECT_EQ(m->GetParent(), &d);
          EXPECT_FALSE(g_render_paused.load());
        }
        return wxID_OK;
      });
      d.open_citp->SetValue(c.citp_ticked);
      wxCommandEvent connect;
      d.OnArtNetConnect(connect);
      return wxID_CANCEL;
    });
    // Comparing the whole list also proves that exactly one box appeared. A failing row is named
    // by its three flags, such as 110 for Art-Net open, CITP ticked and CITP failing.
    EXPECT_EQ(said, (std::vector<std::string>{std::string("Change Art-Net IP Address: ") + c.said}))
        << c.artnet << c.citp_ticked << c.citp;
    EXPECT_EQ(citp_calls, c.citp_calls) << c.artnet << c.citp_ticked << c.citp;
  }
  links = kept;
}

// A library folder changed and OK'd makes the CITP media server read its library again; an OK that
// leaves the folder as it was, or a folder choice cancelled, does not.
TEST_F(iodialog_settings, a_changed_citp_library_folder_is_read_again_by_the_media_server) {
  // The count of clear calls is followed over three steps: a cancelled choice (0), OK with another
  // folder (1), and OK with the same folder (still 1).
  const std::string folder = fresh_folder("citp_chosen");
  config()->set_string("/io/dmx/artnet/", "citp_footage_library_base_dir", folder);
  int cleared = 0;
  iodialog_dmx_links().clear_citp_library = [&] { ++cleared; };
  run([&](ktv_IOdialog& d) {
    // Cancels the folder dialog that the choice handler opens. The settings dialog itself is
    // already past its own Enter call, so this hook does not affect its answer.
    answer_hook cancel([](wxDialog*) { return wxID_CANCEL; });
    wxCommandEvent click;
    d.OnChooseCitpLibrary(click);
    EXPECT_EQ(d.citp_library_path->GetValue(), "") << "a cancelled choice changes nothing";
    EXPECT_EQ(cleared, 0);
    d.citp_library_path->ChangeValue(wxString::FromUTF8(folder));
    return wxID_OK;
  });
  EXPECT_EQ(stored("/windows/misc/preload", "media_base_lib_path"), folder);
  EXPECT_EQ(cleared, 1) << "OK stored another folder";
  run([](ktv_IOdialog&) { return wxID_OK; });
  EXPECT_EQ(cleared, 1) << "the same folder";
  // The function captures the local `cleared` by reference, so it is removed before that variable
  // goes out of scope.
  iodialog_dmx_links().clear_citp_library = {};
}

// The IO map of the shown device: another map is stored at once and asks for a restart (the map is
// built at start-up); choosing the stored one again asks nothing.
TEST_F(iodialog_settings, another_io_map_is_stored_and_asks_for_a_restart) {
  const std::string folder = app_relative_path("./skin/") + "io/keyboard/";
  // The clean-up below deletes this folder with all its contents, so the test runs only where it
  // creates the folder itself.
  if (std::filesystem::exists(folder)) GTEST_SKIP() << "a preset folder of the program is in the way";
  std::filesystem::create_directories(folder);
  for (const char* f : {"Keyboardmap_DE.xml", "Keyboardmap_US.xml"}) std::ofstream(folder + f) << "<x/>";
  config()->set_int("/io/dialogsettings/", "lastopen", 2);
  ktv_iokeyboard keyboard;
  // The global points at a local object. It is cleared after the inner block has destroyed the
  // dialog and before the keyboard goes out of scope.
  g_iokeyboard = &keyboard;
  std::vector<std::string> boxes;
  {
    ktv_IOdialog dialog(frame_, wxID_ANY, "External IO Settings");
    answer_hook hook([&](wxDialog* d) {
      if (auto* box = dynamic_cast<ktv_messagebox*>(d)) {
        boxes.push_back((box->get_caption() + ": " + box->get_message()).utf8_string());
        EXPECT_EQ(box->GetParent(), frame_) << "on the main window";
      }
      return wxID_OK;
    });
    ASSERT_TRUE(dialog.io_map->IsEnabled());
    EXPECT_EQ(dialog.io_map->GetStringSelection(), "Keyboardmap_DE") << "the default map";
    wxCommandEvent choice;
    // The first pick equals the default map and asks nothing, the second differs and brings the
    // one box expected below, and the third repeats the map just stored.
    for (const char* chosen : {"Keyboardmap_DE", "Keyboardmap_US", "Keyboardmap_US"}) {
      // Selecting from code sends no choice event, so the handler is called by hand.
      dialog.io_map->SetStringSelection(chosen);
      dialog.OnIOMapChoice(choice);
    }
  }
  g_iokeyboard = nullptr;
  EXPECT_EQ(boxes, (std::vector<std::string>{"Please Restart: Please Restart"}));
  EXPECT_EQ(stored("/io/keyboard", "io_map"), "Keyboardmap_US");
  std::filesystem::remove_all(folder);
  // remove() deletes a directory only when it is empty, and the error code keeps a refusal from
  // throwing. The inner folder goes first so that the outer one can become empty.
  std::error_code ec;
  std::filesystem::remove(app_relative_path("./skin/") + "io", ec);
  std::filesystem::remove(app_relative_path("./skin"), ec);
}

TEST(iodialog_network_cards, lists_ipv4_addresses_once_in_ascending_order) {
  const std::vector<std::string> cards = iodialog_network_cards();
  EXPECT_NE(std::find(cards.begin(), cards.end(), "127.0.0.1"), cards.end());
  EXPECT_EQ(cards, iodialog_network_cards()) << "the same order every time";
  // A colon occurs in IPv6 addresses but not in dotted IPv4 ones.
  for (const std::string& card : cards) EXPECT_EQ(card.find(':'), std::string::npos) << card;
}

// Missing entries are filled by position, not by restarting the default pairs: {7, 2, 9} keeps its
// three values and takes the defaults from index 3 on, giving 7, 2, 9, 2, 3, 3, 4, 4. Anything
// after the eighth value is dropped, such as the 99.
TEST(sacn_mapping_numbers, short_lists_take_the_default_pairs_long_ones_are_cut) {
  const struct {
    std::vector<int> stored;
    std::array<int, 8> numbers;
  } cases[] = {
      {{}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {{7, 2, 9}, {7, 2, 9, 2, 3, 3, 4, 4}},
      {{5, 1, 6, 2, 7, 3, 8, 4}, {5, 1, 6, 2, 7, 3, 8, 4}},
      {{5, 1, 6, 2, 7, 3, 8, 4, 99}, {5, 1, 6, 2, 7, 3, 8, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(sacn_mapping_numbers(c.stored), c.numbers) << c.stored.size();
}

// No settings driver is bound here, so the dialog itself loads the mapping and its handlers store
// it.
TEST_F(iodialog_settings, the_sacn_spins_show_a_short_mapping_and_follow_open_sacn) {
  config()->set_int_list("/io/dmx/sacn/", "sacn_universe_mapping", {10, 2, 11});
  ktv_IOdialog dialog(frame_, wxID_ANY, "External IO Settings");
  const std::array<wxSpinCtrl*, 8> spins = dialog.get_sacn_spins();
  const int expected[8] = {10, 2, 11, 2, 3, 3, 4, 4};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(spins[i]->GetValue(), expected[i]) << i;
    EXPECT_FALSE(spins[i]->IsEnabled()) << "sACN is closed";
  }
  dialog.open_sacn->SetValue(true);
  wxCommandEvent blank;
  dialog.OnOpenSacn(blank);
  EXPECT_EQ(stored("/io/dmx/sacn/", "sacn_open"), "1") << "stored at once";
  for (wxSpinCtrl* s : spins) EXPECT_TRUE(s->IsEnabled());
  spins[0]->SetValue(12);
  // SetValue on a spin control sends no event, so one is built and sent through the control as if
  // the operator had changed it. It names its source control, as a real one would.
  wxSpinEvent changed(wxEVT_SPINCTRL, spins[0]->GetId());
  changed.SetEventObject(spins[0]);
  spins[0]->GetEventHandler()->ProcessEvent(changed);
  // One change writes all eight numbers, so the short list of three is stored in full from now on,
  // with the filled-in defaults included.
  EXPECT_EQ(config()->get_int_list("/io/dmx/sacn/", "sacn_universe_mapping", {}),
            (std::vector<int>{12, 2, 11, 2, 3, 3, 4, 4}));
}

// The Universe show control switch and file loading over OSC are stored by OK and shown again at
// the next opening.
TEST_F(iodialog_settings, the_show_control_switch_and_file_loading_over_osc_are_stored_on_ok) {
  run([](ktv_IOdialog& d) {
    EXPECT_FALSE(d.universe_show_control->GetValue());
    EXPECT_FALSE(d.osc_allow_file_loading->GetValue());
    d.universe_show_control->SetValue(true);
    d.osc_allow_file_loading->SetValue(true);
    return wxID_OK;
  });
  EXPECT_EQ(stored("/osc/", "receive_universe_showcontrol"), "1");
  EXPECT_EQ(stored("/osc/master/", "allow_file_loading"), "1");
  // A new dialog, so ticked boxes here prove that both values are read back from the config.
  run([](ktv_IOdialog& d) {
    EXPECT_TRUE(d.universe_show_control->GetValue());
    EXPECT_TRUE(d.osc_allow_file_loading->GetValue());
    return wxID_CANCEL;
  });
}

// One control is checked in each of three groups. The switch itself has to stay visible, or the
// operator could not turn the groups on again.
TEST_F(iodialog_settings, the_show_control_switch_hides_five_osc_groups_while_shown) {
  ktv_IOdialog dialog(frame_, wxID_ANY, "External IO Settings");
  dialog.Show();
  dialog.universe_show_control->SetValue(true);
  wxCommandEvent blank;
  // Setting the check box from code sends no event; the handler does the hiding and, after the
  // second call, the showing.
  dialog.OnUniverseShowControl(blank);
  EXPECT_FALSE(dialog.osc_receive->IsShown());
  EXPECT_FALSE(dialog.osc_filter->IsShown());
  EXPECT_FALSE(dialog.osc_rs232_port->IsShown());
  EXPECT_TRUE(dialog.universe_show_control->IsShown());
  dialog.universe_show_control->SetValue(false);
  dialog.OnUniverseShowControl(blank);
  EXPECT_TRUE(dialog.osc_receive->IsShown());
  dialog.Hide();
}

}  // namespace
}  // namespace ktv::test
