#pragma once
// The show editor, as the widget framework reaches it: the preload places of its preload bank, its
// playlist and its projection-mapping surface set, and the preload addresses.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

#include <string>
#include <vector>

class wxWindow;

class ktv_keystone2;
class ktv_playlist;
class ktv_preloadclip;

class ktv_editor : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_EDITOR; }
  virtual int get_preload_place_count() = 0;
  // The preload clip at a place (0-based); empty when out of range or when the place is empty.
  virtual ktv_wptr<ktv_preloadclip> get_preload_clip(int place) = 0;
  // The editor's own playlist and surface set; null while they do not exist.
  virtual ktv_playlist* get_playlist() = 0;
  virtual ktv_keystone2* get_keystone() = 0;
  // The toolkit windows registered with the editor's tabs (appended to the list).
  virtual void get_tab_windows(std::vector<wxWindow*>& windows) {}

  // The elements after "preload": the place number n (1-based), then nothing (the preload clip), a
  // name other than "layer" (the clip's child) or "layer" and the layer tail on the clip's own
  // layer. A place element "0" takes the next element as the place and looks for the child "0"
  // there; two "0" elements name the editor's own child "0".
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements);
  // For each place i: "/ktv/preload/" (i + 1) "/layer/" followed by the clip part of the widget's
  // address under the preload clip's own layer; the first that names the widget, or empty text.
  std::string get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget);
};

// The one editor; null before it exists and after it is destroyed.
extern ktv_editor* g_editor;
