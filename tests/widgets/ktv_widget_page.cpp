// Linked only into the test build of the program (ktv_widgetpage): once the main canvas has its widget
// registry, a page of widgets is laid over the left part of the main window: three pivots that a
// rubber band drawn around them selects as a group, a curve editor, a panel and a navigator. The
// shipped program has no such code.
//
// Whenever what the page shows changes, it writes it to <data folder>/widget_page/page.xml: the
// pivots and the curve in their saved form, the navigator's zoom, where each part lies on the screen
// (root window pixels, y down), the pointer as the widgets see it in the frame and the part that holds
// it since a press, so that a test can drive the page with the pointer and pace its steps.

#include <GL/glew.h>

#include "support/ktv_test_page.h"
#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "controls/ktv_splinecontrol.h"
#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_globals.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "controls/ktv_navigator.h"
#include "controls/ktv_panel.h"
#include "controls/ktv_selectablepivot.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/module.h>
#include <wx/timer.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

class page_pivot : public ktv_selectablepivot<page_pivot> {};

// Canvas pixels (y up) to root window pixels (y down).
wxPoint to_screen(double x, double y) {
  ktvFrame* frame = get_main_frame();
  ktvGLCanvas* canvas = frame ? frame->get_canvas() : nullptr;
  if (!canvas) return {};
  return canvas->ClientToScreen(
      wxPoint(static_cast<int>(x), canvas->GetClientSize().GetHeight() - static_cast<int>(y)));
}

void add_screen_rect(TiXmlElement& page, const char* name, const t_bbox& r) {
  const wxPoint a = to_screen(r.x1, r.y2), b = to_screen(r.x2, r.y1);
  TiXmlElement e("Screen");
  e.SetAttribute("name", name);
  e.SetAttribute("x1", a.x);
  e.SetAttribute("y1", a.y);
  e.SetAttribute("x2", b.x);
  e.SetAttribute("y2", b.y);
  page.InsertEndChild(e);
}

