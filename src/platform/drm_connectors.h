#pragma once
// The graphics cards of this machine with their connectors, as the kernel's DRM layer shows them in
// sysfs, and the EDID emulation operations of the display hardware.
//
// Layout read below a root folder (normally /sys/class/drm):
//   card<N>/                    one graphics card; card<N>/device/driver links to its driver
//   card<N>-<connector>/        one connector of card N: files "status" ("connected", "disconnected",
//                               "unknown"), "enabled" ("enabled", "disabled"), "modes" (one mode a
//                               line, "1920x1080", the preferred first) and "edid" (the raw EDID)
//   card<N>-<connector>-<port>/ a branch behind a multi-stream hub: the hub's connector name followed
//                               by "-" and the port, to any depth (the naming of the DisplayPort path)
// A folder that vanishes while it is read is left out; a file that cannot be read counts as empty.
//
// Linux offers no supported switch to make a connector emulate a display at run time (the kernel's
// override needs debugfs and root), so the emulation operations answer emulation_unavailable and
// log why; nothing is written to the hardware.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ktv::platform {

struct drm_connector {
  std::string name;    // "DP-1", "HDMI-A-1"; a branch "DP-1-2"
  std::string folder;  // the connector's folder name below the root, "card0-DP-1"
  std::string status;  // as the kernel writes it, without the line break
  bool enabled = false;
  std::vector<std::string> modes;  // "1920x1080", in the kernel's order
  std::vector<uint8_t> edid;       // the raw file, at most kDrmEdidReadLimit bytes
  std::vector<drm_connector> branches;
};

struct drm_card {
  std::string name;    // "card0"
  std::string driver;  // "amdgpu"; empty when the folder names none
  std::vector<drm_connector> connectors;
};

// More than any EDID can hold (256 blocks of 128 bytes): the reader stops there.
inline constexpr size_t kDrmEdidReadLimit = 32768;

// Answers of the emulation operations.
inline constexpr int kEmulationDone = 0;
inline constexpr int kEmulationUnavailable = -100;

class display_hardware {
 public:
  virtual ~display_hardware() = default;
  // Every card in card number order, its connectors in name order; read fresh on every call.
  virtual std::vector<drm_card> read_cards() = 0;
  // One line for the status bar.
  virtual std::string description() const = 0;
  // Makes the connector (its folder name) show the EDID as if that display were connected.
  virtual int write_edid(const std::string& connector_folder, const std::vector<uint8_t>& edid) = 0;
  virtual int remove_edid(const std::string& connector_folder) = 0;
  // Keeping emulated displays across restarts; value 1 on, 0 off.
  virtual int get_global_persistence(int& value) = 0;
  virtual int set_global_persistence(int value) = 0;
  // Why the emulation operations are unavailable; empty when they are available.
  virtual std::string emulation_unavailable_reason() const = 0;
};

// The kernel's DRM files below root ("/sys/class/drm" on a running system).
std::unique_ptr<display_hardware> make_drm_display_hardware(const std::string& root);

}  // namespace ktv::platform
