// The DMX device's Art-Net side: opening the node from the settings, and the per-frame output of the
// queued blocks and of the output universes.
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "protocols/ktv_artnet.h"
#include "protocols/ktv_iodmx.h"

namespace {

// A universe that cues and scripts sent goes out again this long after its last packet while nothing
// changes: a receiver that lost a packet or started later gets the current levels well within
// Art-Net's 4 s and sACN's 2.5 s data-loss times (Art-Net asks for 0.8 to 1 s).
constexpr std::chrono::milliseconds kArtnetRefresh{800};

}  // namespace

bool ktv_iodmx::open_artnet() {
  close_artnet();
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = "/io/dmx/artnet/";
  if (!config->get_bool(section, "open_artnet", false)) return true;
  t_artnet_settings settings;
  settings.interface_address = config->get_string(section, "networkinterface", "2.0.0.2");
  settings.receive_local = config->get_bool(section, "receive_local", true);
  settings.short_name = config->get_string(section, "shortname", "Lumeranta1");
  settings.long_name = config->get_string(section, "longname", "Lumeranta Mediaserver Long Name");
  settings.subnet = config->get_int(section, "subnet", 0);
  settings.first_universe = config->get_int(section, "firstuniverse", 1);
  settings.universe_count = config->get_int(section, "universe_count", 1);
  const int port = config->get_int(section, "port", 6454);
  if (port < 1 || port > 65535) {
    KTV_ERROR("Unable to open artnet interface: \"port\" " + std::to_string(port) + " is outside 1..65535");
    return false;
  }
  settings.port = static_cast<uint16_t>(port);
  // Unicast targets of the output ("10.0.0.5;10.0.0.6:6455"); none: the interface's broadcast address.
  std::string bad;
  if (!artnet_parse_targets(config->get_string(section, "output_targets", ""), settings.targets, bad)) {
    KTV_ERROR("Unable to open artnet interface: output target \"" + bad + "\" is no IPv4 address[:port]");
    return false;
  }
  ktv_artnet_node::t_failure failure = ktv_artnet_node::t_failure::none;
  std::string error;
  int error_number = 0;
  artnet_ = ktv_artnet_node::open(
      settings, [this](int port, const uint8_t* levels, size_t count) { dmx_input(port, levels, count); },
      [this](const std::string& sender, const std::string& kind, const std::string& text) {
        reports_.report(sender, kind, text, false);
      },
      failure, error, error_number);
  if (!artnet_) {
    if (failure == ktv_artnet_node::t_failure::start) {
      KTV_ERROR("IO002: Cannot open Art-Net. Port maybe taken? (" + error + ")");
    } else {
      KTV_ERROR("Unable to open artnet interface: (WSA) " + std::to_string(error_number) + " (Art-Net) " + error);
    }
    return false;
  }
  KTV_INFO("Started artnet on " + settings.interface_address);
  // Whatever was sent before the node opened goes out with the next frame.
  artnet_changed_ |= output_used_;
  no_output_reported_ = 0;
  return true;
}

bool ktv_iodmx::close_artnet() {
  try {
    artnet_.reset();  // stops and joins the receiver thread
    std::lock_guard lock(queue_lock_);
    queue_.clear();
  } catch (...) {
    KTV_ERROR("IO0004: Art-Net shutdown exception");
  }
  return true;
}

bool ktv_iodmx::send_artnet_output() {
  std::deque<t_dmx_output_block>& blocks = sending_;
  {
    std::lock_guard lock(queue_lock_);
    blocks.swap(queue_);
  }
  if (!blocks.empty() && artnet_) {
    for (const auto& [universe, levels] : dmx_layout_blocks(blocks)) artnet_->send_dmx(universe, levels.data());
  }
  blocks.clear();  // without a node the drained blocks are dropped
  // The output universes that cues and scripts changed, each once, on the node's port for it; those
  // sent before go out again once their refresh time is up.
  const uint8_t changed = artnet_changed_;
  artnet_changed_ = 0;
  if (!artnet_) return true;
  const auto now = std::chrono::steady_clock::now();
  for (int u = 0; u < kDmxUniverseCount; ++u) {
    const uint8_t bit = static_cast<uint8_t>(1u << u);
    auto& sent_at = artnet_sent_at_[static_cast<size_t>(u)];
    const bool due = (output_used_ & bit) && now - sent_at >= kArtnetRefresh;
    const int port_address = artnet_->output_port_address(u);
    if (((changed & bit) || due) && port_address >= 0) {
      artnet_->send_dmx(port_address, output_[static_cast<size_t>(u)].data());
      sent_at = now;
    }
  }
  return true;
}
