#pragma once
// The small overview rectangle of a zoomable view. It holds the visible part of a content space as a
// rectangle in content coordinates normalised to 0..1, derives the zoom and the translation with
// which the owner draws its content, and shows the view as a marker. "+" and "-" and the wheel zoom,
// four arrows and a drag of the marker pan, a rubber band zooms to a region, a double click resets.
// View changes made by the operator can be undone through the navigator's own history.
//
// GUI thread.

#include "controls/ktv_button_family.h"
#include "core/ktv_undoable.h"
#include "widgets/ktv_eventreceiver.h"
#include "controls/ktv_panel.h"

struct t_ktv_navigator_undo_struct {
  t_bbox view{0, 0, 1, 1};
  t_bbox view_clamped{0, 0, 1, 1};
  t_bbox view_full{0, 0, 1, 1};
  t_bbox marker_px{0, 0, 0, 0};
  double translate_x = 0;
  double translate_y = 0;
  float zoom = 1.0f;
};

class ktv_navigator : public ktv_draggeablearea,
                      public ktv_undoable<t_ktv_navigator_undo_struct>,
                      public ktv_mouse_receiver,
                      public t_ktv_navigator_undo_struct {
 public:
  enum t_button_index : int32_t {
    INDEX_ZOOM_IN = 25,
    INDEX_ZOOM_OUT = 26,
    INDEX_RIGHT = 27,
    INDEX_LEFT = 28,
    INDEX_UP = 29,
    INDEX_DOWN = 30,
  };

  ktv_navigator();
  ~ktv_navigator() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_NAVIGATOR; }

  void reset_view();
  void apply_view();
  void zoom_step(bool zoom_in);
  // Press: remembers the pointer and the view; drag: moves the view by the pointer's travel over the
  // screen rectangle s, divided by divisor and scaled by the factors.
  void pan(const t_pointer_event& event, float divisor, const t_bbox& s, const t_bbox& unused, float factor_x,
           float factor_y);
  // One wheel rotation: zooms in for a positive one (the other way round with a reversed wheel).
  void wheel(int rotation);

  void on_child_event(const t_widget_event& event) override;
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  void undo() override { ktv_undoable::undo(); }
  void redo() override { ktv_undoable::redo(); }
  t_ktv_navigator_undo_struct get_state() override { return *this; }
  void set_state(t_ktv_navigator_undo_struct state) override;
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  bool undo_enabled = true;
  bool dragging_marker = false;
  ktv_addbutton zoom_in_button;
  ktv_subtractbutton zoom_out_button;
  ktv_arrowbutton right_button;
  ktv_arrowbutton left_button;
  ktv_arrowbutton up_button;
  ktv_arrowbutton down_button;

 private:
  // An undo step of the view after a change from before (the history's first step keeps before).
  void store_view_step(const t_ktv_navigator_undo_struct& before);
  void record_view(bool after_release, const t_ktv_navigator_undo_struct& before);

  t_ktv_navigator_undo_struct view_at_press_;
};
