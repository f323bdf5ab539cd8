/*
 * Renders a texture into a small preview picture and can send it as a JPEG inside an OSC reply.
 * send_preview_reply drives the whole path: render_preview, then encode_preview_jpeg, then the
 * packet writer, then the OSC sender. The preview texture is chosen on demand and kept until the
 * size changes or it is released. All instances draw through one shared framebuffer, created at
 * first use and deleted with the last instance, so the GL context must be current at both moments.
 */
#include "clips/ktv_previewable.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_log.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "io/ktv_osc.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"

#include <FreeImage.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cstdlib>
#include <exception>

namespace {

int g_previewable_count = 0;
FramebufferObject* g_preview_framebuffer = nullptr;

FramebufferObject& preview_framebuffer() {
  if (!g_preview_framebuffer) g_preview_framebuffer = new FramebufferObject();
  return *g_preview_framebuffer;
}

// Rounds up to a multiple of four, as OSC aligns strings and blobs: 5 becomes 8, 8 stays 8.
constexpr size_t padded(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

constexpr const char* kReplyAddress = "/ktv/reply";

}  // namespace

// The preview texture stays 0 until the first render: the placeholder is answered by name, so a
// media cache made again later is never given back a stale placeholder name.
ktv_previewable::ktv_previewable() { ++g_previewable_count; }

ktv_previewable::~ktv_previewable() {
  release_preview_texture();
  close_reply_image();
  if (--g_previewable_count == 0) {
    delete g_preview_framebuffer;
    g_preview_framebuffer = nullptr;
  }
}

int ktv_previewable::instance_count() { return g_previewable_count; }

GLuint ktv_previewable::shared_framebuffer() { return g_preview_framebuffer ? g_preview_framebuffer->get_id() : 0; }

bool ktv_previewable::is_own_texture(GLuint texture) {
  // Zero and the two shared placeholder textures do not count as a picture, so nothing draws into
  // them or takes them for a finished preview.
  return texture != 0 && texture != g_tex_black && texture != g_tex_transparent;
}

bool ktv_previewable::has_preview_texture() const { return is_own_texture(preview_texture_); }

void ktv_previewable::release_preview_texture() {
  pooled_preview_.reset();
  own_preview_.reset();
  preview_texture_ = 0;
}

GLuint ktv_previewable::choose_preview_texture() {
  // Before a size is known the black placeholder is returned without being stored, so
  // has_preview_texture stays false.
  if (preview_width_ == 0 || preview_height_ == 0) return g_tex_black;
  if (has_preview_texture()) return preview_texture_;
  // The texture comes from the media cache's pool if there is one, else the object makes its own;
  // preview_texture_ is just the name of whichever holder is filled.
  if (g_globalmediacache) {
    pooled_preview_ =
        g_globalmediacache->lend_kept_texture(preview_width_, preview_height_, t_pool_kind::uncompressed, GL_RGBA8);
    preview_texture_ = pooled_preview_.get();
  } else {
    int w = 0, h = 0;
    pooled_preview_.reset();
    own_preview_.reset();
    gl_ensure_rgba_texture(own_preview_, w, h, preview_width_, preview_height_);
    preview_texture_ = own_preview_.get();
  }
  return preview_texture_;
}

void ktv_previewable::alloc_preview_texture() { glBindTexture(GL_TEXTURE_2D, choose_preview_texture()); }

GLuint ktv_previewable::get_preview_texture() { return choose_preview_texture(); }

void ktv_previewable::render_texture_to_preview(GLuint texture, int width, int height, bool use_uniforms) {
  // A placeholder or null source leaves the previous preview untouched.
  if (!is_own_texture(texture)) return;
  // A negative size asks for a mirrored picture: -320 x 240 renders at 320 x 240 with the left and
  // right bounds of the projection swapped.
  const bool flip_x = width < 0, flip_y = height < 0;
  width = std::abs(width);
  height = std::abs(height);
  if (width == 0 || height == 0) return;
  // The old texture has the wrong size, so it is released here and the next line that chooses a
  // texture gets a new one.
  if (width != preview_width_ || height != preview_height_) {
    preview_width_ = width;
    preview_height_ = height;
    release_preview_texture();
  }
  const GLuint target = choose_preview_texture();

  ktv_gl_scissor_scope scissor;
  gl_disable_scissor();
  ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  FramebufferObject& framebuffer = preview_framebuffer();
  framebuffer.bind();
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  framebuffer.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  // Saved before the preview size is set and restored at the end, so the caller's viewport
  // survives.
  const auto viewport = gl_get_viewport();
  gl_set_viewport_i(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  {
    ktv_gl_projection_scope projection;
    gl_load_identity();
    gl_ortho(flip_x ? 1 : 0, flip_x ? 0 : 1, flip_y ? 1 : 0, flip_y ? 0 : 1, -1, 1);
    gl_matrix_mode_modelview();
    ktv_gl_modelview_scope modelview;
    gl_load_identity();
    if (use_uniforms) bind_preview_uniforms(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const bool textured = gl_enable(GL_TEXTURE_2D);
    gl_set_color(1, 1, 1, 1);
    draw_textured_quad(1, t_bbox{0, 0, 1, 1}, t_bbox{0, 0, 1, 1});
    gl_set_enabled(GL_TEXTURE_2D, textured);
    if (use_uniforms) bind_preview_uniforms(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  gl_matrix_mode_modelview();
  framebuffer.unbind();
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void ktv_previewable::close_reply_image() {
  if (reply_image_) FreeImage_CloseMemory(reply_image_);
  reply_image_ = nullptr;
}

std::pair<const uint8_t*, size_t> ktv_previewable::encode_preview_jpeg() {
  // The returned bytes belong to reply_image_, not to the caller: they stay valid until the next
  // encode, close_reply_image or the destructor.
  close_reply_image();
  if (preview_width_ <= 0 || preview_height_ <= 0) return {nullptr, 0};
  FIBITMAP* bitmap = FreeImage_Allocate(preview_width_, preview_height_, 24);
  if (!bitmap) return {nullptr, 0};
  // FreeImage keeps the bottom row first and 24-bit pixels as blue, green, red with rows padded to
  // four bytes, as GL reads them back.
  alloc_preview_texture();
  GLint alignment = 4;
  // The row padding must match FreeImage's: a row of 5 pixels takes 15 bytes and is padded to 16.
  // The caller's alignment is put back after the read.
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, FreeImage_GetBits(bitmap));
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, 0);
  reply_image_ = FreeImage_OpenMemory();
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool saved = reply_image_ && FreeImage_SaveToMemory(FIF_JPEG, bitmap, reply_image_, JPEG_QUALITYAVERAGE) &&
                     FreeImage_AcquireMemory(reply_image_, &bytes, &count);
  // The bitmap can go on success as well as on failure, since the JPEG bytes live in the memory
  // stream.
  FreeImage_Unload(bitmap);
  if (!saved || !bytes || count == 0) {
    close_reply_image();
    return {nullptr, 0};
  }
  return {bytes, static_cast<size_t>(count)};
}

// An upper bound, not the exact size. For address "/a", id "x" and 1000 JPEG bytes it is 16 + 4 +
// 12 + 8 + 4 + 4 + 8 + 4 + 1000 + 16 = 1076, of which the last 16 are spare.
size_t preview_reply_packet_bound(const std::string& address, const std::string& id_string, size_t jpeg_size) {
  // Bundle head and time tag, element size, message address, type tags (",sshb"), the strings, the
  // int64, the blob's size and bytes, and room for the writer's own rounding.
  return 16 + 4 + padded(std::char_traits<char>::length(kReplyAddress) + 1) + 8 + padded(id_string.size() + 1) +
         padded(address.size() + 1) + 8 + 4 + padded(jpeg_size) + 16;
}

size_t write_preview_reply_packet(char* buffer, size_t capacity, uint64_t time_tag, const std::string& address,
                                  const std::string& id_string, int32_t millis32, const uint8_t* jpeg,
                                  size_t jpeg_size) {
  // The packet stream throws when the buffer is too small; the error is logged and becomes size 0,
  // which the caller takes as nothing to send.
  try {
    osc::OutboundPacketStream p(buffer, capacity);
    p << osc::BeginBundle(time_tag) << osc::BeginMessage(kReplyAddress);
    // An empty id is left out entirely, so the message then has three arguments instead of four.
    if (!id_string.empty()) p << id_string.c_str();
    p << address.c_str() << static_cast<osc::int64>(millis32)
      << osc::Blob(jpeg, static_cast<osc::osc_bundle_element_size_t>(jpeg_size)) << osc::EndMessage << osc::EndBundle;
    return p.Size();
  } catch (const std::exception& e) {
    KTV_INFO_ONCE(std::string("preview reply: the packet for ") + address + " could not be built: " + e.what());
    return 0;
  }
}

void ktv_previewable::send_preview_reply(const std::string& address, const std::string& id_string) {
  if (!g_osc) return;
  render_preview(kDefaultPreviewSize, kDefaultPreviewSize);
  // Rendering may have produced no preview, in which case no reply goes out.
  if (preview_width_ == 0 || preview_height_ == 0) return;
  const auto [jpeg, jpeg_size] = encode_preview_jpeg();
  if (!jpeg) return;
  // The id and address come from the request: the buffer is sized for them as well as the picture.
  const size_t capacity = preview_reply_packet_bound(address, id_string, jpeg_size);
  ktv_heapblock block(capacity);
  if (!block) {
    KTV_ERROR("No memory for the preview reply of " + address);
    close_reply_image();
    return;
  }
  const size_t size = write_preview_reply_packet(reinterpret_cast<char*>(block.data()), capacity,
                                                 static_cast<uint64_t>(frame_clock_millis()), address, id_string,
                                                 frame_clock_millis32(), jpeg, jpeg_size);
  if (size > 0) g_osc->send_reply(reinterpret_cast<const char*>(block.data()), size);
  block.reset();
  // Closed only after the packet is built, because jpeg points into this memory until the writer
  // has copied it.
  close_reply_image();
}
