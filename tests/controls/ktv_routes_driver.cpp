// Linked only into the test build of the program (ktv_routes_driver): once the widget registry
// exists, it puts two horizontal sliders A and B into the main canvas and hosts the Live Editor
// window at the canvas's right side, with route windows allowed. The page of the two sliders (with
// their routes) is loaded from KTV_ROUTES_PAGE when the file exists and saved there every second.
// Twice a second it reports on standard error what an end-to-end test needs to find and check:
//   driver canvas <x> <y> <h>              the canvas's screen position and height
//   driver slider <name> <x1> <y1> <x2> <y2>  screen rectangles in canvas pixels, y from the top
//   driver field <x> <y>                   the left end of the open route window's expression field
//   driver live <x> <y> <w> <h>            the Live Editor window, canvas pixels from the top
//   driver state <frame> <a> <b> <routes> <clips> <expression>
// KTV_DEFAULT_CLIP, when set, becomes the "defaultclip" setting. The shipped program has no such code.

#include "support/ktv_test_page.h"
#include "clips/ktv_clip.h"
#include "clips/ktv_liveeditor_window.h"
#include "controls/ktv_slider.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "imgui/ktv_imgui_sizer.h"
#include "media/ktv_globalmediacache.h"
#include "controls/ktv_route.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/module.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

// Draws the Live Editor window over the canvas's right half.
struct live_host : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_IMGUI_DUMMY; }
  void draw() override {
    if (!window || !ImGui::GetCurrentContext()) return;
    const float w = static_cast<float>(g_canvas_width.load()), h = static_cast<float>(g_canvas_height.load());
    screen_rect = {w * 0.65f, 0, w, h};
    const ImVec2 work = imgui_viewport_work_pos();
    ImGui::SetNextWindowPos(ImVec2(work.x + w * 0.65f, work.y + 20), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w * 0.35f - 10, h - 60), ImGuiCond_Always);
    window->draw();
    if (ImGuiWindow* shown = ImGui::FindWindowByName(window->window_name_utf8().c_str()))
      live_rect = {shown->Pos.x - work.x, shown->Pos.y - work.y, shown->Size.x, shown->Size.y};
  }
  std::unique_ptr<ktv_liveeditor_window> window;
  std::array<float, 4> live_rect{};
};

struct driver_state {
  std::unique_ptr<ktv_slider> a, b;
  std::unique_ptr<live_host> host;
  std::string page;
  wxTimer* timer = nullptr;
};

driver_state& state() {
  static driver_state s;
  return s;
}

void save_page() {
  driver_state& s = state();
  if (s.page.empty() || !s.a) return;
  TiXmlDocument doc;
  TiXmlElement root("Page");
  s.a->save_xml(&root);
  s.b->save_xml(&root);
  doc.InsertEndChild(root);
  const std::string temporary = s.page + ".tmp";
  if (doc.SaveFile(temporary.c_str())) std::filesystem::rename(temporary, s.page);
}

void load_page() {
  driver_state& s = state();
  TiXmlDocument doc;
  if (s.page.empty() || !std::filesystem::exists(s.page) || !doc.LoadFile(s.page.c_str())) return;
  const TiXmlElement* root = doc.FirstChildElement("Page");
  if (!root) return;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  const TiXmlElement* first = root->FirstChildElement("Slider");
  if (first) s.a->load_xml(first, tag);
  if (first && first->NextSiblingElement("Slider")) s.b->load_xml(first->NextSiblingElement("Slider"), tag);
}

