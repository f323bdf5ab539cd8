// The intro tutorial of the Playlist tab on a headless GUI, clicked as an operator would: shown only
// while the file browser shows, "Not now" and "No, thanks." (stored), the step-1 button before and
// after the first preload place holds media, the end stored, and the help addresses it may open.

#include "compositing/ktv_preloadclip.h"
#include "compositing/compositing_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "editor/ktv_intro_tutorial.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <memory>

namespace ktv::test {
namespace {

struct first_place_editor : ktv_editor {
  first_place_editor() : ktv_editor(t_editor_build::work_area) {}
  int get_preload_place_count() override { return 1; }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override {
    return place == 0 ? ktv_wptr<ktv_preloadclip>(&clip) : ktv_wptr<ktv_preloadclip>();
  }
  ktv_preloadclip clip{0};
};

class intro_tutorial : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    create_headless_imgui(1200, 800);
    ktv_editor::intro_tutorial_step() = 0;
    editor.make();
  }
  void TearDown() override {
    editor.reset();
    ImGui::DestroyContext();
    ktv_editor::intro_tutorial_step() = 0;
    playlist_test::TearDown();
  }
  // One frame: the file browser's window (when shown) and the tutorial, with the pointer at mouse.
  void frame(ImVec2 mouse = {-1, -1}, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    if (browser_shown) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 300));
      ImGui::Begin(filebrowser_window_name().c_str());
      ImGui::End();
    }
    ImGui::SetNextWindowPos(ImVec2(300, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    editor->draw_intro_tutorial();
    ImGui::End();
    ImGui::EndFrame();
  }
  bool shown() {
    const ImGuiWindow* w = ImGui::FindWindowByName("tutorialwindow");
    return w && w->Active;
  }
  // Where the pointer hovers the button of that label, searched over the tutorial window.
  std::optional<ImVec2> find(const std::string& label) {
    for (int i = 0; i < 3; ++i) frame();  // the window sizes itself
    ImGuiWindow* w = ImGui::FindWindowByName("tutorialwindow");
    if (!w || !w->Active) return std::nullopt;
    const ImGuiID id = ImHashStr(label.c_str(), 0, w->ID);
    const ImVec2 pos = w->Pos, size = w->Size;
    for (float y = pos.y + 4; y < pos.y + size.y; y += 6) {
      for (float x = pos.x + 4; x < pos.x + size.x; x += 12) {
        frame(ImVec2(x, y));
        if (GImGui->HoveredId == id) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }
  bool click(const std::string& label) {
    const std::optional<ImVec2> at = find(label);
    if (!at) return false;
    frame(*at, true);
    frame(*at, false);
    return true;
  }
  bool setting() { return config()->get_bool("/windows/misc/preload", "do_intro_tutorial", true); }

  bool browser_shown = true;
  ktv::test::observed_ptr<first_place_editor, ktv_editor> editor{g_editor};
  sized_media media{8, 8};
};

TEST_F(intro_tutorial, shown_with_the_file_browser_and_not_now_keeps_the_setting) {
  browser_shown = false;
  frame();
  frame();
  EXPECT_FALSE(shown()) << "the file browser is hidden";
  browser_shown = true;
  frame();
  frame();
  EXPECT_TRUE(shown());
  ASSERT_TRUE(click("Not now, but ask me again!##3"));
  frame();
  EXPECT_FALSE(shown());
  EXPECT_EQ(ktv_editor::intro_tutorial_step(), 999);
  EXPECT_TRUE(setting()) << "asked again at the next start";
}

TEST_F(intro_tutorial, no_thanks_is_stored) {
  ASSERT_TRUE(click("No, thanks.##2"));
  frame();
  EXPECT_FALSE(shown());
  EXPECT_FALSE(setting());
  ktv_editor::intro_tutorial_step() = 0;  // the next start
  frame();
  frame();
  EXPECT_FALSE(shown()) << "off for good";
}

TEST_F(intro_tutorial, step_one_says_yay_once_the_first_place_holds_media_and_the_end_is_stored) {
  ASSERT_TRUE(click("Yes sure!##1"));
  EXPECT_EQ(ktv_editor::intro_tutorial_step(), 1);
  EXPECT_TRUE(find("Ok##4").has_value()) << "no media yet";
  editor->clip.set_media(&media, true);
  EXPECT_FALSE(find("Ok##4").has_value());
  ASSERT_TRUE(click("Yay!##4"));
  ASSERT_TRUE(click("Ok##5"));
  ASSERT_TRUE(click("Great! I like it! \xef\x80\x84##6"));
  EXPECT_EQ(ktv_editor::intro_tutorial_step(), 4);
  config()->set_string("/windows/misc/preload", "intro_tutorial_help_addresses",
                       "https://example.org/help ftp://x.org/y");
  EXPECT_EQ(intro_tutorial_addresses(), std::vector<std::string>({"https://example.org/help"}))
      << "http and https only";
  ASSERT_TRUE(click("Ok##8"));
  EXPECT_EQ(ktv_editor::intro_tutorial_step(), 5);
  EXPECT_FALSE(setting()) << "finished for good";
  editor->clip.set_media(nullptr, true);
}

// Without a help address the last page names the README that ships with the program and links no
// file: its one button is "Ok".
TEST_F(intro_tutorial, without_a_help_address_the_last_page_links_no_file) {
  write_file(app_relative_path("README.md"), "# KTV\n");
  EXPECT_TRUE(intro_tutorial_addresses().empty());
  ktv_editor::intro_tutorial_step() = 4;
  EXPECT_TRUE(find("Ok##7").has_value()) << "no address button before Ok";
  std::filesystem::remove(app_relative_path("README.md"));
}

TEST(intro_tutorial_addresses, only_web_addresses_without_blanks_or_quotes) {
  struct t_case {
    const char* address;
    bool allowed;
  };
  const t_case cases[] = {{"https://example.org/wiki", true},
                          {"http://example.org", true},
                          {"file:///usr/share/doc/ktv/README.md", false},
                          {"javascript:alert(1)", false},
                          {"--help", false},
                          {"https://", false},
                          {"https://a.org/x y", false},
                          {"ftp://example.org", false},
                          {"", false}};
  for (const t_case& c : cases) EXPECT_EQ(intro_tutorial_address_allowed(c.address), c.allowed) << c.address;
}

}  // namespace
}  // namespace ktv::test
