// The PJLINK cue item: the beamer list split and checked, dry run (logged, nothing sent), the
// element written and read back (checked with xmllint), a password of an older playlist moved into
// the machine's password store and the element saved without it, and an edit of several selected
// cells as one undo group.

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_undoable.h"
#include "core/ktv_xml_reader.h"
#include "playlist/items/ktv_playlistitem_pjlink.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist_run_support.h"
#include "playlist_test_support.h"
#include "protocols/ktv_pjlink_passwords.h"
#include "protocols/ktv_pjlink_queue.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace ktv::test {
namespace {

using pjlink_item_test = playlist_test;

// The cast gives null when the grid makes an item of another class for the kind, which the
// defaults test asserts on before it reads anything.
ktv_playlistitem_pjlink* put_pjlink(ktv_playlistcontainer& grid, int column, int row) {
  return dynamic_cast<ktv_playlistitem_pjlink*>(grid.create_item({column, row}, PLAYLISTITEM_PJLINK).raw());
}

// Splitting keeps empty entries at the front and in the middle and drops those at the end, so
// "a,b,," gives two entries and ",,," none. Spaces are not trimmed. The empties inside have to
// stay because the error messages number the entries by their place in the list.
TEST(pjlink_item_list, beamer_lists_split_join_and_hosts_check) {
  const struct {
    const char* list;
    std::vector<std::string> entries;
    const char* joined;
  } lists[] = {
      {"", {}, ""},           {"10.0.0.1", {"10.0.0.1"}, "10.0.0.1"}, {"a,,b", {"a", "", "b"}, "a,b"},
      {",a", {"", "a"}, "a"}, {"a,b,,", {"a", "b"}, "a,b"},           {" a , b", {" a ", " b"}, " a , b"},
      {",,,", {}, ""},
  };
  for (const auto& l : lists) {
    EXPECT_EQ(pjlink_split_beamer_list(l.list), l.entries) << l.list;
    // Joining is not the reverse of splitting, as it leaves out every empty entry: "a,,b" splits
    // into "a", "" and "b" and comes back as "a,b".
    EXPECT_EQ(pjlink_join_beamer_list(pjlink_split_beamer_list(l.list)), l.joined) << l.list;
  }
  const struct {
    const char* host;
    bool valid;
  } hosts[] = {
      {"192.168.1.1", true},
      {"127.0.0.1", true},
      {"beamer-1.stage.local", true},
      {"Projector3", true},
      {"", false},
      {" 10.0.0.1", false},
      {"10.0.0.256", false},
      {"1.2.3", false},
      {"bad host", false},
      {"-beamer", false},
      {"beamer-", false},
      {"a..b", false},
      {"Enter the beamer IP", false},
      {"host;rm -rf", false},
      {"h\xc3\xa4st", false},
  };
  for (const auto& h : hosts) EXPECT_EQ(pjlink_host_is_valid(h.host), h.valid) << h.host;
}

TEST_F(pjlink_item_test, a_new_item_has_its_defaults_label_and_colour) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_pjlink* item = put_pjlink(grid, 0, 0);
  ASSERT_NE(item, nullptr) << "the kind has its own class";
  EXPECT_TRUE(playlistitem_class_available(PLAYLISTITEM_PJLINK));
  // A new cue sends nothing until dry run is switched off. The dry run test below relies on this
  // default and never sets the flag itself.
  EXPECT_TRUE(item->dry_run);
  EXPECT_EQ(item->pjlink_action, "Power off");
  EXPECT_EQ(item->beamer_list, "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4");
  item->update_cell_label();
  EXPECT_EQ(item->get_text().utf8_string(), "PJLINK | Power off");
  EXPECT_NEAR(item->cell_color.r, 6 / 255.0f, 1e-5);
  EXPECT_NEAR(item->cell_color.g, 64 / 255.0f, 1e-5);
  EXPECT_NEAR(item->cell_color.b, 155 / 255.0f, 1e-5);
  // The comparison covers the order of the names as well as their spelling.
  EXPECT_EQ(pjlink_command_names(), (std::vector<std::string>{"Power on", "Power off", "Video Mute off",
                                                              "Video Mute on", "AV Mute off", "AV Mute on"}));
}

