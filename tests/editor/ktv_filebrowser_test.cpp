// The file browser: rename templates and paste names (tables), sort and selection, listing with
// hidden entries and the drives view, the operations on disk (paste twice, cut, a batch rename that
// would replace a file, delete of files and non-empty folders, moves and renames the disk refuses),
// the keys and Ctrl with the wheel in its window, the way back to where a folder was left, a
// shortcut's "Edit Path", shortcuts and the request queue.

#include "editor/ktv_filebrowser.h"
#include "editor/ktv_filebrowser_model.h"
#include "editor/ktv_filebrowseritem.h"

#include "controls/control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/defs.h>

#include <sys/stat.h>

#include <functional>
#include <tuple>

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(filebrowser_full_name(p));
  return out;
}

TEST(filebrowser_rules, rename_templates) {
  struct row {
    const char* typed;
    size_t count;
    std::vector<std::string> want;  // the names of the first files, numbered from the start
  };
  const row rows[] = {
      {"Shot_###", 3, {"Shot_0", "Shot_1", "Shot_2"}},
      {"Shot_010", 3, {"Shot_010", "Shot_011", "Shot_012"}},
      {"Shot", 3, {"Shot0", "Shot1", "Shot2"}},
      {"Shot", 1, {"Shot"}},
      {"Shot.txt", 1, {"Shot"}},
      {"Take5_##", 2, {"Take5_0", "Take5_1"}},
      {"v9end", 2, {"v9end", "v10end"}},
      {"a#b", 2, {"a0b", "a1b"}},
      {".hidden", 1, {".hidden"}},
  };
  for (const row& r : rows) {
    const t_rename_template t = filebrowser_parse_rename(r.typed, r.count);
    for (size_t i = 0; i < r.want.size(); ++i) {
      EXPECT_EQ(filebrowser_rename_name(t, t.start + static_cast<long long>(i)), r.want[i]) << r.typed;
    }
  }
  // Every file keeps its own extension.
  const auto moves =
      filebrowser_rename_moves({"/m/a.mov", "/m/b.jpg", "/m/c"}, "/m", filebrowser_parse_rename("Shot_###", 3));
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].second, "/m/Shot_0.mov");
  EXPECT_EQ(moves[1].second, "/m/Shot_1.jpg");
  EXPECT_EQ(moves[2].second, "/m/Shot_2");
}

TEST(filebrowser_rules, paste_names_split_names_and_clashes) {
  std::set<std::string> there{"/m/clip.mov", "/m/clip(Copy).mov", "/m/clip(Copy)1.mov", "/m/notes"};
  const auto in = [&](const std::string& p) { return there.count(p) != 0; };
  EXPECT_EQ(filebrowser_paste_destination("/m", "/x/clip.mov", in), "/m/clip(Copy)2.mov");
  EXPECT_EQ(filebrowser_paste_destination("/m", "/x/notes", in), "/m/notes(Copy)");
  EXPECT_EQ(filebrowser_paste_destination("/m/", "/x/new.mov", in), "/m/new.mov");
  struct split_row {
    const char* path;
    const char* name;
    const char* ext;
  };
  for (const split_row& r : {split_row{"/a/b.c.mov", "b.c", "mov"}, split_row{"/a/.hidden", ".hidden", ""},
                             split_row{"/a/plain", "plain", ""}, split_row{"/a.b/c", "c", ""}}) {
    const t_path_name n = filebrowser_split_name(r.path);
    EXPECT_EQ(n.name, r.name);
    EXPECT_EQ(n.extension, r.ext);
  }
  // shot1 -> shot2 while shot2 is still there would lose a file: the whole batch is refused.
  const auto moves =
      filebrowser_rename_moves({"/m/shot1.mov", "/m/shot2.mov"}, "/m", filebrowser_parse_rename("shot2", 2));
  std::set<std::string> shots{"/m/shot1.mov", "/m/shot2.mov"};
  EXPECT_NE(filebrowser_rename_clash(moves, [&](const std::string& p) { return shots.count(p) != 0; }).find("FB001"),
            std::string::npos);
  EXPECT_EQ(filebrowser_rename_clash({{"/m/a.mov", "/m/a.mov"}}, [](const std::string&) { return true; }), "");
  EXPECT_NE(filebrowser_rename_clash({{"/m/a.mov", "/m/x.mov"}, {"/m/b.mov", "/m/x.mov"}},
                                     [](const std::string&) { return false; }),
            "");
}

