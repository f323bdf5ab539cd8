#pragma once
// The cache loader thread: every 10 ms it looks at the media played from frame-cache chunks
// (picture folders, videos played from their encoder cache) that have active users, asks each user
// which frames it will show next, and maps the frame-cache chunks of those frames that are not
// bound yet (ktv_readcache). The 10 ms look is a poll on purpose: what a user will show next moves
// with its clock and with every drawn frame, and nothing tells of that. While no media played from
// frame-cache chunks is open the thread sleeps until a user becomes active (ktv_cached_media::request_frames
// wakes it). A user whose answer throws makes the media drop all its active users
// (ktv_cached_media::ask_users); the users asked before it still get their chunks.
//
// Ownership: a pass works on a snapshot of the registry (shared owners of the media, copied under the
// registry lock), so no media it looks at can go while it runs; the media cache destroys media only
// on the GUI thread, once the snapshot has let go of them. The loader lock is held for the whole
// pass; ktv_globalmediacache::release takes it after the registry lock, so a released media is
// never half-way through a chunk load. A pass never takes the registry lock while it holds the
// loader lock.

#include "media/ktv_compressthread.h"
#include "media/ktv_media_worker.h"

#include <mutex>

class ktv_cached_media;
class ktv_globalmediacache;

class ktv_queueingcacheloader : public ktv_media_worker {
 public:
  explicit ktv_queueingcacheloader(ktv_globalmediacache& cache);
  ~ktv_queueingcacheloader() override;

  std::recursive_mutex& loader_lock() { return loader_lock_; }
  // Loads what the users of picture folders need now (the thread's pass; tests call it directly).
  // False when no media of the registry plays from frame-cache chunks.
  bool load_pending_chunks();

 protected:
  t_pass run_pass() override { return load_pending_chunks() ? t_pass::poll : t_pass::idle; }

 private:
  ktv_globalmediacache& cache_;
  std::recursive_mutex loader_lock_;  // held while chunks are loaded
};
