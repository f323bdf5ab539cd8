// The file browser's drops that ask the operator first (message boxes need the toolkit): a drop of
// the selection on the status area deletes nothing unless confirmed (unattended: No), a drop on a
// folder row moves after the question (unattended: Yes).

#include "editor/ktv_filebrowser.h"
#include "editor/ktv_filebrowseritem.h"

#include "controls/control_test_support.h"
#include "core/ktv_configuration.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_linksunten.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <wx/modalhook.h>

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class filebrowser_drop_test : public ktv::test::control_test {};

TEST_F(filebrowser_drop_test, a_drop_on_the_status_area_asks_before_deleting) {
  ASSERT_TRUE(ktv::test::gui_available());
  const std::string folder = ktv::test::fresh_folder("drops");
  for (const char* f : {"a.mov", "b.txt", "c.txt"}) ktv::test::write_file(folder + "/" + f, f);
  ::mkdir((folder + "/full").c_str(), 0755);
  ktv_filebrowser browser;
  ktv::test::observer_scope observe_browser(g_filebrowser, browser);
  browser.set_path(folder);
  // With message boxes off the deletion's question answers No (its default), the move's Yes: a moved
  // file loses nothing.
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/stability/", "open_error_message_boxes", false);
  }
  browser.select(folder + "/a.mov");
  ktv_linksunten status;
  ktv_filebrowseritem* row = browser.rows()[1].raw();
  ASSERT_EQ(row->get_path(), folder + "/a.mov");
  EXPECT_FALSE(row->drop_widget(ktv_wptr<ktv_widget>(&status), 0));
  EXPECT_TRUE(exists(folder + "/a.mov"));
  ktv_filebrowseritem* full = browser.rows()[4].raw();
  ASSERT_EQ(full->get_path(), folder + "/full");
  EXPECT_TRUE(full->drop_files({folder + "/b.txt"}));
  EXPECT_FALSE(exists(folder + "/b.txt"));
  EXPECT_TRUE(exists(folder + "/full/b.txt"));

  // The operator's No keeps it.
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/stability/", "open_error_message_boxes", true);
  }
  struct answer_no : wxModalDialogHook {
    answer_no() { Register(); }
    ~answer_no() override { Unregister(); }
    int Enter(wxDialog*) override { return wxID_NO; }
    void Exit(wxDialog*) override {}
  } no;
  full = browser.rows()[3].raw();
  ASSERT_EQ(full->get_path(), folder + "/full");
  EXPECT_TRUE(full->drop_files({folder + "/c.txt"}));
  EXPECT_TRUE(exists(folder + "/c.txt"));
  EXPECT_FALSE(exists(folder + "/full/c.txt"));
}

}  // namespace
