// Services of the running program that need the toolkit: the question box, dialog placement, the
// language, the file drop target, the monitor list and vertical sync.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_dialog_placement.h"
#include "dialogs/ktv_filedroptarget.h"
#include "app/ktv_language.h"
#include "app/ktv_system_services.h"
#include "dialogs/ktv_messagebox.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/modalhook.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class app_services : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
  void TearDown() override {
    reset_locale();
    config_test::TearDown();
  }
};

class answer_ok : public wxModalDialogHook {
 public:
  answer_ok() { Register(); }
  ~answer_ok() override { Unregister(); }

 protected:
  int Enter(wxDialog*) override { return wxID_OK; }
  void Exit(wxDialog*) override {}
};

TEST_F(app_services, the_question_box_answers_by_itself_when_boxes_are_off) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  // Ok for a notice; No where No is the default or Yes would throw away unsaved work; else Yes.
  const std::pair<long, int> rows[] = {{wxOK, wxID_OK},
                                       {wxOK | wxICON_ERROR, wxID_YES},
                                       {wxYES_NO | wxICON_QUESTION, wxID_YES},
                                       {wxYES_NO | wxCANCEL, wxID_YES},
                                       {wxYES_NO | wxNO_DEFAULT, wxID_NO},
                                       {wxYES_NO | ktv_messagebox::kYesDiscardsWork, wxID_NO}};
  for (auto [style, answer] : rows) {
    ktv_messagebox box(nullptr, "message", "caption", style);
    EXPECT_EQ(box.ShowModal(), answer) << style;
  }
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  answer_ok hook;
  ktv_messagebox box(nullptr, "Please restart", "Please restart", wxOK);
  EXPECT_EQ(box.ShowModal(), wxID_OK) << "a shown box gives what its button says";
}

TEST_F(app_services, dialogs_open_where_they_were_unless_that_is_off_every_screen) {
  EXPECT_EQ(get_dialog_position("About"), wxPoint(50, 50));
  store_dialog_position("IO", wxPoint(300, 200));
  EXPECT_EQ(get_dialog_position("IO"), wxPoint(300, 200));
  EXPECT_EQ(config()->get_int("/dialogIO/", "posx", 0), 300);

  const auto screens = toolkit_screen_areas();
  ASSERT_FALSE(screens.empty());
  const t_screen_area& primary = screens.front();
  store_dialog_position("Media", wxPoint(primary.x + 50000, primary.y - 50000));
  const wxPoint placed = get_dialog_position("Media");
  EXPECT_EQ(placed, wxPoint(primary.x + primary.width - 100, primary.y));
}

TEST_F(app_services, without_a_translation_the_interface_is_english_and_numbers_use_a_point) {
  for (bool use_translation : {false, true}) {
    config()->set_bool("/windows/misc/", "usetranslation", use_translation);
    set_language();
    // No catalog "internat" is installed, so the interface speaks English.
    EXPECT_EQ(get_language_code().substr(0, 2), "en") << get_language_code();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    EXPECT_EQ(wxString::Format("%.1f", 2.5), "2.5");
  }
  reset_locale();
  EXPECT_EQ(get_language_code(), "En_US");
}

TEST_F(app_services, a_drop_tells_the_owner_and_keeps_only_the_last_names) {
  auto* owner = new wxFrame(nullptr, wxID_ANY, "drop owner");
  ktv_filedroptarget target(owner);
  std::vector<wxArrayString> seen;
  owner->Bind(ktv_files_dropped_event_type, [&](wxCommandEvent& event) {
    EXPECT_EQ(event.GetId(), -1);
    seen.push_back(target.dropped_files());
  });
  wxArrayString first, second;
  first.Add("/a.mov");
  first.Add("/b.mov");
  second.Add("/c.png");
  EXPECT_TRUE(target.OnDropFiles(1, 2, first));
  EXPECT_TRUE(target.OnDropFiles(1, 2, second));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], second);
  EXPECT_EQ(target.dropped_files(), second);
  delete owner;

  ktv_filedroptarget orphan(nullptr);
  EXPECT_TRUE(orphan.OnDropFiles(0, 0, first));
}

