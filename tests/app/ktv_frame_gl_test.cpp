// The main frame: its menu bar, the recent files, its placement and the questions and order of
// its closing path.

#include "app/ktv_frame.h"
#include "app/ktv_show_loading.h"
#include "core/ktv_menu_commands.h"
#include "dialogs/ktv_messagebox.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

namespace {

// The settings section of the window's placement; stored() and the placement test both go by it.
constexpr const char* kPlacement = "/windows/mainV7/";

// Answers every modal dialog without showing it and counts them.
class answering_hook : public wxModalDialogHook {
 public:
  // The hook is active exactly as long as the object lives, so the tests put it in a block of its
  // own to change the answer between two calls.
  explicit answering_hook(int answer) : answer_(answer) { Register(); }
  ~answering_hook() override { Unregister(); }
  int calls = 0;
  wxString last_message;

 protected:
  // wxWidgets calls this before a modal dialog is shown; any result other than wxID_NONE becomes
  // the result of ShowModal and the dialog never appears.
  int Enter(wxDialog* dialog) override {
    ++calls;
    // Other dialogs are counted too, but leave last_message as it was.
    if (auto* box = dynamic_cast<ktv_messagebox*>(dialog)) last_message = box->get_message();
    return answer_;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_;
};

// Gives each test its own settings and at most one main frame at a time. The tests judge whether a
// close went through by the placement keys: a completed shutdown() stores them, a refused one
// leaves them missing.
class main_frame : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    show_documents().changed_parts = {};  // no show: nothing to save
  }
  void TearDown() override {
    // A test may have put a callback of its own here; it is taken out before the frame goes, so
    // that neither the deletion nor a later test meets it.
    show_documents().changed_parts = {};
    // The frame is deleted here and not by shutdown(), which is why a test can call shutdown()
    // several times on one frame. Deleting a null pointer does nothing, so a test without a frame
    // is fine. The settings are torn down after the frame.
    delete frame_;
    config_test::TearDown();
  }
  // The default position and size are the numbers the closing tests expect to find stored, "123",
  // "45", "1200" and "800". The pointer is replaced without deleting the old frame, so a test that
  // needs another frame calls fresh_frame().
  ktvFrame& make_frame(wxPoint position = {123, 45}, wxSize size = {1200, 800}) {
    frame_ = new ktvFrame(nullptr, "Palcora test", position, size);
    frame_->build_menu_bar();
    return *frame_;
  }
  // A new frame on fresh settings with kiosk mode and message boxes as given.
  ktvFrame& fresh_frame(bool kiosk, bool boxes) {
    // Comes before the two settings, which it would otherwise wipe. It also removes the placement
    // keys of the previous frame, so a stored "lastposX" can only come from the frame made here.
    fresh_config();
    config()->set_bool("/windows/misc/", "kiosk_mode", kiosk);
    config()->set_bool("/stability/", "open_error_message_boxes", boxes);
    delete frame_;
    return make_frame();
  }
  // The placement key's stored text, or "<missing>".
  std::string stored(const char* key) {
    // The text belongs to the settings document, so the lock is held until it has been copied into
    // the returned string. Reading the raw attribute tells a missing key from a stored value,
    // which a getter with a default cannot do.
    std::lock_guard lock(config()->lock());
    const char* text = config()->find_section(kPlacement)->Attribute(key);
    return text ? text : "<missing>";
  }

  ktvFrame* frame_ = nullptr;
};

