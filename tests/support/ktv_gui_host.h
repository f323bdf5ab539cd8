#pragma once
// A host for tests that drive the GUI with a pointer of their own: it answers the questions whether
// a menu is open, whether the program has the keyboard focus, which tool windows are open and
// whether files are dragged over as the test says (by default: no menu, focus, none, no drag), keeps
// the notices shown to the operator, and hands everything else to the host it replaced (the test
// process's application object). It is installed for the scope's lifetime.

#include "core/ktv_host.h"

#include <string>
#include <vector>

namespace ktv::test {

class gui_host : public ktv_host {
 public:
  gui_host() : replaced_(ktv_get_host()) { ktv_set_host(this); }
  ~gui_host() override { ktv_set_host(replaced_); }
  gui_host(const gui_host&) = delete;
  gui_host& operator=(const gui_host&) = delete;

  bool menu_open = false;
  bool has_focus = true;
  bool drag_over = false;  // files are dragged over the main window
  std::vector<wxWindow*> tool_windows;
  std::vector<std::string> notices;  // what was shown to the operator on the main window

  wxGLContext* host_gl_context() const override { return replaced_ ? replaced_->host_gl_context() : nullptr; }
  wxWindow* host_main_window() const override { return replaced_ ? replaced_->host_main_window() : nullptr; }
  wxWindow* host_main_canvas() const override { return replaced_ ? replaced_->host_main_canvas() : nullptr; }
  void host_render_size(int& width, int& height) const override {
    if (replaced_) replaced_->host_render_size(width, height);
  }
  bool host_drag_over() const override { return drag_over || (replaced_ && replaced_->host_drag_over()); }
  void host_popup_menu(wxEvtHandler* handler, wxMenu* menu) override {
    if (replaced_) replaced_->host_popup_menu(handler, menu);
  }
  bool host_load_show(const std::string& path) override { return replaced_ && replaced_->host_load_show(path); }
  bool host_load_mapping(const std::string& path) override { return replaced_ && replaced_->host_load_mapping(path); }
  bool host_menu_open() const override { return menu_open; }
  bool host_has_focus() const override { return has_focus; }
  void host_tool_windows(std::vector<wxWindow*>& windows) const override {
    windows.insert(windows.end(), tool_windows.begin(), tool_windows.end());
  }
  void host_show_notice(const std::string& text) override { notices.push_back(text); }

 private:
  ktv_host* replaced_;
};

}  // namespace ktv::test
