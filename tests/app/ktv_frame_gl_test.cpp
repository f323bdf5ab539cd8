// The main frame: its menu bar, the recent files, its placement and the questions and order of
// its closing path.

#include "app/ktv_frame.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>


namespace {

constexpr const char* kPlacement = "/windows/mainV7/";

// Answers every modal dialog without showing it and counts them.
class answering_hook : public wxModalDialogHook {
 public:
  explicit answering_hook(int answer) : answer_(answer) { Register(); }
  ~answering_hook() override { Unregister(); }
  int calls = 0;
  wxString last_message;

 protected:
  int Enter(wxDialog* dialog) override {
    ++calls;
    if (auto* box = wxDynamicCast(dialog, wxMessageDialog)) last_message = box->GetMessage();
    return answer_;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_;
};

class main_frame : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
  void TearDown() override {
    delete frame_;
    config_test::TearDown();
  }
  ktvFrame& make_frame(wxPoint position = {123, 45}, wxSize size = {1200, 800}) {
    frame_ = new ktvFrame(nullptr, "Palcora test", position, size);
    frame_->build_menu_bar();
    return *frame_;
  }
  // The placement key's stored text, or "<missing>".
  std::string stored(const char* key) {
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
  ASSERT_EQ(bar->GetMenuCount(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(bar->GetMenuLabelText(i), titles[i]);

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
    wxMenuItem* found = bar->FindItem(item.id);
    ASSERT_NE(found, nullptr) << item.id;
    EXPECT_EQ(found->GetItemLabelText(), item.label) << item.id;
    EXPECT_EQ(found->GetKind(), item.kind) << item.id;
    std::unique_ptr<wxAcceleratorEntry> accel(found->GetAccel());
    EXPECT_EQ(accel ? accel->ToString() : wxString(), item.accel) << item.id;
  }
  EXPECT_EQ(bar->FindItem(6058)->GetHelp(), "Create Playlist from Preloads or Textfile");
  EXPECT_FALSE(bar->IsChecked(6062));
  EXPECT_TRUE(bar->IsChecked(6042));
  EXPECT_FALSE(bar->IsChecked(6041));
  wxMenu* capture = bar->GetMenu(5);
  EXPECT_EQ(capture->FindItemByPosition(0)->GetId(), 6039);
  EXPECT_EQ(capture->FindItemByPosition(1)->GetId(), 6040);
}

TEST_F(main_frame, recent_files_come_from_the_settings_newest_first) {
  config()->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/a.ktv");
  config()->set_string("/filesaving/lastfile/", "mru_showfile1", "/shows/b.ktv");
  ktvFrame& frame = make_frame();
  ASSERT_EQ(frame.file_history().GetCount(), 2u);
  EXPECT_EQ(frame.file_history().GetHistoryFile(0), "/shows/a.ktv");
  EXPECT_EQ(frame.file_history().GetHistoryFile(1), "/shows/b.ktv");
  wxMenuItem* first = frame.GetMenuBar()->FindItem(5051);
  ASSERT_NE(first, nullptr) << "the recent files are in the menu";
  EXPECT_NE(first->GetItemLabelText().find("a.ktv"), wxString::npos);

  frame.add_recent_show("/shows/b.ktv");
  EXPECT_EQ(frame.file_history().GetCount(), 2u) << "a known file moves to the top without a copy";
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile0", ""), "/shows/b.ktv");
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile1", ""), "/shows/a.ktv");
}

TEST_F(main_frame, the_history_keeps_nine_files) {
  config()->set_string("/filesaving/lastfile/", "mru_showfile9", "/shows/kept.ktv");
  ktvFrame& frame = make_frame();
  for (int i = 0; i < 10; ++i) frame.add_recent_show(wxString::Format("/shows/%d.ktv", i));
  ASSERT_EQ(frame.file_history().GetCount(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile" + std::to_string(i), ""),
              "/shows/" + std::to_string(9 - i) + ".ktv");
  }
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/", "mru_showfile9", ""), "/shows/kept.ktv");
}

TEST_F(main_frame, closing_asks_and_a_no_changes_nothing) {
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
    frame.shutdown(true);
    EXPECT_EQ(yes.calls, 1);
  }
  EXPECT_EQ(stored("lastposX"), "123");
  EXPECT_EQ(stored("lastposY"), "45");
  EXPECT_EQ(stored("lastsizeX"), "1200");
  EXPECT_EQ(stored("lastsizeY"), "800");
  EXPECT_FALSE(config()->get_bool("/io/dialog_timewarp", "do_only_warps", true));
}

TEST_F(main_frame, kiosk_mode_switched_off_boxes_and_a_system_request_close_without_a_question) {
  const struct {
    bool kiosk, boxes, ask;
  } rows[] = {{true, true, true}, {false, false, true}, {false, true, false}};
  for (const auto& r : rows) {
    fresh_config();
    config()->set_bool("/windows/misc/", "kiosk_mode", r.kiosk);
    config()->set_bool("/stability/", "open_error_message_boxes", r.boxes);
    delete frame_;
    ktvFrame& frame = make_frame();
    frame.GetMenuBar()->Check(6062, true);
    answering_hook no(wxID_NO);
    frame.shutdown(r.ask);
    EXPECT_EQ(no.calls, 0);
    EXPECT_EQ(stored("lastposX"), "123");
    EXPECT_TRUE(config()->get_bool("/io/dialog_timewarp", "do_only_warps", false)) << "the menu state is kept";
  }
}

TEST_F(main_frame, a_confirmed_restart_closes_the_normal_way) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  ktvFrame& frame = make_frame();
  frame.ask_restart();
  EXPECT_EQ(stored("lastposX"), "<missing>") << "an unattended restart box closes nothing";

  config()->set_bool("/stability/", "open_error_message_boxes", true);
  answering_hook ok(wxID_OK);
  frame.ask_restart();
  EXPECT_EQ(ok.calls, 2) << "the restart box, then the shut-down question";
  EXPECT_EQ(stored("lastposX"), "123");
}

TEST_F(main_frame, placement_remembered_or_specified) {
  config()->set_bool(kPlacement, "rememberorspecify", false);
  config()->set_int(kPlacement, "posX", 30);
  config()->set_int(kPlacement, "posY", 40);
  config()->set_int(kPlacement, "sizeX", 1280);
  config()->set_int(kPlacement, "sizeY", 720);
  wxPoint position;
  wxSize size;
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
  frame.SetMinClientSize(wxSize(1100, 700));
  frame.restore_placement();
  EXPECT_EQ(frame.GetPosition(), wxPoint(70, 80));
  EXPECT_GE(frame.GetClientSize().x, 1100) << "never smaller than the minimum client area";
  EXPECT_GE(frame.GetClientSize().y, 700);
}

}  // namespace
