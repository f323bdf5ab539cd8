#pragma once
// ktv_draggeablearea_navigatable: a draggable area whose content zooms and pans. Its navigator holds
// the view and is drawn as an overlay in the upper right corner; a GUI panel at the upper left
// ("Navigation": "Reset" and "Navigator", plus the owner's content) can be folded to its title
// button. Alt pans the content with the pointer, a double click resets the view, the wheel zooms and
// Tab shows or hides the navigator. The owner draws the content through apply_view_to_matrix inside
// a ktv_navigatable_content_scope.
//
// Per title it keeps "show_navigator", "hide_dialog" and (read only) "enable_navigator_undo" in
// "/windows/misc/draggeablearea_navigatable/" followed by the title as a configuration key.
//
// GUI thread only.

#include "gl/ktv_glstate.h"
#include "widgets/ktv_eventreceiver.h"
#include "controls/ktv_navigator.h"
#include "controls/ktv_panel.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

// Whether Alt is held now (the toolkit's key state); tests put their own answer here (an empty
// function restores the toolkit's).
void set_navigatable_alt_source(std::function<bool()> source);
bool navigatable_alt_down();

class ktv_draggeablearea_navigatable : public ktv_draggeablearea,
                                       public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>,
                                       public ktv_mutual_exclusive_eventreceiver<wxMouseEvent> {
 public:
  explicit ktv_draggeablearea_navigatable(const std::wstring& title);
  ~ktv_draggeablearea_navigatable() override;

  bool is_other_widget(const ktv_wptr<ktv_widget>& other) const override;
  void on_mouse(const t_pointer_event& event) override;
  void draw_area(bool show_band) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  void set_pan_mode(bool on);
  // M := M x scale(w, h) x translation(tx, ty) x scale(z / w, z / h), column-major.
  void apply_view_to_matrix(std::array<float, 16>& m) const;
  bool is_tall_enough() const;
  float get_panel_width() const;
  float get_border_thickness() const;
  // The settings section of this area.
  std::string settings_section() const;

  ktv_navigator navigator;
  bool show_navigator = true;
  bool pan_mode = false;
  std::wstring title;
  std::function<void()> panel_content;
  // More lines for the panel's "(?)" help, after the view's own (already translated).
  std::string help_addition;
  std::function<bool(const ktv_wxkeyevent&)> key_filter;
  bool hide_dialog = false;
  // The panel window's width: at least 180 pixels x scale, wider when its labels need it (measured as
  // drawn); it then lies over the view.
  float panel_width_px = 0;
};

// Brackets the owner's content drawing: scissors to the area less a 15-pixel margin; at the end
// draws the rubber band and the navigator overlay on top and restores the scissor.
class ktv_navigatable_content_scope {
 public:
  explicit ktv_navigatable_content_scope(ktv_draggeablearea_navigatable& area);
  ~ktv_navigatable_content_scope();
  ktv_navigatable_content_scope(const ktv_navigatable_content_scope&) = delete;
  ktv_navigatable_content_scope& operator=(const ktv_navigatable_content_scope&) = delete;

 private:
  ktv_draggeablearea_navigatable& area_;
  std::unique_ptr<ktv_gl_scissor_scope> scissor_;
};