TEST_F(pjlink_item_test, dry_run_logs_each_valid_entry_and_sends_nothing) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_pjlink* item = put_pjlink(grid, 0, 0);
  // Stored for a host that the list below contains, so that the search of the log for the password
  // has something it could find.
  pjlink_passwords().set_password("127.0.0.1", 4352, "hidden-secret");
  // Action names are matched with their case: "power on" is no known command, yet its lines are
  // still logged, with an empty command name.
  const struct {
    const char* action;
    const char* name;
  } actions[] = {{"Power on", "POWER_ON"},
                 {"Power off", "POWER_OFF"},
                 {"Video Mute on", "VIDEO_MUTE_ON"},
                 {"Video Mute off", "VIDEO_MUTE_OFF"},
                 {"AV Mute on", "AV_MUTE_ON"},
                 {"AV Mute off", "AV_MUTE_OFF"},
                 {"power on", ""}};
  for (const auto& a : actions) {
    // A new capture for each action, so that the count of four covers this round alone.
    log_capture log;
    item->pjlink_action = a.action;
    // Two good and two bad entries give four notices in list order. Entries are counted from 1
    // with the empty one included, so "bad host" is entry 3, and a bad entry does not stop the
    // ones after it.
    item->beamer_list = "127.0.0.1,,bad host,beamer-2";
    item->action();
    const std::vector<std::string> notices = log.notices();
    ASSERT_EQ(notices.size(), 4u) << a.action;
    EXPECT_EQ(notices[0], std::string("PJlink connect 127.0.0.1 command: ") + a.name);
    EXPECT_EQ(notices[1], "PL003: Invalid PJLINK host name / IP address at entry 2 :\"\"");
    EXPECT_EQ(notices[2], "PL003: Invalid PJLINK host name / IP address at entry 3 :\"bad host\"");
    EXPECT_EQ(notices[3], std::string("PJlink connect beamer-2 command: ") + a.name);
    for (const std::string& n : notices) EXPECT_EQ(n.find("hidden-secret"), std::string::npos);
  }
  // The queue is looked at after all seven rounds, so one command queued by any of them would show
  // here.
  EXPECT_EQ(pjlink_queue().pending_count(), 0u);
}

TEST_F(pjlink_item_test, the_element_round_trips_and_never_holds_the_password) {
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  ktv_playlistcontainer grid;
  ktv_playlistitem_pjlink* item = put_pjlink(grid, 0, 0);
  item->pjlink_action = "AV Mute on";
  item->dry_run = false;
  item->beamer_list = "10.0.0.7,beamer-2";
  // Markup characters and quotes, which must be escaped in the attribute or element that holds
  // them for the file to stay well-formed.
  item->cell_text = "Mute <all> & \"sides\"";
  pjlink_passwords().set_password("10.0.0.7", 4352, "s3cret");
  TiXmlDocument document;
  // LinkEndChild hands the element to the document, which deletes it; the test must not.
  auto* root = new TiXmlElement("Cells");
  document.LinkEndChild(root);
  item->save_xml(root);
  const std::string path = fresh_folder("pjlink-item") + "/cells.xml";
  ASSERT_TRUE(ktv::write_xml_file(path, document));
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemPJLINKCommand/@PJlinkAction)"), "AV Mute on");
  EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemPJLINKCommand/@PJlinkDialog)"), "0");
  EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemPJLINKCommand/@BeamerList)"), "10.0.0.7,beamer-2");
  EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemPJLINKCommand/@Type)"), "17");
  EXPECT_EQ(xpath(path, "count(//@PJlinkPassword)"), "0");
  // The raw text is searched as well, which would also find the password under another attribute
  // name.
  EXPECT_EQ(read_file(path).find("s3cret"), std::string::npos);

  TiXmlDocument read;
  ASSERT_TRUE(ktv::read_xml_file(path, read, {}).ok());
  // The second item starts with the defaults, "Power off" and dry run on, so the values checked
  // below can only come from the file.
  ktv_playlistitem_pjlink* loaded = put_pjlink(grid, 1, 0);
  loaded->load_xml(read.RootElement()->FirstChildElement(), 0);
  EXPECT_EQ(loaded->pjlink_action, "AV Mute on");
  EXPECT_FALSE(loaded->dry_run);
  EXPECT_EQ(loaded->beamer_list, "10.0.0.7,beamer-2");
  EXPECT_EQ(loaded->cell_text, item->cell_text);
  // "PJlinkDialog" is on only for exactly 1.
  for (const auto& [text, dry] : {std::pair{"1", true}, {"0", false}, {"2", false}, {"-1", false}}) {
    TiXmlElement e("PlaylistItemPJLINKCommand");
    e.SetAttribute("PJlinkDialog", text);
    loaded->load_xml(&e, 0);
    EXPECT_EQ(loaded->dry_run, dry) << text;
  }
}

