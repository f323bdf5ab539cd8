// The settings-driver sequence on a dialog of the test's own, and the comparison of a show's
// project settings with this machine's.

#include "app/ktv_frame.h"
#include "app/ktv_project_settings.h"
#include "app/ktv_settings_driver.h"
#include "dialogs/ktv_dialog_config_mismatch.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_wxspinctrl.h"
#include "io/ktv_iodialog.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>

namespace {

using hook = ktv::test::modal_answer;

// Tests of the driver need a real GUI and a configuration of their own. The fixture compares
// stored settings as raw attribute text, because parsing them would hide whether "0.555" or "add"
// was rewritten in another form.
class settings_driver : public ktv::test::config_test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no dialog is built where
    // there is no GUI. It also returns before the base class has set up its configuration.
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
  // Attribute() points into the configuration's own document, so the text is copied into the
  // returned string while the lock is still held. The section must exist already; only an absent
  // key becomes "<missing>", which no row expects and which therefore fails with a readable
  // message.
  std::string stored(const char* section, const char* key) {
    std::lock_guard lock(config()->lock());
    const char* text = config()->find_section(section)->Attribute(key);
    return text ? text : "<missing>";
  }
};

// A settings dialog of every kind of control the drivers bind.
struct fake_dialog : wxDialog {
  // The controls are children of the dialog, which deletes them with itself, so the pointers below
  // are for access only. The ranges matter to the test: spin ends at 10 so that a stored 70 lies
  // outside it, and hundredths runs from 0 to 100 for a value from 0 to 1.
  fake_dialog() : wxDialog(nullptr, wxID_ANY, "fake") {
    check = new wxCheckBox(this, wxID_ANY, "check");
    spin = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, 0, 10, 0);
    expression = new ktv_wxspinctrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, 1, 10000, 1);
    slider = new wxSlider(this, wxID_ANY, 30, 1, 240);
    const wxString modes[] = {"a", "b", "c"};
    radio_box = new wxRadioBox(this, wxID_ANY, "box", wxDefaultPosition, wxDefaultSize, 3, modes);
    text = new wxTextCtrl(this, wxID_ANY);
    choice = new wxChoice(this, wxID_ANY);
    choice->Append("Normal");
    choice->Append("Add");
    hundredths = new wxSlider(this, wxID_ANY, 0, 0, 100);
    // wxRB_GROUP starts a new group and the next button joins it, so setting one of the two clears
    // the other. That lets the pair stand for a single boolean setting.
    yes = new wxRadioButton(this, wxID_ANY, "yes", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    no = new wxRadioButton(this, wxID_ANY, "no");
  }
  wxCheckBox* check;
  wxSpinCtrl* spin;
  ktv_wxspinctrl* expression;
  wxSlider *slider, *hundredths;
  wxRadioBox* radio_box;
  wxTextCtrl* text;
  wxChoice* choice;
  wxRadioButton *yes, *no;
};

