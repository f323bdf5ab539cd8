#pragma once
// A patch of the set: a stored snapshot of tracks. Its XML (root "LumerantaPatch_V2_0") holds one
// "Track" element per stored track; applying it records the clips and layers it made. How it is
// applied: "keep_running" ("Keep running clips", above 0.5 keeps layers whose clip already shows the
// stored media), the fade-in time in ms ("fade_in_time") and the fade-in wipe-mode name
// ("fade_in_mode"). Its preview picture is drawn strip by strip by the tracks stored in it.

#include <GL/glew.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "widgets/ktv_widget.h"

class ktv_clip;
class ktv_layer;

inline constexpr const char* kPatchRootName = "LumerantaPatch_V2_0";

class ktv_patch : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PATCH; }

  // A copy of the stored XML.
  TiXmlElement get_xml() const { return xml_; }
  void set_xml(const TiXmlElement& root) { xml_ = root; }
  // Appends a copy of the element to the root.
  void add_track_element(const TiXmlElement& element) { xml_.InsertEndChild(element); }
  void add_layer(const ktv_wptr<ktv_layer>& layer) { layers.push_back(layer); }
  void add_clip(const ktv_wptr<ktv_clip>& clip) { clips.push_back(clip); }

  virtual std::string get_fade_in_mode() const { return fade_in_mode; }
  virtual int get_fade_in_time() const { return fade_in_time; }
  virtual float get_keep_running() const { return keep_running; }
  virtual GLuint get_patch_preview_texture() const { return preview_texture; }

  float keep_running = 0;
  int fade_in_time = 0;
  std::string fade_in_mode;
  GLuint preview_texture = 0;
  std::vector<ktv_wptr<ktv_layer>> layers;
  std::vector<ktv_wptr<ktv_clip>> clips;

 private:
  TiXmlElement xml_ {kPatchRootName};
};
