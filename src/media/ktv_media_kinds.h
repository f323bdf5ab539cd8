#pragma once
// The media kinds whose readers come with their own parts of the media subsystem: SWF, plain and rich
// text, HAP and PDF (plain text: ktv_cachedtext.h, PDF: ktv_mediaclasspdf.h, SWF: ktv_swf_media.h).
// Each answers its kind id and the constant answers of its kind, and the classification probe of HAP
// files works; opening fails with a reason in the error text until the kind's reader replaces its
// class here. FFmpeg media are in ktv_ffmpegmedia.h.

#include "media/ktv_cached_media.h"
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

class ktv_cachedrichtext : public ktv_unreadable_media {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_RICHTEXT; }
  bool is_flag_28() override { return true; }
  // Opens the rich text editor for a new rich text and answers the media's new name, or
  // "(ktv_no_richtext)" when no rich text results (always, until the editor exists).
  static std::string open_editor(ktv_cached_media* media, const std::string& path);

 protected:
  std::string unavailable_reason() const override { return "rich text media cannot be shown in this version"; }
};
