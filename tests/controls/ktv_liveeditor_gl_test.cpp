// Files dropped on the Live Editor open through the media cache: one clip per file that opens, all
// at the pointer, the last on top; a file that does not open gives none.

#include "clips/ktv_liveeditor_window.h"

#include "clips/ktv_clip.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_imgui_headless.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <imgui.h>

#include <fstream>

namespace {

class liveeditor_drop : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::create_headless_imgui(800, 600);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    media_cache_gl_test::TearDown();
  }
};

TEST_F(liveeditor_drop, three_files_with_one_bad_make_two_clips_at_the_pointer) {
  const std::string folder = ktv::test::fresh_folder("liveeditor-drop");
  for (const char* name : {"/a.png", "/c.png"}) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    FreeImage_Save(FIF_PNG, bitmap, (folder + name).c_str(), 0);
    FreeImage_Unload(bitmap);
  }
  std::ofstream(folder + "/b.mp4") << "not a video";
  {
    ktv_liveeditor_window window({});
    ImGui::GetIO().MousePos = ImVec2(450, 320);
    ImGui::NewFrame();
    window.get_canvas().size = {800, 600};
    window.get_canvas().set_origin({400, 300});
    EXPECT_TRUE(window.drop_files({folder + "/c.png", folder + "/b.mp4", folder + "/a.png"}));
    ImGui::EndFrame();
    ASSERT_EQ(window.get_clips().size(), 2u);
    EXPECT_EQ(window.get_clips()[0]->get_media()->get_filename(), folder + "/a.png");
    EXPECT_EQ(window.get_clips()[1]->get_media()->get_filename(), folder + "/c.png") << "the last one on top";
    for (const auto& clip : window.get_clips())
      EXPECT_EQ(clip->get_liveeditor_position(), (std::pair<float, float>{50, 20}));
  }
  g_widgetregistry->update_widgets();  // the clips go, and with them their holds on the media
}

}  // namespace
