// Linked only into the test build of the program (ktv_output_panel_driver): once the tracks and the
// media cache exist, the picture named by KTV_OUTPUT_PICTURE is dropped on track 1, as a file
// dropped on the track would be. Twice a second it reports on standard error where the Output
// window's parts are, in screen pixels, and what the render holds:
//   driver transforms <x> <y> <w> <h> <row height>  the Transforms tab's area (three columns)
//   driver reset <x> <y> <w> <h>                     the Reset button
//   driver state <opacity> <scale>                   the stored slider values
// The shipped program has no such code.

#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "imgui/ktv_imgui_sizer.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_output_render.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/app.h>
#include <wx/module.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool g_dropped = false;

// The GUI window whose name begins with the Output window's name and holds the Transforms tab.
ImGuiWindow* transforms_child(const std::string& output_name) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return nullptr;
  for (ImGuiWindow* w : g->Windows) {
    const std::string name = w->Name;
    if (w->WasActive && name.rfind(output_name + "/", 0) == 0 &&
        name.find("/RenderWidgetsTabItem") != std::string::npos)
      return w;
  }
  return nullptr;
}

void report() {
  auto* render = dynamic_cast<ktv_output_render*>(g_render);
  wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr;
  if (!render || !canvas || !ImGui::GetCurrentContext()) return;
  const wxPoint at = canvas->GetScreenPosition();
  const ImVec2 work = imgui_viewport_work_pos();
  const auto screen_x = [&](float x) { return static_cast<int>(x - work.x) + at.x; };
  const auto screen_y = [&](float y) { return static_cast<int>(y - work.y) + at.y; };
  if (ImGuiWindow* tab = transforms_child(render->window_name_utf8())) {
    std::fprintf(stderr, "driver transforms %d %d %.0f %.0f %.0f\n", screen_x(tab->Pos.x), screen_y(tab->Pos.y),
                 tab->Size.x, tab->Size.y, ImGui::GetFontSize());
  }
  if (const ktv_wptr<ktv_widget> reset = render->find_child("Reset")) {
    const t_bbox& b = reset->bbox;  // the button's GUI item
    std::fprintf(stderr, "driver reset %d %d %.0f %.0f\n", screen_x(b.x1), screen_y(b.y1), b.x2 - b.x1, b.y2 - b.y1);
  }
  std::fprintf(stderr, "driver state %.3f %.3f\n", render->opacity.getValue(), render->scale.getValue());
}

void drop_picture() {
  const char* picture = std::getenv("KTV_OUTPUT_PICTURE");
  if (g_dropped || !picture || !g_trackmanager || !g_globalmediacache) return;
  if (const ktv_wptr<ktv_track> track = g_trackmanager->get_track(0)) {
    track->drop_files({picture});
    g_dropped = true;
  }
}

class output_panel_driver_module : public wxModule {
 public:
  bool OnInit() override {
    if (!wxTheApp) return true;
    wxTheApp->CallAfter([] {
      auto* timer = new wxTimer();
      timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (g_shutting_down.load() || !g_widgetregistry) return;
        drop_picture();
        report();
      });
      timer->Start(500);
    });
    return true;
  }
  void OnExit() override {}

 private:
  wxDECLARE_DYNAMIC_CLASS(output_panel_driver_module);
};

wxIMPLEMENT_DYNAMIC_CLASS(output_panel_driver_module, wxModule);

}  // namespace
