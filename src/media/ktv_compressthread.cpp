#include "media/ktv_compressthread.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_types.h"
#include "core/ktv_osc_reply.h"
#include "core/ktv_host.h"
#include "core/ktv_system.h"
#include "media/ktv_dialog_compressionsettings.h"
#include "media/ktv_unattended_load.h"
#include "dialogs/ktv_messagebox.h"

#include <sys/stat.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

ktv_compressthread::ktv_compressthread(ktv_globalmediacache* cache)
    : ktv_media_worker("ktv_compress", 10, 10ms), cache_(cache) {}

ktv_compressthread::~ktv_compressthread() {
  stop();
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_->compression_thread_ending();
  listener_ = nullptr;
}

void ktv_compressthread::queue_chunk(const ktv_cached_media* media, uint32_t frame) {
  if (!media || media->get_type() > 1 || media->frame_count() == 0) return;
  const int32_t start = static_cast<int32_t>(framecache_chunk_start(frame));
  if (static_cast<uint32_t>(start) >= media->frame_count()) return;
  std::lock_guard lock(queue_mutex_);
  t_compression_job& job = jobs_[media];
  if (!job.chunks.insert(start).second) return;
  job.total += static_cast<int32_t>(framecache_chunk_frames(media->frame_count(), static_cast<uint32_t>(start)));
  notify_jobs_locked();
  wake();
}

void ktv_compressthread::remove_media(const ktv_cached_media* media) {
  std::lock_guard lock(queue_mutex_);
  if (jobs_.erase(media)) notify_jobs_locked();
}

void ktv_compressthread::toggle_suspend(const ktv_cached_media* media) {
  std::lock_guard lock(queue_mutex_);
  auto it = jobs_.find(media);
  if (it == jobs_.end()) return;
  it->second.suspended = !it->second.suspended;
  if (!it->second.suspended) wake();
}

int ktv_compressthread::count_active_media() const {
  std::lock_guard lock(queue_mutex_);
  int n = 0;
  for (const auto& [media, job] : jobs_) n += job.suspended ? 0 : 1;
  return n;
}

t_compression_jobs ktv_compressthread::jobs() const {
  std::lock_guard lock(queue_mutex_);
  return jobs_;
}

bool ktv_compressthread::next_job(const ktv_cached_media*& media, int32_t& chunk_start) {
  std::lock_guard lock(queue_mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->second.suspended) {
      ++it;
      continue;
    }
    if (it->second.chunks.empty()) {
      it = jobs_.erase(it);
      continue;
    }
    if (it->first->is_opening()) return false;
    media = it->first;
    chunk_start = *it->second.chunks.begin();
    it->second.chunks.erase(it->second.chunks.begin());
    return true;
  }
  return false;
}

void ktv_compressthread::set_listener(ktv_compression_listener* listener) {
  {
    std::lock_guard lock(listener_mutex_);
    listener_ = listener;
  }
  if (listener) wake();
}

bool ktv_compressthread::has_listener() const {
  std::lock_guard lock(listener_mutex_);
  return listener_ != nullptr;
}

void ktv_compressthread::notify_jobs_locked() {
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_->compression_jobs_changed(jobs_);
}

ktv_media_worker::t_pass ktv_compressthread::run_pass() {
  // A queued chunk, a resumed job and a listener that comes wake the thread; so does a media that
  // finishes opening (the media cache).
  if (!has_listener()) return t_pass::idle;
  const ktv_cached_media* chosen = nullptr;
  int32_t start = 0;
  if (!next_job(chosen, start)) return t_pass::idle;
  // A shared owner from the registry keeps the media for the whole chunk; a media that is gone
  // has no jobs any more.
  std::shared_ptr<ktv_cached_media> media;
  if (cache_) {
    for (const auto& [path, m] : cache_->registry_snapshot()) {
      if (m.get() == chosen) media = m;
    }
  }
  if (!media) {
    remove_media(chosen);
    return t_pass::more;
  }
  // A valid chunk is loaded as it is; a damaged one is built again here, not queued once more.
  if (framecache_read_chunk(media.get(), static_cast<uint32_t>(start)) == t_chunk_read::loaded) return t_pass::more;
  int32_t written = 0;
  if (build(*media, start, written) == t_build::interrupted) requeue_chunk(media.get(), start, written);
  return t_pass::more;
}

