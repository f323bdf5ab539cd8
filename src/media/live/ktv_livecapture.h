#pragma once
// Live video sources as the media cache sees them: the live media kind, the virtual camera device
// registration, and the names of the Spout and NDI sources that can be received.
//
// Capture itself comes with the live-input subsystem. Until then no source is found on this machine:
// the source lists are empty, registering the virtual camera does nothing, and a live media opens
// only for a name that the source directory lists (tests fill it).

#include "media/ktv_pooledmedia.h"

#include <atomic>
#include <string>
#include <vector>

class ktv_livecapture : public ktv_pooledmedia {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_LIVE; }
  // Opens the named source; the media's file name is the registry-safe form of the name.
  bool openVerifyInit(const std::string& device_name) override;
  // Runs the capture while the number of active users is above 0.
  void set_running(int active_users) override;
  bool is_flag_36() override { return true; }
  bool is_running() const { return running_; }

 private:
  std::atomic<bool> running_ {false};
};

struct t_skin_image;
// The NDI placeholder pictures of the skin ("media" / "ndi" / ...): variant 0 stands in for an NDI
// source before its first picture, variant 1 is what a dummy media of an NDI name shows; any other
// variant gives an empty record. The skin opens each picture once and keeps it for the run.
t_skin_image livecapture_ndi_placeholder_image(int variant);

void livecapture_register_virtual_camera(bool register_device);
// The Spout senders that can be received, each named "Spout:" + sender.
std::vector<std::string> livecapture_find_spout_senders();
// A copy of the NDI source names that discovery knows now.
std::vector<std::string> livecapture_get_ndi_source_names();
void livecapture_shutdown();
// True when the remembered opening state of the device is "known".
bool livecapture_get_opening_state(const std::string& device_name);

// What this machine offers as live sources (empty here; tests fill it).
struct t_live_source_directory {
  std::vector<std::string> spout_senders;  // with the "Spout:" prefix
  std::vector<std::string> ndi_sources;
  std::vector<std::string> openable;       // names that open
};
void livecapture_set_source_directory(const t_live_source_directory& directory);
