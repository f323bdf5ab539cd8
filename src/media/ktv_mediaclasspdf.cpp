#include "media/ktv_mediaclasspdf.h"

#include "core/ktv_background_work.h"
#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_streamtexture.h"
#include "media/ktv_texturepool.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

static constexpr ktv_logger logger{"PDF"};

namespace {

constexpr int kFallbackTextureLimit = 16384;
// The renderer's picture of one band of a page's rows.
constexpr size_t kBandBytes = 16u << 20;

// The one page cache of the process being rendered (busy), and the builders waiting for it.
struct t_render_gate {
  std::mutex mutex;  // guards busy
  std::condition_variable changed;
  bool busy = false;
};

t_render_gate& render_gate() {
  static t_render_gate gate;
  return gate;
}

// poppler's own complaints about damaged documents go to the debug log, not to the terminal.
void poppler_message(const std::string& message, void*) { KTV_DEBUG("poppler: " + message); }

void quiet_poppler() {
  static const bool done = [] {
    poppler::set_debug_error_function(poppler_message, nullptr);
    return true;
  }();
  (void)done;
}

// A page's size in pixels at the resolution, as shown (its rotation applied).
void page_pixels(const poppler::page& page, int dpi, int& width, int& height) {
  const poppler::rectf box = page.page_rect();
  double w = box.width(), h = box.height();
  const poppler::page::orientation_enum o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
  const double pw = w / 72.0 * dpi, ph = h / 72.0 * dpi;
  width = pw > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(pw);
  height = ph > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ph);
}

int64_t modification_time(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Maps [begin, end) of the open cache file read-only and hands it to the ring as the packed picture
// of page. False when the page did not reach the ring.
bool upload_page(ktv_ringstreamtexture& ring, int fd, t_pdf_page_range range, int32_t page) {
  struct stat st {};
  const long page_size = sysconf(_SC_PAGESIZE);
  if (fd < 0 || ::fstat(fd, &st) != 0 || range.end > st.st_size || range.begin >= range.end || page_size <= 0) {
    return false;
  }
  const int64_t start = range.begin / page_size * page_size;
  const auto length = static_cast<size_t>(range.end - start);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, start);
  if (mapped == MAP_FAILED) return false;
  const bool uploaded = ring.upload(static_cast<const uint8_t*>(mapped) + (range.begin - start),
                                    static_cast<size_t>(range.end - range.begin), page, true);
  ::munmap(mapped, length);
  return uploaded;
}

// The largest object count ("/Size") a trailer or cross-reference stream of the file claims. The
// library sizes its object table by that claim before it reads a single object: a file of a few
// hundred bytes claiming five million objects costs hundreds of megabytes and a second.
int64_t largest_claimed_object_count(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  int64_t largest = 0;
  std::string chunk;
  std::vector<char> block(1 << 16);
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) break;
    chunk.append(block.data(), n);
    for (size_t at = chunk.find("/Size"); at != std::string::npos; at = chunk.find("/Size", at + 5)) {
      size_t p = at + 5;
      while (p < chunk.size() && std::isspace(static_cast<unsigned char>(chunk[p]))) ++p;
      int64_t value = 0;
      for (int digits = 0; p < chunk.size() && digits < 18 && std::isdigit(static_cast<unsigned char>(chunk[p]));
           ++p, ++digits) {
        value = value * 10 + (chunk[p] - '0');
      }
      largest = std::max(largest, value);
    }
    // A claim cut by the block's end is read whole with the next block.
    if (chunk.size() > 32) chunk.erase(0, chunk.size() - 32);
  }
  std::fclose(f);
  return largest;
}
}  // namespace

ktv_mediaclasspdf::~ktv_mediaclasspdf() {
  stopping_ = true;
  stop_builder();
  join_update();
  user_textures_.clear();
  pages_.clear();
  close_cache();
}

void ktv_mediaclasspdf::stop_builder() {
  if (!builder_.joinable()) return;
  {
    // A builder waiting for its turn wakes to see stopping_.
    std::lock_guard lock(render_gate().mutex);
  }
  render_gate().changed.notify_all();
  builder_.join();
}

void ktv_mediaclasspdf::close_cache() {
  if (cache_fd_ >= 0) ::close(cache_fd_);
  cache_fd_ = -1;
}