// Each row runs the whole sequence once: store, bind, show, answer, and then compare the stored
// text. The columns after the first two are the text expected afterwards. In the changed OK row,
// for example, slider position 29 is stored as "0.29" and the second choice gives way to "Normal".
TEST_F(settings_driver, ok_writes_what_the_operator_changed_and_cancel_writes_nothing) {
  const char* s = "/fake/";
  const struct {
    int answer;
    bool change;
    const char* check;
    const char* spin;
    const char* expression;
    const char* choice;
    const char* hundredths;
    const char* yes;
    const char* posx;
  } rows[] = {
      // Untouched: the out-of-range 70 and 0.555 stay as stored, the defaults stored while filling stay.
      {wxID_OK, false, "1", "70", "480", "add", "0.555", "0", "321"},
      {wxID_CANCEL, true, "1", "70", "480", "add", "0.555", "0", "50"},
      {wxID_OK, true, "0", "4", "3840", "Normal", "0.29", "1", "321"},
  };
  for (const auto& r : rows) {
    // Every row starts from an empty slate; otherwise the values written by one OK would be the
    // starting values of the next row.
    fresh_config();
    // Only these three keys exist before binding. The others are missing on purpose, so that their
    // defaults ("480", "30", "12:00") must turn up in the store even when the dialog is cancelled.
    config()->set_int(s, "spin", 70);
    config()->set_string(s, "choice", "add");
    config()->set_double(s, "hundredths", 0.555);
    fake_dialog dialog;
    ktv_settings_driver driver("Fake");
    driver.bind(s, "check", true, dialog.check);
    driver.bind(s, "spin", 5, dialog.spin);
    driver.bind(s, "expression", 480, dialog.expression);
    driver.bind(s, "slider", 30, dialog.slider);
    driver.bind(s, "radio", 1, dialog.radio_box);
    driver.bind(s, "text", std::string("12:00"), dialog.text);
    driver.bind(s, "choice", std::string("Normal"), dialog.choice);
    driver.bind_hundredths(s, "hundredths", 1.0, dialog.hundredths);
    driver.bind(s, "yes", false, dialog.yes, dialog.no);
    // Counts the runs of the extra step. It has to run exactly once per dialog whatever the
    // answer, unlike the callback given to run(), which is expected on OK only.
    int steps = 0;
    driver.then([&] { ++steps; });
    bool applied = false;
    // The lambda limits the life of the modal hook to this one run. The hook inside has the same
    // name as the result being initialised and hides it there.
    const int answer = [&] {
      hook answer([&](wxDialog* d) {
        EXPECT_EQ(dialog.spin->GetValue(), 10) << "a stored value beyond the range shows at the bound";
        EXPECT_EQ(dialog.choice->GetStringSelection(), "Add") << "chosen ignoring case";
        // 0.555 is 55.5 hundredths and the slider shows 55, so the display loses precision. An
        // untouched OK must still leave "0.555" stored, which holds only if unchanged controls are
        // not written back.
        EXPECT_EQ(dialog.hundredths->GetValue(), 55);
        EXPECT_TRUE(dialog.no->GetValue());
        // The dialog is moved in every row, so only the answer decides whether 321 is stored or
        // the default 50 stays.
        d->Move(321, 123);
        if (r.change) {
          dialog.check->SetValue(false);
          dialog.spin->SetValue(4);
          dialog.expression->SetValue(3840);
          dialog.choice->SetSelection(0);
          dialog.hundredths->SetValue(29);
          dialog.yes->SetValue(true);
        }
        return r.answer;
      });
      return driver.run(dialog, [&] { applied = true; });
    }();
    EXPECT_EQ(answer, r.answer);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(applied, r.answer == wxID_OK);
    EXPECT_EQ(stored(s, "check"), r.check);
    EXPECT_EQ(stored(s, "spin"), r.spin);
    EXPECT_EQ(stored(s, "expression"), r.expression);
    EXPECT_EQ(stored(s, "slider"), "30") << "a missing key is stored with its default, even on Cancel";
    EXPECT_EQ(stored(s, "text"), "12:00");
    EXPECT_EQ(stored(s, "choice"), r.choice);
    EXPECT_EQ(stored(s, "hundredths"), r.hundredths);
    EXPECT_EQ(stored(s, "yes"), r.yes);
    EXPECT_EQ(stored("/dialogFake/", "posx"), r.posx) << "the place is kept on OK only (reading it stores the default)";
  }
}

// Adds what a comparison needs: a main frame, project settings loaded from memory, and list files
// on disk.
class project_settings : public settings_driver {
 protected:
  void TearDown() override {
    // The frame and any dialog still open as its child go first, while the configuration of the
    // base fixture is still in place. Deleting null is harmless when a test never asked for the
    // frame.
    delete frame_;
    settings_driver::TearDown();
  }
  // Built on first use, so a test can put settings into the configuration before the frame exists.
  // Later calls return the same frame, which the tests rely on when they look for a dialog among
  // its children.
  ktvFrame& frame() {
    if (!frame_) frame_ = new ktvFrame(nullptr, "Palcora test", {20, 20}, {1100, 700});
    return *frame_;
  }
  // Takes the inner XML of the configuration element, so callers write only the sections they
  // need. The assertion leaves this helper alone; the calling test goes on after a failure.
  void project(const std::string& sections) {
    ASSERT_TRUE(
        config()->load_project_config_from_bytes("<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0>" +
                                                 sections + "</Configuration0></LumerantaConfiguration20>"));
  }
  // Each call writes into a new folder (compare1, compare2 and so on), so an earlier path keeps
  // its content. One test writes an empty list and then uses its first list again, which depends
  // on this.
  std::string list(const std::string& text) {
    const std::string path =
        ktv::test::fresh_folder("compare" + std::to_string(++lists_)) + "/config_vs_system_compare.txt";
    ktv::test::write_file(path, text);
    return path;
  }
  ktvFrame* frame_ = nullptr;
  int lists_ = 0;
};

