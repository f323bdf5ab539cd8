/*
 * Decides whether a picture file stands for a whole image sequence, and plays such a sequence as
 * cached media. Opening sorts the file list, takes the dimensions from the first picture and notes
 * the newest modification time of each frame-cache chunk. Frames are decoded later, when one is
 * first needed for a texture, and are brought to the size of the first. The position in the sorted
 * list is the frame number throughout, and one lock covers the picture loading of all sequences.
 */
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_picture_file.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_unattended_load.h"

#include <sys/stat.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/thread.h>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

std::mutex& picture_load_lock() {  // FreeImage work of all sequence frames
  static std::mutex m;
  return m;
}

// Seconds and nanoseconds are joined into milliseconds, so 2 s and 500000000 ns give 2500. A file
// that cannot be examined gives -1, which the caller skips.
int64_t modified_ms(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

// The index is a configured choice, not a rate: 0 means 40 ms (25 frames a second), 5 means 10 ms.
// An index outside the table gives 0, which opening rejects.
float picturefolder_frame_ms(int index) {
  static const float table[] = {40.0f, 33.333332f, 20.0f, 16.666666f, 13.333333f, 10.0f};
  return index >= 0 && index < 6 ? table[index] : 0.0f;
}

// Settings come first, then an existing frame cache, then the number of files, then a stored
// choice; the user is asked only when none of these settles it.
bool is_image_sequence(const std::string& file) {
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/media/imagesequences/", "open", true)) return false;
  if (config->get_bool("/io/", "translate_active_to_fixture_mode", false)) {
    KTV_INFO("ME024: Please do not use image sequences in fixture mode. Use e.g. HAP");
    return false;
  }
  const wxFileName name(wxString::FromUTF8(file));
  const wxString base = name.GetName();
  std::vector<std::string> list;
  // A frame cache beside the file marks a sequence opened before; a single picture that happens to
  // have one (its name has no counter) still opens as a picture.
  const std::string cache = media_cache_folder_for(file, MEDIA_TYPE_PICTUREFOLDER);
  if (!cache.empty() && wxDirExists(wxString::FromUTF8(cache))) {
    if (find_sequence_files(file, list) > 0 && !list.empty()) return true;
    list.clear();
  }
  if (base.empty() || base[0] > 127) return false;
  const int n = find_sequence_files(file, list);
  // One or two matching files are treated as single pictures, without a question.
  if (list.size() < 3) return false;

  std::string choice, key;
  read_media_file_settings(name.GetPath(wxPATH_GET_VOLUME).utf8_string(), choice, key);
  const std::string section = "/media/mediafilesettings/" + key + "/";
  if (choice == "read_as_img_sequence") return true;
  if (choice == "read_as_pic") return false;
  // The question needs a dialog, which belongs to the GUI thread. Other threads take the sequence
  // and store no choice.
  if (!wxThread::IsMain()) return true;
  if (ktv_unattended_load_scope::active()) {
    ktv_log_unattended_choice("Image Sequence detected",
                              file + " opens as a sequence of " + std::to_string(list.size()) + " images");
    return true;
  }

  // The counter is shown as X characters: "Shot_0012.png" appears as "Shot_XXXX.png".
  const wxString text = wxGetTranslation("Image Sequence of ") + wxString::Format("%zu", list.size()) +
                        wxGetTranslation(" images found: ") + base.Left(base.length() - n) + wxString('X', n) + "." +
                        name.GetExt() + "\n" + wxGetTranslation("Do You want to import this as a sequence?");
  // Unattended (message boxes off) the box answers Yes: the pictures open as the sequence they were
  // found to be.
  ktv_messagebox box(nullptr, text, wxGetTranslation("Image Sequence detected"), wxYES_NO | wxICON_QUESTION);
  const bool yes = box.ShowModal() == wxID_YES;
  config->set_string(section, "internal_externalcodec", yes ? "read_as_img_sequence" : "read_as_pic");
  return yes;
}

bool ktv_cachedpicturefolder::openVerifyInit(const std::string& path) {
  set_file_name(path);
  files_.clear();
  find_sequence_files(path, files_);
  if (files_.empty()) {
    set_error_text("Fileslist is empty for: " + path);
    return false;
  }
  // Folder order is not guaranteed to follow the counter. The names have counters of equal length,
  // so sorting the text puts plain digits in numeric order. It must happen before the chunk times
  // are gathered, because they are filed by position.
  std::sort(files_.begin(), files_.end());
  chunk_times_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    const int64_t t = modified_ms(files_[i]);
    if (t < 0) continue;
    // A new entry starts at 0 and keeps the largest time seen: frames of one chunk changed at 1000
    // and 3000 give 3000, so changing any one of them to a newer time moves the chunk's time.
    int64_t& chunk = chunk_times_[static_cast<int32_t>(framecache_chunk_start(static_cast<uint32_t>(i)))];
    chunk = std::max(chunk, t);
  }
  FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(files_[0].c_str());
  if (fif == FIF_UNKNOWN) {
    set_error_text("do not know image format, fif == FIF_UNKNOWN");
    return false;
  }
  int32_t w = 0, h = 0;
  {
    std::lock_guard lock(picture_load_lock());
    std::string why;
    const t_picture_bitmap first = load_bounded_picture(fif, files_[0], why);
    // Only a refusal with a stated reason is logged; the bare text would add nothing to the error
    // set below.
    if (!first && why != "cannot open image format ") {
      KTV_INFO("The picture sequence of " + files_[0] + " is not shown: " + why);
    }
    if (first) {
      w = static_cast<int32_t>(FreeImage_GetWidth(first.get()));
      h = static_cast<int32_t>(FreeImage_GetHeight(first.get()));
    }
  }
  if (w <= 0 || h <= 0) {
    set_error_text("cannot open pic");
    return false;
  }
  // The first picture fixes the size for the whole sequence. The 40 ms given here is provisional
  // and is replaced by the configured duration at the end.
  if (!open_media(w, h, static_cast<uint32_t>(files_.size()), 40.0f, true)) {
    set_error_text("setDimensions failed");
    return false;
  }
  if (!compression_check_and_prepare(this)) {
    set_error_text("User Canceled");
    return false;
  }
  ktv_singleton_ref<ktv_configuration> config;
  const float ms = picturefolder_frame_ms(config->get_int("/compression/", "framespersecond", 0));
  if (ms <= 0) {
    set_error_text("Wrong FPS");
    return false;
  }
  set_frame_ms(ms);
  return true;
}

