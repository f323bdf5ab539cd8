#pragma once
// Shared by the clip audio tests: a media of chosen channel count that keeps the routing it is
// handed, and clips made while the null output (manual pacing) has a chosen number of outputs.

#include "audio/audio_fixture.h"
#include "clips/ktv_clip.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widgetregistry.h"

#include <memory>
#include <string>
#include <vector>

namespace clip_audio_test {

using routing = std::vector<int>;

// A media with that many sound channels (0: none) that keeps the routing its user hands it.
class sounding_media : public ktv_cached_media {
 public:
  explicit sounding_media(int channels) : channels_(channels) {
    open_media(16, 16, 100, 40, false);
    audio_channels = channels;
  }
  t_media_type get_type() const override { return MEDIA_TYPE_FFMPEG; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
  bool has_audio() override { return channels_ > 0; }
  void set_audio_mapping(user_ptr, const std::vector<int>& mapping) override {
    last_mapping = mapping;
    ++mappings;
  }
  routing last_mapping;
  int mappings = 0;

 private:
  int channels_;
};

class clip_audio_routing : public audio_test::audio_fixture {
 protected:
  void SetUp() override {
    audio_fixture::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    clips_.clear();
    medias_.clear();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    audio_fixture::TearDown();
  }
  // A clip made while the output has that many channels, playing a media of media_channels (-1: no
  // media, 0: a media without sound).
  ktv_clip& clip(int outputs, int media_channels) {
    if (!manual_ || manager()->get_output_channel_count() != outputs) {
      manager()->close();
      open_manual(44100, outputs);
      manual_ = true;
    }
    clips_.push_back(std::make_unique<ktv_clip>());
    if (media_channels >= 0) {
      medias_.push_back(std::make_unique<sounding_media>(media_channels));
      clips_.back()->set_media(medias_.back().get());
    }
    return *clips_.back();
  }
  sounding_media& media_of(ktv_clip& c) { return *static_cast<sounding_media*>(c.get_media()); }

  bool manual_ = false;
  std::vector<std::unique_ptr<sounding_media>> medias_;
  std::vector<std::unique_ptr<ktv_clip>> clips_;  // after the medias, so they go first
};

}  // namespace clip_audio_test
