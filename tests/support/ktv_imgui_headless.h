#pragma once
// A GUI context without a renderer for tests that drive GUI widgets with synthetic input: the
// display size, no settings file, the font atlas built.

#include <imgui.h>

#include <functional>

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

// One GUI frame of a window of that size at the origin, without decoration (its first item starts
// at the window padding, (8, 8)); the body's result.
inline bool headless_window_frame(const ImVec2& size, const std::function<bool()>& body, float seconds = 1.0f / 60) {
  ImGui::GetIO().DeltaTime = seconds;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
  const bool result = body();
  ImGui::End();
  ImGui::EndFrame();
  return result;
}

}  // namespace ktv::test