// Answers for the whole chunk that holds the frame, with 0 when none of its files could be
// examined.
int64_t ktv_cachedpicturefolder::get_frame_timestamp(uint32_t index) {
  auto it = chunk_times_.find(static_cast<int32_t>(framecache_chunk_start(index)));
  return it == chunk_times_.end() ? 0 : it->second;
}

// Fills a frame once: an index past the list, a frame that already has data or a picture that
// cannot be loaded ends the call with the frame unchanged.
void ktv_cachedpicturefolder::prepare_frame(uint32_t index) {
  if (index >= files_.size()) return;
  ktv_cachedmediaframe* frame = get_frame(index);
  if (!frame || frame->has_data()) return;
  const int32_t w = width(), h = height();
  std::vector<uint8_t> pixels;
  {
    std::lock_guard lock(picture_load_lock());
    const std::string& file = files_[index];
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(file.c_str());
    if (fif == FIF_UNKNOWN) return;
    std::string why;
    const t_picture_bitmap loaded = load_bounded_picture(fif, file, why);
    bitmap_ptr bgra(loaded ? FreeImage_ConvertTo32Bits(loaded.get()) : nullptr);
    if (!bgra) return;
    // The buffer and the copy below rely on the media's dimensions, so a picture of another size
    // is scaled to them. The scaled bitmap is made before reset releases the old one.
    if (static_cast<int32_t>(FreeImage_GetWidth(bgra.get())) != w ||
        static_cast<int32_t>(FreeImage_GetHeight(bgra.get())) != h) {
      bgra.reset(FreeImage_Rescale(bgra.get(), w, h, FILTER_BILINEAR));
      if (!bgra) return;
    }
    // Rows from the bottom of the picture up, as every picture the layers draw (and FreeImage keeps
    // them); the frame-cache chunks made of these frames hold them so too.
    pixels.resize(static_cast<size_t>(w) * h * 4);
    // At 1920 x 1080 the buffer has 8294400 bytes and row 1 starts at byte 7680.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = FreeImage_GetScanLine(bgra.get(), y);
      std::copy(row, row + static_cast<size_t>(w) * 4, pixels.begin() + static_cast<size_t>(y) * w * 4);
    }
  }
  frame->set_data(pixels.data(), static_cast<uint32_t>(pixels.size()), ktv_frame_format::bgra);
}

void ktv_cachedpicturefolder::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) {
  // On entry texture holds the frame index. The frame is prepared before the base class receives
  // the same variable by reference and looks for its pixels.
  prepare_frame(texture);
  ktv_pooledmedia::loadFrameIntoTexture(texture, user, slot);
}
