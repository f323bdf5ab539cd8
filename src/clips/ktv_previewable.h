#pragma once
// ktv_previewable: an object that shows a small picture of itself (clips, layers, tracks). It owns a
// preview texture, draws a texture into it, and answers an IO "preview" query with a 128 x 128
// picture of itself, which goes to the installed preview-reply sink (the IO layer installs the one
// that packs it into its "/ktv/reply" message; without one the picture is dropped).
//
// GUI thread with the GL context current.

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ktv_previewable {
 public:
  ktv_previewable() = default;
  virtual ~ktv_previewable();
  ktv_previewable(const ktv_previewable&) = delete;
  ktv_previewable& operator=(const ktv_previewable&) = delete;

  // Draws the object's own picture into the preview texture at that size.
  virtual void render_preview(int width, int height) = 0;
  // Makes the preview texture width x height (kept when it has that size already).
  virtual void alloc_preview_texture(int width, int height);
  // Binds (on) or releases (off) the program a preview is drawn through; the base binds nothing.
  virtual void bind_preview_uniforms(bool on) {}

  GLuint get_preview_texture() const { return preview_texture_; }
  // Draws the texture over the whole preview texture (made width x height); a negative size flips
  // that axis. With use_uniforms the object's bind_preview_uniforms brackets the draw.
  void render_texture_to_preview(GLuint texture, int width, int height, bool use_uniforms);
  // Renders a 128 x 128 preview and hands its RGBA pixels (bottom row first) to the sink with the
  // query's address and id text.
  void send_preview_reply(const std::string& address, const std::string& id_string);

  using t_preview_sink = std::function<void(const std::string& address, const std::string& id_string, int width,
                                            int height, const std::vector<uint8_t>& rgba)>;
  static void set_preview_reply_sink(t_preview_sink sink);

 private:
  GLuint preview_texture_ = 0;
  GLuint preview_framebuffer_ = 0;
  int preview_width_ = 0, preview_height_ = 0;
};