bool ktv_mediaclasspdf::openVerifyInit(const std::string& path) {
  set_file_name(path);
  quiet_poppler();
  {
    // A million objects cost the library's table some 60 MB; a real document past that is as large.
    struct stat st {};
    const int64_t file_bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    const int64_t claimed = largest_claimed_object_count(path);
    if (claimed > std::max<int64_t>(file_bytes, int64_t(1) << 20)) {
      set_error_text("ME037: PDF media : " + path + " claims " + std::to_string(claimed) +
                     " objects, more than a file of its size can hold");
      return false;
    }
  }
  std::unique_ptr<poppler::document> document;
  try {
    document.reset(poppler::document::load_from_file(path));
  } catch (...) {
    logger.caught("opening " + path);
    document.reset();
  }
  // A document that needs a password counts as one that cannot be opened.
  if (!document || document->is_locked()) {
    set_error_text("ktv_mediaclasspdf::openVerifyInit: cannot open pdf document " + path);
    return false;
  }
  int pages = 0;
  std::unique_ptr<poppler::page> first;
  try {
    pages = document->pages();
    if (pages > 0) first.reset(document->create_page(0));
  } catch (...) {
    logger.caught("reading the first page of " + path);
    first.reset();
  }
  if (!first) {
    set_error_text("ktv_mediaclasspdf::openVerifyInit: cannot open first pdf page " + path);
    return false;
  }
  int dpi = 96, max_pages = kPdfDefaultMaxCachedPages;
  {
    ktv_singleton_ref<ktv_configuration> config;
    dpi = config->get_int("/media/pdf/", "pdf_render_resolution_dpi", 96);
    max_pages = std::max(1, config->get_int("/media/pdf/", "pdf_max_cached_pages", kPdfDefaultMaxCachedPages));
  }
  int width = 0, height = 0;
  page_pixels(*first, std::max(dpi, 1), width, height);
  first.reset();
  const int limit = g_globalmediacache && g_globalmediacache->max_texture_size() > 0
                        ? g_globalmediacache->max_texture_size()
                        : kFallbackTextureLimit;
  const std::string size_text =
      std::to_string(width) + " x " + std::to_string(height) + " pixels at " + std::to_string(dpi) + " dpi";
  if (dpi < 1 || width < 1 || height < 1 || width > limit || height > limit) {
    set_error_text("ME025: PDF media : the first page is " + size_text + ", beyond this system's texture limit of " +
                   std::to_string(limit) + ": " + path);
    return false;
  }
  // Every page is cached at the size of the first: what one page and all of them cost is known now,
  // before anything is allocated or rendered.
  const int64_t page_pixels_at_size = static_cast<int64_t>(width) * height;
  if (page_pixels_at_size > kPdfMaxPagePixels) {
    set_error_text("ME025: PDF media : the first page is " + size_text + ", more than the " +
                   std::to_string(kPdfMaxPagePixels) + " pixels a cached page may have: " + path);
    return false;
  }
  const int64_t by_pixels = std::max<int64_t>(1, kPdfMaxCachedPixels / page_pixels_at_size);
  const auto cached = static_cast<int>(std::min<int64_t>({pages, max_pages, by_pixels}));
  if (cached < pages) {
    KTV_INFO("ME034: PDF media : " + path + " has " + std::to_string(pages) + " pages; only the first " +
             std::to_string(cached) + " are cached and played (" +
             (cached == max_pages ? "\"/media/pdf/\" \"pdf_max_cached_pages\" is " + std::to_string(max_pages)
                                  : "the cache holds at most " + std::to_string(kPdfMaxCachedPixels) + " pixels") +
             ")");
  }
  open_media(width, height, static_cast<uint32_t>(cached), 1000.0f, true);
  build_or_check_cache(std::move(document), path, dpi);
  return true;
}

