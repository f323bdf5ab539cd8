#pragma once
// ktv_previewable: an object that shows a small picture of itself (clips, layers, tracks, patches,
// the output render). It owns one preview texture, draws other textures into it through one
// framebuffer object that all previewable objects share, answers an OSC "preview" query with a JPEG
// of the preview in a "/ktv/reply" message, and encodes the preview as JPEG for other senders.
//
// Sizes: a negative width or height flips that axis (the preview texture has the absolute size).
// The preview texture is the media cache's placeholder until the first render with a non-zero size;
// then it is a pooled RGBA8 texture (t_pool_owner::kept) of the preview size, kept across frames
// and given back when the size changes, on release_preview_texture and at destruction. Without a
// media cache (tests of single parts) the object makes and deletes a plain texture of its own
// instead.
//
// GUI thread with the GL context current. The instance count and the shared framebuffer object are
// not locked.

#include "gl/ktv_gl_object.h"
#include "media/ktv_pooled_texture.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

struct FIMEMORY;
class FramebufferObject;

class ktv_previewable {
 public:
  static constexpr int kDefaultPreviewSize = 128;

  ktv_previewable();
  virtual ~ktv_previewable();
  ktv_previewable(const ktv_previewable&) = delete;
  ktv_previewable& operator=(const ktv_previewable&) = delete;

  // Draws the object's own picture into the preview texture at that size, as a rule through
  // render_texture_to_preview.
  virtual void render_preview(int width, int height) = 0;
  // Binds the preview texture to GL_TEXTURE_2D: the placeholder while the size is 0 in either axis,
  // else the own texture, taken from the pool when there is none.
  virtual void alloc_preview_texture();
  // Sets (on) or clears (off) the uniforms the object wants its preview drawn with; the base sets none.
  virtual void bind_preview_uniforms(bool on) {}

  // The same choice as alloc_preview_texture, answering the id instead of binding it.
  GLuint get_preview_texture();
  // True when the preview texture is the object's own (not 0, the placeholder or the transparent one).
  bool has_preview_texture() const;
  // Gives the preview texture back; the next use takes a fresh one.
  void release_preview_texture();
  int get_preview_width() const { return preview_width_; }
  int get_preview_height() const { return preview_height_; }

  // Draws the texture over the whole preview (a negative size flips that axis). Texture 0, the
  // placeholder and the transparent texture draw nothing and keep the previous preview. With
  // use_uniforms, bind_preview_uniforms brackets the draw.
  void render_texture_to_preview(GLuint texture, int width, int height, bool use_uniforms);
  void render_default_preview() { render_preview(kDefaultPreviewSize, kDefaultPreviewSize); }
  void render_texture_to_default_preview(GLuint texture, bool use_uniforms) {
    render_texture_to_preview(texture, kDefaultPreviewSize, kDefaultPreviewSize, use_uniforms);
  }

  // Answers an OSC "preview" query (its address pattern and id text) with a 128 x 128 JPEG in a
  // "/ktv/reply" bundle through the OSC device; nothing without the device or before the object has
  // a preview.
  void send_preview_reply(const std::string& address, const std::string& id_string);
  // The preview as JPEG (average quality): the bytes stay valid until the object encodes again,
  // closes its reply image or is destroyed. {nullptr, 0} when it cannot be encoded.
  std::pair<const uint8_t*, size_t> encode_preview_jpeg();
  void close_reply_image();

  // Diagnostics: the live previewable objects and the shared framebuffer (0 while none is made).
  static int instance_count();
  static GLuint shared_framebuffer();

 private:
  static bool is_own_texture(GLuint texture);
  GLuint choose_preview_texture();

  GLuint preview_texture_ = 0;         // the pooled one, or own_preview_ without a media cache
  ktv_pooled_texture pooled_preview_;  // lent by the media cache's pool
  ktv_gl_texture own_preview_;         // made here when there is no media cache
  int preview_width_ = 0, preview_height_ = 0;
  FIMEMORY* reply_image_ = nullptr;
};

// The OSC reply packet of a preview: a bundle stamped with time_tag holding one "/ktv/reply"
// message with the id (when not empty), the request's address, the 32-bit frame time as int64 and
// the JPEG as blob. Its size bound covers every part, whatever the id and address hold.
size_t preview_reply_packet_bound(const std::string& address, const std::string& id_string, size_t jpeg_size);
// Writes the packet into buffer; answers its size, 0 when it does not fit.
size_t write_preview_reply_packet(char* buffer, size_t capacity, uint64_t time_tag, const std::string& address,
                                  const std::string& id_string, int32_t millis32, const uint8_t* jpeg,
                                  size_t jpeg_size);
