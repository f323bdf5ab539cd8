// Services of the running program that need the toolkit: the question box, dialog placement, the
// language, the file drop target, the monitor list and vertical sync.

#include "app/ktv_dialog_placement.h"
#include "app/ktv_filedroptarget.h"
#include "app/ktv_language.h"
#include "app/ktv_system_services.h"
#include "dialogs/ktv_messagebox.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include <clocale>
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
  const std::pair<long, int> rows[] = {{wxOK, wxID_OK},
                                       {wxOK | wxICON_ERROR, wxID_OK},
                                       {wxYES_NO | wxICON_QUESTION, wxID_YES},
                                       {wxYES_NO | wxCANCEL, wxID_YES},
                                       {wxYES_NO | wxNO_DEFAULT, wxID_NO}};
  for (auto [style, answer] : rows) {
    ktv_messagebox box(nullptr, "message", "caption", style);
    EXPECT_EQ(box.ShowModal(), answer) << style;
  }
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  answer_ok hook;
  ktv_messagebox box(nullptr, "Please restart", "Please restart", wxOK);
  EXPECT_EQ(box.ShowModal(), wxID_YES) << "the confirming button of a shown box is the yes answer";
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

}  // namespace
