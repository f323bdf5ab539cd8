#pragma once
// One numbered place of the preload bank: a button shown while the place is empty and the preload
// clip it holds. The place draws its tile, takes part in the canvas's selection, opens the preload
// for editing (activation), is dragged and dropped, and offers its context menu (edit, copy and
// paste of preload properties, clear, remove gaps). While an "Edit Multiple" runs, the changes made
// to the active preload are applied to the other selected preloads when the active one closes.
//
// Owned by the preload canvas, which creates and deletes every place. GUI thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compositing/ktv_preloadclip.h"
#include "controls/ktv_button.h"
#include "media/ktv_media_types.h"
#include "widgets/ktv_eventlistener.h"

class ktv_preloadscanvas;

// The face of an empty place.
class ktv_preloadbutton : public ktv_button {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADBUTTON; }
};

class ktv_preloadspacebase : public ktv_widget {
 public:
  ktv_preloadspacebase(ktv_preloadscanvas& canvas, unsigned index);
  ~ktv_preloadspacebase() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADSPACEBASE; }
  void on_child_event(const t_widget_event& event) override;
  virtual bool is_active() const { return active_; }
  virtual void set_marked(bool on) { marked_ = on; }
  bool is_marked() const { return marked_; }

  void activate();
  void deactivate();
  // The active preload's settings window; closing it deactivates the place through the bank.
  bool draw_active_panel();

  // The tile of edge e (pixels); true when it was clicked.
  bool draw_tile(float edge);
  // The body of the place's popup; true when something was carried out.
  bool draw_context_menu();

  // Selection by a click: alone unless already selected or the left button is being dragged.
  void select_on_click();
  void band_select_test(const t_bbox& band);
  bool is_highlighted();

  void set_preview_layer(bool on) { preloadclip.set_preview_layer(on); }
  int32_t get_index() const { return static_cast<int32_t>(preloadclip.get_index()); }
  bool has_media() const { return preloadclip.get_media() != nullptr; }
  std::string get_name_text();
  float get_length_ms() const { return has_media() ? preloadclip.get_length_ms_at_speed() : 0.0f; }
  // The length as a time code with frames; " " without media.
  std::string get_length_text() const;
  // Media width and height in pixels; (0, 0) without media.
  std::pair<float, float> get_media_size() const;
  // MEDIA_TYPE_UNKNOWN without media.
  t_media_type get_media_type() const;
  // The place's row of the List mode table (Index, Name, Action, Length, Size, Type); true when its
  // Index selectable was clicked. context_changed is set when a context menu command changed a
  // preload (the view sorts again).
  bool draw_list_row(bool& context_changed);

  ktv_wptr<ktv_preloadspacebase> self() { return ktv_wptr<ktv_preloadspacebase>(this); }
  ktv_wptr<ktv_preloadclip> clip() { return ktv_wptr<ktv_preloadclip>(&preloadclip); }

  ktv_preloadbutton button;
  ktv_preloadclip preloadclip;

 private:
  bool draw_empty_tile(float edge, bool& item_active);
  bool draw_media_tile(float edge, bool& item_active);
  void drag_and_drop(const std::string& label, bool list_row);
  void push_highlight_colours(int& colours, int& vars);

  ktv_preloadscanvas& canvas_;
  bool active_ = false;
  bool marked_ = false;
  std::shared_ptr<ktv_eventlistener_preload> change_listener_;
  bool shown_selected_ = false;
  bool band_preview_ = false;
  bool toggle_pending_ = false;
};

// "Edit Multiple": the other selected preloads take the changes made to the active one.
extern std::vector<ktv_wptr<ktv_preloadclip>> g_edit_multiple_preloads;
extern bool g_edit_multiple_active;
void preloads_edit_multiple_begin(ktv_preloadscanvas& canvas);
void preloads_edit_multiple_end();
// For each address under "/ktv/preload/<n>/...", the same widget of every listed preload takes the
// addressed widget's value. resolve is the widget resolver's (tests pass their own).
void preloads_edit_multiple_apply(const std::vector<std::string>& addresses,
                                  const std::function<ktv_wptr<ktv_widget>(const std::string&)>& resolve);
// The address with its preload number replaced by index + 1; empty when it names no preload.
std::string preload_address_for_index(const std::string& address, unsigned index);
