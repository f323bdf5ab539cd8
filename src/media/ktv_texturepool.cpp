/*
 * Lends GL textures by size, kind and pixel format, and creates one when no free texture has the
 * same key. A texture keeps its entry in records_ as long as it exists; it counts as lent while
 * its name is missing from the free list of its key, so there is no separate in-use mark. get
 * takes a name out of a list, release and release_tagged put it back. Deletion goes through erase,
 * which keeps records, GL objects, free lists, protected names and the byte sum in step.
 */
#include "media/ktv_texturepool.h"

#include "media/ktv_media_types.h"

#include <GL/glew.h>

#include <algorithm>
#include <utility>
#include <vector>

unsigned int g_tex_black = 0;
unsigned int g_tex_transparent = 0;
unsigned int g_tex_white = 0;
unsigned int g_tex_transparent_white = 0;
unsigned int g_tex_checker = 0;

int64_t pooled_texture_byte_size(const t_pooled_texture& r) {
  if (r.kind == t_pool_kind::dxt1) return gl_compressed_image_size(r.width, r.height, 1, ktv_frame_format::dxt1);
  if (r.kind == t_pool_kind::dxt5) return gl_compressed_image_size(r.width, r.height, 1, ktv_frame_format::dxt5);
  // The width is widened first, so the product is formed in 64 bits: 1920 x 1080 in GL_RGBA8 gives
  // 2,073,600 pixels and 8,294,400 bytes.
  const int64_t pixels = static_cast<int64_t>(r.width) * r.height;
  switch (r.format) {
    case GL_RGB:
    case GL_BGR:
      return pixels * 3;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_BGRA:
      return pixels * 4;
    default:
      return 0;
  }
}

ktv_texturepool::~ktv_texturepool() { delete_all(); }

// Keeps the list sorted and free of duplicates: the binary searches need the order, and get takes
// the front as the lowest name.
void ktv_texturepool::add_free(const t_key& key, unsigned int name) {
  std::vector<unsigned int>& names = free_[key];
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, name);
}

bool ktv_texturepool::remove_free(const t_key& key, unsigned int name) {
  const auto list = free_.find(key);
  if (list == free_.end()) return false;
  const auto at = std::lower_bound(list->second.begin(), list->second.end(), name);
  if (at == list->second.end() || *at != name) return false;
  list->second.erase(at);
  return true;
}

unsigned int ktv_texturepool::get(int32_t width, int32_t height, t_pool_owner owner_tag, t_pool_kind kind,
                                  uint32_t format) {
  t_pooled_texture wanted;
  wanted.width = width;
  wanted.height = height;
  wanted.kind = kind;
  wanted.format = format;
  // The key leaves out the owner tag and the name, so it can be formed before either is set in
  // wanted.
  auto free_entry = free_.find(key_of(wanted));
  // A reused texture is handed out as it was left: not bound, not cleared, and with the filter and
  // wrap settings its last borrower gave it.
  if (free_entry != free_.end() && !free_entry->second.empty()) {
    const unsigned int name = free_entry->second.front();
    free_entry->second.erase(free_entry->second.begin());
    // The new borrower's tag replaces the old one, because release_tagged and trim go by the tag
    // in the record.
    records_[name].owner_tag = owner_tag;
    return name;
  }

  ktv_gl_texture made;
  const GLuint name = made.create();
  glBindTexture(GL_TEXTURE_2D, name);
  // With base and maximum level both 0 the texture is complete with its one image; GL's defaults
  // expect a chain of mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  if (kind == t_pool_kind::dxt1 || kind == t_pool_kind::dxt5) {
    const GLenum gl_format = kind == t_pool_kind::dxt1 ? ktv_frame_format::dxt1 : ktv_frame_format::dxt5;
    // A null pointer reserves storage with undefined contents. GL rejects the call unless the size
    // given matches the block layout exactly.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, gl_format, width, height, 0,
                           static_cast<GLsizei>(gl_compressed_image_size(width, height, 1, gl_format)), nullptr);
  } else {
    // Storage is RGB or RGBA, while the exact format stays in the key: GL_RGBA and GL_BGRA
    // textures are stored alike but are not exchanged for each other.
    const GLint internal = (format == GL_RGB || format == GL_BGR) ? GL_RGB : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  wanted.owner_tag = owner_tag;
  wanted.texture = name;
  records_[name] = wanted;
  textures_[name] = std::move(made);
  bytes_ += pooled_texture_byte_size(wanted);
  return name;
}

