#pragma once
// A GUI context on the test process's GL canvas, with the pointer and keys given by the test and a
// widget link that records what the GUI layer asks of the widget framework.

#include <GL/glew.h>  // before any GL header

#include "app/ktv_app.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_backend.h"
#include "imgui/ktv_imgui_widget_link.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_gui_host.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/glcanvas.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace ktv::test {

// A placeholder that records the screen rectangle its unit box (0, 0, 1, -1) covers and its depth.
struct recording_placeholder : ktv_imgui_placeholder {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, depth = 0;
  int draws = 0;
  void draw() override;
};

struct recording_link : ktv_imgui_widget_link {
  std::vector<std::string> calls;  // "make", "get_active", "set_active", "divider"
  std::vector<std::shared_ptr<recording_placeholder>> made;
  float divider = -1;
  std::shared_ptr<ktv_imgui_placeholder> make_window_placeholder() override {
    calls.push_back("make");
    made.push_back(std::make_shared<recording_placeholder>());
    return made.back();
  }
  ktv_wptr<ktv_widget> get_active_widget() override {
    calls.push_back("get_active");
    return {};
  }
  ktv_widget* get_active_widget_raw() override { return nullptr; }
  void set_active_widget(const ktv_wptr<ktv_widget>&) override { calls.push_back("set_active"); }
  bool is_pointer_near(ktv_widget&) override { return false; }
  std::string get_address(ktv_widget&) override { return {}; }
  void reset_vertical_divider(float fraction) override {
    calls.push_back("divider");
    divider = fraction;
  }
};

class imgui_gl_test : public ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    if (HasFatalFailure()) return;
    if (ktvApp* app = ktv_app()) app->use_gl_context(context());
    std::remove(imgui_ini_path().c_str());
    clock_ms = 1000;
    frame_clock_set(clock_ms);
    ImGui_ImplKTV_SetInputSource([this] { return input; });
    input.desktop_position = canvas()->ClientToScreen(wxPoint(-500, -500));
    set_imgui_widget_link(&link);
    ASSERT_TRUE(imgui_init(canvas()));
  }
  void TearDown() override {
    imgui_shutdown();
    set_imgui_widget_link(nullptr);
    ImGui_ImplKTV_SetInputSource({});
  }
  // Puts the pointer at a point of the canvas (client pixels).
  void point_at(int x, int y) { input.desktop_position = canvas()->ClientToScreen(wxPoint(x, y)); }
  ImVec2 gui_point(int x, int y) {
    float gx, gy;
    ImGui_ImplKTV_DesktopToGui(canvas()->ClientToScreen(wxPoint(x, y)), gx, gy);
    return {gx, gy};
  }
  // One GUI frame: start, the body's GUI calls, render into the canvas.
  void frame(const std::function<void()>& body, bool keep_mouse = false) {
    clock_ms += 1000.0 / 30;
    frame_clock_set(clock_ms);
    ImGui_ImplKTV_NewFrame(keep_mouse);
    body();
    imgui_render();
  }

  // The store lives for the whole test, as it does from the canvas's GL start to its shut-down.
  ktv_singleton_ref<ktv_configuration> config;
  t_imgui_input_state input;
  recording_link link;
  gui_host host;
  double clock_ms = 0;
};

}  // namespace ktv::test
