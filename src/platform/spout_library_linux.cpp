/*
 * Keeps one replaceable factory behind a mutex and calls it for each library object asked for.
 */
#include "platform/spout_library.h"

#include <mutex>

namespace ktv::platform {

namespace {
std::mutex g_mutex;
std::function<std::unique_ptr<spout_library>()> g_factory;
}  // namespace

std::unique_ptr<spout_library> spout_get_library() {
  std::function<std::unique_ptr<spout_library>()> factory;
  {
    std::lock_guard lock(g_mutex);
    // The copy lets the factory run outside the lock, so it may itself call
    // spout_library_set_factory without deadlock.
    factory = g_factory;
  }
  return factory ? factory() : nullptr;
}

void spout_library_set_factory(std::function<std::unique_ptr<spout_library>()> factory) {
  std::lock_guard lock(g_mutex);
  g_factory = std::move(factory);
}

}  // namespace ktv::platform
