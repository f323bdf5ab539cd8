#pragma once
// KTV_EDID_MGR's view of the display hardware: the graphics cards with their connectors and the
// branches behind multi-stream hubs, as a tree of ktv_edid_item, and the emulation operations.
// ktv_edid_mgr_hardware_drm reads the kernel's DRM files through the platform layer.

#include "platform/drm_connectors.h"

#include <wx/string.h>
#include <wx/treebase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The EDID area of a connector's record: eight blocks of 128 bytes.
inline constexpr size_t kEdidAreaBytes = 1024;
inline constexpr size_t kEdidBlockBytes = 128;

// What is known of a connector's link and its display's EDID.
struct t_edid_connection_data {
  int32_t connection_type = 0;  // kEdidConnectionMstHub for a hub
  int32_t number_of_ports = 0;  // branches behind a hub
  uint32_t edid_size = 0;       // valid bytes of edid, at most kEdidAreaBytes
  uint8_t edid[kEdidAreaBytes] = {};
};
inline constexpr int32_t kEdidConnectionMstHub = 11;

// Status bits: 0 a real display is connected, 2 an emulated display is used, 3 the last active one.
struct t_edid_connection_state {
  int32_t emulation_status = 0;
  int32_t emulation_mode = 0;  // 0 off, 1 when connected, 2 when disconnected, 3 always
  int32_t display_index = -1;  // -1: no display
};

struct t_edid_mode {
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int32_t colour_depth = 0;
  double refresh_rate = 0;
};

enum : int32_t { kEdidTypeAdapter = 2, kEdidTypeHub = 3, kEdidTypeConnector = 4 };

class ktv_edid_item : public wxTreeItemData {
 public:
  int32_t edid_type = 0;
  wxString name;
  int32_t adapter_index = 0;
  std::string device_port;  // the connector's folder name, "card0-DP-1"
  t_edid_connection_data connection_data;
  t_edid_connection_state connection_state;
  t_edid_mode current_mode;
  int32_t mode_count = 0;
};

// One item with the items below it, in order.
struct t_edid_tree_node {
  std::unique_ptr<ktv_edid_item> item;
  std::vector<t_edid_tree_node> children;
};

class ktv_edid_mgr_hardware {
 public:
  virtual ~ktv_edid_mgr_hardware() = default;
  // Adapters at the top, their connectors and hubs below, a hub's branches below it; read fresh.
  virtual std::vector<t_edid_tree_node> enumerate() = 0;
  virtual wxString get_description() = 0;
  // The source's EDID to every target; the answers in target order.
  virtual std::vector<int> set_edid_on_connectors(const ktv_edid_item& source,
                                                  std::vector<const ktv_edid_item*> targets) = 0;
  virtual int set_edid_on_connector(const ktv_edid_item& source, const ktv_edid_item& target) = 0;
  virtual int remove_emulation(const ktv_edid_item& item) = 0;
  virtual int get_global_persistence(int& value) = 0;
  virtual int set_global_persistence(int value) = 0;
  // Why emulation cannot be done here; empty when it can.
  virtual std::string emulation_unavailable_reason() = 0;
};

class ktv_edid_mgr_hardware_drm : public ktv_edid_mgr_hardware {
 public:
  explicit ktv_edid_mgr_hardware_drm(std::unique_ptr<ktv::platform::display_hardware> source);
  std::vector<t_edid_tree_node> enumerate() override;
  wxString get_description() override;
  std::vector<int> set_edid_on_connectors(const ktv_edid_item& source,
                                          std::vector<const ktv_edid_item*> targets) override;
  int set_edid_on_connector(const ktv_edid_item& source, const ktv_edid_item& target) override;
  int remove_emulation(const ktv_edid_item& item) override;
  int get_global_persistence(int& value) override;
  int set_global_persistence(int value) override;
  std::string emulation_unavailable_reason() override;

 private:
  std::unique_ptr<ktv::platform::display_hardware> source_;
};

// The program's one hardware object on the DRM files below root; made at the first call.
ktv_edid_mgr_hardware* edid_hardware_get(const std::string& drm_root);

// How many leading bytes form a valid EDID: whole 128-byte blocks after a base block with the EDID
// header, no more than the base block announces, at most kEdidAreaBytes; 0 when there is none.
size_t edid_valid_size(const uint8_t* bytes, size_t size);

// The text of the description pane for an item.
wxString edid_item_description(const ktv_edid_item& item);

// Pre-order visit of a tree.
template <class Fn>
void for_each_edid_item(const std::vector<t_edid_tree_node>& nodes, Fn&& fn) {
  for (const auto& node : nodes) {
    fn(*node.item);
    for_each_edid_item(node.children, fn);
  }
}