void ktv_compressthread::interrupt_asked() { ktv_cachedmediaframe::wake_data_waiters(); }

void ktv_compressthread::requeue_chunk(const ktv_cached_media* media, int32_t start, int32_t frames_written) {
  std::lock_guard lock(queue_mutex_);
  auto it = jobs_.find(media);
  if (it == jobs_.end()) return;  // the media has gone meanwhile
  it->second.chunks.insert(start);
  it->second.done = std::max(0, it->second.done - frames_written);
  notify_jobs_locked();
}

bool ktv_compressthread::build_chunk(ktv_cached_media& media, int32_t start) {
  int32_t written = 0;
  return build(media, start, written) == t_build::written;
}

ktv_compressthread::t_build ktv_compressthread::build(ktv_cached_media& media, int32_t start, int32_t& written) {
  KTV_INFO("corrupt or missing cache, re-build");
  const int32_t w = media.width(), h = media.height();
  const uint32_t count = media.frame_count();
  if (w <= 0 || h <= 0 || start < 0 || static_cast<uint32_t>(start) >= count) return t_build::failed;
  const size_t raw = static_cast<size_t>(w) * h * 4;
  const size_t dxt = static_cast<size_t>(gl_compressed_image_size(w, h, 1, ktv_frame_format::dxt5));
  const uint32_t end = start + framecache_chunk_frames(count, static_cast<uint32_t>(start));
  ktv_singleton_ref<ktv_configuration> config;
  const int quality = config->get_int("/compression/", "quality", 0);
  // Read once: the cache reader sets the flag from the chunks it maps while this chunk is built.
  const bool lossless = media.get_cache_lossless();

  bool ok = true;
  bool ended = false;
  std::string path;
  {
    ktv_framecache_writer writer(media, static_cast<uint32_t>(start));
    path = writer.path();
    if (!writer.ok()) {
      KTV_ERROR("compressor: cannot write the cache file " + path);
      ok = false;
    }
    std::vector<uint8_t> pixels, work, packed;
    if (ok) {
      try {
        pixels.resize(raw);
      } catch (const std::bad_alloc&) {
        KTV_ERROR("compressor: no memory allocable");
        ok = false;
      }
    }
    for (uint32_t f = start; ok && f < end; ++f) {
      if (ok) media.get_frame(f)->set_compression_mark(true);
    }
    for (uint32_t f = start; ok && f < end; ++f) {
      // A pause asked for (a reopen waits for it on the GUI thread) or the end leaves the chunk
      // after this frame; a paused chunk is queued again and built anew after the resume.
      if (interrupt_requested()) {
        ended = true;
        break;
      }
      try {
        media.prepare_frame(f);
      } catch (...) {
        // The message's "_crm->loadFrame" is prepare_frame above; operators know the text as it is.
        KTV_ERROR("compressor: _crm->loadFrame crashed, restart recommended");
        ok = false;
        break;
      }
      ktv_cachedmediaframe* frame = media.get_frame(f);
      // The frame wakes this wait when its data comes, and a pause or the end asked for does too.
      frame->wait_for_data(std::chrono::steady_clock::now() + frame_timeout_, [this] { return interrupt_requested(); });
      if (frame->format() == 0 && interrupt_requested()) {
        ended = true;
        break;
      }
      const uint32_t format = frame->format();
      if (format == 0) {
        KTV_INFO("no frame data during compression of frame " + std::to_string(f) + " " + path);
        ok = false;
        break;
      }
      const bool blocks =
          format == ktv_frame_format::dxt1 || format == ktv_frame_format::dxt5 || format == ktv_frame_format::dxt5_mt;
      const size_t want = lossless ? raw : (blocks ? (format == ktv_frame_format::dxt1 ? dxt / 2 : dxt) : raw);
      const size_t got = frame->copy_pixels(pixels.data(), std::min(want, pixels.size()));
      if (got < want || !framecache_pack_frame(pixels.data(), got, format, w, h, lossless, quality, work, packed) ||
          !writer.add_record(packed.data(), packed.size())) {
        KTV_ERROR("compressor: cannot write frame " + std::to_string(f) + " to " + path);
        ok = false;
        break;
      }
      if (raw > 0x200000) frame->clear();
      ++written;
      post_progress(media);
    }
    if (ok && !ended) {
      std::string error;
      if (!writer.finish(&error)) {
        KTV_ERROR("compressor: cannot write the cache file " + path + (error.empty() ? "" : ": " + error));
        ok = false;
      }
    }
  }  // an unfinished chunk's file is removed with the writer
  for (uint32_t f = start; f < end; ++f) {
    if (ktv_cachedmediaframe* frame = media.existing_frame(f)) frame->set_compression_mark(false);
  }
  if (!ok) {
    const std::string name = wxFileName(wxString::FromUTF8(media.get_filename())).GetName().utf8_string();
    KTV_ERROR("Compression of " + name + " frames " + std::to_string(start) + "-" + std::to_string(start + 49) +
              " failed.\nBuilt in encoder failed. Please use the standalone encoder.");
  }
  if (ended) return t_build::interrupted;
  return ok ? t_build::written : t_build::failed;
}

