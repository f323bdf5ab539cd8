#pragma once
// The media kinds whose readers come with their own parts of the media subsystem: SWF, plain and rich
// text, HAP and PDF (plain text: ktv_cachedtext.h, rich text: ktv_cachedrichtext.h, PDF:
// ktv_mediaclasspdf.h, SWF: ktv_swf_media.h).
// Each answers its kind id and the constant answers of its kind, and the classification probe of HAP
// files works; opening fails with a reason in the error text until the kind's reader replaces its
// class here. FFmpeg media are in ktv_ffmpegmedia.h.

#include "media/ktv_cached_media.h"
#include "media/ktv_cachedrichtext.h"
#include "media/ktv_cachedtext.h"
#include "media/ktv_media_hap.h"
#include "media/ktv_mediaclasspdf.h"
#include "media/ktv_swf_media.h"

// Shared by the kinds here: opening stores the name and fails with the kind's reason.
class ktv_unreadable_media : public ktv_cached_media {
 public:
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;

 protected:
  virtual std::string unavailable_reason() const = 0;
};
