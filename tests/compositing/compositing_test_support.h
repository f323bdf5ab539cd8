#pragma once
// What the layer and track tests share: a media of a chosen size that shows a chosen texture, a clip
// that holds such a media, a layer manager with a chosen layer count, and the shipped mode tables.

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/shipped_mode_tables.h"
#include "media/ktv_cached_media.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

namespace ktv::test {

// A media of width x height whose every frame is `texture`.
class sized_media : public ktv_cached_media {
 public:
  sized_media(int width, int height) { open_media(width, height, 1, 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_PICTURE; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int& t, user_ptr, uint32_t) override { t = texture; }
  unsigned int texture = 0;
};

// A clip whose texture is its media's texture.
class texture_clip : public ktv_clip {
 public:
  explicit texture_clip(ktv_cached_media* m = nullptr) {
    media = m;
    if (m) m->loadFrameIntoTexture(clip_texture, {}, 0);
  }
  void render() override {
    if (media) media->loadFrameIntoTexture(clip_texture, {}, 0);
  }
};

struct counted_layermanager : ktv_layermanager {
  int get_layer_count() override { return count; }
  int count = 4;
};

// Builds an OSC message of the arguments and hands it to the widget's command handling, as a
// controller with the id sends it (the id is its first argument; none for an empty id).
template <class... Args>
bool osc_command_with_id(ktv_widget& w, const std::string& id, const char* address, Args... args) {
  char buffer[512];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage(address);
  if (!id.empty()) stream << id.c_str();
  (stream << ... << args);
  stream << osc::EndMessage;
  const osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  return w.handle_command(message, id);
}
template <class... Args>
bool osc_command(ktv_widget& w, const char* address, Args... args) {
  return osc_command_with_id(w, "", address, args...);
}

// The shipped tables for every layer and track made afterwards.
inline void use_shipped_mode_tables() { compositing_set_mode_tables(shipped_mode_tables()); }

}  // namespace ktv::test
