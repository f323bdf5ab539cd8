#include "app/ktv_timer.h"

#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "audio/ktv_audio_clock.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "widgets/ktv_frame_time_history.h"

#include <porttime.h>

#include <algorithm>
#include <mutex>

std::atomic<double> g_frame_stamp_ms{0};
std::atomic<double> g_frame_offset_ms{0};
std::atomic<int> g_pending_frame_events{0};
std::atomic<bool> g_rendering{false};
std::atomic<bool> g_idle_seen{false};
wxDEFINE_EVENT(g_frame_event_type, wxCommandEvent);

namespace {
// The timer the PortTime callback ticks; set while the main canvas holds it.
// Guarded by g_timer_mutex: the PortTime thread ticks under it and the timer's destructor clears it
// under it, so a timer is never deleted while a tick runs.
ktv_timer* g_active_timer = nullptr;
std::mutex g_timer_mutex;

void timer_porttime_callback(PtTimestamp, void*) {
  if (g_shutting_down) return;
  std::lock_guard lock(g_timer_mutex);
  if (g_active_timer) g_active_timer->tick();
}
}  // namespace

void frame_schedule_add_offset(double ms) {
  double current = g_frame_offset_ms.load();
  while (!g_frame_offset_ms.compare_exchange_weak(current, current + ms)) {
  }
}

bool frame_timer_gate() {
  if (g_shutting_down || g_render_paused || g_canvas_width == 0) {
    frame_time_history_clear();
    return false;
  }
  return true;
}

bool ktv_frame_scheduler::tick() {
  if (!in_.gate()) return false;
  if (g_rendering) return false;
  if (g_pending_frame_events > 0) {
    const int budget = hold_budget_;
    hold_budget_ = budget - 1;
    if (budget > 0) return false;
    g_pending_frame_events = 0;  // the unhandled events are given up
  }
  if (in_.prevent_queue_flood()) {
    if (!g_idle_seen.exchange(false)) return false;
  }
  hold_budget_ = 100;
  if (!slot_started_) {
    slot_ms_ = in_.clock_ms();
    slot_started_ = true;
  }
  const double now = in_.clock_ms();
  slot_ms_ += g_frame_offset_ms.exchange(0);
  const double period = 1000.0 / in_.frame_rate();
  if (std::max(0.0, now - slot_ms_) + 10 > period) {
    const double next = slot_ms_ + period;
    const double stamp = now > next ? now : next;
    g_frame_stamp_ms = stamp;
    slot_ms_ = std::max(next, stamp - period);
    in_.post_frame();
    ++g_pending_frame_events;
    return true;
  }
  return false;
}

bool ktv_frame_scheduler::frame_finished() {
  // Frames already on their way are the timer's to hold back; this tick must not spend its budget.
  if (g_pending_frame_events > 0) return false;
  return tick();
}

void ktv_gui_turn::frame_started(double period_ms) {
  const double now = in_.clock_ms();
  const double since_last = frame_start_ms_ >= 0 && now >= frame_start_ms_ ? now - frame_start_ms_ : 0;
  next_frame_ms_ = std::min(std::max(since_last, period_ms), kMaxGapMs);
  frame_start_ms_ = now;
  period_end_ms_ = std::max(now, in_.stamp_ms()) + period_ms;
}

bool ktv_gui_turn::due() const {
  const double now = in_.clock_ms();
  // A clock behind the last draw has started again: nothing is known of the time since.
  if (!drawn_ || now < last_start_ms_ || now - last_start_ms_ + next_frame_ms_ >= kMaxGapMs) return true;
  return now + last_cost_ms_ <= period_end_ms_;
}

void ktv_gui_turn::gui_started() {
  last_start_ms_ = in_.clock_ms();
  drawn_ = true;
}

void ktv_gui_turn::gui_finished() { last_cost_ms_ = std::max(0.0, in_.clock_ms() - last_start_ms_); }

std::atomic<bool>& prevent_queue_flood_setting() {
  static std::atomic<bool> value{false};
  static const bool bound = [] {
    ktv_singleton_ref<ktv_configuration> config;
    config->bind_bool("/performance/", "prevent_queue_flood", false, &value);
    return true;
  }();
  (void)bound;
  return value;
}

ktv_timer::ktv_timer(ktvGLCanvas* canvas)
    : wxTimer(),
      canvas_(canvas),
      scheduler_({ktv_audio_clock_ms, frame_timer_gate, [] { return static_cast<int>(engine_framerate()); },
                  [] { return prevent_queue_flood_setting().load(); },
                  [this] {
                    auto* event = new wxCommandEvent(g_frame_event_type, wxID_ANY);
                    wxQueueEvent(canvas_, event);
                  }}) {
  SetOwner(this, wxID_ANY);
  std::lock_guard lock(g_timer_mutex);
  g_active_timer = this;
}

ktv_timer::~ktv_timer() {
  std::lock_guard lock(g_timer_mutex);
  g_active_timer = nullptr;
}

bool ktv_timer::Start(int milliseconds, bool) {
  Pt_Start(milliseconds, timer_porttime_callback, nullptr);
  return true;
}

void ktv_timer::Notify() {
  // The PortTime thread ticks under the same lock; the first tick may start that thread.
  std::lock_guard lock(g_timer_mutex);
  tick();
}

void ktv_timer::frame_finished() {
  std::lock_guard lock(g_timer_mutex);
  try {
    scheduler_.frame_finished();
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: frame timer tick: " + ktv_caught_text());
  }
}

void ktv_timer::tick() {
  try {
    if (!Pt_Started()) Start(1, false);
    scheduler_.tick();
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: frame timer tick: " + ktv_caught_text());
  }
}
