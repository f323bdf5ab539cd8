#pragma once
// A GUI context without a renderer for tests that drive GUI widgets with synthetic input: the
// display size, no settings file, the font atlas built.

#include <imgui.h>

namespace ktv::test {

inline void create_headless_imgui(float width, float height) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

}  // namespace ktv::test