TEST_F(main_frame, the_menu_bar_holds_every_command) {
  ktvFrame& frame = make_frame();
  wxMenuBar* bar = frame.GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const char* titles[] = {"File", "Set", "Preload", "Playlist", "Keystone", "Capture", "Settings"};
  // An ASSERT, because the loop below asks for the label of each of the seven menus by index.
  ASSERT_EQ(bar->GetMenuCount(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(bar->GetMenuLabelText(i), titles[i]);

  // The ids are written as plain numbers, not as ktv_menu_id names, so changing a constant there
  // makes this table fail instead of changing along with it. An empty accel means the item must
  // have no shortcut.
  const struct {
    int id;
    const char* label;
    const char* accel;
    wxItemKind kind;
  } items[] = {
      {6011, "New Show", "", wxITEM_NORMAL},
      {6016, "Load", "Ctrl+L", wxITEM_NORMAL},
      {6014, "Save", "Ctrl+S", wxITEM_NORMAL},
      {6015, "Save as..", "Ctrl+Shift+S", wxITEM_NORMAL},
      {6063, "Load Showfile", "", wxITEM_NORMAL},
      {6064, "Edit Showfile", "", wxITEM_NORMAL},
      {6065, "Create Showfile", "", wxITEM_NORMAL},
      {6035, "Undo", "Ctrl+Z", wxITEM_NORMAL},
      {6036, "Redo", "Ctrl+Y", wxITEM_NORMAL},
      {5006, "Exit", "", wxITEM_NORMAL},
      {6066, "Go Kiosk Mode", "", wxITEM_NORMAL},
      {6017, "Load Set", "", wxITEM_NORMAL},
      {6012, "Save Set", "", wxITEM_NORMAL},
      {6013, "Save Set as..", "", wxITEM_NORMAL},
      {6018, "Clear Set", "", wxITEM_NORMAL},
      {6019, "Import Set", "", wxITEM_NORMAL},
      {6044, "Load Preload", "", wxITEM_NORMAL},
      {6048, "Save Preload", "", wxITEM_NORMAL},
      {6049, "Save Preload as..", "", wxITEM_NORMAL},
      {6045, "Clear Preload", "", wxITEM_NORMAL},
      {6046, "Import Multiple Clips", "", wxITEM_NORMAL},
      {6047, "Add preload places", "", wxITEM_NORMAL},
      {6050, "Load Playlist", "", wxITEM_NORMAL},
      {6054, "Save Playlist", "", wxITEM_NORMAL},
      {6055, "Save Playlist as..", "", wxITEM_NORMAL},
      {6056, "Insert Playlist", "", wxITEM_NORMAL},
      {6057, "Clear Playlist", "", wxITEM_NORMAL},
      {6058, "Wizard ..", "", wxITEM_NORMAL},
      {6051, "Print Playlist", "", wxITEM_NORMAL},
      {6052, "Export Subtitle to .csv", "", wxITEM_NORMAL},
      {6053, "Import Subtitle from .csv", "", wxITEM_NORMAL},
      {6059, "Define Time Warp", "", wxITEM_NORMAL},
      {6060, "Run Time Warp", "Ctrl+T", wxITEM_NORMAL},
      {6061, "Stop Time Warp", "Ctrl+Shift+T", wxITEM_NORMAL},
      {6062, "Do only warps", "", wxITEM_CHECK},
      {6034, "Reset Keystone", "", wxITEM_NORMAL},
      {6033, "Load Keystone", "", wxITEM_NORMAL},
      {6031, "Save Keystone", "", wxITEM_NORMAL},
      {6032, "Save Keystone as", "", wxITEM_NORMAL},
      {6039, "Begin Capturing", "Ctrl+Shift+A", wxITEM_NORMAL},
      {6040, "End Capturing", "Ctrl+Shift+B", wxITEM_NORMAL},
      {6042, "Record before keystone", "", wxITEM_CHECK},
      {6041, "Record in fixed frame times", "", wxITEM_CHECK},
      {6043, "Make Screenshot", "Ctrl+Shift+P", wxITEM_NORMAL},
      {6022, "Input and Output - Keyboard, Midi, DMX", "Ctrl+1", wxITEM_NORMAL},
      {6029, "Media - Clips, Live, Virtual", "Ctrl+2", wxITEM_NORMAL},
      {6020, "Shader - Management, Download", "Ctrl+3", wxITEM_NORMAL},
      {6030, "Windows - Misc", "Ctrl+4", wxITEM_NORMAL},
      {6023, "Stability - Performance", "Ctrl+5", wxITEM_NORMAL},
      {6024, "Filecache - Management", "Ctrl+6", wxITEM_NORMAL},
      {6025, "Open Javascript Console", "Ctrl+Shift+J", wxITEM_NORMAL},
      {6009, "Reload Shaders", "Ctrl+Shift+R", wxITEM_NORMAL},
      {6010, "Clear all caches", "", wxITEM_NORMAL},
      {6027, "Error and Log Window", "Ctrl+Shift+L", wxITEM_NORMAL},
      {6028, "Open config.xml directory", "Ctrl+Shift+C", wxITEM_NORMAL},
      {6067, "Check for update", "", wxITEM_NORMAL},
      {6021, "About", "", wxITEM_NORMAL},
  };
  for (const auto& item : items) {
    // Searches all menus and their submenus, so the table checks that an item exists but not which
    // menu it is in.
    wxMenuItem* found = bar->FindItem(item.id);
    ASSERT_NE(found, nullptr) << item.id;
    EXPECT_EQ(found->GetItemLabelText(), item.label) << item.id;
    EXPECT_EQ(found->GetKind(), item.kind) << item.id;
    // GetAccel returns a new object that the caller owns, or null for an item without a shortcut;
    // the unique_ptr frees it.
    std::unique_ptr<wxAcceleratorEntry> accel(found->GetAccel());
    EXPECT_EQ(accel ? accel->ToString() : wxString(), item.accel) << item.id;
  }
  EXPECT_EQ(bar->FindItem(6058)->GetHelp(), "Create Playlist from Preloads or Textfile");
  // The states of the three check items on fresh settings: only "Record before keystone" starts
  // checked.
  EXPECT_FALSE(bar->IsChecked(6062));
  EXPECT_TRUE(bar->IsChecked(6042));
  EXPECT_FALSE(bar->IsChecked(6041));
  // Menus count from 0, so 5 is "Capture", the sixth title above. Position matters here, unlike in
  // the table: Begin Capturing comes first, End Capturing second.
  wxMenu* capture = bar->GetMenu(5);
  EXPECT_EQ(capture->FindItemByPosition(0)->GetId(), 6039);
  EXPECT_EQ(capture->FindItemByPosition(1)->GetId(), 6040);
}

TEST_F(main_frame, recent_files_come_from_the_settings_newest_first) {
  // The settings must be there before the frame is made, since the history is filled while the
  // frame and its menu bar are built. Number 0 is the newest file.
  config()->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/a.ktv");
  config()->set_string("/filesaving/lastfile/", "mru_showfile1", "/shows/b.ktv");
  ktvFrame& frame = make_frame();
  ASSERT_EQ(frame.file_history().GetCount(), 2u);
  EXPECT_EQ(frame.file_history().GetHistoryFile(0), "/shows/a.ktv");
  EXPECT_EQ(frame.file_history().GetHistoryFile(1), "/shows/b.ktv");
  // 5051 is wxID_FILE1, the id wxFileHistory gives its first entry by default.
  wxMenuItem* first = frame.GetMenuBar()->FindItem(5051);
  ASSERT_NE(first, nullptr) << "the recent files are in the menu";
  // Only part of the label is compared, because wxFileHistory puts a number in front of the file
  // name.
  EXPECT_NE(first->GetItemLabelText().find("a.ktv"), wxString::npos);

  // The list was a, b; adding b again gives b, a. Both keys are rewritten at once, without waiting
  // for the program to close.
  frame.add_recent_show("/shows/b.ktv");
  EXPECT_EQ(frame.file_history().GetCount(), 2u) << "a known file moves to the top without a copy";
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile0", ""), "/shows/b.ktv");
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile1", ""), "/shows/a.ktv");
}

TEST_F(main_frame, the_history_keeps_nine_files) {
  // Nine files use the keys 0 to 8, so this tenth key lies outside the list and must come through
  // every rewrite untouched.
  config()->set_string("/filesaving/lastfile/", "mru_showfile9", "/shows/kept.ktv");
  ktvFrame& frame = make_frame();
  // Ten files go into nine places: 9.ktv ends up in key 0, 1.ktv in key 8, and 0.ktv, the oldest,
  // drops out.
  for (int i = 0; i < 10; ++i) frame.add_recent_show(wxString::Format("/shows/%d.ktv", i));
  ASSERT_EQ(frame.file_history().GetCount(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile" + std::to_string(i), ""),
              "/shows/" + std::to_string(9 - i) + ".ktv");
  }
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile9", ""), "/shows/kept.ktv");
}

TEST_F(main_frame, closing_asks_and_a_no_changes_nothing) {
  // With message boxes off the question would answer itself and the hook would have nothing to
  // count.
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  ktvFrame& frame = make_frame();
  {
    answering_hook no(wxID_NO);
    frame.shutdown(true);
    EXPECT_EQ(no.calls, 1);
    EXPECT_EQ(no.last_message, "Do you want to shut down ?");
  }
  EXPECT_EQ(stored("lastposX"), "<missing>") << "nothing is stored after No";
  {
    answering_hook yes(wxID_YES);
    // The same frame is closed again: the earlier No must leave it in a state where closing asks
    // once more and then goes through.
    frame.shutdown(true);
    EXPECT_EQ(yes.calls, 1);
  }
  EXPECT_EQ(stored("lastposX"), "123");
  EXPECT_EQ(stored("lastposY"), "45");
  EXPECT_EQ(stored("lastsizeX"), "1200");
  EXPECT_EQ(stored("lastsizeY"), "800");
  // The default passed here is true, so a result of false proves that the unchecked menu item was
  // written and not merely left out.
  EXPECT_FALSE(config()->get_bool("/io/dialog_timewarp", "do_only_warps", true));
}

TEST_F(main_frame, kiosk_mode_switched_off_boxes_and_a_system_request_close_without_a_question) {
  // One row for each way round the question: kiosk mode, message boxes off, and a call with ask
  // false. In each row the other two conditions would let the question come.
  const struct { bool kiosk, boxes, ask; } rows[] = {{true, true, true}, {false, false, true}, {false, true, false}};
  for (const auto& r : rows) {
    ktvFrame& frame = fresh_frame(r.kiosk, r.boxes);
    // The item starts unchecked, so it is checked here to give the close something to store that
    // differs from the default of the read below.
    frame.GetMenuBar()->Check(6062, true);
    // The hook would answer No, so a question that did come would show twice: in the count and in
    // a missing placement.
    answering_hook no(wxID_NO);
    frame.shutdown(r.ask);
    EXPECT_EQ(no.calls, 0);
    EXPECT_EQ(stored("lastposX"), "123");
    EXPECT_TRUE(config()->get_bool("/io/dialog_timewarp", "do_only_warps", false)) << "the menu state is kept";
  }
}

// A show with changes its file lacks: closing offers to save it first (Yes saves, No goes on, Cancel
// stays), then asks the shut-down question; a failed save stays too. Without changes, or in kiosk
// mode, no save question comes; with message boxes off the changes are saved without a question.
TEST_F(main_frame, closing_a_show_with_unsaved_changes_offers_to_save_it_first) {
  int saves = 0;
  bool save_works = true;
  // Stands in for the real save: it counts its calls, and its result tells the closing path
  // whether the show was saved. Both variables are captured by reference, so each row can set them
  // anew.
  ktv_bind_menu_command(ktv_menu_id::save, [&] {
    ++saves;
    return save_works;
  });
  // Each row gives the state before closing, the answers to the boxes and then what must follow:
  // the messages in order, the number of saves and whether the window closed.
  const struct {
    const char* what;
    bool changed, kiosk, boxes, save_works;
    std::vector<int> answers;  // to the boxes, in turn
    std::vector<std::string> asked;
    int saves;
    bool closed;
  } rows[] = {
      {"Cancel", true, false, true, true, {wxID_CANCEL}, {"Do you want to save the current show?"}, 0, false},
      {"No",
       true,
       false,
       true,
       true,
       {wxID_NO, wxID_YES},
       {"Do you want to save the current show?", "Do you want to shut down ?"},
       0,
       true},
      {"Yes",
       true,
       false,
       true,
       true,
       {wxID_YES, wxID_YES},
       {"Do you want to save the current show?", "Do you want to shut down ?"},
       1,
       true},
      {"Yes, the save fails",
       true,
       false,
       true,
       false,
       {wxID_YES},
       {"Do you want to save the current show?"},
       1,
       false},
      {"Yes, then No to shutting down",
       true,
       false,
       true,
       true,
       {wxID_YES, wxID_NO},
       {"Do you want to save the current show?", "Do you want to shut down ?"},
       1,
       false},
      {"nothing changed", false, false, true, true, {wxID_YES}, {"Do you want to shut down ?"}, 0, true},
      {"kiosk mode", true, true, true, true, {}, {}, 0, true},
      {"message boxes off", true, false, false, true, {}, {}, 1, true},
  };
  for (const auto& r : rows) {
    // A fresh frame on fresh settings for each row; otherwise the placement stored by a row that
    // closed would make a later refused close look completed.
    ktvFrame& frame = fresh_frame(r.kiosk, r.boxes);
    // Copied so that the callback holds its own value: it stays in show_documents() after this
    // pass of the loop, until the next row or the tear-down replaces it.
    const bool changed = r.changed;
    show_documents().changed_parts = [changed] {
      return changed ? std::vector<std::string>{"playlist"} : std::vector<std::string>{};
    };
    saves = 0;
    save_works = r.save_works;
    std::vector<std::string> asked;
    size_t next = 0;
    // Notes the message first and then answers. Once the row's answers are used up it says Cancel,
    // so a box too many appears in the list of messages and does not close the window by accident.
    ktv::test::modal_answer answers([&](wxDialog* dialog) {
      if (auto* box = dynamic_cast<ktv_messagebox*>(dialog)) asked.push_back(box->get_message().utf8_string());
      return next < r.answers.size() ? r.answers[next++] : wxID_CANCEL;
    });
    frame.shutdown(true);
    EXPECT_EQ(asked, r.asked) << r.what;
    EXPECT_EQ(saves, r.saves) << r.what;
    // Closed means that the placement was stored. For "Yes, then No to shutting down" the save has
    // run once, yet the key must still be missing.
    EXPECT_EQ(stored("lastposX") != "<missing>", r.closed) << r.what;
  }
  // The bound action refers to local variables of this test, so it must not stay in the command
  // table after the test ends.
  ktv_bind_menu_command(ktv_menu_id::save, {});
}

// Escape answers No in a Yes / No question, Cancel where the box has one.
TEST_F(main_frame, escape_answers_no_or_cancel) {
  // A box that answers by itself would never run the modal loop in which the key press is
  // delivered.
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  // wxYES_NO alone has no Cancel button, so Escape must give wxID_NO; with wxCANCEL added it must
  // give wxID_CANCEL and not No.
  for (const auto& [style, answer] : {std::pair<long, int>{wxYES_NO, wxID_NO}, {wxYES_NO | wxCANCEL, wxID_CANCEL}}) {
    ktv_messagebox box(nullptr, "Question", "Caption", style);
    // Queued before ShowModal and run by its event loop, so the key arrives while the box is open.
    box.CallAfter([&box] {
      wxKeyEvent escape(wxEVT_CHAR_HOOK);
      escape.m_keyCode = WXK_ESCAPE;
      escape.SetEventObject(&box);
      box.GetEventHandler()->ProcessEvent(escape);
      // Keeps the test from hanging in the loop; -1 equals neither expected answer, so the
      // comparison below then fails.
      if (box.IsModal()) box.EndModal(-1);  // Escape did not end it
    });
    EXPECT_EQ(box.ShowModal(), answer) << style;
  }
}

TEST_F(main_frame, a_confirmed_restart_closes_the_normal_way) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  ktvFrame& frame = make_frame();
  // With message boxes off no user can confirm the restart, so the placement must stay missing.
  frame.ask_restart();
  EXPECT_EQ(stored("lastposX"), "<missing>") << "an unattended restart box closes nothing";

  config()->set_bool("/stability/", "open_error_message_boxes", true);
  {
    answering_hook no(wxID_NO);
    frame.ask_restart();
    // One call only: after No to the restart question the shut-down question must not come at all.
    EXPECT_EQ(no.calls, 1);
    EXPECT_EQ(stored("lastposX"), "<missing>") << "No keeps the program running";
  }
  // One hook answers Yes to both boxes. The second call shows that a restart goes through the
  // normal closing path, where the user can still refuse.
  answering_hook ok(wxID_YES);
  frame.ask_restart();
  EXPECT_EQ(ok.calls, 2) << "the restart question, then the shut-down question";
  EXPECT_EQ(stored("lastposX"), "123");
}

TEST_F(main_frame, placement_remembered_or_specified) {
  // False selects the specified placement, the keys posX, posY, sizeX and sizeY; true, further
  // down, selects the remembered one, the keys that begin with "last".
  config()->set_bool(kPlacement, "rememberorspecify", false);
  config()->set_int(kPlacement, "lastsizeX", 1100);  // a window placed before: no new user's first window
  config()->set_int(kPlacement, "posX", 30);
  config()->set_int(kPlacement, "posY", 40);
  config()->set_int(kPlacement, "sizeX", 1280);
  config()->set_int(kPlacement, "sizeY", 720);
  wxPoint position;
  wxSize size;
  // A static method, so the placement can be read before there is a frame and then handed to its
  // constructor.
  ktvFrame::get_start_placement(position, size);
  EXPECT_EQ(position, wxPoint(30, 40));
  EXPECT_EQ(size, wxSize(1280, 720));
  ktvFrame& frame = make_frame(position, size);
  frame.restore_placement();
  EXPECT_EQ(frame.GetClientSize(), wxSize(1280, 720)) << "a specified size is the client size";
  EXPECT_EQ(frame.GetPosition(), wxPoint(30, 40));

  config()->set_bool(kPlacement, "rememberorspecify", true);
  config()->set_int(kPlacement, "lastposX", 70);
  config()->set_int(kPlacement, "lastposY", 80);
  config()->set_int(kPlacement, "lastsizeX", 900);
  config()->set_int(kPlacement, "lastsizeY", 500);
  // Larger than the remembered 900 x 500 in both directions, so restoring must end at 1100 x 700
  // or more, while the position is still taken as stored.
  frame.SetMinClientSize(wxSize(1100, 700));
  frame.restore_placement();
  EXPECT_EQ(frame.GetPosition(), wxPoint(70, 80));
  EXPECT_GE(frame.GetClientSize().x, 1100) << "never smaller than the minimum client area";
  EXPECT_GE(frame.GetClientSize().y, 700);
}

}  // namespace

