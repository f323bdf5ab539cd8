#include "media/ktv_cacheloader.h"

#include "media/ktv_media_user.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_globalmediacache.h"

#include <set>

using namespace std::chrono_literals;

ktv_queueingcacheloader::ktv_queueingcacheloader(ktv_globalmediacache& cache)
    : ktv_media_worker("ktv_cacheloader", 20, 10ms), cache_(cache) {}

ktv_queueingcacheloader::~ktv_queueingcacheloader() { stop(); }

bool ktv_queueingcacheloader::load_pending_chunks() {
  const auto snapshot = cache_.registry_snapshot();
  std::lock_guard lock(loader_lock_);
  bool used = false;
  for (const auto& [path, media] : snapshot) {
    if (!media->plays_from_frame_cache() || media->frame_count() == 0) continue;
    // Whether its users are active is theirs to say (ask_users, under the media's user lock): their
    // weak pointers are emptied on the GUI thread when a user goes, so this thread does not read them.
    used = true;
    std::vector<uint32_t> wanted;
    // A user that cannot answer costs the media all its users; what the others asked for still loads.
    media->ask_users([&](ktv_media_user& clip) { clip.prefetch_frames(wanted, -1); });
    std::set<uint32_t> chunks_done;
    for (uint32_t frame : wanted) {
      const uint32_t f = media->wrap_frame_index(frame);
      const uint32_t chunk = framecache_chunk_start(f);
      if (chunks_done.count(chunk)) continue;
      ktv_cachedmediaframe* cached = media->get_frame(f);
      const uint32_t format = cached ? cached->format() : 0;
      if (format == ktv_frame_format::lossless_lzf || format == ktv_frame_format::lossless_mt ||
          format == ktv_frame_format::dxt5_mt || (ktv_frame_format::is_packed(format) && cached->chunk())) {
        continue;
      }
      chunks_done.insert(chunk);
      ktv_readcache(media.get(), f);
    }
  }
  return used;
}
