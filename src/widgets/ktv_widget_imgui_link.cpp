/*
 * Gives the GUI layer a link object through which it reaches the widget registry, the main split
 * and the address resolver. A placeholder made by the link owns a dummy widget; drawing it enters
 * the dummy in the pick list, which lets the pointer dispatch recognise GUI windows. The link
 * itself keeps no state, and its registry calls yield empty results while no registry exists.
 */
#include "widgets/ktv_widget_imgui_link.h"

#include "imgui/ktv_imgui_widget_link.h"
#include "widgets/ktv_main_split.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

// A widget with no behaviour of its own; its box (0, 0, 1, -1) is mapped onto a GUI window.
class ktv_widget_imgui_dummy : public ktv_widget {
 public:
  ktv_widget_imgui_dummy() { bbox.y2 = -1; }
  t_widget_type get_type() const override { return WIDGET_TYPE_IMGUI_DUMMY; }
};

// Owns one dummy for the GUI layer; the registry destroys it at its next update pass.
class dummy_placeholder : public ktv_imgui_placeholder {
 public:
  dummy_placeholder() : widget_(new ktv_widget_imgui_dummy) {}
  // The pointer is weak, so the dummy may already be gone; without a registry nothing is handed
  // over.
  ~dummy_placeholder() override {
    if (g_widgetregistry && widget_) g_widgetregistry->delete_later(widget_);
  }
  void draw() override {
    if (widget_) widget_->draw();
  }

 private:
  ktv_wptr<ktv_widget> widget_;
};

class widget_link : public ktv_imgui_widget_link {
 public:
  std::shared_ptr<ktv_imgui_placeholder> make_window_placeholder() override {
    if (!g_widgetregistry) return nullptr;
    return std::make_shared<dummy_placeholder>();
  }
  ktv_wptr<ktv_widget> get_active_widget() override {
    return g_widgetregistry ? g_widgetregistry->get_active_widget() : ktv_wptr<ktv_widget>();
  }
  // The leading :: selects the free function; without it the method would call itself.
  ktv_widget* get_active_widget_raw() override { return ::get_active_widget_raw(); }
  void set_active_widget(const ktv_wptr<ktv_widget>& widget) override {
    if (g_widgetregistry) g_widgetregistry->set_active_widget(widget);
  }
  bool is_pointer_near(ktv_widget& widget) override { return widget.is_pointer_near(); }
  void reset_vertical_divider(float fraction) override { g_main_split_fraction = fraction; }
  std::string get_address(ktv_widget& widget) override {
    ktv_widgetresolver_ref resolver;
    return resolver->get_address(ktv_wptr<ktv_widget>(&widget));
  }
};

// One static object, so the installed pointer stays valid until it is removed.
widget_link g_link;

}  // namespace

void install_widget_imgui_link() { set_imgui_widget_link(&g_link); }
void remove_widget_imgui_link() { set_imgui_widget_link(nullptr); }
