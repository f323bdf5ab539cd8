#pragma once
// The pool of GL textures that media, clips, previews, effects, tracks and the output render draw
// into or upload to: textures are lent by size, kind and pixel format and given back instead of
// being created and deleted every frame. The media cache owns the one pool; everything here runs on
// the GUI thread, which owns the GL context.
//
// The default textures (g_tex_black and the four others) come from the pool but are protected: a
// release only clears the caller's name, so they are never lent to another owner nor trimmed.

#include "gl/ktv_gl_object.h"
#include "media/ktv_pooled_texture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

// Who a lent texture is for, which decides how it comes back. The numbers are the tags' stored and
// compared values. A texture given back one by one is tagged effect_temporary again.
enum class t_pool_owner : int32_t {
  effect_temporary = 0,  // temporaries of effect rendering, given back in bulk after rendering
  frame_temporary = 1,   // temporaries of one frame, given back in bulk by the cache's update
  kept = 2,              // kept until given back one by one
};

// What a pool texture holds.
enum class t_pool_kind : int32_t {
  dxt1 = 0,
  dxt5 = 1,
  uncompressed = 2,
};

// The default textures, valid while the media cache lives (0 otherwise).
extern unsigned int g_tex_black;              // 1 x 1 RGB black
extern unsigned int g_tex_transparent;        // 1 x 1 RGBA (0, 0, 0, 0)
extern unsigned int g_tex_white;              // 1 x 1 RGBA white
extern unsigned int g_tex_transparent_white;  // 1 x 1 RGBA (255, 255, 255, 0), nearest filtering
extern unsigned int g_tex_checker;            // 2 x 2 RGBA checker, nearest filtering, repeating

struct t_pooled_texture {
  int32_t width = 0;
  int32_t height = 0;
  t_pool_owner owner_tag = t_pool_owner::effect_temporary;
  t_pool_kind kind = t_pool_kind::uncompressed;
  uint32_t format = 0x8058;  // GL_RGBA8
  unsigned int texture = 0;
};

// Bytes of the texture: DXT1 and DXT5 by their block sizes, uncompressed 3 bytes per pixel for
// GL_RGB and GL_BGR, 4 for GL_RGBA, GL_RGBA8 and GL_BGRA, 0 for other formats.
int64_t pooled_texture_byte_size(const t_pooled_texture& record);

class ktv_texturepool {
 public:
  ktv_texturepool() = default;
  // Deletes every texture still in the pool.
  ~ktv_texturepool();
  ktv_texturepool(const ktv_texturepool&) = delete;
  ktv_texturepool& operator=(const ktv_texturepool&) = delete;

  // A free texture of equal size, kind and format (the lowest name), else a new one; it stays bound.
  unsigned int get(int32_t width, int32_t height, t_pool_owner owner_tag, t_pool_kind kind, uint32_t format);
  // The same lent with the kept tag, held by a handle that gives it back.
  ktv_pooled_texture lend_kept(int32_t width, int32_t height, t_pool_kind kind, uint32_t format);
  // Back to the free set; the caller's name becomes 0. A name the pool does not know is left alone.
  void release(unsigned int& name);
  // Every texture in use under the tag goes back to the free set.
  void release_tagged(t_pool_owner owner_tag);
  // Deletes the free textures tagged effect_temporary or frame_temporary.
  void trim();
  // Deletes every texture, protected ones included; the handles lent so far give nothing back.
  void delete_all();
  // Makes a texture of the pool one of the protected defaults.
  void protect(unsigned int name);

  bool contains(unsigned int name) const { return records_.count(name) > 0; }
  bool is_free(unsigned int name) const;
  bool record_of(unsigned int name, t_pooled_texture& record) const;
  // Sum of the byte sizes of all pool textures, in 64 bits.
  int64_t bytes() const { return bytes_; }
  size_t free_count() const;
  size_t in_use_count() const { return records_.size() - free_count(); }
  size_t total_count() const { return records_.size(); }

 private:
  using t_key = std::tuple<int32_t, int32_t, t_pool_kind, uint32_t>;  // width, height, kind, format
  static t_key key_of(const t_pooled_texture& r) { return {r.width, r.height, r.kind, r.format}; }
  void erase(unsigned int name);

  void add_free(const t_key& key, unsigned int name);
  bool remove_free(const t_key& key, unsigned int name);

  std::map<unsigned int, t_pooled_texture> records_;  // every pool texture, by name
  std::map<unsigned int, ktv_gl_texture> textures_;   // the GL texture of each record
  // Free textures by what they are, lowest name first. A list stays when it runs empty, so lending
  // and taking back the textures of a frame allocates nothing once the lists have their room.
  std::map<t_key, std::vector<unsigned int>> free_;
  std::set<unsigned int> protected_;
  int64_t bytes_ = 0;
  // What the handles lent since the last delete_all give back to; renewed by delete_all.
  std::shared_ptr<ktv_texturepool* const> lender_ = std::make_shared<ktv_texturepool* const>(this);
};
