/*
 * Builds the tree of graphics cards, connectors and hub branches from what the platform layer
 * reads, writes the text shown for an item, and hands EDID and persistence requests on to that
 * layer. enumerate starts one shared state, which connector_node carries through the recursion so
 * that display numbers run on across all cards. connector_node also stores the connector's folder
 * name in device_port, by which the later EDID operations find their connector.
 */
#include "ktv_edid_mgr_hardware.h"

#include "platform/display_outputs.h"

#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The refresh rate of the EDID's first detailed timing when it has the mode's size; 0 otherwise.
double refresh_from_edid(const t_edid_connection_data& data, int width, int height) {
  // The first detailed timing starts at byte 54 of the base block, so one whole block is enough
  // for every read below.
  if (data.edid_size < kEdidBlockBytes) return 0;
  const uint8_t* d = data.edid + 54;
  const unsigned clock_10khz = d[0] | (d[1] << 8);
  // A pixel clock of 0 marks a descriptor that holds something other than a timing.
  if (clock_10khz == 0) return 0;
  // The low eight bits have a byte of their own and the high four share one: 0x80 and 0x18 with
  // 0x71 give 0x780 = 1920 active and 0x118 = 280 blank pixels.
  const int h_active = d[2] | ((d[4] & 0xF0) << 4), h_blank = d[3] | ((d[4] & 0x0F) << 8);
  const int v_active = d[5] | ((d[7] & 0xF0) << 4), v_blank = d[6] | ((d[7] & 0x0F) << 8);
  // A timing of another size says nothing about this mode's rate. The tests on the sums keep the
  // division below from dividing by zero.
  if (h_active != width || v_active != height || h_active + h_blank == 0 || v_active + v_blank == 0) return 0;
  // The clock counts units of 10 kHz and is divided by the whole frame, blanking included: 14850
  // with 2200 x 1125 gives 148500000 / 2475000 = 60 Hz.
  return clock_10khz * 10000.0 / (double(h_active + h_blank) * double(v_active + v_blank));
}

// Counters and lookup data for one enumeration. outputs is a reference, so the list must outlive
// this object.
struct enumeration {
  const std::vector<ktv::platform::display_output>& outputs;
  int next_display_index = 0;
  int connectors = 0;
};

// Makes the node of one connector and, by recursion, of the branches behind it. A connector with
// branches becomes a hub. The parent takes its display number before its branches: a connected hub
// numbered 0 is followed by its connected branches as 1 and 2.
t_edid_tree_node connector_node(const ktv::platform::drm_connector& c, int adapter_index, enumeration& state) {
  t_edid_tree_node node;
  node.item = std::make_unique<ktv_edid_item>();
  ktv_edid_item& item = *node.item;
  const bool hub = !c.branches.empty();
  item.edid_type = hub ? kEdidTypeHub : kEdidTypeConnector;
  item.name = wxString::FromUTF8((hub ? "MST " : "Connector ") + c.name);
  item.adapter_index = adapter_index;
  item.device_port = c.folder;
  item.connection_data.connection_type = hub ? kEdidConnectionMstHub : 0;
  item.connection_data.number_of_ports = static_cast<int32_t>(c.branches.size());
  // The checked size, not the length read, decides what is copied; it never exceeds the area. With
  // 0 the area stays zeroed and the item counts as having no EDID.
  const size_t size = edid_valid_size(c.edid.data(), c.edid.size());
  if (size > 0) std::memcpy(item.connection_data.edid, c.edid.data(), size);
  item.connection_data.edid_size = static_cast<uint32_t>(size);
  // Any other status leaves display_index at -1, which the description shows as no display.
  if (c.status == "connected") {
    item.connection_state.emulation_status = 1;
    item.connection_state.display_index = state.next_display_index++;
  }
  int width = 0, height = 0;
  // The first mode listed is taken as the current one. Parsing stops after the second number, so
  // "1920x1080i" also gives 1920 and 1080. If one condition fails, mode_count stays 0 and the
  // description leaves out position, resolution and colour depth.
  if (item.connection_state.display_index >= 0 && c.enabled && !c.modes.empty() &&
      std::sscanf(c.modes.front().c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
    item.mode_count = static_cast<int32_t>(c.modes.size());
    item.current_mode.width = width;
    item.current_mode.height = height;
    item.current_mode.colour_depth = 32;
    // A first value from the EDID; a positive rate from the display server replaces it below.
    // Without an output of the same name it stays, and the position stays 0, 0.
    item.current_mode.refresh_rate = refresh_from_edid(item.connection_data, width, height);
    // The display server names its outputs after the kernel's connectors on most drivers.
    for (const auto& out : state.outputs) {
      if (out.name != c.name) continue;
      item.current_mode.x = out.x;
      item.current_mode.y = out.y;
      if (out.refresh_hz > 0) item.current_mode.refresh_rate = out.refresh_hz;
    }
  }
  ++state.connectors;
  for (const auto& branch : c.branches) node.children.push_back(connector_node(branch, adapter_index, state));
  return node;
}

wxString hex_dump(const t_edid_connection_data& data) {
  wxString text;
  const uint32_t size = std::min<uint32_t>(data.edid_size, kEdidAreaBytes);
  for (uint32_t i = 0; i < size; ++i) {
    text += wxString::Format("%02X", data.edid[i]);
    // Leaves before a separator is added, so the text does not end in ":" or a line break.
    if (i + 1 == size) break;
    // Sixteen bytes to a line: the break follows bytes 15, 31 and so on, so one block of 128 bytes
    // gives eight lines.
    text += (i % 16 == 15) ? "\n" : ":";
  }
  return text;
}

}  // namespace

