// The fixture dialog and the grabbers' bar with windows: the over-a-universe warning once per change
// and OK refused while the layout is too large; "Define Fixture" taking the dialog's values on OK
// and nothing on Cancel; a fixture file that cannot be written reported; which selection shows the
// bar and which grabber its buttons reach.

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/spinctrl.h>

#include <functional>
#include <string>

#include "dialogs/ktv_messagebox.h"
#include "mapping/ktv_dialogdmxgrabber.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "mapping/ktv_keystone2grabber_dmx.h"
#include "mapping/ktv_keystone2grabbercontrol_dmx.h"
#include "mapping_gl_support.h"
#include "support/ktv_log_capture.h"

namespace ktv::test {
namespace {

// Ends every modal dialog with the answer its look gives, counting them.
class answering : public wxModalDialogHook {
 public:
  // Registration lasts exactly as long as the object, so a test answers dialogs by keeping one in
  // scope and nothing stays hooked afterwards.
  explicit answering(std::function<int(wxDialog*)> look) : look_(std::move(look)) { Register(); }
  ~answering() override { Unregister(); }
  int shown = 0;

 protected:
  // wxWidgets calls this before a modal dialog appears. Any result other than wxID_NONE becomes
  // the result of ShowModal at once, so the dialog never waits for input; look_ can still read and
  // change its controls first.
  int Enter(wxDialog* d) override {
    ++shown;
    return look_(d);
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> look_;
};

// The cast gives null both for an unknown id and for a control of another kind. The assertion then
// leaves only this helper, and the calling test goes on.
void set_spin(wxWindow& dialog, int id, int value) {
  auto* spin = dynamic_cast<wxSpinCtrl*>(dialog.FindWindow(id));
  ASSERT_TRUE(spin) << id;
  spin->SetValue(value);
}

class dmx_grabber_dialog : public mapping_gl_test {
 protected:
  void SetUp() override {
    mapping_gl_test::SetUp();
    state_.config->set_bool("/stability/", "open_error_message_boxes", true);
  }
};

TEST_F(dmx_grabber_dialog, warns_once_per_change_past_a_universe_and_refuses_ok) {
  int warnings = 0;
  answering boxes([&](wxDialog* d) {
    auto* box = dynamic_cast<ktv_messagebox*>(d);
    if (box && box->get_caption() == "Grabber exceeded" &&
        box->get_message() == "Warning: sum greater than one Universe")
      ++warnings;
    return wxID_OK;
  });
  ktv_dialogdmxgrabber dialog(nullptr, wxID_ANY, "DMX Grabber");
  KTV_DMX_Fixture fixture;
  dialog.fixture = &fixture;
  // Id 7000 holds the columns and 7003 the rows. With three channels per pixel 19 x 9 needs 513
  // channels, one more than the 512 of a universe, while 19 x 8 needs 456.
  set_spin(dialog, 7000, 19);
  set_spin(dialog, 7003, 9);  // 513 channels
  dialog.update_preview();
  dialog.update_preview();  // a further step that keeps it too large
  EXPECT_EQ(warnings, 1);
  // Going back to a layout that fits arms the warning again, so the next step past the limit
  // counts as a second one.
  set_spin(dialog, 7003, 8);
  dialog.update_preview();
  set_spin(dialog, 7003, 9);
  dialog.update_preview();
  EXPECT_EQ(warnings, 2);
  // The click is handed straight to the dialog's event handler, so no modal loop is needed. The
  // layout has not changed since the second warning, which shows that OK warns on its own account.
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  ok.SetEventObject(dialog.FindWindow(wxID_OK));
  dialog.GetEventHandler()->ProcessEvent(ok);
  EXPECT_EQ(warnings, 3) << "OK is refused with the warning";
}

TEST_F(dmx_grabber_dialog, define_fixture_takes_the_dialog_on_ok_and_nothing_on_cancel) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_dmx>();
  // The hook captures this by reference, so assigning it later changes the reply to the next
  // dialog. The spin controls are filled in before either reply, so Cancel has real entries to
  // discard.
  int answer = wxID_CANCEL;
  answering dialogs([&](wxDialog* d) {
    // The cast keeps both returns of the lambda at int, which its deduced return type requires.
    if (d->GetTitle() != "DMX Grabber") return static_cast<int>(wxID_OK);
    set_spin(*d, 7000, 4);
    set_spin(*d, 7003, 2);
    set_spin(*d, 7006, 10);
    return answer;
  });
  g->define_fixture();
  EXPECT_EQ(g->get_grab_size(), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_EQ(g->dmx_start_value, 0);
  EXPECT_TRUE(g->fixture.cells.empty());
  answer = wxID_OK;
  g->define_fixture();
  // 4 columns by 2 rows give 8 cells of three channels each, and the start value comes from
  // control 7006.
  EXPECT_EQ(g->get_grab_size(), (std::pair<int32_t, int32_t>{4, 2}));
  EXPECT_EQ(g->dmx_start_value, 10);
  ASSERT_EQ(g->fixture.cells.size(), 8u);
  EXPECT_EQ(g->fixture.cells[7].channels.size(), 3u);
  // One dialog for each call and no warning box besides: 8 pixels of three channels are far below
  // a universe.
  EXPECT_EQ(dialogs.shown, 2);
}

TEST_F(dmx_grabber_dialog, a_fixture_file_that_cannot_be_written_is_reported) {
  KTV_DMX_Fixture fixture;
  ktv_fixturesaver saver(nullptr, &fixture);
  log_capture log;
  // No folder can be created under /proc, so opening the file fails whatever rights the test runs
  // with. The log capture has to exist before this call to see the message.
  EXPECT_FALSE(saver.save_file("/proc/no/such/folder/f.ktv_dmx_fixture"));
  EXPECT_TRUE(log.contains("Could not save the fixture file /proc/no/such/folder/f.ktv_dmx_fixture"));
}

TEST_F(dmx_grabber_dialog, the_bar_shows_for_one_grabber_and_its_buttons_reach_their_kind) {
  ktv_keystone2grabbercontrol_dmx bar;
  auto* dmx = keystone2_make_element<ktv_keystone2grabber_dmx>();
  auto* artnet = keystone2_make_element<ktv_keystone2grabber_artnet>();
  // The same size as the 2 x 1 section in the patch file below.
  artnet->set_grab_size(2, 1);
  auto* plain = make_test_element(2);
  const struct {
    std::vector<ktv_keystone2element*> list;
    bool shown;
  } rows[] = {{{dmx}, true}, {{artnet}, true}, {{plain}, false}, {{dmx, artnet}, false}, {{}, false}};
  for (const auto& r : rows) {
    bar.element_list.clear();
    for (auto* e : r.list) bar.element_list.push_back(ktv_wptr<ktv_keystone2element>(e));
    EXPECT_EQ(bar.shown(), r.shown) << r.list.size();
  }
  const std::string patch = fresh_folder("grabber-bar") + "/p.ktvartnetpatch";
  write_file(patch,
             "<Lumeranta_ARTNETPatch><Section SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGB\">"
             "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" OutputOffset=\"0\"/></Section></Lumeranta_ARTNETPatch>");
  // The event built below carries only an index and a kind, so the path has to be in the button's
  // text before the event is sent.
  bar.patch_file_button.set_text(wxString::FromUTF8(patch));
  t_widget_event chosen;
  chosen.index = GRABBERCONTROL_PATCH_FILE;
  chosen.kind = t_widget_event_kind::LABEL_CHANGED;
  // With the DMX grabber selected the patch goes nowhere; with the Art-Net grabber it is read.
  bar.element_list = {ktv_wptr<ktv_keystone2element>(dmx)};
  bar.on_child_event(chosen);
  bar.element_list = {ktv_wptr<ktv_keystone2element>(artnet)};
  bar.on_child_event(chosen);
  // The patch lists a single Pixel, so one entry shows that it was read.
  EXPECT_EQ(artnet->patch.pixels.size(), 1u);
}

}  // namespace
}  // namespace ktv::test