void ktv_mediaclasspdf::build_or_check_cache(std::unique_ptr<poppler::document> document, const std::string& path,
                                             int dpi) {
  cache_file_ = pdf_cache_file_for(path);
  if (cache_file_.empty()) {  // no cache folder: nothing can be shown
    broken_ = true;
    return;
  }
  const t_pdf_cache_header wanted{static_cast<int32_t>(frame_count()), width(), height(), dpi, path};
  const int64_t cache_time = modification_time(cache_file_);
  const bool exists = cache_time >= 0 || ::access(cache_file_.c_str(), F_OK) == 0;
  // The pages are read from the file checked here, even when another document of the same cache
  // name replaces it later.
  cache_fd_ = exists ? ::open(cache_file_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (exists && cache_time >= modification_time(path) && pdf_cache_check(cache_fd_, wanted, pages_)) {
    ready_ = true;
    progress_ = 1.0f;
    return;
  }
  close_cache();
  pages_.clear();
  if (exists && std::remove(cache_file_.c_str()) != 0) {
    KTV_INFO("ME012: PDF media : cannot delete cache file. Please delete manually");
    broken_ = true;
    return;
  }
  // The builder owns the document from here on; users show the placeholder until it is done.
  builder_ = std::thread([this, document = std::move(document), wanted]() mutable {
    install_se_translator();
    set_thread_name("pdf page cache");
    try {
      build_cache(*document, wanted);
    } catch (...) {
      logger.caught("caching the pages of " + wanted.document);
      broken_ = true;
    }
    document.reset();
  });
}

void ktv_mediaclasspdf::build_cache(poppler::document& document, const t_pdf_cache_header& wanted) {
  ktv_background_work work(wxGetTranslation("Caching the pages of").utf8_string() + " " +
                           wxFileName(wxString::FromUTF8(wanted.document)).GetFullName().utf8_string());
  // One page cache is rendered at a time in the whole process, so that their buffers never add up.
  t_render_gate& gate = render_gate();
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return stopping_ || !gate.busy; });
    if (stopping_) return;
    gate.busy = true;
  }
  const auto leave_gate = [&] {
    {
      std::lock_guard lock(gate.mutex);
      gate.busy = false;
    }
    gate.changed.notify_all();
  };
  // Written under a name of its own and renamed over the cache's when complete: a cache that was
  // cut off or failed never stands under the cache's name.
  std::string temporary = cache_file_ + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  std::vector<t_pdf_page_range> pages;
  bool ok = fd >= 0;
  try {
    ok = ok && write_cache(document, wanted, fd, pages, work);
  } catch (...) {
    logger.caught("caching the pages of " + wanted.document);
    ok = false;
  }
  leave_gate();
  ok = ok && !stopping_ && std::rename(temporary.c_str(), cache_file_.c_str()) == 0;
  if (!ok) {
    if (fd >= 0) {
      ::close(fd);
      std::remove(temporary.c_str());
    }
    if (!stopping_) broken_ = true;
    return;
  }
  cache_fd_ = fd;
  pages_ = std::move(pages);
  ready_.store(true, std::memory_order_release);
  progress_ = 1.0f;
  work.set_progress(1.0f);
}

bool ktv_mediaclasspdf::write_cache(poppler::document& document, const t_pdf_cache_header& wanted, int fd,
                                    std::vector<t_pdf_page_range>& pages, ktv_background_work& work) {
  const std::vector<uint8_t> header = pdf_cache_header_bytes(wanted);
  if (header.empty()) return false;
  // One descriptor writes, the other stays open for the page reads.
  const int write_fd = ::dup(fd);
  FILE* f = write_fd >= 0 ? ::fdopen(write_fd, "wb") : nullptr;
  if (!f) {
    if (write_fd >= 0) ::close(write_fd);
    return false;
  }
  const int32_t count = wanted.page_count;
  const int w = width(), h = height(), dpi = wanted.dpi;
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> picture, packed;
  try {
    picture.resize(bytes);
    packed.resize(mt_compress_bound(bytes));
  } catch (const std::bad_alloc&) {
    logger.caught("caching a page");
    ok = false;
  }
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);
  auto offset = static_cast<int64_t>(header.size());
  for (int32_t i = 0; ok && i < count && !stopping_; ++i) {
    std::fill(picture.begin(), picture.end(), 0xFF);
    try {
      std::unique_ptr<poppler::page> page(document.create_page(i));
      if (page) {
        // The page lies at the bottom left: a larger one loses its top and right, a smaller one
        // leaves white margins there. It is rendered in bands of rows, top first, so that the
        // renderer's picture stays small and a stop is seen between bands.
        int pw = 0, ph = 0;
        page_pixels(*page, dpi, pw, ph);
        const int cw = std::min(pw, w), ch = std::min(ph, h);
        const int band = cw > 0 ? std::max(1, static_cast<int>(kBandBytes / (static_cast<size_t>(cw) * 4))) : 1;
        for (int top = 0; cw > 0 && top < ch && !stopping_; top += band) {
          const int rows = std::min(band, ch - top);
          const poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, ph - ch + top, cw, rows);
          if (!image.is_valid() || image.format() != poppler::image::format_argb32 || image.width() < cw ||
              image.height() < rows) {
            continue;  // that band stays white
          }
          const int stride = image.bytes_per_row();
          const char* data = image.const_data();
          for (int r = 0; r < rows; ++r)  // bottom row first
            std::memcpy(&picture[static_cast<size_t>(ch - 1 - (top + r)) * w * 4],
                        data + static_cast<size_t>(r) * stride, static_cast<size_t>(cw) * 4);
        }
      }
    } catch (...) {
      // a page that fails to render stays white
      logger.caught("rendering a page");
    }
    if (stopping_) break;
    const size_t size = mt_compress(picture.data(), bytes, packed.data(), packed.size(), 1);
    const int64_t end = offset + 4 + static_cast<int64_t>(size);
    if (size == 0 || end > std::numeric_limits<uint32_t>::max()) {
      ok = false;
      break;
    }
    const auto e = static_cast<uint32_t>(end);
    const uint8_t end_bytes[4] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                                  static_cast<uint8_t>(e >> 24)};
    ok = std::fwrite(end_bytes, 1, 4, f) == 4 && std::fwrite(packed.data(), 1, size, f) == size;
    pages.push_back({offset + 4, end});
    offset = end;
    // 1 is reached when the cache can be shown.
    if (i + 1 < count) progress_ = static_cast<float>(i) / static_cast<float>(count - 1);
    work.set_progress(static_cast<float>(i + 1) / static_cast<float>(count));
  }
  ok = std::fclose(f) == 0 && ok && !stopping_;
  return ok;
}

