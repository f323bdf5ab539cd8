/*
 * Turns a picture file into a GL texture in two stages, one on a loader thread and one on the GUI
 * thread. openVerifyInit checks the preference and the file, then starts load, which decodes,
 * chooses between plain BGRA rows and DXT5 blocks, and hands the bytes over through the atomic
 * pixels_. loadFrameIntoTexture looks at that pointer without waiting for the loader and uploads
 * what it finds. A null pixels_ therefore means still loading, failed or already uploaded, and
 * only texture_ tells the last case apart.
 */
#include "media/ktv_cached_pic.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_types.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_picture_file.h"
#include "media/ktv_texturepool.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

static constexpr ktv_logger logger{"picture"};

namespace {

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

// The load slots of all pictures: as many loads at once as the computer has processors.
class load_slots {
 public:
  static load_slots& instance() {
    static load_slots slots;
    return slots;
  }
  void acquire() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++count_;
    free_.notify_one();
  }

 private:
  // hardware_concurrency may answer 0 when the count is unknown; without the minimum of 1 every
  // acquire would then wait forever.
  load_slots() : count_(std::max(1u, std::thread::hardware_concurrency())) {}
  std::mutex mutex_;
  std::condition_variable free_;
  unsigned count_;
};

int64_t static_texture_limit() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_int("/media/images/", "image_maxbytes_for_static_texture", 67108864);
}

}  // namespace

// Integer division drops the remainder: 1023 x 770 gives 1020 x 768, while 3 x 500 gives 0 x 0.
std::pair<int32_t, int32_t> picture_dxt_size(int32_t width, int32_t height) {
  if (width < 4 || height < 4) return {0, 0};
  return {width / 4 * 4, height / 4 * 4};
}

// The join comes first because a running load could still store into pixels_ after the delete, and
// destroying a joinable std::thread ends the process.
ktv_cached_pic::~ktv_cached_pic() {
  if (loader_.joinable()) loader_.join();
  delete pixels_.exchange(nullptr);
}

// True means only that the file exists and the loader was started; a decoding failure shows up
// later in error_text. path_ is set before the thread starts because load reads it.
bool ktv_cached_pic::openVerifyInit(const std::string& path) {
  set_file_name(path);
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/media/images/", "open", true)) {
    set_error_text("do not open pics by prefs");
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    set_error_text("ME009: File does not exist");
    return false;
  }
  path_ = path;
  if (!open_media(1, 1, 1, 1000.0f, false)) return false;
  loader_ = std::thread([this] {
    install_se_translator();
    set_thread_name("ktv_cached_pic");
    load_slots::instance().acquire();
    // An exception leaving a thread function would end the process, and it would also skip the
    // release below, losing a slot for all later pictures.
    try {
      load();
    } catch (...) {
      // The picture stays black.
      logger.caught("loading " + path_);
    }
    load_slots::instance().release();
  });
  return true;
}

void ktv_cached_pic::wait_loaded() {
  if (loader_.joinable()) loader_.join();
}

