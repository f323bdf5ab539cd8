#include "controls/ktv_skin.h"

#include "core/ktv_folders.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"

#include <wx/filename.h>
#include <wx/thread.h>

std::string ktv_skin::image_path(std::initializer_list<const char*> parts) {
  std::string path = "./skin";
  for (const char* part : parts) {
    if (part && *part) path += std::string("/") + part;
  }
  return path + ".png";
}

t_skin_image ktv_skin::get_image(std::initializer_list<const char*> parts) {
  // The media cache keeps the picture (registered under its path) and its texture; a missing file
  // is not reported, the next call looks again.
  if (!g_globalmediacache) return {};
  wxFileName file(wxString::FromUTF8(app_relative_path(image_path(parts))));
  file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  if (!file.FileExists()) return {};
  ktv_cached_media* media = g_globalmediacache->open(file.GetFullPath().utf8_string(), true);
  if (!media) return {};
  t_skin_image record;
  record.width = media->width();
  record.height = media->height();
  record.media = media;
  if (wxThread::IsMain()) media->loadFrameIntoTexture(record.texture, {}, 0);
  return record;
}
