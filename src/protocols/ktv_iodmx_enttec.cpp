// The DMX device's ENTTEC DMX USB Pro: opened at construction when "connectonstart" is on; the first
// output universe goes to it once per frame after a change, its received frames feed universe 1.
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "protocols/ktv_enttec.h"
#include "protocols/ktv_iodmx.h"

bool ktv_iodmx::open_enttec() {
  close_enttec();
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/io/dmx/", "connectonstart", false)) return true;
  const int delay = config->get_int("/io/dmx/", "enttec_get_widget_params_reply_delay", 120);
  // The serial device of the interface; empty: the first FTDI serial port the kernel offers, else
  // the first FTDI device through libftdi1; "libftdi": always through libftdi1.
  std::string device = config->get_string("/io/dmx/", "enttec_device", "");
  KTV_INFO("Enttec Pro Search - FTDI Driver Lookup - If there are probems, please disable VCOM Drivers");
  if (device.empty()) device = ktv::platform::first_ftdi_serial_port();
  std::string error;
  std::unique_ptr<ktv::platform::ftdi_port> port;
  if (device.empty() || device == "libftdi") {
    device = "libftdi";
    port = ktv::platform::open_libftdi(error);
    // Without the library the error; without a device the notice.
    if (!port && error == "Cannot load ftdi library") KTV_ERROR(error);
  } else {
    KTV_INFO("Looking for Devices, found " + device);
    port = ktv::platform::open_ftdi_serial(device, error);
  }
  if (!port) {
    if (error != "Cannot load ftdi library") KTV_INFO(error);
    return false;
  }
  enttec_ = ktv_enttec_pro::open(
      std::move(port), delay, [this](const uint8_t* levels, size_t count) { dmx_input(0, levels, count); },
      [this, device](const std::string& text) { report_bad_input(device, "ENTTEC " + device + ": " + text); },
      [](const std::string& text) { KTV_INFO(text); }, error);
  if (!enttec_) {
    KTV_INFO(error);
    return false;
  }
  KTV_INFO("Opened enttec device");
  // Whatever was sent before the interface opened goes out with the first frame.
  output_dirty_ = true;
  no_output_reported_ = 0;
  return true;
}

bool ktv_iodmx::close_enttec() {
  enttec_.reset();
  return true;
}

bool ktv_iodmx::send_enttec_output() {
  if (!enttec_ || !output_dirty_) return false;
  output_dirty_ = false;
  enttec_->send_dmx(output_[0].data());
  return true;
}