TEST(filebrowser_rules, sort_order_and_selection) {
  std::vector<std::string> entries{"/m/b.txt", "/m/a.mov", "/m/A", "/m/Ä", "/m/10", "/m/9"};
  std::stable_sort(entries.begin(), entries.end(), filebrowser_sorts_before);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"10", "9", "A", "a.mov", "b.txt", "Ä"}));
  const std::vector<std::string> list{"/m/1", "/m/2", "/m/3", "/m/4", "/m/5"};
  std::set<std::string> sel;
  std::string anchor;
  struct step {
    const char* path;
    bool ctrl, shift;
    std::set<std::string> want;
  };
  const step steps[] = {
      {"/m/2", false, false, {"/m/2"}},
      {"/m/4", false, true, {"/m/2", "/m/3", "/m/4"}},
      {"/m/1", false, true, {"/m/1", "/m/2", "/m/3", "/m/4"}},  // the anchor followed to /m/4
      {"/m/3", true, false, {"/m/1", "/m/2", "/m/4"}},
      {"/m/3", true, false, {"/m/1", "/m/2", "/m/3", "/m/4"}},
      {"/m/..", false, true, {"/m/1", "/m/2", "/m/3", "/m/4"}},  // not listed: unchanged
      {"/m/5", false, false, {"/m/5"}},
  };
  for (const step& s : steps) {
    filebrowser_select(sel, anchor, list, s.path, s.ctrl, s.shift);
    EXPECT_EQ(sel, s.want) << s.path;
    EXPECT_EQ(anchor, s.path);
  }
  EXPECT_EQ(filebrowser_folder_part("/m/a"), "/m");
  EXPECT_EQ(filebrowser_folder_part("/m"), "/");
  EXPECT_EQ(filebrowser_folder_part("m"), "");
}

class filebrowser_test : public ktv::test::control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    folder = ktv::test::fresh_folder("browse");
    for (const char* f : {"b.txt", "a.mov", ".hidden_file", "clip.mov"}) ktv::test::write_file(folder + "/" + f, f);
    for (const char* d : {"A", ".hidden_folder", "full"}) ::mkdir((folder + "/" + d).c_str(), 0755);
    ktv::test::write_file(folder + "/full/inside", "x");
    browser.make();
    browser->set_path(folder + "/");
  }
  void TearDown() override {
    browser.reset();
    control_test::TearDown();
  }
  std::string folder;
  ktv::test::observed_ptr<ktv_filebrowser, ktv_filebrowser> browser{g_filebrowser};
};

TEST_F(filebrowser_test, lists_hidden_folders_not_hidden_files_sorted_with_a_parent_row) {
  EXPECT_EQ(browser->get_path(), folder);
  EXPECT_EQ(names(browser->entries()),
            (std::vector<std::string>{".hidden_folder", "A", "a.mov", "b.txt", "clip.mov", "full"}));
  ASSERT_EQ(browser->rows().size(), browser->entries().size() + 1);
  EXPECT_EQ(browser->rows()[0]->display_name(), "..");
  EXPECT_EQ(browser->rows()[0]->get_path(), filebrowser_folder_part(folder));
  EXPECT_TRUE(browser->rows()[2]->is_folder());
  browser->set_path(folder + "/no_such_folder");
  EXPECT_EQ(browser->get_path(), folder);
  EXPECT_TRUE(browser->rows().empty());
  browser->set_path("/");
  browser->go_up();
  EXPECT_TRUE(browser->is_drives_view());
  EXPECT_EQ(browser->entries().front(), "/");
}

