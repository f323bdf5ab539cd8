// The DMX device's CITP side: starting the media server from the settings, stopping it, and its
// frame work.
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_peer.h"
#include "protocols/ktv_iodmx.h"

#include <algorithm>
#include <memory>

// Returns true with "open_citp" off as well, so true does not mean that a server runs;
// citp_server() is non-null only when one does.
bool ktv_iodmx::open_citp() {
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/io/dmx/artnet/", "open_citp", false)) return true;
  return citp_init();
}

// Peer, announcer and server are built in locals and moved into the members only after the last
// step that can return false. As close_citp ran first, a failed start leaves all three members
// null, and the locals close on return whatever they had opened.
bool ktv_iodmx::citp_init() {
  close_citp();
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = "/io/dmx/artnet/";
  const int port = config->get_int(section, "citp_tcp_port", 60000);
  const std::string name = config->get_string(section, "citp_name", "Lumeranta Mediaserver");
  const std::string interface_address = config->get_string(section, "networkinterface", "2.0.0.2");
  const std::string state = "Running";
  // Port 0 passes this check. The announcer and the success message therefore take the number from
  // peer->port() and not from the setting.
  if (port < 0 || port > 65535) {
    KTV_ERROR("ktv_iodmx::citp_init failed: TCP port " + std::to_string(port) + " is out of range");
    return false;
  }
  // A server that cannot listen is not announced: consoles would find a server nobody answers for.
  auto peer = std::make_unique<ktv_citp_peer>(name, state);
  std::string error;
  if (!peer->listen(interface_address, static_cast<uint16_t>(port), error)) {
    KTV_ERROR("ktv_iodmx::citp_init failed: " + error);
    return false;
  }
  auto announcer = std::make_unique<ktv_citp_announcer>();
  if (!announcer->start(interface_address, peer->port(), name, state, error)) {
    KTV_ERROR("ktv_iodmx::citp_init failed: " + error);
    return false;
  }
  ktv_iodmx_citp_mediaserver::t_settings settings;
  settings.name = name;
  settings.stream_width = config->get_int(section, "citp_videostream_preferred_width", 320);
  settings.stream_height = config->get_int(section, "citp_videostream_preferred_height", 240);
  // A setting of 300 becomes 250 layers and -1 becomes 0; the channel counts below are passed on
  // as they were read.
  settings.channels.layer_count = std::clamp(config->get_int(section, "citp_layercount", 8), 0, 250);
  settings.channels.ultra = config->get_bool(section, "citp_ultra", false);
  settings.channels.cue = config->get_int(section, "citp_dmxchannels_cue", 8);
  settings.channels.master = config->get_int(section, "citp_dmxchannels_master", 16);
  settings.channels.track = config->get_int(section, "citp_dmxchannels_track", 3);
  settings.channels.mapping = config->get_int(section, "citp_dmxchannels_mapping_soft", 64);
  settings.channels.per_layer = config->get_int(section, "citp_dmxchannelsperlayer", 20);
  // The server gets a reference to the peer. It stays valid after the moves below, since moving a
  // unique_ptr hands over the pointer while the object keeps its address.
  auto server = std::make_unique<ktv_iodmx_citp_mediaserver>(*peer, settings);
  const int w = std::clamp(settings.stream_width, 1, kCitpMaxStreamSide);
  const int h = std::clamp(settings.stream_height, 1, kCitpMaxStreamSide);
  server->set_video_sources({{"Render", "/ktv/render", w, h, 0}, {"Track 1", "/ktv/track/1", w, h, 1}});
  citp_announcer_ = std::move(announcer);
  citp_peer_ = std::move(peer);
  citp_server_ = std::move(server);
  // The callback captures nothing and calls a static function, so it holds no pointer to this
  // device or its server.
  citp_mediaserver_set([](int file, int folder) { return ktv_iodmx_citp_mediaserver::get_media_path(file, folder); });
  KTV_INFO("CITP: Success open on Port " + std::to_string(citp_peer_->port()) + " as " + name);
  return true;
}

// Takes down in the reverse order of use: first the callback, then the server, which was built on
// a reference to the peer, then the peer. With nothing open it does nothing, so citp_init can call
// it unconditionally.
bool ktv_iodmx::close_citp() {
  if (citp_server_) citp_mediaserver_set({});
  citp_server_.reset();
  citp_peer_.reset();
  citp_announcer_.reset();
  return true;
}

bool ktv_iodmx::citp_process() {
  if (!citp_server_) return true;
  citp_server_->process(g_frame_counter.load(), engine_framerate());
  return true;
}
