#pragma once
// A texture the pool lent with the kept tag, held by one owner: the handle gives it back to the pool
// that lent it when it is reset, assigned over or destroyed, so an owner that keeps a texture across
// frames keeps a handle instead of a bare name. It moves and does not copy; a moved-from or reset
// handle holds no texture, so a texture cannot be given back twice.
//
// When the lending pool has deleted all its textures (the media cache's GL shut-down) or is gone,
// giving back does nothing: the texture is deleted already, and its name may be lent anew. The
// handle is used on the GUI thread only, like the pool.

#include <memory>
#include <utility>

class ktv_texturepool;

class ktv_pooled_texture {
 public:
  ktv_pooled_texture() = default;
  ~ktv_pooled_texture() { reset(); }
  ktv_pooled_texture(ktv_pooled_texture&& other) noexcept
      : lender_(std::move(other.lender_)), name_(std::exchange(other.name_, 0u)) {}
  ktv_pooled_texture& operator=(ktv_pooled_texture&& other) noexcept {
    if (this != &other) {
      reset();
      lender_ = std::move(other.lender_);
      name_ = std::exchange(other.name_, 0u);
    }
    return *this;
  }
  ktv_pooled_texture(const ktv_pooled_texture&) = delete;
  ktv_pooled_texture& operator=(const ktv_pooled_texture&) = delete;

  // The GL name, 0 when the handle holds none.
  unsigned int get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  // Gives the texture back (when its pool still lends); the handle then holds none.
  void reset();

 private:
  friend class ktv_texturepool;
  ktv_pooled_texture(std::weak_ptr<ktv_texturepool* const> lender, unsigned int name)
      : lender_(std::move(lender)), name_(name) {}

  std::weak_ptr<ktv_texturepool* const> lender_;  // expires when the pool deletes all or goes
  unsigned int name_ = 0;
};