TEST_F(filebrowser_test, paste_twice_copies_with_copy_names_and_cut_moves_once) {
  browser->select(folder + "/clip.mov");
  browser->copy_to_clipboard(nullptr);
  browser->on_key_code('v', true);
  browser->on_key_code('v', true);
  EXPECT_TRUE(exists(folder + "/clip(Copy).mov"));
  EXPECT_TRUE(exists(folder + "/clip(Copy)1.mov"));
  EXPECT_EQ(ktv::test::read_file(folder + "/clip(Copy)1.mov"), "clip.mov");
  browser->select(folder + "/b.txt");
  browser->cut_to_clipboard(nullptr);
  browser->paste(folder + "/A");
  EXPECT_TRUE(exists(folder + "/A/b.txt"));
  EXPECT_FALSE(exists(folder + "/b.txt"));
  EXPECT_TRUE(browser->clipboard().empty());
  // The current folder in the clipboard: Ctrl+V does nothing.
  browser->select(folder + "/A");
  browser->set_path(folder + "/A");
  browser->select(folder + "/A/b.txt");
  browser->copy_to_clipboard(nullptr);
  browser->set_path(folder);
  browser->select(folder + "/A");
  browser->copy_to_clipboard(nullptr);
  browser->set_path(folder + "/A");
  browser->on_key_code('v', true);
  EXPECT_FALSE(exists(folder + "/A/A"));
}

TEST_F(filebrowser_test, batch_rename_refuses_any_clash_and_renames_otherwise) {
  ktv::test::write_file(folder + "/shot1.mov", "one");
  ktv::test::write_file(folder + "/shot2.mov", "two");
  browser->refresh();
  browser->select(folder + "/shot1.mov");
  browser->select(folder + "/shot2.mov", true);
  ktv::test::log_capture log;
  EXPECT_FALSE(browser->rename_selected("shot2"));
  EXPECT_TRUE(log.contains("FB001"));
  EXPECT_EQ(ktv::test::read_file(folder + "/shot1.mov"), "one");
  EXPECT_EQ(ktv::test::read_file(folder + "/shot2.mov"), "two");
  browser->select(folder + "/shot1.mov");
  browser->select(folder + "/shot2.mov", true);
  EXPECT_TRUE(browser->rename_selected("Take_###"));
  EXPECT_EQ(ktv::test::read_file(folder + "/Take_0.mov"), "one");
  EXPECT_EQ(ktv::test::read_file(folder + "/Take_1.mov"), "two");
}

TEST_F(filebrowser_test, delete_removes_files_and_empty_folders_only) {
  browser->select(folder + "/a.mov");
  browser->select(folder + "/full", true);
  browser->select(folder + "/A", true);
  bool deletable = false, non_empty = false;
  browser->classify_selection(deletable, non_empty);
  EXPECT_TRUE(deletable);
  EXPECT_TRUE(non_empty);
  browser->delete_selected();
  EXPECT_FALSE(exists(folder + "/a.mov"));
  EXPECT_FALSE(exists(folder + "/A"));
  EXPECT_TRUE(exists(folder + "/full/inside"));
  EXPECT_TRUE(browser->get_selection().empty());
  browser->create_directory("made");
  EXPECT_TRUE(exists(folder + "/made"));
  browser->create_directory("../escape");
  EXPECT_FALSE(exists(filebrowser_folder_part(folder) + "/escape"));
}

TEST_F(filebrowser_test, move_into_never_replaces_and_shortcuts_are_bounded) {
  ktv::test::write_file(folder + "/A/a.mov", "already");
  EXPECT_FALSE(browser->move_into(folder + "/a.mov", folder + "/A"));
  EXPECT_EQ(ktv::test::read_file(folder + "/A/a.mov"), "already");
  EXPECT_TRUE(browser->move_into(folder + "/clip.mov", folder + "/A"));
  EXPECT_TRUE(exists(folder + "/A/clip.mov"));
  for (int i = 0; i < 120; ++i) browser->add_shortcut("/s" + std::to_string(i % 110));
  EXPECT_EQ(browser->shortcut_count(), 100u);
  browser->remove_shortcut("/s3");
  EXPECT_EQ(browser->shortcut_count(), 99u);
}