TEST_F(pjlink_item_test, an_old_playlists_password_moves_into_the_store) {
  ktv_playlistcontainer grid;
  pjlink_passwords().set_password("10.0.0.9", 4352, "kept");
  TiXmlDocument old;
  ASSERT_TRUE(ktv::parse_xml_text("<PlaylistItemPJLINKCommand PJlinkAction=\"Power on\" PJlinkDialog=\"0\" "
                                  "PJlinkPassword=\"old-pass\" BeamerList=\"10.0.0.8,bad host,10.0.0.9\" Type=\"17\"/>",
                                  old, {})
                  .ok());
  ktv_playlistitem_pjlink* item = put_pjlink(grid, 0, 0);
  // The capture has to exist before load_xml, which logs the move.
  log_capture log;
  item->load_xml(old.RootElement(), 0);
  EXPECT_EQ(item->pjlink_action, "Power on");
  EXPECT_TRUE(log.contains("PJ012")) << "the move is told";
  EXPECT_FALSE(log.contains("old-pass"));
  EXPECT_EQ(pjlink_passwords().password_for("10.0.0.8", 4352), "old-pass");
  EXPECT_EQ(pjlink_passwords().password_for("10.0.0.9", 4352), "kept") << "a password of this machine stays";
  TiXmlElement saved("Cells");
  item->save_xml(&saved);
  TiXmlPrinter printer;
  saved.Accept(&printer);
  EXPECT_EQ(std::string(printer.CStr()).find("old-pass"), std::string::npos) << printer.CStr();
  EXPECT_EQ(std::string(printer.CStr()).find("PJlinkPassword"), std::string::npos);
  // The store on disk holds it, for its owner only.
  EXPECT_NE(read_file(pjlink_passwords().path()).find("old-pass"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(pjlink_passwords().path().c_str(), &st), 0);
  // st_mode also carries the file type, so only the permission bits are compared: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(pjlink_item_test, an_edit_of_several_cells_is_one_undo_group) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_pjlink* a = put_pjlink(grid, 0, 0);
  ktv_playlistitem_pjlink* b = put_pjlink(grid, 1, 0);
  ktv_playlistitem_pjlink* unselected = put_pjlink(grid, 2, 0);
  grid.select_item(ktv_wptr<ktv_playlistitem>(a));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(b));
  // Committing first closes what creating the items recorded, so that the clear removes it too and
  // the stack later holds the edit alone.
  undo_group_commit();
  undo_groups_clear();

  create_headless_imgui(800, 300);
  headless_window_frame(ImVec2(800, 300), [&] {
    // The edit is given to one item and runs on each selected item of the class, so b changes
    // without being named.
    playlistitem_apply_edit<ktv_playlistitem_pjlink>(*a, [](ktv_playlistitem_pjlink& p) {
      p.pjlink_action = "Power on";
      p.dry_run = false;
      p.beamer_list = "10.1.1.1";
    });
    return true;
  });
  // Drawing the editor in a later frame, with no control held, takes the pending edit and stores
  // the undo group; the test makes no commit of its own.
  headless_window_frame(ImVec2(800, 300), [&] {
    a->draw_editor();
    return true;
  });
  // Destroyed before the checks, as a failing ASSERT leaves the test early and would skip it.
  ImGui::DestroyContext();
  for (ktv_playlistitem_pjlink* p : {a, b}) {
    EXPECT_EQ(p->pjlink_action, "Power on");
    EXPECT_FALSE(p->dry_run);
    EXPECT_EQ(p->beamer_list, "10.1.1.1");
  }
  EXPECT_EQ(unselected->pjlink_action, "Power off");
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 2u);
  // Undo moves the group from the first stack to the second. The redo below is the same call with
  // the stacks swapped.
  undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
  for (ktv_playlistitem_pjlink* p : {a, b}) {
    EXPECT_EQ(p->pjlink_action, "Power off");
    EXPECT_TRUE(p->dry_run);
    EXPECT_EQ(p->beamer_list, "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4");
  }
  undo_redo_group(redo_stack(), undo_stack(), &ktv_widget::redo);
  EXPECT_EQ(b->pjlink_action, "Power on");
}

}  // namespace
}  // namespace ktv::test
