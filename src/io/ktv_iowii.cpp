/*
 * Turns the polled state of a Wii remote into key events. The constructor reads from the
 * configuration whether to start a thread; that thread connects, sets the remote up, then polls it
 * and hands each state it could read to handle_state, which posts only on a change from the state
 * before. One key table serves the events, the mappable names and both text conversions. The
 * destructor joins the thread before it touches the kit, so the two never use the kit at the same
 * time.
 */
#include "io/ktv_iowii.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"

#include <chrono>
#include <map>
#include <utility>

static constexpr ktv_logger logger{"Wii"};

ktv_iowii* g_iowii = nullptr;

namespace {

struct t_wii_key {
  const char* name;
  int32_t keyA, keyB;
  uint16_t bit;  // 0 for the infrared coordinates
};

// In registration order.
constexpr t_wii_key kKeys[] = {
    {"Left", 1, 0, 0x0001}, {"Right", 2, 0, 0x0002},  {"Down", 3, 0, 0x0004},  {"Up", 4, 0, 0x0008},
    {"Plus", 5, 0, 0x0010}, {"Two", 6, 0, 0x0100},    {"One", 7, 0, 0x0200},   {"B", 8, 0, 0x0400},
    {"A", 9, 0, 0x0800},    {"Minus", 10, 0, 0x1000}, {"Home", 11, 0, 0x8000}, {"IR1X", 20, 0, 0},
    {"IR1Y", 21, 0, 0},     {"IR2X", 20, 1, 0},       {"IR2Y", 21, 1, 0},      {"IR3X", 20, 2, 0},
    {"IR3Y", 21, 2, 0},     {"IR4X", 20, 3, 0},       {"IR4Y", 21, 3, 0}};
// The rows with a button bit come first in kKeys and handle_state walks only these, so a new
// button goes before IR1X and is counted here and in kButtonMask.
constexpr size_t kButtonCount = 11;

const t_wii_key* key_of_name(const std::string& name) {
  for (const t_wii_key& k : kKeys) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

bool same_ir(const t_wii_state& a, const t_wii_state& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.ir[i].visible != b.ir[i].visible || a.ir[i].x != b.ir[i].x || a.ir[i].y != b.ir[i].y) return false;
  }
  return true;
}

}  // namespace

ktv_iowii::ktv_iowii(std::unique_ptr<wii_remote_kit> kit) : ktv_iobase("wii", 5), kit_(std::move(kit)) {
  bool open;
  {
    ktv_singleton_ref<ktv_configuration> config;
    open = config->get_bool("/io/wii", "open_wii", false);
  }
  if (!open || !kit_) {
    // Set although nothing was tried, so code that waits for opening_done() gets an end here too.
    opening_done_ = true;
    return;
  }
  KTV_INFO("Try to open Wii device");
  thread_ = std::thread([this] { run(); });
}

ktv_iowii::~ktv_iowii() {
  {
    // Without the lock the thread could find stop_ false, miss the notify and then sleep its whole
    // wait.
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (kit_ && connected_) kit_->disconnect();
}

std::vector<std::string> ktv_iowii::get_mappable_names() {
  std::vector<std::string> names;
  for (const t_wii_key& k : kKeys) names.emplace_back(k.name);
  return names;
}

std::string ktv_iowii::key_to_text(int32_t keyA, int32_t keyB) {
  for (const t_wii_key& k : kKeys) {
    if (k.keyA == keyA && k.keyB == keyB) return k.name;
  }
  return "---";
}

void ktv_iowii::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  const t_wii_key* k = key_of_name(text);
  keyA = k ? k->keyA : IO_NO_KEY;
  keyB = k ? k->keyB : IO_NO_KEY;
}

void ktv_iowii::handle_state(const t_wii_state& state) {
  // The first state counts as a change, so buttons already held at the first poll are posted.
  const bool buttons_changed = !have_last_ || state.buttons != last_.buttons;
  const bool ir_changed = !have_last_ || !same_ir(state, last_);
  have_last_ = true;
  last_ = state;
  if (buttons_changed) {
    const bool pressed = (state.buttons & kButtonMask) != 0;
    const float v = pressed ? 1.0f : 0.0f;
    if (!pressed && !last_pressed_.empty()) {
      // Only the last pressed button hears the release.
      const t_wii_key* k = key_of_name(last_pressed_);
      last_pressed_.clear();
      if (k) post_event(k->keyA, k->keyB, t_widget_io_value{v, v, 1, 5});
    } else {
      // Every held button is posted again on a change, in table order. From A (0x0800) to A and B
      // (0x0C00), B and then A are posted with 1, and last_pressed_ ends as "A".
      for (size_t i = 0; i < kButtonCount; ++i) {
        if (!(state.buttons & kKeys[i].bit)) continue;
        post_event(kKeys[i].keyA, kKeys[i].keyB, t_widget_io_value{v, v, 1, 5});
        last_pressed_ = kKeys[i].name;
      }
    }
  }
  if (ir_changed) {
    for (int32_t i = 0; i < 4; ++i) {
      if (!state.ir[i].visible) continue;
      // Scales by the camera's size: x 512 gives 0.5, and 1023 stays just below 1.
      const float x = static_cast<float>(state.ir[i].x) / 1024.0f;
      const float y = static_cast<float>(state.ir[i].y) / 768.0f;
      post_event(20, i, t_widget_io_value{x, x, 1, 5});
      post_event(21, i, t_widget_io_value{y, y, 1, 5});
    }
  }
}

void ktv_iowii::run() {
  install_se_translator();
  set_thread_name("ktv_iowii::Entry");
  try {
    for (int attempt = 0; attempt < kConnectTries && !stop_; ++attempt) {
      if (kit_->connect()) {
        connected_ = true;
        break;
      }
      pause_ms(1000);
    }
  } catch (...) {
    // The try block surrounds the whole loop, so an exception ends the remaining tries.
    logger.caught("connecting the remote");
  }
  if (!connected_) {
    if (!stop_) KTV_INFO("IO010: Could not open Wii device");
    opening_done_ = true;
    return;
  }
  kit_->set_leds(0x0F);
  kit_->set_report_mode();
  KTV_INFO("Opened WII device");
  opening_done_ = true;
  int32_t wait;
  {
    ktv_singleton_ref<ktv_configuration> config;
    wait = config->get_int("/io/wii/", "polling_wait", 10);
  }
  if (wait < 0) wait = 0;
  while (pause_ms(wait)) {
    // Caught inside the loop, so one failed reading does not end the polling.
    try {
      t_wii_state state;
      if (kit_->refresh(state)) handle_state(state);
    } catch (...) {
      logger.caught("reading the remote");
    }
  }
}

bool ktv_iowii::pause_ms(int ms) {
  std::unique_lock lock(stop_mutex_);
  // With 0 ms there is no wait, but stop_ is still tested below.
  if (ms > 0) stop_changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  return !stop_;
}
