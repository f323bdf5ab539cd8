#pragma once
// One face of the IO programming map: one key pair of one IO device, drawn over the device's
// picture. It lights for a second when its key fires (and while hovered), shows the preview of the
// clip or patch its key drives, lets the operator play the key with the mouse, and, dragged onto a
// slider, button, track, patch, choice or beat circle, makes the mapping line from its key to that
// widget with defaults chosen by the kinds of key and widget. The status area dropped on a face
// removes every line of its key.
//
// A face listens to its key pair on the device from construction and leaves that set when it goes.
// The device must outlive the face. GUI thread only.
#include "io/ktv_iobase.h"
#include "widgets/ktv_widget.h"

#include <functional>
#include <string>
#include <vector>

struct ImVec2;

// The kind of key map (root attribute "iotype").
enum t_iomap_type : int32_t { IOMAP_KEYBOARD = 0, IOMAP_MIDI = 1, IOMAP_DMX = 2 };
// The kind of a face.
enum t_iomap_face_kind : int32_t {
  FACE_BUTTON = 0,
  FACE_FADER = 1,
  FACE_KNOB = 2,
  FACE_VSLIDER = 3,
  FACE_WHITE_KEY = 4,
  FACE_BLACK_KEY = 5,
};

// The kind of a face of that map type and pixel size; claviature is "white", "black" or empty.
t_iomap_face_kind iomap_face_kind(int32_t map_type, int64_t width, int64_t height, const std::string& claviature);

// The settings of a new mapping line from a face to a widget.
struct t_iomap_line_defaults {
  int32_t type = 1;
  double delta = 0;
  double time = 0;
  bool operator==(const t_iomap_line_defaults&) const = default;
};
// By map type, face kind and widget type; patch_index is the patch's index in its set.
t_iomap_line_defaults connect_defaults(int32_t map_type, int32_t face_kind, int32_t widget_type, int32_t patch_index);

// The index of a patch in its set (-1 for anything else); the output layer installs it.
void mapfacet_set_patch_index_source(std::function<int32_t(const ktv_widget&)> source);

class ktv_mapfacet : public ktv_widget, public ktv_iokey_listener {
 public:
  ktv_mapfacet(ktv_iobase* device, int32_t map_type, int32_t face_kind, int32_t keyA, int32_t keyB);
  ~ktv_mapfacet() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_MAPFACET; }
  void on_mouse(const t_pointer_event& event) override;
  // The status area clears the key; a widget a face can drive gets connected; others are refused.
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;
  void note_event(float value) override;

  // Draws the face in the picture's rectangle (window-local pixels: x1, top, x2, bottom).
  void draw_face(const t_bbox& picture);
  // Makes the line from this key to the widget (nothing when the widget has no address).
  void connect_widget(ktv_widget& widget);
  // Posts the value to the key pair as the map's own event (kind set, source 1).
  void post(float value);
  // How lit the face is now: 1 right after an event, 0 a second later (before the kind's factor).
  float activity() const;

  int32_t map_type() const { return map_type_; }
  int32_t face_kind() const { return face_kind_; }
  int32_t keyA() const { return keyA_; }
  int32_t keyB() const { return keyB_; }
  float last_value() const { return last_value_; }
  const std::vector<t_iopreview_item>& previews() const { return previews_; }
  ktv_iobase* device() const { return device_; }

 private:
  void draw_control(const ImVec2& size);
  void drag_and_drop(bool source);

  int32_t map_type_;
  int32_t face_kind_;
  ktv_iobase* device_;
  int32_t keyA_;
  int32_t keyB_;
  int64_t last_activity_ = -1000000;
  int64_t hover_start_ms_ = 0;
  float last_value_ = 0;
  std::vector<t_iopreview_item> previews_;
};
