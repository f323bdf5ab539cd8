// The DMX device's sACN side: the receiver from the settings and its universe mapping.
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "protocols/ktv_iodmx.h"
#include "protocols/ktv_sacn.h"

#include <algorithm>

// A disabled receiver counts as success; false means that opening failed or threw. Earlier state
// is closed first, so re-opening after a settings change also switches the receiver off.
bool ktv_iodmx::open_sacn() {
  close_sacn();
  try {
    ktv_singleton_ref<ktv_configuration> config;
    const std::string section = "/io/dmx/sacn/";
    if (!config->get_bool(section, "sacn_open", false)) return true;
    t_sacn_settings settings;
    settings.interface_address = config->get_string(section, "networkinterface", "0.0.0.0");
    // Pairs of (sACN universe, device universe 1..4); an odd last entry is ignored.
    const std::vector<int> mapping = config->get_int_list(section, "sacn_universe_mapping", {1, 1, 2, 2, 3, 3, 4, 4});
    // The bound i + 1 keeps the second read inside the list: with {1, 1, 2} the pair at 0 is
    // taken, and at i = 2 the test 3 < 3 ends the loop.
    for (size_t i = 0; i + 1 < mapping.size(); i += 2) {
      if (mapping[i] < 1 || mapping[i] > 63999) {
        KTV_INFO("sACN receive: universe " + std::to_string(mapping[i]) + " outside 1..63999 is not received");
        continue;
      }
      // The setting counts device universes from 1, dmx_input from 0: the pair (7, 2) is stored as
      // (7, 1).
      settings.mapping.emplace_back(mapping[i], mapping[i + 1] - 1);
    }
    std::string error;
    sacn_ = ktv_sacn_receiver::open(
        settings, [this](int index, const uint8_t* levels, size_t count) { dmx_input(index, levels, count); },
        [this](const std::string& sender, const std::string& text) { report_bad_input(sender, text); }, error);
    KTV_INFO("sACN open:" + (sacn_ ? std::string("Success") : error));
    if (!sacn_) return false;
    // A universe that could not be joined is only reported; the receiver stays open for the
    // others.
    for (const auto& [universe, why] : sacn_->unjoined_universes()) {
      KTV_INFO("sACN receive: universe " + std::to_string(universe) + " is not received (" + why + ")");
    }
    for (const auto& [universe, index] : settings.mapping) {
      const auto& unjoined = sacn_->unjoined_universes();
      // The init-capture copies the name because C++17 does not let a lambda capture a structured
      // binding directly.
      if (std::any_of(unjoined.begin(), unjoined.end(), [u = universe](const auto& e) { return e.first == u; }))
        continue;
      KTV_INFO("sACN receive: listen on universe (KTV)/(sACN)" + std::to_string(index + 1) + "/" +
               std::to_string(universe));
    }
    return true;
  } catch (...) {
    KTV_ERROR("IO020: Severe error when opening sACN");
    // The exception may come after the receiver was opened, for example while the messages are
    // built; dropping it here keeps false from leaving one running.
    sacn_.reset();
    return false;
  }
}

bool ktv_iodmx::close_sacn() {
  try {
    sacn_.reset();
  } catch (...) {
    KTV_ERROR("IO023: Severe error when closing sACN");
  }
  return true;
}
