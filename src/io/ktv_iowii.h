#pragma once
// A Wii remote as an IO device: its eleven buttons and up to four infrared points post to the key
// pairs of their names ("A" is (9, 0), "IR1X" (20, 0) ...). With "/io/wii" "open_wii" on, a thread
// of the device tries six times (a second apart) to reach the first remote through the kit, so the
// program's start never waits for Bluetooth, then polls it every "/io/wii/" "polling_wait" ms.
// Without a remote the names are still offered for mapping.
#include "io/ktv_iobase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the device reads of a remote at one poll. buttons uses the device's bits (Left 0x0001 ...
// Home 0x8000); infrared points are raw camera pixels (x 0..1023, y 0..767).
struct t_wii_state {
  uint16_t buttons = 0;
  struct t_point {
    bool visible = false;
    uint16_t x = 0, y = 0;
  } ir[4];
};

// The Wii remote kit the device calls; tests put a fake remote behind it.
class wii_remote_kit {
 public:
  virtual ~wii_remote_kit() = default;
  // Connects to the first remote that answers; true when connected.
  virtual bool connect() = 0;
  virtual void set_leds(uint8_t mask) = 0;
  // Buttons, accelerometer and infrared (and the extension when one is connected), not continuous.
  virtual void set_report_mode() = 0;
  // The remote's state now; false when it cannot be read.
  virtual bool refresh(t_wii_state& state) = 0;
  virtual void disconnect() = 0;
};
// The kit on libcwiid (Bluetooth).
std::unique_ptr<wii_remote_kit> wii_remote_kit_cwiid();

class ktv_iowii : public ktv_iobase {
 public:
  static constexpr int kConnectTries = 6;
  static constexpr uint16_t kButtonMask = 0x9F1F;

  explicit ktv_iowii(std::unique_ptr<wii_remote_kit> kit);
  ~ktv_iowii() override;

  std::vector<std::string> get_mappable_names() override;
  std::string get_display_name() override { return "Wii"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;

  // One poll's events from the state read (the polling thread).
  void handle_state(const t_wii_state& state);
  // Whether a remote is connected (after the connect tries).
  bool connected() const { return connected_; }
  // The connect tries have ended (with a remote or without).
  bool opening_done() const { return opening_done_; }

 private:
  void run();
  // Waits the milliseconds on the polling thread, or less when the device is destroyed meanwhile;
  // false once it is to stop.
  bool pause_ms(int ms);

  std::unique_ptr<wii_remote_kit> kit_;
  std::thread thread_;
  std::mutex stop_mutex_;  // guards the change of stop_ that stop_changed_ tells
  std::condition_variable stop_changed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> opening_done_{false};
  t_wii_state last_{};
  bool have_last_ = false;
  std::string last_pressed_;
};

// The Wii device; null while it does not exist.
extern ktv_iowii* g_iowii;
