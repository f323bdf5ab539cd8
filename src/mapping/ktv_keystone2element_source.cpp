// What a mapping element shows: its content source (the mixed output, a track's or a layer's
// preview) or a helper image of the skin, and the per-frame refresh of a track or layer preview.

#include <GL/glew.h>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_skin.h"
#include "mapping/ktv_keystone2element.h"
#include "output/ktv_render.h"

GLuint g_keystone2_mixed_input = 0;

GLuint keystone2_placeholder_texture() {
  static ktv_gl_texture& texture = *new ktv_gl_texture;  // kept until the process ends, when GL is gone
  if (texture) return texture.get();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture.create());
  const unsigned char black[4] = {0, 0, 0, 255};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture.get();
}

GLuint keystone2_mixed_output_texture() {
  // Inside the output render the picture handed to the mapping is the mixed output.
  if (g_keystone2_mixed_input != 0) return g_keystone2_mixed_input;
  return g_render ? g_render->get_delayed_output_texture(0) : keystone2_placeholder_texture();
}

namespace {

// The track of a 1-based number, empty when there is none.
ktv_wptr<ktv_track> source_track(int32_t number) {
  if (number < 1 || !g_trackmanager) return {};
  return g_trackmanager->get_track(number - 1);
}

ktv_wptr<ktv_layer> source_layer(const ktv_wptr<ktv_track>& track, int32_t number) {
  if (!track || number < 1) return {};
  return track->get_layer(number - 1);
}

}  // namespace

GLuint ktv_keystone2element::get_content_texture() {
  const bool helper = uses_helper_image();
  if (helper && (type == KEYSTONE2_ELEMENT || type == KEYSTONE2_GRABBER_DMX || type == KEYSTONE2_GRABBER_ARTNET ||
                 type == KEYSTONE2_SOFTEDGE)) {
    return ktv_skin::get_image({"keystone", helper_texture_size.c_str(), helper_texture.c_str()}).texture;
  }
  if (type == KEYSTONE2_SOFTEDGE) return own_texture;
  if (type != KEYSTONE2_ELEMENT && type != KEYSTONE2_GRABBER_DMX && type != KEYSTONE2_GRABBER_ARTNET) {
    return keystone2_placeholder_texture();
  }
  if (video_track_number == 0) return keystone2_mixed_output_texture();
  const ktv_wptr<ktv_track> track = source_track(video_track_number);
  if (!track) return keystone2_placeholder_texture();
  if (video_layer_number == 0) return track->get_preview_texture();
  const ktv_wptr<ktv_layer> layer = source_layer(track, video_layer_number);
  return layer ? layer->get_preview_texture() : keystone2_placeholder_texture();
}

void ktv_keystone2element::bind_content_texture() { glBindTexture(GL_TEXTURE_2D, get_content_texture()); }

void ktv_keystone2element::render_source() {
  if (type != KEYSTONE2_ELEMENT && type != KEYSTONE2_GRABBER_DMX) return;
  if (video_track_number == 0 || uses_helper_image()) return;
  const ktv_wptr<ktv_track> track = source_track(video_track_number);
  if (!track) return;
  const auto [w, h] = keystone2_output_size();
  if (video_layer_number == 0) {
    track->render_preview(w, h);
    return;
  }
  if (const ktv_wptr<ktv_layer> layer = source_layer(track, video_layer_number)) layer->render_preview(w, h);
}
