// The services of stream textures: the built-in stand-in (plain GL textures in place of the media
// cache's pool, its own 1 x 1 placeholders, no unpacker) and the media cache's, which its constructor
// installs with ktv_streamtexture_set_services.

#include "media/ktv_streamtexture.h"

#include "media/ktv_globalmediacache.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_texturepool.h"
#include "gl/ktv_gl_object.h"

#include <algorithm>
#include <map>

namespace {

// Saves and restores the framebuffer and 2D texture bindings around a helper's own GL work.
class binding_scope {
 public:
  // The three bindings are read when the object is made, so it has to stand before a helper's
  // first bind call; the destructor then puts them back on every return path.
  binding_scope() {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo_);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
  }
  ~binding_scope() {
    // Read and draw framebuffers are restored one by one, because binding GL_FRAMEBUFFER sets both
    // and the caller may have had two different ones.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
  }

 private:
  GLint read_fbo_ = 0, draw_fbo_ = 0, texture_ = 0;
};

// Leaves the texture bound to GL_TEXTURE_2D, so callers hold a binding_scope around it.
void texture_size(GLuint texture, GLint& w, GLint& h) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
}

// Every texture lent out is owned by lent_ until it is given back, while black_ and transparent_
// stay for the life of the object. Clearing and copying share one framebuffer and detach their
// texture from it when done.
class builtin_services final : public ktv_streamtexture_services {
 public:
  GLuint get_pooled_texture(int width, int height, t_pool_owner, t_pool_kind kind, GLenum pixel_format) override {
    if (kind != t_pool_kind::uncompressed || width <= 0 || height <= 0)
      return 0;  // only uncompressed textures are needed here
    binding_scope keep;
    ktv_gl_texture made;
    const GLuint texture = made.create();
    // The owning handle moves into the map, so the caller gets a bare name and must return it
    // through release_pooled_texture rather than delete it.
    lent_[texture] = std::move(made);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps; with only level 0 defined, the texture would
    // be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // GL_RGB and GL_BGR get three-channel storage, and any other format falls to RGBA8.
    const bool rgb = pixel_format == GL_RGB || pixel_format == GL_BGR;
    // A null pointer only reserves storage: the contents are undefined until the texture is
    // cleared or filled.
    glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB8 : GL_RGBA8, width, height, 0, rgb ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    return texture;
  }

  void release_pooled_texture(GLuint& texture) override {
    // Erasing the entry destroys the handle that owns the texture. A name that is not in the map,
    // 0 included, changes nothing there.
    lent_.erase(texture);
    texture = 0;
  }