void report() {
  driver_state& s = state();
  const int h = g_canvas_height.load();
  if (wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr) {
    const wxPoint p = canvas->GetScreenPosition();
    std::fprintf(stderr, "driver canvas %d %d %d\n", p.x, p.y, h);
  }
  for (auto [name, w] : {std::pair{"A", s.a.get()}, std::pair{"B", s.b.get()}}) {
    const t_bbox r = w->get_screen_rect_topdown();
    std::fprintf(stderr, "driver slider %s %.0f %.0f %.0f %.0f\n", name, r.x1, r.y1, r.x2, r.y2);
  }
  int routes = 0;
  std::string expression = "-";
  for (ktv_widget* w : {static_cast<ktv_widget*>(s.a.get()), static_cast<ktv_widget*>(s.b.get())}) {
    for (uint32_t i = 0; w->get_outgoing_route(i); ++i) {
      ktv_route* r = dynamic_cast<ktv_route*>(w->get_outgoing_route(i).raw());
      ++routes;
      if (w == s.a.get()) expression = r->expression;
      if (ImGui::GetCurrentContext()) {
        const std::string title = "Wire##Wirewindow" + std::to_string(r->id);
        if (ImGuiWindow* wire = ImGui::FindWindowByName(title.c_str()); wire && wire->Active) {
          // The field is the row above the buttons at the window's bottom; its frame padding is 4.
          const ImGuiStyle& st = ImGui::GetStyle();
          const float field_h = ImGui::GetFontSize() + 8;
          const float field_y = wire->Pos.y + wire->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() -
                                st.ItemSpacing.y - field_h / 2;
          const ImVec2 work = imgui_viewport_work_pos();
          // Just inside the field's left edge: a click there puts the text cursor before the text.
          std::fprintf(stderr, "driver field %.0f %.0f\n", wire->Pos.x + st.WindowPadding.x + 3 - work.x,
                       field_y - work.y);
        }
      }
    }
  }
  const auto& live = s.host->live_rect;
  std::fprintf(stderr, "driver live %.0f %.0f %.0f %.0f\n", live[0], live[1], live[2], live[3]);
  std::fprintf(stderr, "driver state %d %.3f %.3f %d %zu %s\n", g_frame_counter.load(), s.a->getValue(),
               s.b->getValue(), routes, s.host->window ? s.host->window->get_clips().size() : 0, expression.c_str());
}

void set_up() {
  driver_state& s = state();
  if (const char* page = std::getenv("KTV_ROUTES_PAGE")) s.page = page;
  if (const char* clip = std::getenv("KTV_DEFAULT_CLIP")) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string("/windows/misc/", "defaultclip", clip);
  }
  route_set_window_condition([] { return true; });
  ktv::test::hide_show_editor();
  s.a = std::make_unique<ktv_slider>();
  s.b = std::make_unique<ktv_slider>();
  s.a->horizontal = s.b->horizontal = true;
  s.a->set_bbox({4.5f, 5, 9.5f, 5.8f});
  s.b->set_bbox({4.5f, 3, 9.5f, 3.8f});
  s.a->set_name("A");
  s.b->set_name("B");
  s.a->add_to_draw_list();
  s.b->add_to_draw_list();
  s.host = std::make_unique<live_host>();
  s.host->window = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>(s.host.get()));
  s.host->add_to_draw_list();
  set_media_drop_handler([](const std::vector<std::string>& paths, double, double) {
    if (g_liveeditor_window) g_liveeditor_window->drop_files(std::set<std::string>(paths.begin(), paths.end()));
  });
  load_page();
}

class routes_driver_module : public wxModule {
 public:
  bool OnInit() override {
    if (!wxTheApp) return true;
    wxTheApp->CallAfter([] {
      auto* timer = new wxTimer();
      state().timer = timer;
      timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        driver_state& s = state();
        if (g_shutting_down.load()) return;
        if (!s.a) {
          if (g_widgetregistry && g_globalmediacache) set_up();
          return;
        }
        // A route window for every route: the wire of its source is shown.
        for (ktv_widget* w : {static_cast<ktv_widget*>(s.a.get()), static_cast<ktv_widget*>(s.b.get())})
          if (w->get_outgoing_route(0)) w->show_wire = true;
        report();
        save_page();
      });
      timer->Start(500);
    });
    return true;
  }
  void OnExit() override {}

 private:
  wxDECLARE_DYNAMIC_CLASS(routes_driver_module);
};

wxIMPLEMENT_DYNAMIC_CLASS(routes_driver_module, wxModule);

}  // namespace