// OK on the IO settings names the changed settings that are read only at start-up (the receive
// switch by its mark, the port beside it) and offers the restart; No keeps the program running.
// Settings that act at once, Cancel, and an untouched OK ask nothing.
TEST_F(project_settings, a_changed_restart_setting_is_named_on_ok_and_the_restart_offered) {
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  config()->set_bool("/audiomanager/out/", "open_audio", false);
  const struct {
    const char* what;
    int answer;
    std::function<void(ktv_IOdialog&)> change;
    std::vector<std::string> named;
  } rows[] = {
      {"receive and port",
       wxID_OK,
       [](ktv_IOdialog& d) {
         // Toggled rather than set to a fixed value, so that it is a change whatever was stored
         // before.
         d.osc_receive->SetValue(!d.osc_receive->GetValue());
         d.osc_listen_port->SetValue(7400);
       },
       {"Receive OSC(r)(s)(p)", "Listen on port"}},
      {"an immediate setting", wxID_OK, [](ktv_IOdialog& d) { d.osc_dump_received->SetValue(true); }, {}},
      {"cancelled", wxID_CANCEL, [](ktv_IOdialog& d) { d.osc_receive->SetValue(!d.osc_receive->GetValue()); }, {}},
      {"untouched", wxID_OK, [](ktv_IOdialog&) {}, {}},
  };
  // The rows share one configuration and one frame. The later rows therefore run after the first
  // has stored a changed port without a restart, and must still ask nothing: what counts is a
  // change made in this dialog, not a difference from the start of the program.
  for (const auto& r : rows) {
    std::vector<std::string> boxes;
    {
      // One hook answers both dialogs in turn: the IO settings get the row's change and answer,
      // then a message box is recorded and declined. The box must offer both Yes and No, hence the
      // comparison with the full mask.
      hook answer([&](wxDialog* d) {
        if (auto* io = dynamic_cast<ktv_IOdialog*>(d)) {
          r.change(*io);
          return r.answer;
        }
        if (auto* box = dynamic_cast<ktv_messagebox*>(d)) {
          boxes.push_back((box->get_caption() + ": " + box->get_message()).utf8_string());
          EXPECT_EQ(box->get_style() & wxYES_NO, wxYES_NO) << r.what;
        }
        return static_cast<int>(wxID_NO);
      });
      EXPECT_EQ(frame().OnIOSettings(), r.answer == wxID_OK) << r.what;
    }
    if (r.named.empty()) {
      // The fallback 208 returns for a box is No, so even a wrongly shown question would not end
      // the run; it is caught here by its recorded text.
      EXPECT_TRUE(boxes.empty()) << r.what << ": " << (boxes.empty() ? "" : boxes.front());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << r.what;
    EXPECT_EQ(boxes.front().rfind("Please restart: ", 0), 0u) << boxes.front();
    for (const std::string& label : r.named) {
      // Searching with the indent and both line breaks requires the label to stand alone on its
      // line, so a longer label that merely contains it does not match.
      EXPECT_NE(boxes.front().find("\n    " + label + "\n"), std::string::npos) << label << " in " << boxes.front();
    }
    EXPECT_EQ(stored("/osc/receiving/", "port"), "7400");
  }
}

// The rows of the mismatch dialog: name, default, current, project and restart texts.
std::vector<std::vector<std::string>> rows_of(ktv_dialog_config_mismatch& dialog) {
  // Flattens the grid into one list of texts. An item without a window, such as a spacer, gives an
  // empty cell, because leaving it out would shift all later columns.
  std::vector<std::string> cells;
  for (wxSizerItem* item : dialog.grid->GetChildren()) {
    wxWindow* w = item->GetWindow();
    cells.push_back(w ? w->GetLabel().utf8_string() : std::string());
  }
  std::vector<std::vector<std::string>> rows;
  // Starts at 5 to pass over the header row and cuts five cells at a time. With 15 cells it yields
  // the rows starting at 5 and 10; an incomplete last row would be dropped.
  for (size_t i = 5; i + 5 <= cells.size(); i += 5) rows.emplace_back(cells.begin() + i, cells.begin() + i + 5);
  return rows;
}

// The open mismatch dialog of the frame (one being destroyed does not count), or null.
ktv_dialog_config_mismatch* open_mismatch(ktvFrame& frame) {
  // wxWidgets puts off the deletion of a top-level window until idle time, so a closed dialog can
  // stay among the frame's children for a while. Without the IsBeingDeleted() test it would be
  // taken for an open one.
  for (wxWindow* w : frame.GetChildren()) {
    auto* dialog = dynamic_cast<ktv_dialog_config_mismatch*>(w);
    if (dialog && !dialog->IsBeingDeleted()) return dialog;
  }
  return nullptr;
}

// No event loop runs between the steps of a test, so queued calls and idle work, including the
// delayed deletion of windows, are carried out by hand. Several rounds are made because handling
// one event may queue another.
void settle() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

TEST_F(project_settings, differing_settings_are_listed_and_the_chosen_project_values_taken_exactly) {
  project(
      "<performance framerate=\"25\"/><windows><misc track_count=\"3\" layer_count=\"4\" repeatmode=\"2\" "
      "layer_default_fadein_value=\"0.1234567\" latitude=\"48.1\" timer_daily_triggertime=\"12:00\"/></windows>");
  // Nine complete groups, of which six are expected as rows: the trigger time equals the
  // project's, "float" is no known type, and "x1" is no number. The last group has only three
  // words. The tab between two groups and the section without its closing slash check that the
  // layout is read leniently.
  const std::string path = list(
      "/performance/ framerate 30 long -\n/windows/misc/ track_count 2 long x\n"
      "/windows/misc/ layer_count 8 long X\t/windows/misc repeatmode 0 long -\n"
      "/windows/misc/ layer_default_fadein_value 1 double -\n/windows/misc/ latitude 52.5 string -\n"
      "/bad/ key 1 float -\n/windows/misc/ timer_daily_triggertime 12:00 string -\n/windows/misc/ broken x1 long -\n"
      "/short/ group 1");
  int restart_questions = 0;
  ktv::test::log_capture log;
  hook answer([&](wxDialog* d) {
    auto* box = dynamic_cast<ktv_messagebox*>(d);
    EXPECT_NE(box, nullptr) << "only the restart question waits for an answer";
    if (!box) return static_cast<int>(wxID_OK);
    ++restart_questions;
    EXPECT_EQ(box->get_message(), "Please restart");
    EXPECT_EQ(box->get_style() & wxCANCEL, 0);
    return static_cast<int>(wxID_NO);
  });
  // Nobody is waited for: the comparison returns with the dialog built, and shows it once the
  // event being handled is done; this machine's values stay meanwhile.
  frame().compare_project_settings_with(path);
  // Looked up before any event is handled, which shows that the dialog exists when the call
  // returns although it is not yet visible.
  ktv_dialog_config_mismatch* mismatch = open_mismatch(frame());
  ASSERT_NE(mismatch, nullptr);
  EXPECT_FALSE(mismatch->IsShown());
  settle();
  EXPECT_TRUE(mismatch->IsShown());
  EXPECT_FALSE(mismatch->IsModal());
  EXPECT_EQ(mismatch->GetTitle(), "C003: Mismatch between project and system property detected");
  // The table fits the shown dialog: its last column, header "Software restart\nneeded", is whole.
  const wxRect restart = mismatch->header_restart->GetRect();
  EXPECT_GE(restart.GetWidth(), mismatch->header_restart->GetBestSize().GetWidth());
  EXPECT_LE(restart.GetRight(), mismatch->panel->GetClientSize().GetWidth()) << "the last column is cut";
  // The fallback 0 is neither this machine's value nor the project's, so a missing key could not
  // pass for a correct one.
  EXPECT_EQ(config()->get_int("/performance/", "framerate", 0), 30);
  EXPECT_EQ(config()->get_int("/windows/misc/", "track_count", 0), 2);
  // Copied now because closing the dialog destroys the grid the texts come from.
  const std::vector<std::vector<std::string>> seen = rows_of(*mismatch);
  // Project for everything but the frame rate; then the close box.
  std::vector<wxRadioButton*> radios;
  for (wxWindow* w : mismatch->panel->GetChildren()) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) radios.push_back(r);
  }
  // Each row has two buttons, Current and then Project, so the Project buttons have odd indexes.
  // Index 1 belongs to the frame rate and is skipped; 3, 5, 7, 9 and 11 choose the project for the
  // other five rows.
  for (size_t i = 3; i < radios.size(); i += 2) radios[i]->SetValue(true);
  EXPECT_EQ(config()->get_int("/windows/misc/", "track_count", 0), 2) << "nothing is taken before the answer";
  // Closing counts as an answer: the choices as they stand are taken, just as the values checked
  // below show.
  mismatch->Close();
  settle();
  EXPECT_EQ(open_mismatch(frame()), nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"/performance/framerate", "30", "30", "25", "-"},
      {"/windows/misc/track_count", "2", "2", "3", "x"},
      {"/windows/misc/layer_count", "8", "8", "4", "X"},
      {"/windows/misc/repeatmode", "0", "0", "2", "-"},
      {"/windows/misc/layer_default_fadein_value", "1", "1", "0.123457", "-"},
      {"/windows/misc/latitude", "52.5", "52.5", "48.1", "-"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(config()->get_int("/performance/", "framerate", 0), 30) << "kept at Current";
  EXPECT_EQ(config()->get_int("/windows/misc/", "track_count", 0), 3);
  EXPECT_EQ(config()->get_int("/windows/misc/", "repeatmode", 0), 2);
  // The table shows six significant digits, "0.123457", while the stored value must equal
  // 0.1234567 exactly. It therefore has to come from the project's settings and not from the
  // label.
  EXPECT_EQ(config()->get_double("/windows/misc/", "layer_default_fadein_value", 0), 0.1234567) << "not its %g text";
  EXPECT_EQ(config()->get_string("/windows/misc/", "latitude", ""), "48.1") << "text settings are taken too";
  EXPECT_EQ(restart_questions, 1) << "track_count needs a restart; a capital X does not ask";
  EXPECT_TRUE(
      log.contains("C003: Mismatch between project and system property detected\nSetting: "
                   "/performance/framerate\nProject: 25\nSystem: 30\n"));
  // Each comparison adds 1 for an error that begins with the code and 0 for any other, so
  // unrelated errors do not disturb the count.
  size_t c004 = 0;
  for (const std::string& e : log.errors())
    c004 += e.rfind("C004: Cannot read project and system property database file", 0) == 0;
  EXPECT_EQ(c004, 2u) << "the unknown type and the default that is no number";
  EXPECT_EQ(config()->get_int("/windows/misc/", "layer_count", 0), 4);
}