ktv_pooled_texture ktv_texturepool::lend_kept(int32_t width, int32_t height, t_pool_kind kind, uint32_t format) {
  return ktv_pooled_texture(lender_, get(width, height, t_pool_owner::kept, kind, format));
}

// The name is taken out first, so a second reset does nothing. After delete_all the pool has a new
// lender_, so the lock fails and an old name, which GL may have given to another texture by then,
// is not released.
void ktv_pooled_texture::reset() {
  const unsigned int name = std::exchange(name_, 0u);
  const std::shared_ptr<ktv_texturepool* const> pool = lender_.lock();
  lender_.reset();
  if (pool && name) {
    unsigned int given_back = name;
    (*pool)->release(given_back);
  }
}

void ktv_texturepool::release(unsigned int& name) {
  auto record = records_.find(name);
  if (name == 0 || record == records_.end()) return;
  const unsigned int released = name;
  // Cleared before the next check, so the caller also loses the name of a protected or already
  // free texture, and a second release through the same variable finds 0.
  name = 0;
  if (protected_.count(released) || is_free(released)) return;
  // The new tag makes a texture that was lent as kept eligible for trim.
  record->second.owner_tag = t_pool_owner::effect_temporary;
  add_free(key_of(record->second), released);
}

void ktv_texturepool::release_tagged(t_pool_owner owner_tag) {
  for (const auto& [name, record] : records_) {
    if (record.owner_tag != owner_tag || protected_.count(name) || is_free(name)) continue;
    // This changes free_ alone, so the loop over records_ stays valid.
    add_free(key_of(record), name);
  }
}

void ktv_texturepool::trim() {
  // The names are gathered first because erase takes them out of the very lists the loop walks.
  std::vector<unsigned int> doomed;
  for (const auto& [key, names] : free_) {
    for (unsigned int name : names) {
      const t_pool_owner tag = records_[name].owner_tag;
      if (tag == t_pool_owner::effect_temporary || tag == t_pool_owner::frame_temporary) doomed.push_back(name);
    }
  }
  for (unsigned int name : doomed) erase(name);
}

void ktv_texturepool::delete_all() {
  std::vector<unsigned int> doomed;
  for (const auto& [name, record] : records_) doomed.push_back(name);
  for (unsigned int name : doomed) erase(name);
  protected_.clear();
  // Dropping the old lender cuts off the handles lent so far; textures lent from here on use the
  // new one.
  lender_ = std::make_shared<ktv_texturepool* const>(this);
}

void ktv_texturepool::protect(unsigned int name) {
  if (!contains(name)) return;
  protected_.insert(name);
  // Off the free list, get can no longer lend it, and both release paths skip protected names.
  remove_free(key_of(records_.find(name)->second), name);
}

bool ktv_texturepool::is_free(unsigned int name) const {
  auto record = records_.find(name);
  if (record == records_.end()) return false;
  auto free_entry = free_.find(key_of(record->second));
  return free_entry != free_.end() && std::binary_search(free_entry->second.begin(), free_entry->second.end(), name);
}

bool ktv_texturepool::record_of(unsigned int name, t_pooled_texture& out) const {
  auto record = records_.find(name);
  if (record == records_.end()) return false;
  out = record->second;
  return true;
}

size_t ktv_texturepool::free_count() const {
  size_t n = 0;
  for (const auto& [key, names] : free_) n += names.size();
  return n;
}

void ktv_texturepool::erase(unsigned int name) {
  auto record = records_.find(name);
  if (record == records_.end()) return;
  // The key and the byte size come from the record, so the record itself goes last. For a lent
  // texture this call finds nothing to remove.
  remove_free(key_of(record->second), name);
  bytes_ -= pooled_texture_byte_size(record->second);
  protected_.erase(name);
  textures_.erase(name);
  records_.erase(record);
}