  void clear_pooled_texture(GLuint texture) override {
    if (!texture) return;
    if (GLEW_ARB_clear_texture) {
      // With null data the whole level is filled with zeros, and neither a binding nor a
      // framebuffer is needed.
      glClearTexImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      return;
    }
    binding_scope keep;
    // binding_scope covers bindings only, so this path saves the viewport and the clear colour by
    // itself and puts them back below.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint w = 0, h = 0;
    texture_size(texture, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GLfloat colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    // Detached while fbo() is still bound: GL drops a deleted texture only from the bound
    // framebuffer, so an attachment left here would keep the texture's storage alive.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }

  void copy_texture(GLuint source, GLuint destination, int x, int y, int width, int height) override {
    if (!source || !destination) return;
    binding_scope keep;
    GLint sw = 0, sh = 0, dw = 0, dh = 0;
    texture_size(source, sw, sh);
    texture_size(destination, dw, dh);
    // Only the part that both textures have.
    width = std::min({width, sw - x, dw - x});
    height = std::min({height, sh - y, dh - y});
    if (width <= 0 || height <= 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    glBindTexture(GL_TEXTURE_2D, destination);
    // Reads from the attachment of the read framebuffer and writes into the bound 2D texture,
    // which is why the source is attached and the destination bound.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, width, height);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }

  GLuint black_texture() override { return placeholder(black_, 0xFF000000u); }
  GLuint transparent_texture() override { return placeholder(transparent_, 0u); }

  bool decompress(const void*, size_t, void*, size_t) override { return false; }

 private:
  GLuint fbo() { return fbo_.ensure(); }
  // Makes the 1 x 1 texture on the first request and returns the same name afterwards, so callers
  // must not delete it.
  GLuint placeholder(ktv_gl_texture& texture, uint32_t bgra) {
    if (!texture) {
      binding_scope keep;
      glBindTexture(GL_TEXTURE_2D, texture.create());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      // With GL_BGRA and the 8_8_8_8_REV type, alpha is the top byte of the word and blue the
      // lowest: 0xFF000000 is opaque black and 0 is fully transparent.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &bgra);
    }
    return texture.get();
  }
  ktv_gl_texture black_;
  ktv_gl_texture transparent_;
  ktv_gl_framebuffer fbo_;
  std::map<GLuint, ktv_gl_texture> lent_;  // the textures lent and not yet given back, by name
};

// The media cache's pool, placeholders and frame unpacker. The cache's helpers leave the window's
// framebuffer bound; stream textures are asked for while effects draw into their own, so the
// bindings are kept around each call.
class mediacache_services final : public ktv_streamtexture_services {
 public:
  explicit mediacache_services(ktv_globalmediacache& cache) : cache_(cache) {}
  GLuint get_pooled_texture(int width, int height, t_pool_owner owner_tag, t_pool_kind kind,
                            GLenum pixel_format) override {
    binding_scope keep;
    return cache_.get_pooled_texture(width, height, owner_tag, kind, pixel_format);
  }
  void release_pooled_texture(GLuint& texture) override {
    // The cache works on a local copy of the name; the caller's variable is set to 0 whatever the
    // cache does with it.
    unsigned int name = texture;
    cache_.release_pooled_texture(name);
    texture = 0;
  }
  void clear_pooled_texture(GLuint texture) override {
    if (!texture) return;
    binding_scope keep;
    cache_.clear_texture(texture);
  }
  void copy_texture(GLuint source, GLuint destination, int x, int y, int width, int height) override {
    if (!source || !destination) return;
    binding_scope keep;
    glBindTexture(GL_TEXTURE_2D, source);  // the cache reads the source's kind from the bound texture
    cache_.copy_texture(source, destination, x, y, width, height);
  }
  // The global is read at each call, so a placeholder replaced later is picked up without
  // rebuilding the services.
  GLuint black_texture() override { return g_tex_black; }
  GLuint transparent_texture() override { return g_tex_transparent; }
  bool decompress(const void* data, size_t size, void* destination, size_t room) override {
    return mt_decompress(static_cast<const uint8_t*>(data), size, static_cast<uint8_t*>(destination), room, 1) > 0;
  }

 private:
  // Held by reference, so the cache has to outlive these services.
  ktv_globalmediacache& cache_;
};

// Built on the first call, so no built-in object exists as long as installed services answer every
// request.
builtin_services& builtin() {
  static builtin_services& services = *new builtin_services;  // kept until the process ends, when GL is gone
  return services;
}

// Null selects the built-in services.
ktv_streamtexture_services* g_services = nullptr;  // GUI thread

}  // namespace

// Stores the bare pointer and takes no ownership. Whoever installs services has to pass null, or
// another object, before destroying them.
void ktv_streamtexture_set_services(ktv_streamtexture_services* services) { g_services = services; }

std::unique_ptr<ktv_streamtexture_services> ktv_make_mediacache_stream_services(ktv_globalmediacache& cache) {
  return std::make_unique<mediacache_services>(cache);
}

// The choice is made anew at each call. A pooled texture should go back to the services that lent
// it: the built-in ones ignore names they did not hand out.
ktv_streamtexture_services& ktv_streamtexture_get_services() { return g_services ? *g_services : builtin(); }