// Goes through the reasons for silence one at a time: no project settings, equal values (30 and
// 30), a list file that does not exist, and a list without entries.
TEST_F(project_settings, nothing_shows_without_project_settings_list_or_difference) {
  hook answer([&](wxDialog* d) {
    ADD_FAILURE() << "nothing asks: " << d->GetTitle().utf8_string();
    return static_cast<int>(wxID_OK);
  });
  const std::string path = list("/performance/ framerate 30 long x\n");
  frame().compare_project_settings_with(path);
  project("<performance framerate=\"30\"/>");
  frame().compare_project_settings_with(path);
  frame().compare_project_settings_with(path + ".missing");
  project("<performance framerate=\"50\"/>");
  frame().compare_project_settings_with(list(""));
  settle();
  EXPECT_EQ(open_mismatch(frame()), nullptr);
  // OK without a choice keeps every value and asks nothing.
  frame().compare_project_settings_with(path);
  settle();
  ktv_dialog_config_mismatch* mismatch = open_mismatch(frame());
  ASSERT_NE(mismatch, nullptr);
  // The click is sent straight to the button's handler, so the test needs neither the mouse nor
  // the keyboard focus.
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  mismatch->ok->GetEventHandler()->ProcessEvent(ok);
  settle();
  EXPECT_EQ(open_mismatch(frame()), nullptr);
  EXPECT_EQ(config()->get_int("/performance/", "framerate", 0), 30);
}