void ktv_mediaclasspdf::join_update() {
  if (updater_.joinable()) updater_.join();
}

void ktv_mediaclasspdf::start_update(const t_user_texture& entry, int32_t page) {
  join_update();  // the previous update has ended: only one runs at a time
  // Flagged before the thread exists, so that no second one starts and destruction waits for it.
  update_running_ = true;
  const t_pdf_page_range range = pages_[static_cast<size_t>(page)];
  updater_ = std::thread([this, ring = entry.ring, newest = entry.newest, range, page, fd = cache_fd_] {
    install_se_translator();
    set_thread_name("pdf page update");
    try {
      if (!stopping_ && upload_page(*ring, fd, range, page)) newest->store(page);
    } catch (...) {
      // the ring keeps its previous picture
      logger.caught("drawing page " + std::to_string(page + 1));
    }
    update_running_ = false;
  });
}

void ktv_mediaclasspdf::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) {
  if (stopping_ || broken_ || !ready_.load(std::memory_order_acquire) || pages_.empty() || !user) {
    texture = g_tex_checker;
    return;
  }
  const auto count = static_cast<int64_t>(pages_.size());
  const auto page = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int32_t>(texture), 0, count - 1));
  t_user_texture& entry = user_textures_[user.raw()];
  entry.user = user;
  std::shared_ptr<ktv_ringstreamtexture>& ring = entry.ring;
  if (!ring) {
    entry.newest = std::make_shared<std::atomic<int32_t>>(-1);
    ring = std::make_shared<ktv_ringstreamtexture>();
    ring->init(width(), height(), ktv_streamtexture::kFlagFourBytes);
  }
  texture = ring->get_texture_for_frame(page, static_cast<int>(slot));
  if (update_running_) return;
  // A ring of depth 1 shows the page uploaded last; a deeper one keeps its recent pages by number.
  bool held = entry.newest->load() == page;
  if (slot != 0) {
    const std::vector<int32_t> frames = ring->get_ring_frames();
    held = std::find(frames.begin(), frames.end(), page) != frames.end();
  }
  if (!held) start_update(entry, page);
}

void ktv_mediaclasspdf::drop_user(const user_ptr& user) {
  auto it = user_textures_.find(user.raw());
  if (it == user_textures_.end()) return;
  join_update();  // the ring may be the one being written
  user_textures_.erase(it);
}

void ktv_mediaclasspdf::update_decoder() {
  // Rings of users that are gone go with them.
  for (auto it = user_textures_.begin(); it != user_textures_.end();) {
    if (it->second.user) {
      ++it;
      continue;
    }
    join_update();
    it = user_textures_.erase(it);
  }
}

void ktv_mediaclasspdf::request_frames(bool add, user_ptr user) {
  if (!add) drop_user(user);
  ktv_cached_media::request_frames(add, std::move(user));
}

void ktv_mediaclasspdf::detach_user(user_ptr user) {
  drop_user(user);
  ktv_cached_media::detach_user(std::move(user));
}

void ktv_mediaclasspdf::limit_speed(user_ptr, double& speed) {
  speed = std::isfinite(speed) ? std::clamp(speed, -5.0, 5.0) : 0.0;
}
