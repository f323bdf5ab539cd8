#pragma once
// A patch of the output's set as the track manager sees it: the stored element it writes the tracks
// into and reads them back from, the preview it renders a strip of each track into, how a recall
// fades in, and the records of the layers and clips a recall made. The output's patch implements
// it. GUI thread only.

#include <GL/glew.h>
#include <tinyxml.h>

#include <string>

#include "core/ktv_ptr.h"

class ktv_clip;
class ktv_layer;

// The name of a patch's stored element.
inline constexpr const char* kPatchRootName = "LumerantaPatch_V2_0";

class ktv_patch_record {
 public:
  virtual ~ktv_patch_record() = default;

  // A copy of the stored element; a copy of the element appended to it.
  virtual TiXmlElement get_xml() const = 0;
  virtual void add_track_element(const TiXmlElement& element) = 0;
  virtual GLuint get_patch_preview_texture() const = 0;
  virtual std::string get_fade_in_mode() const = 0;
  virtual int get_fade_in_time() const = 0;
  // Above 0.5: a recall keeps the layers whose clip already shows the stored media.
  virtual float get_keep_running() const = 0;
  // Records of what a recall created.
  virtual void add_layer(const ktv_wptr<ktv_layer>& layer) = 0;
  virtual void add_clip(const ktv_wptr<ktv_clip>& clip) = 0;
};