void ktv_cached_pic::load() {
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path_.c_str(), 0);
  // The file's signature decides the format, and the name's extension is asked only when the
  // signature is not recognised.
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path_.c_str());
  if (fif == FIF_UNKNOWN) {
    set_error_text("unknown image format ");
    return;
  }
  // The header first: a picture past the texture limit or the memory bound is refused before its
  // pixels are decoded.
  t_picture_bitmap loaded;
  {
    ktv_dbglog_this_scope_timing timing(" load img ");
    std::string why;
    loaded = load_bounded_picture(fif, path_, why);
    if (!loaded) {
      set_error_text(why);
      if (why != "cannot open image format ") KTV_INFO("The picture " + path_ + " is not shown: " + why);
      return;
    }
  }
  bitmap_ptr bgra;
  if (loaded) {
    ktv_dbglog_this_scope_timing timing(" convert 32 ");
    bgra.reset(FreeImage_ConvertTo32Bits(loaded.get()));
  }
  // The 32-bit conversion is a bitmap of its own, so the decoded one can go before the pixel
  // buffer is allocated, which lowers the peak memory.
  loaded.reset();
  const int32_t w = bgra ? static_cast<int32_t>(FreeImage_GetWidth(bgra.get())) : 0;
  const int32_t h = bgra ? static_cast<int32_t>(FreeImage_GetHeight(bgra.get())) : 0;
  if (!bgra || w <= 0 || h <= 0) {
    set_error_text("cannot open image format ");
    return;
  }
  if (!open_media(w, h, 1, 1000.0f, false)) return;

  auto pixels = std::make_unique<t_pixels>();
  pixels->bytes.resize(static_cast<size_t>(w) * h * 4);
  const auto [cw, ch] = picture_dxt_size(w, h);
  // The cast keeps the product in 64 bits. With a limit of 67108864, 4096 x 4096 x 4 equals it and
  // stays uncompressed, while 5000 x 4001 x 4 = 80020000 exceeds it and is compressed as 5000 x
  // 4000.
  const bool compress = !is_internal() && cw > 0 && static_cast<int64_t>(w) * h * 4 > static_texture_limit();
  if (compress) {
    bitmap_ptr scaled;
    FIBITMAP* source = bgra.get();
    if (cw != w || ch != h) {
      ktv_dbglog_this_scope_timing timing(" scale for gl comp ");
      scaled.reset(FreeImage_Rescale(bgra.get(), cw, ch, FILTER_BILINEAR));
      if (!scaled) {
        set_error_text("cannot open image format ");
        return;
      }
      source = scaled.get();
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(cw) * ch * 4);
    for (int32_t y = 0; y < ch; ++y) {
      std::memcpy(rgba.data() + static_cast<size_t>(y) * cw * 4, FreeImage_GetScanLine(source, y),
                  static_cast<size_t>(cw) * 4);
    }
    {
      ktv_dbglog_this_scope_timing timing(" flip rgba ");
      mt_flip_it_bgra(rgba.data(), rgba.size());
    }
    ktv_dbglog_this_scope_timing timing(" compress dxtn ");
    mt_compress_dxt5_stb(rgba.data(), pixels->bytes.data(), cw, ch);
    compressed_width_ = cw;
    compressed_height_ = ch;
  } else {
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(pixels->bytes.data() + static_cast<size_t>(y) * w * 4, FreeImage_GetScanLine(bgra.get(), y),
                  static_cast<size_t>(w) * 4);
    }
  }
  compressed_ = compress;
  // This store must stay last: the acquire load in loadFrameIntoTexture then also sees the size,
  // compressed_ and the compressed sides written before it.
  pixels_.store(pixels.release(), std::memory_order_release);
}

void ktv_cached_pic::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) {
  texture = texture_ ? texture_.get() : g_tex_black;
  ktv_globalmediacache* cache = g_globalmediacache;
  t_pixels* pixels = pixels_.load(std::memory_order_acquire);
  if (!pixels || !cache) return;
  const int32_t w = width(), h = height();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (compressed_) {
    const GLuint name = cache->get_pooled_texture(w, h, t_pool_owner::frame_temporary, t_pool_kind::dxt5, GL_RGBA8);
    if (!name) return;
    glBindTexture(GL_TEXTURE_2D, name);
    // DXT5 takes 16 bytes for each 4 x 4 block, so 5000 x 4000 uploads 20000000 bytes.
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, compressed_width_, compressed_height_, ktv_frame_format::dxt5,
                              static_cast<GLsizei>(gl_compressed_image_size(compressed_width_, compressed_height_, 1,
                                                                            ktv_frame_format::dxt5)),
                              pixels->bytes.data());
    texture = name;
  } else {
    // When the pool lends nothing, the pixels are kept and the next call tries again.
    if (!texture_) texture_ = cache->lend_kept_texture(w, h, t_pool_kind::uncompressed, GL_RGBA8);
    if (texture_) {
      glBindTexture(GL_TEXTURE_2D, texture_.get());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels->bytes.data());
      // GL has copied the bytes when glTexSubImage2D returns. With pixels_ null, later calls
      // return early with texture_ and upload nothing.
      delete pixels_.exchange(nullptr);
      texture = texture_.get();
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