size_t edid_valid_size(const uint8_t* bytes, size_t size) {
  // The length is tested before the header is compared, so a short buffer is not read past its
  // end.
  if (!bytes || size < kEdidBlockBytes || std::memcmp(bytes, kEdidHeader, sizeof kEdidHeader) != 0) return 0;
  // Byte 126 of the base block holds the number of extension blocks that follow it.
  const size_t announced = 1 + static_cast<size_t>(bytes[126]);
  // The smallest of what is there, what is announced and what fits. 300 bytes announcing one
  // extension give min(2, 2, 8) = 2 blocks, so 256 bytes; the 44 left over are dropped.
  const size_t blocks = std::min({size / kEdidBlockBytes, announced, kEdidAreaBytes / kEdidBlockBytes});
  return blocks * kEdidBlockBytes;
}

wxString edid_item_description(const ktv_edid_item& item) {
  wxString text = item.name + "\n\n";
  const auto& state = item.connection_state;
  if (state.display_index < 0) {
    text += "No Display Connected\n";
  } else {
    text += wxString::Format("Display Index : %d\n", state.display_index);
    text += "Display Status : ";
    // The bits are tested in this order, so a real display wins when several are set.
    if (state.emulation_status & 1) {
      text += "Real Display Connected\n";
    } else if (state.emulation_status & 4) {
      text += "Emulated Display is Used\n";
    } else if (state.emulation_status & 8) {
      text += "Last Active Display is Used\n";
    }
  }
  static const char* const modes[] = {"OFF\n", "When Display connected\n", "When Display Disconnected\n", "Always\n"};
  text += "Emulation : ";
  // The range test keeps a mode outside 0 to 3 from indexing past the four texts.
  text += (state.emulation_mode >= 0 && state.emulation_mode <= 3) ? modes[state.emulation_mode] : "Unknown\n";
  text += "\n";
  if (item.mode_count > 0) {
    const auto& m = item.current_mode;
    text += wxString::Format("Position : %d, %d\n", m.x, m.y);
    text += wxString::Format("Resolution : %d, %d\n", m.width, m.height);
    text += wxString::Format("ColourDepth : %dbit\n", m.colour_depth);
  }
  text += "\n";
  if (item.connection_data.edid_size > 0) text += hex_dump(item.connection_data);
  return text;
}

ktv_edid_mgr_hardware_drm::ktv_edid_mgr_hardware_drm(std::unique_ptr<ktv::platform::display_hardware> source)
    : source_(std::move(source)) {}

std::vector<t_edid_tree_node> ktv_edid_mgr_hardware_drm::enumerate() {
  const std::vector<ktv::platform::drm_card> cards = source_->read_cards();
  // Asked once for the whole enumeration; state refers to this local list, so it has to stay alive
  // until the tree is built.
  const auto outputs = ktv::platform::list_display_outputs();
  enumeration state{outputs};
  std::vector<t_edid_tree_node> tree;
  int adapter_index = 0;
  for (const auto& card : cards) {
    t_edid_tree_node node;
    node.item = std::make_unique<ktv_edid_item>();
    node.item->edid_type = kEdidTypeAdapter;
    node.item->name = wxString::FromUTF8(card.driver.empty() ? card.name : card.name + " (" + card.driver + ")");
    // adapter_index is the card's place in the order read, and the connectors and branches below
    // the card all carry it.
    for (const auto& c : card.connectors) node.children.push_back(connector_node(c, adapter_index, state));
    tree.push_back(std::move(node));
    ++adapter_index;
  }
  wxLogMessage("EDID manager: %d graphics cards with %d connectors found", static_cast<int>(cards.size()),
               state.connectors);
  return tree;
}

wxString ktv_edid_mgr_hardware_drm::get_description() { return wxString::FromUTF8(source_->description()); }

std::vector<int> ktv_edid_mgr_hardware_drm::set_edid_on_connectors(const ktv_edid_item& source,
                                                                   std::vector<const ktv_edid_item*> targets) {
  std::vector<int> results;
  // A failure does not stop the loop: every target is tried, and results[i] belongs to targets[i].
  // The pointers must not be null.
  for (const ktv_edid_item* target : targets) results.push_back(set_edid_on_connector(source, *target));
  return results;
}

int ktv_edid_mgr_hardware_drm::set_edid_on_connector(const ktv_edid_item& source, const ktv_edid_item& target) {
  const auto& data = source.connection_data;
  // Only the valid leading bytes are sent, with the size capped to the area. A source without an
  // EDID passes an empty vector on.
  const uint32_t size = std::min<uint32_t>(data.edid_size, kEdidAreaBytes);
  return source_->write_edid(target.device_port, std::vector<uint8_t>(data.edid, data.edid + size));
}

int ktv_edid_mgr_hardware_drm::remove_emulation(const ktv_edid_item& item) {
  return source_->remove_edid(item.device_port);
}

int ktv_edid_mgr_hardware_drm::get_global_persistence(int& value) { return source_->get_global_persistence(value); }

int ktv_edid_mgr_hardware_drm::set_global_persistence(int value) { return source_->set_global_persistence(value); }

std::string ktv_edid_mgr_hardware_drm::emulation_unavailable_reason() {
  return source_->emulation_unavailable_reason();
}

ktv_edid_mgr_hardware* edid_hardware_get(const std::string& drm_root) {
  // The static owns the object for the rest of the program, so callers must not delete the
  // pointer. drm_root counts only in the call that creates it; a later call with another folder
  // gets the same object.
  static std::unique_ptr<ktv_edid_mgr_hardware> hardware;
  if (!hardware)
    hardware = std::make_unique<ktv_edid_mgr_hardware_drm>(ktv::platform::make_drm_display_hardware(drm_root));
  return hardware.get();
}