class widget_page : public ktv_draggeablearea {
 public:
  widget_page() {
    const ktv_wptr<ktv_widget> self(this);
    for (size_t i = 0; i < kPivotPlaces.size(); ++i) {
      auto p = std::make_unique<page_pivot>();
      p->set_bbox(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f));  // the handle centres on the position
      p->set_parent(self, static_cast<int32_t>(i));
      p->x = kPivotPlaces[i].first;
      pivots.push_back(std::move(p));
    }
    curve.set_parent(self, 10);
    navigator.set_name("Navigator");
  }

  void on_child_event(const t_widget_event&) override {}

  void on_mouse(const t_pointer_event& event) override {
    ktv_draggeablearea::on_mouse(event);
    if (event.code != POINTER_RELEASE) return;
    std::vector<ktv_wptr<page_pivot>> enclosed;
    for (const auto& p : pivots) {
      if (drag_rect.contains_pointf(p->x, p->y)) enclosed.emplace_back(p.get());
    }
    ktv_selectablepivot<page_pivot>::set_selected(enclosed);
  }

  void draw() override {
    // The canvas's 2D view leaves the projection matrix selected; the page draws in the modelview.
    gl_matrix_mode_modelview();
    lay_out();
    gl_set_color(0.15f, 0.15f, 0.15f, 1);
    draw_area(true);
    gl_push_matrix();
    gl_translate(0, 0, 0.001f);  // the handles lie over the area, which picks them first
    for (const auto& p : pivots) p->draw_handle(14, 14, true);
    gl_pop_matrix();

    curve.draw();

    gl_set_color(0.2f, 0.2f, 0.3f, 1);
    panel.bbox.draw_filled();  // the panel draws no background of its own
    panel.draw();

    gl_push_matrix();
    gl_translate(navigator_box.x1, navigator_box.y1, 0);
    gl_scale(navigator_box.width(), navigator_box.height(), 1);
    navigator.draw();
    gl_pop_matrix();
  }

  void update() override {
    ktv_draggeablearea::update();
    TiXmlElement page("WidgetPage");
    page.SetAttribute("canvas_width", g_canvas_width.load());
    page.SetAttribute("canvas_height", g_canvas_height.load());
    page.SetAttribute("selected", static_cast<int>(g_pivot_selection.size()));
    for (size_t i = 0; i < pivots.size(); ++i) {
      const auto [cx, cy] = pivots[i]->get_screen_rect().center();
      add_screen_rect(page, ("pivot" + std::to_string(i)).c_str(), t_bbox(cx, cy, cx, cy));
    }
    add_screen_rect(page, "area", screen_rect);
    add_screen_rect(page, "curve", curve.get_screen_rect());
    add_screen_rect(page, "panel", panel.get_screen_rect());
    add_screen_rect(page, "navigator", navigator.get_screen_rect());
    add_screen_rect(page, "zoom_in", navigator.zoom_in_button.get_screen_rect());
    add_screen_rect(page, "band", drag_rect_px);
    // The pointer as the widgets see it in this frame, and the widget that holds it since a press.
    const auto [px, py] = mouse_position_gl_pixels();
    const wxPoint pointer = to_screen(px, py);
    TiXmlElement at("Pointer");
    at.SetAttribute("x", pointer.x);
    at.SetAttribute("y", pointer.y);
    at.SetAttribute("active", active_name());
    page.InsertEndChild(at);
    TiXmlElement saved("Pivots");
    for (const auto& p : pivots) p->save_xml(&saved);
    page.InsertEndChild(saved);
    TiXmlElement curve_element("Curve");
    curve.save_xml(&curve_element);
    page.InsertEndChild(curve_element);
    TiXmlElement nav("Navigator");
    nav.SetDoubleAttribute("zoom", navigator.zoom);
    page.InsertEndChild(nav);

    TiXmlPrinter printer;
    page.Accept(&printer);
    if (printer.Str() == written_) return;
    const std::string folder = user_persistent_data_subdir("widget_page");
    if (folder.empty()) return;
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    document.InsertEndChild(page);
    if (ktv::write_xml_file(folder + "/page.xml", document)) written_ = printer.Str();
  }

  // Where the pivots start: x in canvas units, y as a fraction of the canvas height.
  static constexpr std::array<std::pair<float, float>, 3> kPivotPlaces{{{1.5f, 0.6f}, {2.5f, 0.7f}, {4.5f, 0.8f}}};
  std::vector<std::unique_ptr<page_pivot>> pivots;
  ktv_splinecontrol curve;
  ktv_panel panel;
  ktv_navigator navigator;
  t_bbox navigator_box{0, 0, 0, 0};

 private:
  // Over the left column in canvas units: the band area and the curve above, the navigator and the
  // panel below (the panel's scroll bar takes the pointer right of the panel, so nothing lies there). The pivots get
  // their heights once the canvas height is known.
  void lay_out() {
    const int w = g_canvas_width.load(), h = g_canvas_height.load();
    if (w <= 0 || h <= 0) return;
    const float top = 17.0f * static_cast<float>(h) / static_cast<float>(w);
    set_bbox(t_bbox(0.5f, 0.45f * top, 5.5f, 0.9f * top));
    curve.set_bbox(t_bbox(6.0f, 0.45f * top, 11.0f, 0.9f * top));
    if (!placed_) {
      for (size_t i = 0; i < pivots.size(); ++i) pivots[i]->y = kPivotPlaces[i].second * top;
      panel.set_bbox(t_bbox(6.0f, 0.1f * top, 11.0f, 0.4f * top));
      panel.resize_limit = t_bbox(6.0f, 0.05f * top, 11.4f, 0.4f * top);
      placed_ = true;
    }
    navigator_box = t_bbox(0.5f, 0.1f * top, 5.5f, 0.4f * top);
    navigator.set_bbox(t_bbox(0, 0, 1, 1));
  }

  std::string active_name() const {
    const ktv_widget* active = g_widgetregistry ? g_widgetregistry->active_widget.raw() : nullptr;
    if (!active) return "none";
    if (active == this) return "area";
    if (active == &curve) return "curve";
    if (active == &navigator) return "navigator";
    if (active == &navigator.zoom_in_button) return "zoom_in";
    for (size_t i = 0; i < pivots.size(); ++i) {
      if (active == pivots[i].get()) return "pivot" + std::to_string(i);
    }
    return "type " + std::to_string(active->get_type());
  }

  bool placed_ = false;
  std::string written_;
};

// Lays the page out once the main canvas has made its widget registry; the registry destroys it with
// the other drawn widgets at the canvas's shut-down.
class widget_page_module : public wxModule {
 public:
  bool OnInit() override {
    if (!wxTheApp) return true;
    wxTheApp->CallAfter([this] {
      timer_ = std::make_unique<wxTimer>();
      timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!g_widgetregistry || g_starting_up || !get_main_frame()) return;
        timer_->Stop();
        ktv::test::hide_show_editor();
        auto* page = new widget_page;
        page->add_to_draw_list();
        g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(page));
      });
      timer_->Start(100);
    });
    return true;
  }
  void OnExit() override { timer_.reset(); }

 private:
  std::unique_ptr<wxTimer> timer_;
  wxDECLARE_DYNAMIC_CLASS(widget_page_module);
};

wxIMPLEMENT_DYNAMIC_CLASS(widget_page_module, wxModule);

}  // namespace
