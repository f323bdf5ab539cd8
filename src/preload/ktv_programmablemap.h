#pragma once
// The IO programming map ("Trigger" window on the Preload tab): one page each for the keyboard, the
// MIDI and the DMX device, each a picture of the device with a face over every key, fader and knob
// (ktv_mapfacet). The picture and the face layout of a page are "<map>.png" and "<map>.xml" in
// "./skin/io/<type name>/", the map named by "/io/<type name>" "io_map" (default: the device's
// default preset name); they are read once, when the map is built.
//
// A face layout is read through the bounded XML reader; a damaged one gives "no keymap file", an
// unknown "iotype" "please specify type of map", and the page has no faces. A face without one of
// its coordinates or keys, or with coordinates outside the picture, is skipped on its own; at most
// kMaxFaces faces are read. GUI thread only.
#include "controls/ktv_button.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_skin.h"
#include "imgui/ktv_imgui_sizer.h"
#include "preload/ktv_mapfacet.h"
#include "widgets/ktv_widget.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// One face of a layout, in picture pixels (y upward from the bottom edge), each axis ordered.
struct t_iomap_face_spec {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t keyA = 0, keyB = 0;
  int32_t kind = FACE_BUTTON;
  std::string comment;
};

// Reads a face layout for a picture of width x height pixels. False (and the coded message) when
// the document is unusable; faces that cannot be placed are left out.
bool iomap_read_face_layout(const TiXmlDocument& document, int width, int height, int32_t& map_type,
                            std::vector<t_iomap_face_spec>& faces);

// One page of the map.
struct t_iomap_panel {
  std::vector<std::unique_ptr<ktv_mapfacet>> faces;
  unsigned int texture = 0;
  int width = 0, height = 0;
  ktv_iobase* device = nullptr;
  int32_t map_type = IOMAP_KEYBOARD;
  t_skin_picture picture;     // waits for the first draw, where the GL context is current
  ktv_pooled_texture pooled;  // the texture when it came from the media cache's pool
  ktv_gl_texture own;         // the texture when there was no media cache

  ~t_iomap_panel();
};

// Loads the page of map name from folder ("<folder><name>.png" and ".xml").
void iomap_panel_load(t_iomap_panel& panel, const std::string& folder, const std::string& name);

class ktv_programmablemap : public ktv_widget, public t_ktv_imgui_sizer_member_base {
 public:
  static constexpr size_t kMaxFaces = 4096;

  // The pages of the devices given (keyboard, MIDI, DMX; a missing one gives an empty page).
  ktv_programmablemap(ktv_iobase* keyboard, ktv_iobase* midi, ktv_iobase* dmx);
  ~ktv_programmablemap() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PROGRAMMABLEMAP; }
  void draw() override;
  void draw_outline() override {}
  void on_child_event(const t_widget_event& event) override;

  const std::vector<std::unique_ptr<t_iomap_panel>>& pages() const { return pages_; }

 private:
  void add_device_panel(ktv_iobase* device, int32_t map_type);
  void draw_panels();

  ktv_textbutton resync_button_;
  ktv_combo device_choice_;
  wxArrayString page_names_;
  std::vector<std::unique_ptr<t_iomap_panel>> pages_;
};