TEST_F(filebrowser_test, a_move_or_rename_the_disk_refuses_is_reported_and_leaves_the_files) {
  ::mkdir((folder + "/A/inner").c_str(), 0755);
  struct row {
    const char* name;
    std::function<void()> act;
    std::string there;  // the folder the failure left in place, or the file the rename did make
  };
  const row rows[] = {
      {"a folder moved into its own child",
       [&] { EXPECT_FALSE(browser->move_into(folder + "/A", folder + "/A/inner")); }, folder + "/A/inner"},
      {"a folder cut and pasted into its own child",
       [&] {
         browser->select(folder + "/A");
         browser->cut_to_clipboard(nullptr);
         browser->paste(folder + "/A/inner");
       },
       folder + "/A/inner"},
      {"a selected file that is gone before the rename",
       [&] {
         browser->select(folder + "/clip.mov");
         browser->select(folder + "/a.mov", true);
         ::unlink((folder + "/clip.mov").c_str());
         browser->rename_selected("Take_#");
       },
       folder + "/Take_0.mov"},
  };
  for (const row& r : rows) {
    ktv::test::log_capture log;
    r.act();
    EXPECT_TRUE(log.contains("FB002")) << r.name;
    EXPECT_TRUE(exists(r.there)) << r.name;
  }
}

// The browser's window in a GUI context without a renderer, floating over the right of a canvas
// of 1000 x 800.
class filebrowser_gui_test : public filebrowser_test {
 protected:
  void SetUp() override {
    filebrowser_test::SetUp();
    ktv::test::create_headless_imgui(1000, 800);
    g_canvas_width = 1000;
    g_canvas_height = 800;
    browser->set_window_name("File Browser##ktv_filebrowser", ktv_wptr<ktv_widget>(browser.get()));
  }
  void TearDown() override {
    ImGui::DestroyContext();
    g_canvas_width = 0;
    g_canvas_height = 0;
    filebrowser_test::TearDown();
  }
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    browser->draw();
    ImGui::EndFrame();
  }
};

// With the main window's key map (the toolkit's key codes): Backspace lists the parent folder,
// Escape gives the keyboard back (keys then do nothing), Ctrl with the wheel sets the detail by a
// tenth per notch.
TEST_F(filebrowser_gui_test, its_keys_and_ctrl_with_the_wheel_act_in_its_window) {
  ImGuiIO& io = ImGui::GetIO();
  for (const auto& [key, code] :
       {std::pair{ImGuiKey_Backspace, int{WXK_BACK}}, std::pair{ImGuiKey_Escape, int{WXK_ESCAPE}},
        std::pair{ImGuiKey_Enter, int{WXK_RETURN}}, std::pair{ImGuiKey_Space, int{WXK_SPACE}},
        std::pair{ImGuiKey_A, int{'A'}}, std::pair{ImGuiKey_C, int{'C'}}, std::pair{ImGuiKey_V, int{'V'}},
        std::pair{ImGuiKey_X, int{'X'}}})
    io.KeyMap[key] = code;
  // The window floats over the right of the canvas; a click on its empty part gives it the keys.
  const ImVec2 inside(850, 700);
  io.MousePos = inside;
  frame();
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  ASSERT_TRUE(ImGui::GetCurrentContext()->NavWindow) << "the window did not take the keys";
  const auto press = [&](int code) {
    io.KeysDown[code] = true;
    frame();
    io.KeysDown[code] = false;
    frame();
  };
  press(WXK_BACK);
  EXPECT_EQ(browser->get_path(), filebrowser_folder_part(folder)) << "Backspace lists the parent folder";
  browser->set_path(folder);
  press(WXK_ESCAPE);
  EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, nullptr) << "Escape gives the keyboard back";
  press(WXK_BACK);
  EXPECT_EQ(browser->get_path(), folder) << "keys after Escape go elsewhere";

  browser->set_detail_value(1.0);
  for (const auto& [ctrl, notches, want] :
       {std::tuple{true, 1.0f, 1.1}, std::tuple{true, -1.0f, 1.0}, std::tuple{false, 1.0f, 1.0}}) {
    io.KeyCtrl = ctrl;
    io.MouseWheel = notches;
    frame();
    io.MouseWheel = 0;
    io.KeyCtrl = false;
    EXPECT_NEAR(browser->detail_value(), want, 1e-3) << "ctrl " << ctrl << ", notches " << notches;
  }
}

