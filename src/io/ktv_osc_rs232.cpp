// OSC over a serial line: a thread reads the line and hands every text line to the text form of
// the OSC device; once a second the device writes its live sign back when asked to.
#include "io/ktv_osc.h"
#include "io/ktv_osc_internal.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "io/ktv_tcpgeneric.h"

#include <chrono>

std::string osc_serial_device_path(int32_t comport_number) {
  // COM1 is the first serial port of the machine.
  return "/dev/ttyS" + std::to_string(comport_number > 0 ? comport_number - 1 : 0);
}

void osc_serial_lines(ktv_line_framer& framer, std::string_view bytes,
                      const std::function<void(const std::string&)>& line, const std::function<void()>& too_long) {
  framer.feed(
      bytes,
      [&](std::string_view text) {
        // A bare line end (or a line of blanks) carries no message.
        if (text.find_first_not_of(" \t\r") == std::string_view::npos) return;
        line(std::string(text));
      },
      too_long);
}

void ktv_osc::start_serial_line() {
  int32_t number, rate;
  std::string path;
  {
    ktv_singleton_ref<ktv_configuration> config;
    number = config->get_int("/osc/rs232/", "comport_number", 1);
    rate = config->get_int("/osc/rs232/", "baud_rate", 9600);
    path = config->get_string("/osc/rs232/", "device_path", "");
  }
  if (path.empty()) path = osc_serial_device_path(number);
  if (!serial_->port.open(path, rate)) {
    KTV_INFO("Open RS232 Port not successful " + std::to_string(number));
    KTV_INFO("OSC serial line " + path + ": " + serial_->port.error());
    return;
  }
  serial_->open = true;
  KTV_INFO("Open RS232 Port successful " + std::to_string(number));
  serial_->thread = std::thread([this] {
    install_se_translator();
    set_thread_name("ktv_osc_rs232_thread::Entry");
    ktv_line_framer framer(kMaxSerialLineBytes);
    char buffer[512];
    while (!serial_->stop) {
      try {
        const long n = serial_->port.read_some(buffer, sizeof buffer, 100);
        if (n < 0) {
          // The line is gone for now (a closed pseudo terminal); look again a little later.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        if (n == 0) continue;
        osc_serial_lines(
            framer, std::string_view(buffer, static_cast<size_t>(n)),
            [this](const std::string& line) {
              KTV_DEBUG("OSC serial line: " + line);
              parse_text_command(line, t_osc_channel::serial);
            },
            [this] {
              report_limited(
                  t_osc_endpoint{}, "serial",
                  "OSC serial line: a line longer than " + std::to_string(kMaxSerialLineBytes) + " bytes was dropped",
                  false);
            });
      } catch (const std::exception& e) {
        KTV_DEBUG(std::string("OSC serial line: ") + e.what());
      }
    }
  });
}

void ktv_osc::stop_serial_line() {
  if (!serial_) return;
  serial_->stop = true;
  if (serial_->thread.joinable()) serial_->thread.join();
  serial_->port.close();
  serial_->open = false;
}

bool ktv_osc::serial_line_open() const { return serial_ && serial_->open; }

void ktv_osc::send_serial_live_sign() {
  if (!serial_line_open()) return;
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/osc/rs232/", "receive_osc_rs232_send_reply", false)) return;
  }
  const std::string sign = "/ktv/reply " + std::to_string(frame_clock_millis32());
  serial_->port.write_bytes(sign.data(), sign.size());
}