// Two shows in a row with one dialog left unanswered. A choice made in the first must not reach
// the configuration when the second takes its place.
TEST_F(project_settings, a_later_show_replaces_an_open_question_which_then_changes_nothing) {
  const std::string path = list("/performance/ framerate 30 long -\n");
  project("<performance framerate=\"25\"/>");
  frame().compare_project_settings_with(path);
  settle();
  ktv_dialog_config_mismatch* first = open_mismatch(frame());
  ASSERT_NE(first, nullptr);
  std::vector<wxRadioButton*> radios;
  for (wxWindow* w : first->panel->GetChildren()) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) radios.push_back(r);
  }
  ASSERT_EQ(radios.size(), 2u);
  radios[1]->SetValue(true);  // 25 chosen, never confirmed
  project("<performance framerate=\"40\"/>");
  frame().compare_project_settings_with(path);
  settle();
  ktv_dialog_config_mismatch* second = open_mismatch(frame());
  ASSERT_NE(second, nullptr);
  // The first dialog may already be destroyed here, so its pointer is only compared and never
  // followed.
  EXPECT_NE(second, first);
  EXPECT_EQ(rows_of(*second),
            (std::vector<std::vector<std::string>>{{"/performance/framerate", "30", "30", "40", "-"}}));
  EXPECT_EQ(config()->get_int("/performance/", "framerate", 0), 30) << "the replaced question took nothing";
  // Nothing was chosen in this dialog, so closing it keeps 30 and takes neither 25 nor 40.
  second->Close();
  settle();
  EXPECT_EQ(config()->get_int("/performance/", "framerate", 0), 30);
}