// The browser is a panel whose corner handle can change nothing (its dock sizes it), and whose
// scroll position is the list's: leaving a folder remembers it, and coming back glides there over
// 100 ms of the frame clock, a folder not seen before starting at the top.
TEST_F(filebrowser_gui_test, a_folder_left_scrolled_is_returned_to_in_a_100_ms_glide) {
  const std::string long_folder = folder + "/long";
  ::mkdir(long_folder.c_str(), 0755);
  ::mkdir((long_folder + "/sub").c_str(), 0755);
  for (int i = 0; i < 80; ++i) ktv::test::write_file(long_folder + "/file_" + std::to_string(100 + i), "x");
  const double saved_clock = g_frame_clock.millis_exact.load();
  const auto glide_to = [&](double ms) {
    frame_clock_set(ms);
    browser->scrollbar.update();
    frame();
    frame();
  };
  frame_clock_set(1000);
  browser->set_path(long_folder);
  glide_to(1100);

  const t_bbox laid_out = browser->bbox;
  browser->resizer.x = laid_out.x2 + 5;
  browser->resizer.y = laid_out.y1 - 5;
  t_widget_event drag;
  drag.index = 0;
  drag.kind = t_widget_event_kind::POINTER_DRAG;
  browser->on_child_event(drag);
  EXPECT_TRUE(browser->bbox.equals(laid_out)) << "the handle changed the browser's box";

  // The wheel over the list scrolls it; the panel takes the list's position.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(850, 500);
  io.MouseWheel = -6;
  frame();
  io.MouseWheel = 0;
  frame();
  frame();
  const ImGuiWindow* list = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string name = w->Name;
    const size_t at = name.find("/file_browser_list");
    if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) list = w;
  }
  ASSERT_TRUE(list);
  ASSERT_GT(list->ScrollMax.y, 0) << "the list does not scroll";
  const float left_at = browser->get_scroll_position();
  ASSERT_GT(left_at, 0.05f) << "the wheel did not scroll the list";
  EXPECT_NEAR(left_at, list->Scroll.y / list->ScrollMax.y, 1e-4);

  browser->set_path(long_folder + "/sub");
  glide_to(1150);
  glide_to(1200);
  EXPECT_NEAR(browser->get_scroll_position(), 0, 1e-6) << "a new folder starts at the top";

  browser->set_path(long_folder);
  glide_to(1250);
  EXPECT_NEAR(browser->get_scroll_position(), left_at / 2, 1e-3) << "half way after 50 ms";
  glide_to(1300);
  frame();
  // Within the pixel to which the list rounds its scroll.
  const float pixel = 1.0f / list->ScrollMax.y;
  EXPECT_NEAR(list->Scroll.y / list->ScrollMax.y, left_at, pixel) << "the list is not where it was left";
  EXPECT_NEAR(browser->get_scroll_position(), left_at, pixel);
  frame_clock_set(saved_clock);
}