TEST_F(app_services, the_monitor_list) {
  const auto monitors = list_monitors();
  ASSERT_FALSE(monitors.empty());
  for (size_t i = 0; i < monitors.size(); ++i) {
    const t_monitor_info& m = monitors[i];
    if (i > 0) {
      EXPECT_LE(monitors[i - 1].x, m.x) << "sorted by x";
    }
    EXPECT_FALSE(m.name.empty());
    EXPECT_GT(m.width, 0);
    EXPECT_GT(m.mode_width, 0);
    EXPECT_FLOAT_EQ(m.scale_x, static_cast<float>(double(m.mode_width) / m.monitor_width));
    EXPECT_GE(m.refresh_hz, 0);
  }
  config()->set_int("/performance/", "framerate", 0);
  check_monitor_framerates();  // a frame rate of 0 neither divides by zero nor stops the check
}

class vsync : public ktv::test::ktv_gl_test {};

TEST_F(vsync, the_swap_interval_follows_the_setting) {
  ktv::test::reset_settings();
  ktv_singleton_ref<ktv_configuration> config;
  for (int interval : {1, 0}) {
    config->set_bool("/performance/", "vsync", interval == 1);
    // Mesa offers the extension; on a virtual display the interval cannot be read back.
    EXPECT_TRUE(set_vsync_from_settings());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A termination request closes what runs a loop of its own before the shut-down destroys the
// windows: the program's own modal dialog, a native question box and a popup menu each return. The
// cases run in a child process on an X display of their own, where the menu's pointer grab is
// theirs alone.
constexpr const char* kNestedLoopsVariable = "KTV_TEST_NESTED_LOOPS";  // set in the child process only

TEST(nested_loops, open_dialogs_and_menus_are_closed_for_a_termination_request) {
  ASSERT_TRUE(ktv::test::gui_available());
  EXPECT_EQ(ktv::test::run_cases_on_own_display("nested_loops_child.*", {std::string(kNestedLoopsVariable) + "=1"}),
            "");
}

class nested_loops_child : public app_services {
 protected:
  void SetUp() override {
    if (!std::getenv(kNestedLoopsVariable)) GTEST_SKIP() << "run by nested_loops on a display of its own";
    app_services::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", true);
    frame_ = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(300, 200));
    frame_->Show();
    // From inside each loop, as the program's termination watch does: every 100 ms until something
    // was closed. A loop that nothing closes ends the child after 20 s rather than hanging it.
    closer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (close_nested_loops()) {
        ++closed_;
        closer_.Stop();
      } else if (++ticks_ > 200) {
        std::fprintf(stderr, "nothing was closed\n");
        std::_Exit(3);
      }
    });
  }
  void TearDown() override {
    closer_.Stop();
    if (frame_) frame_->Destroy();
    app_services::TearDown();
  }
  void close_soon() {
    ticks_ = 0;
    closer_.Start(100);
  }

  wxFrame* frame_ = nullptr;
  wxTimer closer_;
  int closed_ = 0, ticks_ = 0;
};

TEST_F(nested_loops_child, each_loop_returns_cancelled) {
  EXPECT_FALSE(close_nested_loops()) << "nothing is open";

  wxDialog dialog(frame_, wxID_ANY, "dialog", wxPoint(20, 20), wxSize(200, 100));
  close_soon();
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);

  ktv_messagebox question(frame_, "Do you want to shut down ?", "Shutdown", wxYES_NO | wxICON_QUESTION);
  close_soon();
  EXPECT_EQ(question.ShowModal(), wxID_CANCEL);

  wxMenu menu;
  menu.Append(wxID_HIGHEST + 1, "entry");
  bool chosen = false;
  frame_->Bind(wxEVT_MENU, [&](wxCommandEvent&) { chosen = true; });
  close_soon();
  frame_->PopupMenu(&menu, 30, 30);
  EXPECT_FALSE(chosen);

  EXPECT_EQ(closed_, 3);
  for (int i = 0; i < 20; ++i) wxYield();
  EXPECT_FALSE(close_nested_loops()) << "nothing is left open";
}

}  // namespace
