#pragma once
// A single still picture read with FreeImage: one frame, kept as a BGRA copy until it is uploaded
// into a texture of its own from the pool (owner tag 2), which it keeps until it goes.

#include "media/ktv_cached_media.h"

class ktv_cached_pic : public ktv_cached_media {
 public:
  ktv_cached_pic() = default;
  // Gives its texture back to the pool (GUI thread, like every media destruction).
  ~ktv_cached_pic() override;

  t_media_type get_type() const override { return MEDIA_TYPE_PICTURE; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t index) override;
  bool is_flag_45() override { return true; }

 private:
  unsigned int texture_ = 0;  // lent by the pool, uploaded once
};
