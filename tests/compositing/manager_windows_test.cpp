// The "Tracks" and "Layers" windows drawn in a GUI frame without a renderer: a tile per track, the
// layer rows with and without layers and the selected layer's footer, every style, colour and
// window pushed also popped.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager_impl.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "support/ktv_imgui_headless.h"

namespace {

class manager_windows_test : public ktv::test::trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    ktv::test::create_headless_imgui(1200, 800);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    trackmanager_test::TearDown();
  }
};

struct stacks {
  int windows, styles, colours;
  static stacks now() {
    const ImGuiContext& g = *GImGui;
    return {g.CurrentWindowStack.Size, g.StyleVarStack.Size, g.ColorStack.Size};
  }
};

// The windows of the frame whose name contains the text.
int windows_named(const std::string& text) {
  int n = 0;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string(w->Name).find(text) != std::string::npos) ++n;
  return n;
}

TEST_F(manager_windows_test, both_windows_draw_balanced_with_and_without_layers) {
  make(3);
  ktv_layermanager_impl layers(4);
  g_layermanager = &layers_;
  ktv::test::sized_media media(8, 8);
  ktv::test::texture_clip clip(&media);
  for (const bool with_layers : {false, true}) {
    if (with_layers) {
      manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 0, 1);
      manager_->place_clip(ktv_wptr<ktv_clip>(&clip), 0, 3)->set_transform_set_member(true);
    }
    for (int frame = 0; frame < 3; ++frame) {  // the list's row sizes settle after the first frame
      ImGui::GetIO().DeltaTime = 1.0f / 60;
      ImGui::NewFrame();
      const stacks before = stacks::now();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      manager_->draw();
      ImGui::SetNextWindowPos(ImVec2(0, 400));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      layers.draw();
      const stacks after = stacks::now();
      EXPECT_EQ(after.windows, before.windows) << with_layers;
      EXPECT_EQ(after.styles, before.styles) << with_layers;
      EXPECT_EQ(after.colours, before.colours) << with_layers;
      if (frame == 2) {
        for (int t = 0; t < 3; ++t) EXPECT_EQ(windows_named("track_" + std::to_string(t)), 1) << t;
        EXPECT_EQ(windows_named("infotext"), with_layers ? 1 : 0) << "the selected layer's footer";
        EXPECT_EQ(windows_named("linkage_chackbox"), with_layers ? 2 : 0) << "a chain box per layer";
        EXPECT_EQ(windows_named("content"), with_layers ? 2 : 0) << "a preview per layer";
      }
      ImGui::EndFrame();
    }
  }
}

}  // namespace
