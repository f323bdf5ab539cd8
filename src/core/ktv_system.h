#pragma once
// System services without windows: the engine frame rate, screen saver and display power saving,
// the administrator check, free memory, the process-wide utility lock, the frame-rate quality
// warnings, the pause of frame drawing during long operations and scope timing for diagnostics.
// The display services that need windows (monitor list, vertical sync, pointer, keys) are the
// application's (app/ktv_system_services.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The frames per second of the engine: "/performance/" "framerate" (default 30), kept within
// 1..240. A stored value outside that range is reported once (P110) and the nearest valid rate is
// used; the stored setting is left as it is. Every conversion and warning that divides by the frame
// rate takes it from here. Any thread.
// While the program follows the master of a synchronised group, it is the master's rate instead,
// which is never stored: the setting stays the computer's own.
int32_t engine_framerate();
constexpr int32_t kMinEngineFramerate = 1;
constexpr int32_t kMaxEngineFramerate = 240;
// The master's rate while it is followed (kept within 1..240); 0 when no master is followed. Any
// thread.
void engine_framerate_follow(int32_t rate);

// allow false (start-up, kiosk mode): unless "/stability/" "power_management" is 0, the screen
// saver and display power saving are held off. allow true (exit): the hold ends, which leaves the
// operator's own screen-saver settings exactly as they were found. Failures are reported as
// "S013: Cannot set screen saver" and "S014: Cannot set display power off prevention flag".
// GUI thread.
void set_power_saving(bool allow);

// True when the process runs with administrator rights.
bool is_user_admin();
// Physical memory available now, in bytes.
uint64_t free_physical_memory();
// One process-wide lock for utilities that share state between threads.
std::recursive_mutex& utils_global_lock();

// One display as the toolkit and the display server describe it.
struct t_monitor_info {
  int32_t x = 0, y = 0, width = 0, height = 0;    // the toolkit's desktop coordinates
  int32_t index = 0;                              // number in the toolkit's enumeration, from 0
  std::string name;                               // the display server's name of the monitor
  int32_t monitor_width = 0, monitor_height = 0;  // the monitor's size in desktop coordinates
  int32_t mode_width = 0, mode_height = 0;        // pixel size of the current mode
  float scale_x = 1, scale_y = 1;                 // mode size / monitor size
  int32_t refresh_hz = 0;                         // the current mode's refresh rate; 0 when unknown
};

// The warning texts for every monitor whose refresh rate is not a multiple of the frame rate
// (a monitor with refresh rate 0 gives none).
std::vector<std::string> monitor_framerate_warnings(const std::vector<t_monitor_info>& monitors, int32_t framerate);

// The quality warning for a medium whose frames last frame_ms milliseconds, when the engine's frame
// period at framerate is not a whole multiple of it; nothing when it is, or when frame_ms is not a
// positive duration. Both periods are compared at two decimals, as they are shown, and a difference
// that only comes from that rounding is no mismatch.
std::optional<std::string> media_framerate_warning(double frame_ms, std::string_view file_name, int32_t framerate);
// Reports media_framerate_warning as a notice when "/performance/" "warn_media_framerate_mismatch"
// is on. Any thread.
void media_framerate_mismatch_warning(double frame_ms, std::string_view file_name);

// Set while any ktv_render_pause_scope lives: the frame timer and the frame sequence draw nothing.
extern std::atomic<bool> g_render_paused;

// Held around long operations on the GUI thread (loading a show, preparing frame caches). Nested
// scopes keep the pause until the outermost ends.
class ktv_render_pause_scope {
 public:
  ktv_render_pause_scope();
  ~ktv_render_pause_scope();
  ktv_render_pause_scope(const ktv_render_pause_scope&) = delete;
  ktv_render_pause_scope& operator=(const ktv_render_pause_scope&) = delete;
};

// "/windows/misc/" "reverse_mousewheel".
bool is_mouse_wheel_reversed();

// Marks a costly step for diagnostics: keeps the step's name and its start time in nanoseconds.
// It reports nothing by itself.
class ktv_dbglog_this_scope_timing {
 public:
  explicit ktv_dbglog_this_scope_timing(std::string_view name);
  ~ktv_dbglog_this_scope_timing();
  ktv_dbglog_this_scope_timing(const ktv_dbglog_this_scope_timing&) = delete;
  ktv_dbglog_this_scope_timing& operator=(const ktv_dbglog_this_scope_timing&) = delete;

  const std::string& name() const { return name_; }
  int64_t start_ns() const { return start_ns_; }

 private:
  std::string name_;
  int64_t start_ns_;
};
