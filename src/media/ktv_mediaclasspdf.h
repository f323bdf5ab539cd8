#pragma once
// PDF media: the pages of a document as frames, one page per second, rasterised with poppler.
//
// Opening checks the document's page-cache file (ktv_pdf_cache.h) when it is not older than the
// document and matches the size; otherwise a builder thread renders every page once, at "/media/pdf/"
// "pdf_render_resolution_dpi" and at the size of page 0, into a new cache file, while every user
// shows the placeholder and the status strip the progress. What a document may cost is checked
// before anything is allocated: a page of more than kPdfMaxPagePixels pixels (or past the texture
// limit) does not open, and of the pages only the first "/media/pdf/" "pdf_max_cached_pages"
// (default kPdfDefaultMaxCachedPages), and no more than kPdfMaxCachedPixels pixels together, are
// cached and played ("ME034: ..." names the document when pages are left out). Each user gets a
// ring stream texture; a short-lived thread maps a page's record of the cache file and hands it to
// the ring, which unpacks it. The cache file belongs to the document whose path it holds; the media
// keeps the file it checked or wrote open, so its pages stay its own when a document of the same
// cache name replaces the file.
//
// Threads: opening and drawing on the GUI thread. The builder ("pdf page cache") owns the document
// and writes the cache under a temporary name, renamed into place when complete; one builder of the
// process renders at a time, the others wait. It stops within a band of rows when the media is
// destroyed, which joins it. At most one page update thread at a time, which touches only the cache
// file and the ring it was given; destruction waits for it.

#include "media/ktv_cached_media.h"
#include "media/ktv_pdf_cache.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ktv_background_work;
class ktv_ringstreamtexture;

// The pixels of one page in the cache (8192 x 4096): its rendering holds about 8 bytes per pixel.
constexpr int64_t kPdfMaxPagePixels = int64_t(1) << 25;
// The pixels of all cached pages together: the time the cache takes to render.
constexpr int64_t kPdfMaxCachedPixels = int64_t(1) << 32;
constexpr int kPdfDefaultMaxCachedPages = 1000;
namespace poppler {
class document;
}

class ktv_mediaclasspdf : public ktv_cached_media {
 public:
  ktv_mediaclasspdf() = default;
  ~ktv_mediaclasspdf() override;

  t_media_type get_type() const override { return MEDIA_TYPE_PDF; }
  bool openVerifyInit(const std::string& path) override;
  // texture: the page on entry, the GL name to show on return.
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  // A user that stops showing the media loses its ring.
  void request_frames(bool add, user_ptr user) override;
  void detach_user(user_ptr user) override;
  void update_decoder() override;
  void limit_speed(user_ptr user, double& speed) override;
  bool is_multi_frame() override { return true; }
  std::string get_shader_name() override { return "0-No-Effect"; }
  std::string get_slowmotion_shader_name() override { return "sys_SlowMotion"; }
  bool is_flag_45() override { return true; }

  // 0 .. 1: how much of the page cache is written or checked; 1 once it can be shown.
  float cache_progress() const { return progress_.load(); }
  // The page cache cannot be used: every page shows the placeholder.
  bool is_broken() const { return broken_.load(); }
  const std::string& cache_file() const { return cache_file_; }
  // Whether a page update thread runs now (it is flagged before it starts).
  bool is_updating() const { return update_running_.load(); }

 private:
  // Checks the cache file, or starts the builder with the document (GUI thread, inside opening).
  void build_or_check_cache(std::unique_ptr<poppler::document> document, const std::string& path, int dpi);
  // The builder's work: the cache written, ready or broken set.
  void build_cache(poppler::document& document, const t_pdf_cache_header& wanted);
  bool write_cache(poppler::document& document, const t_pdf_cache_header& wanted, int fd,
                   std::vector<t_pdf_page_range>& pages, ktv_background_work& work);
  void stop_builder();
  void close_cache();
  struct t_user_texture {
    user_ptr user;
    std::shared_ptr<ktv_ringstreamtexture> ring;
    // The page that reached the ring last (-1: none); written by the update thread.
    std::shared_ptr<std::atomic<int32_t>> newest;
  };
  void start_update(const t_user_texture& entry, int32_t page);
  void join_update();
  void drop_user(const user_ptr& user);

  std::atomic<bool> update_running_{false};
  std::atomic<bool> broken_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<float> progress_{0.0f};
  // Set once pages_ and cache_fd_ hold the finished cache (by the opening or the builder); neither
  // changes afterwards.
  std::atomic<bool> ready_{false};
  std::string cache_file_;
  // The cache file as checked or written, open until destruction: the update thread maps its pages
  // from it.
  int cache_fd_ = -1;
  // The update thread reads its page's range once ready_ is set.
  std::vector<t_pdf_page_range> pages_;
  std::thread builder_;
  std::map<const void*, t_user_texture> user_textures_;  // GUI thread
  std::thread updater_;
};