// A shortcut's "Edit Path" in its right-click menu: the whole path to edit, Enter makes the typed
// path the shortcut's.
TEST_F(filebrowser_gui_test, edit_path_of_a_shortcut_takes_the_typed_path) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = WXK_RETURN;
  browser->add_shortcut(folder);
  ASSERT_EQ(browser->shortcut_count(), 1u);
  const auto click = [&](const ImVec2& at, int button) {
    io.MousePos = at;
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
  };
  frame();
  // The shortcut's row is the window's first item.
  const ImGuiWindow* window = ImGui::FindWindowByName("File Browser##ktv_filebrowser");
  ASSERT_TRUE(window);
  click(ImVec2(window->ContentRegionRect.Min.x + 40, window->ContentRegionRect.Min.y + 6), 1);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "no menu";
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_TRUE(menu);
  click(ImVec2(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 4), 0);
  frame();
  ASSERT_EQ(g.OpenPopupStack.Size, 2) << "no Edit Path popup";
  const std::string typed = folder + "/A";
  // The field holds the whole path, selected: the typed text replaces it.
  for (const char c : typed) io.AddInputCharacter(static_cast<unsigned>(c));
  frame();
  io.KeysDown[WXK_RETURN] = true;
  frame();
  io.KeysDown[WXK_RETURN] = false;
  frame();
  ASSERT_TRUE(browser->shortcuts()[0]);
  EXPECT_EQ(browser->shortcuts()[0]->get_path(), typed);
  EXPECT_EQ(g.OpenPopupStack.Size, 0) << "Enter closes both";
}

// A target that keeps what is dropped on it.
struct drop_target : ktv_widget {
  explicit drop_target(t_widget_type t) : type(t) {}
  t_widget_type get_type() const override { return type; }
  bool drop_files(const std::vector<std::string>& files) override {
    dropped = files;
    return true;
  }
  t_widget_type type;
  std::vector<std::string> dropped;
};

TEST_F(filebrowser_test, a_dragged_row_hands_the_selection_to_the_widget_it_lands_on) {
  browser->select(folder + "/a.mov");
  browser->select(folder + "/clip.mov", true);
  const std::vector<std::string> selection{folder + "/a.mov", folder + "/clip.mov"};
  ktv_filebrowseritem* row = browser->rows()[1].raw();  // the first entry after the parent row
  ASSERT_TRUE(row);
  struct target_case {
    t_widget_type type;
    bool takes_files, answer;
  };
  // Tracks, the layer manager and the editor make clips of the files as a file drop does (and
  // answer false, the files are not moved); preloads, cue items, clips and rows take the files.
  for (const target_case c : {target_case{WIDGET_TYPE_TRACK, true, false},
                              {WIDGET_TYPE_LAYERMANAGER, true, false},
                              {WIDGET_TYPE_EDITOR, true, false},
                              {WIDGET_TYPE_PRELOADCLIP, true, true},
                              {WIDGET_TYPE_PLAYLISTITEM, true, true},
                              {WIDGET_TYPE_SLIDER, false, false}}) {
    drop_target target(c.type);
    EXPECT_EQ(row->drop_widget(ktv_wptr<ktv_widget>(&target), 0), c.answer) << static_cast<int>(c.type);
    EXPECT_EQ(target.dropped, c.takes_files ? selection : std::vector<std::string>()) << static_cast<int>(c.type);
  }
  EXPECT_FALSE(row->drop_widget(ktv_wptr<ktv_widget>(row), 0)) << "onto itself";
}

TEST(filebrowser_rows, detail_text_of_the_record) {
  struct row {
    uint64_t w, h, fps, frames;
    const char *video, *audio, *want;
  };
  for (const row& r : {row{1920, 1080, 25, 250, "h264", "aac", "1920x1080 / 25 fps / 00:10 / h264/aac"},
                       row{640, 480, 25, 25 * 7200, "hap", "", "640x480 / 25 fps / 02:00:00 / hap"},
                       row{64, 64, 1, 1, "png", "", "64x64 / png"}, row{0, 0, 0, 0, "", "mp3", "/mp3"},
                       row{10, 10, 0, 50, "", "", "10x10"}}) {
    ktv_fileinfo info;
    info.width = r.w;
    info.height = r.h;
    info.fps = r.fps;
    info.frame_count = r.frames;
    info.video_codec = r.video;
    info.audio_codec = r.audio;
    EXPECT_EQ(filebrowseritem_detail_text(info), r.want);
  }
}

}  // namespace