#include "core/ktv_menu_commands.h"
#include "support/ktv_log_capture.h"

#include <set>

namespace {

// The normal items of the menu bar with their labels: the commands a menu item can start (check
// items, the recent files and Exit have their own paths).
void collect_commands(wxMenu* menu, std::map<int, wxString>& out) {
  // Walks the menu and, by recursion, its submenus, adding to the same map.
  for (wxMenuItem* item : menu->GetMenuItems()) {
    // The entry that opens a submenu is no command itself; only what lies inside it is collected.
    if (item->IsSubMenu()) {
      collect_commands(item->GetSubMenu(), out);
    } else if (item->GetKind() == wxITEM_NORMAL && !item->IsSeparator() && item->GetId() != ktv_menu_id::exit &&
               (item->GetId() < ktv_menu_id::recent_first || item->GetId() > ktv_menu_id::recent_last)) {
      // Keyed by id: if two items shared an id, the later label would replace the earlier one.
      out[item->GetId()] = item->GetItemLabelText();
    }
  }
}

// Sends the event a click on the item would cause. It is handled before the call returns, so a
// test can check the effect on the next line.
void send_menu(ktvFrame& frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(&frame);
  frame.ProcessWindowEvent(event);
}

TEST_F(main_frame, every_menu_item_acts_or_names_the_part_it_waits_for) {
  ktvFrame& frame = make_frame();
  std::map<int, wxString> items;
  for (size_t i = 0; i < frame.GetMenuBar()->GetMenuCount(); ++i)
    collect_commands(frame.GetMenuBar()->GetMenu(i), items);
  // The menu bar and the command table must hold the same ids: the first loop looks up each table
  // entry in the menu, the second looks up each menu item in the table.
  std::set<int> table_ids;
  for (const ktv_menu_command& command : ktv_menu_commands()) {
    table_ids.insert(command.id);
    // An ASSERT, because items[] on an unknown id would add an empty label to the map.
    ASSERT_TRUE(items.count(command.id)) << command.label << " is in the menu bar";
    EXPECT_EQ(items[command.id], command.label);
  }
  for (const auto& [id, label] : items) EXPECT_TRUE(table_ids.count(id)) << label << " is a command of the table";

  // The commands the main window performs itself are bound once it is made (the other parts bind
  // theirs as they are made).
  namespace id = ktv_menu_id;
  const std::set<int> own = {id::new_show,
                             id::load_showfile,
                             id::edit_showfile,
                             id::create_showfile,
                             id::undo,
                             id::redo,
                             id::check_for_update,
                             id::open_config_directory,
                             id::stability_settings,
                             id::about,
                             id::windows_settings,
                             id::io_settings,
                             id::media_settings,
                             id::filecache_settings,
                             id::shader_settings};
  for (const ktv_menu_command& command : ktv_menu_commands()) {
    // Checks one direction only: a command outside the list may have an action or not.
    if (own.count(command.id)) EXPECT_TRUE(command.action) << command.label << " is bound by the main window";
  }

  // Each menu item runs its command's action; one without an action names the part it waits for.
  answering_hook boxes(wxID_OK);
  for (const ktv_menu_command& command : ktv_menu_commands()) {
    // Binding replaces the action in the table, so the real one is copied first and put back after
    // the trial.
    const ktv_menu_action bound = command.action;
    int ran = 0;
    ktv_bind_menu_command(command.id, [&ran] {
      ++ran;
      return true;
    });
    send_menu(frame, command.id);
    EXPECT_EQ(ran, 1) << command.label << ": the menu item runs the command";
    ktv_bind_menu_command(command.id, bound);
    // Opening the config folder starts the desktop's file manager: its action is not run here.
    if (command.id == id::open_config_directory) continue;
    // Made after the trial run, so it holds only what the second send logs.
    ktv::test::log_capture log;
    send_menu(frame, command.id);
    const bool notice = log.contains(std::string("M001: \"") + command.label + "\" needs " + command.owner);
    // The notice must appear exactly when there is no action: a bound command that logs it fails
    // as much as an unbound one that stays silent.
    EXPECT_EQ(notice, !command.action) << command.label;
  }
}

TEST_F(main_frame, new_show_clears_only_what_was_saved_or_given_up) {
  ktvFrame& frame = make_frame();
  std::vector<int> ran;
  bool save_done = false;
  // Notes its id like the clear commands below, so that ran shows the order of saving and clearing
  // and not just that both happened.
  ktv_bind_menu_command(ktv_menu_id::save, [&] {
    ran.push_back(ktv_menu_id::save);
    return save_done;
  });
  for (int id :
       {ktv_menu_id::clear_preload, ktv_menu_id::clear_playlist, ktv_menu_id::clear_set, ktv_menu_id::reset_keystone}) {
    // The id is captured by value because the loop variable changes; ran is shared by reference.
    ktv_bind_menu_command(id, [&ran, id] {
      ran.push_back(id);
      return true;
    });
  }
  // The order in which New Show must run the clears; the vectors are compared element by element,
  // so another order fails.
  const std::vector<int> clears{ktv_menu_id::clear_preload, ktv_menu_id::clear_playlist, ktv_menu_id::clear_set,
                                ktv_menu_id::reset_keystone};
  // The answer to the save question and the result of the save, then whether save and the clears
  // must run. The fixture reports no changed parts, yet Cancel must still stop New Show.
  struct {
    int answer;
    bool save_done;
    bool saves;
    bool clears;
  } cases[] = {
      {wxID_CANCEL, false, false, false},
      {wxID_NO, false, false, true},
      {wxID_YES, false, true, false},  // a cancelled or failed save keeps the show
      {wxID_YES, true, true, true},
  };
  for (const auto& c : cases) {
    ran.clear();
    save_done = c.save_done;
    answering_hook boxes(c.answer);
    send_menu(frame, ktv_menu_id::new_show);
    std::vector<int> expected;
    if (c.saves) expected.push_back(ktv_menu_id::save);
    // For Yes with a save that works, the expected list is save, preload, playlist, set, keystone:
    // nothing is cleared before the save is done.
    if (c.clears) expected.insert(expected.end(), clears.begin(), clears.end());
    EXPECT_EQ(ran, expected) << "answer " << c.answer << ", save done " << c.save_done;
  }
  // These actions refer to ran, a local variable, so they are unbound before the test ends.
  for (int id : clears) ktv_bind_menu_command(id, {});
  ktv_bind_menu_command(ktv_menu_id::save, {});
}

TEST_F(main_frame, a_locked_password_stops_guarded_commands_only) {
  make_frame();
  int runs = 0;
  // One command the guard covers and one it does not, both bound to the same counter.
  for (int id : {ktv_menu_id::clear_set, ktv_menu_id::export_subtitle}) {
    ktv_bind_menu_command(id, [&runs] {
      ++runs;
      return true;
    });
  }
  // A guard that returns false stands for a locked password.
  ktv_set_menu_guard([] { return false; });
  EXPECT_EQ(ktv_run_menu_command(ktv_menu_id::clear_set), t_menu_result::locked);
  EXPECT_EQ(ktv_run_menu_command(ktv_menu_id::export_subtitle), t_menu_result::done);
  // Only the export ran; the locked command came back without calling its action.
  EXPECT_EQ(runs, 1);
  // The guard and the bindings live outside the fixture and would otherwise reach into later
  // tests.
  ktv_set_menu_guard({});
  ktv_bind_menu_command(ktv_menu_id::clear_set, {});
  ktv_bind_menu_command(ktv_menu_id::export_subtitle, {});
}

}  // namespace
