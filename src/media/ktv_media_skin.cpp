/*
 * Keeps the source in one atomic pointer, loaded once per request so the null check and the call
 * agree.
 */
#include "media/ktv_media_skin.h"

#include <atomic>

namespace {
std::atomic<t_skin_image_source> g_source{nullptr};
}  // namespace

void set_media_skin_source(t_skin_image_source source) { g_source.store(source); }

t_skin_image media_skin_image(std::initializer_list<const char*> parts) {
  const t_skin_image_source source = g_source.load();
  return source ? source(parts) : t_skin_image{};
}