void ktv_compressthread::post_progress(const ktv_cached_media& media) {
  int32_t done = 0, total = 0;
  {
    std::lock_guard lock(queue_mutex_);
    auto it = jobs_.find(&media);
    if (it != jobs_.end()) {
      done = ++it->second.done;
      total = it->second.total;
      std::lock_guard listener_lock(listener_mutex_);
      if (listener_) listener_->compression_progress(&media, total, done);
    }
  }
  if (total <= 0) return;
  auto reply = std::make_unique<t_osc_reply>();
  const int64_t now = frame_clock_millis();
  osc::uint64 tag = static_cast<osc::uint64>(now);
  reply->stream << osc::BeginBundle(tag) << osc::BeginMessage("/ktv/reply") << static_cast<osc::int64>(now)
                << "compressionstatus" << media.get_filename().c_str()
                << static_cast<float>(done) / static_cast<float>(total);
  osc_reply_send(std::move(reply));
}

namespace {

// The starts of the chunks whose file is missing or older than their pictures, ascending. A file
// whose time cannot be read counts as out of date; equal times keep it.
std::vector<uint32_t> stale_chunks(ktv_cached_media& media) {
  std::vector<uint32_t> chunks;
  for (uint32_t start = 0; start < media.frame_count(); start += kFramesPerChunk) {
    const std::string path = cachefile_chunk_path(media, start);
    struct stat st {};
    const bool present = ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
    const int64_t modified =
        present ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : 0;
    if (!present || modified < media.get_frame_timestamp(start)) chunks.push_back(start);
  }
  return chunks;
}

t_compression_asker& compression_asker() {
  static t_compression_asker asker = ktv_dialog_compressionsettings::ask;
  return asker;
}

// Asks the operator how to compress the chunks, checks the answer against the picture size and
// queues them on "Import". GUI thread.
bool ask_and_queue(ktv_cached_media& media, const std::vector<uint32_t>& chunks) {
  ktv_singleton_ref<ktv_configuration> config;
  ktv_render_pause_scope pause;
  t_compression_question question;
  question.file_name = wxFileName(wxString::FromUTF8(media.get_filename())).GetFullName().utf8_string();
  question.width = media.width();
  question.height = media.height();
  question.quality = config->get_int("/compression/", "quality", 0);
  question.fps_index = config->get_int("/compression/", "framespersecond", 0);
  const t_compression_asker asker = compression_asker();
  const t_compression_choice choice = asker ? asker(question) : t_compression_choice{};
  if (!choice.import) return false;
  const int q = choice.quality;
  wxWindow* parent = ktv_host_main_window();
  if (q == 3 && static_cast<int64_t>(question.width) * question.height > 1024 * 1024) {
    ktv_messagebox box(parent,
                       "Large media but 'lossless' chosen - \nyou may experience performance problems\nStill want to "
                       "use lossless?",
                       "Lossless?", wxYES_NO);
    if (box.ShowModal() != wxID_YES) return false;
  }
  if (q < 3 && (question.width % 4 != 0 || question.height % 4 != 0)) {
    ktv_messagebox box(
        parent, "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.",
        "Wrong media size", wxOK);
    box.ShowModal();
    return false;
  }
  config->set_int("/compression/", "quality", q);
  config->set_int("/compression/", "framespersecond", choice.fps_index);
  media.set_cache_lossless(q == 3);
  if (g_globalmediacache) {
    for (uint32_t start : chunks) g_globalmediacache->compress_thread().queue_chunk(&media, start);
  }
  return true;
}

// The same without the operator, for a load nobody opened by hand: the stored settings are taken
// as they stand and nothing is stored. A size the stored compression cannot take is refused. GUI
// thread.
bool queue_with_stored_settings(ktv_cached_media& media, const std::vector<uint32_t>& chunks) {
  int quality;
  {
    ktv_singleton_ref<ktv_configuration> config;
    quality = config->get_int("/compression/", "quality", 0);
  }
  const std::string file = media.get_filename();
  if (quality < 3 && (media.width() % 4 != 0 || media.height() % 4 != 0)) {
    KTV_ERROR("Wrong media size: " + file +
              " must be a multiple of four in width and height for the stored compression; use 'Lossless' or "
              "rescale the media");
    return false;
  }
  media.set_cache_lossless(quality == 3);
  if (g_globalmediacache) {
    for (uint32_t start : chunks) g_globalmediacache->compress_thread().queue_chunk(&media, start);
  }
  ktv_log_unattended_choice("Compress To Hardware", file + " is compressed with the stored settings" +
                                                        std::string(quality == 3 ? " (lossless)" : ""));
  return true;
}

// The question or, unattended, the stored settings. GUI thread.
bool prepare_on_gui_thread(ktv_cached_media& media, const std::vector<uint32_t>& chunks, bool unattended) {
  return unattended ? queue_with_stored_settings(media, chunks) : ask_and_queue(media, chunks);
}

}  // namespace

t_compression_asker set_compression_asker(t_compression_asker asker) {
  std::swap(compression_asker(), asker);
  return asker;
}

bool compression_check_and_prepare(ktv_cached_media* media) {
  if (!media) return true;
  const std::vector<uint32_t> chunks = stale_chunks(*media);
  if (chunks.empty()) return true;
  const bool unattended = ktv_unattended_load_scope::active();
  if (wxThread::IsMain()) return prepare_on_gui_thread(*media, chunks, unattended);
  // Off the GUI thread the question goes to the GUI thread, and this thread waits for the answer
  // (the media is opening on it, so it stays). Without a GUI the stale chunks would never be built
  // again, so the opening is refused.
  if (!wxTheApp) return false;
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  wxTheApp->CallAfter([answer, media, chunks, unattended] {
    try {
      answer->set_value(prepare_on_gui_thread(*media, chunks, unattended));
    } catch (...) {
      answer->set_exception(std::current_exception());
    }
  });
  try {
    return result.get();
  } catch (const std::exception& e) {
    KTV_ERROR(std::string("The compression question for ") + media->get_filename() + " found no answer: " + e.what());
    return false;
  }
}
