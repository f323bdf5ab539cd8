// The clips' side of the CITP/MSEX media server.

#include "protocols/ktv_citp_mediaserver.h"

#include "core/ktv_log.h"

#include <utility>

namespace {

t_citp_media_lookup& current_lookup() {
  static t_citp_media_lookup lookup;
  return lookup;
}

}  // namespace

void citp_mediaserver_set(t_citp_media_lookup lookup) { current_lookup() = std::move(lookup); }

bool citp_mediaserver_is_open() { return static_cast<bool>(current_lookup()); }

std::string citp_mediaserver_get(int file, int folder) {
  const t_citp_media_lookup& lookup = current_lookup();
  if (!lookup) {
    KTV_ERROR("IO009:No CITP Media Server open, check CITP/Art-Net configuration");
    return {};
  }
  return lookup(file, folder);
}