// Words are separated by any white space and grouped by count alone, so "/b/" at the end of one
// line and "k2" on the next belong to the same row. The text holds 14 words: two full groups and
// four left over.
TEST(config_compare_list, five_words_a_setting_in_any_layout) {
  const auto rows = parse_config_compare_list("/a/ k1 1 long x /b/\nk2\t2.5 double -\n\n/c/ k3 t string\n");
  ASSERT_EQ(rows.size(), 2u) << "a last group of fewer than five words is ignored";
  EXPECT_EQ(rows[1].section, "/b/");
  EXPECT_EQ(rows[1].key, "k2");
  EXPECT_EQ(rows[1].def, "2.5");
  EXPECT_EQ(rows[1].type, "double");
  EXPECT_EQ(rows[1].restart, "-");
  std::string many;
  // Five groups more than the limit are offered; the result must stop at the limit instead of
  // growing with the file.
  for (size_t i = 0; i < kCompareListMaxRows + 5; ++i) many += "/s/ k 1 long -\n";
  EXPECT_EQ(parse_config_compare_list(many).size(), kCompareListMaxRows);
}

// A control whose label carries marks says on hover what they mean; a hint of its own stays.
TEST_F(settings_driver, marked_labels_explain_their_marks_on_hover) {
  wxDialog dialog(nullptr, wxID_ANY, "marks");
  auto* restart = new wxCheckBox(&dialog, wxID_ANY, "Use translation(r)");
  auto* two = new wxStaticText(&dialog, wxID_ANY, "Default track count (r)(p)");
  auto* own = new wxCheckBox(&dialog, wxID_ANY, "Show tiny cursor in output window(r)");
  // Set before the driver runs, since the driver must find it there to leave it alone even though
  // the label carries a mark.
  own->SetToolTip("its own hint");
  auto* plain = new wxCheckBox(&dialog, wxID_ANY, "Lock");
  ktv_settings_driver driver("Marks");
  hook cancel([](wxDialog*) { return wxID_CANCEL; });
  // Nothing is bound and the dialog is cancelled, so the hints depend neither on bindings nor on
  // OK. They can be read afterwards because the dialog lives on the stack until the test ends.
  driver.run(dialog);
  EXPECT_EQ(restart->GetToolTipText(), "(r): takes effect after KTV is started again");
  EXPECT_EQ(two->GetToolTipText(), "(r): takes effect after KTV is started again\n(p): has an impact on performance");
  EXPECT_EQ(own->GetToolTipText(), "its own hint");
  EXPECT_TRUE(plain->GetToolTipText().empty());
}

}  // namespace
