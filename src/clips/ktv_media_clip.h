#pragma once
// The plain media clip: it plays its media from the moment it got it, looping, at normal speed, and
// shows the media's current frame as its texture. It has no key points, effects or audio routing;
// it is what layers and tracks show until the full clip replaces it.
//
// Ownership: the clip holds its media as holder and user (the media cache owns the media). A clip
// made for a layer without a Live Editor (delete_with_last_layer) hands itself to the widget
// registry's delayed deletion when the last layer that showed it forgets it.
//
// GUI thread, except sync_times and get_audio_gain, which the media's producer threads call.

#include <atomic>
#include <memory>

#include "clips/ktv_clip.h"
#include "clips/ktv_media_clip_decode.h"

class ktv_media_clip : public ktv_clip {
 public:
  ktv_media_clip() = default;
  ~ktv_media_clip() override;

  void set_media(ktv_cached_media* m, bool flag = false) override;
  void render() override;
  float get_current_frame() override { return static_cast<float>(frame_.load()); }
  int register_layer(const ktv_wptr<ktv_layer>& layer, bool add) override;
  void sync_times(double& time_ms, double& seek_ms, double& frame) override;

  // "Clip" with "movie" and the widget part.
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  bool delete_with_last_layer = false;

 private:
  // The play time and frame for the frame clock now.
  void advance();

  double start_ms_ = 0;
  int32_t rendered_frame_ = -1;  // g_frame_counter of the last render
  std::atomic<double> time_ms_{0}, frame_{0};
  bool deleting_ = false;
  std::unique_ptr<t_stream_picture_pass> stream_pass_;  // made for the first streamed video frame
};
