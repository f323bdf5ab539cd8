/*
 * Answers questions about the engine's rate and the machine, and passes power requests to the
 * platform layer. The followed rate overrides the stored setting, and the result reaches the
 * warnings either as a parameter or, for a medium, through engine_framerate(). The two functions
 * that build warning texts read no settings, so they depend on their arguments alone. Followed
 * rate and pause flag are atomics for use across threads, while the count behind the pause flag is
 * a plain integer bound to one thread.
 */
#include "core/ktv_system.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "platform/power_control.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cmath>

std::atomic<bool> g_render_paused{false};

namespace {
int32_t g_render_pause_count = 0;  // GUI thread only
}

namespace {
// Zero means that no master is followed, so a followed rate is stored as 1 or more.
std::atomic<int32_t> g_followed_framerate{0};
}

// Zero or a negative rate ends the following; 500 is stored as 240.
void engine_framerate_follow(int32_t rate) {
  g_followed_framerate = rate > 0 ? std::clamp(rate, kMinEngineFramerate, kMaxEngineFramerate) : 0;
}

int32_t engine_framerate() {
  // One load into a local serves both the test and the return, so a change from another thread in
  // between cannot make this return 0.
  if (const int32_t followed = g_followed_framerate.load(); followed > 0) return followed;
  int32_t stored;
  {
    ktv_singleton_ref<ktv_configuration> config;
    stored = config->get_int("/performance/", "framerate", 30);
  }
  const int32_t fps = std::clamp(stored, kMinEngineFramerate, kMaxEngineFramerate);
  if (fps != stored) {
    // The limits are written out in this text, so it must change together with kMinEngineFramerate
    // and kMaxEngineFramerate.
    KTV_INFO_ONCE("P110: The frame rate setting " + std::to_string(stored) +
                  " lies outside 1..240, the engine runs at " + std::to_string(fps) + " frames per second");
  }
  return fps;
}

void set_power_saving(bool allow) {
  // The setting is consulted only when a hold is requested. Ending a hold skips it, so a setting
  // changed to 0 meanwhile cannot leave the screen saver suspended.
  if (!allow) {
    ktv_singleton_ref<ktv_configuration> config;
    if (config->get_int("/stability/", "power_management", 1) == 0) return;
  }
  // Both calls are made before either result is looked at, so a failure of the first does not skip
  // the second.
  const bool saver_ok = ktv::platform::set_screen_saver_suspended(!allow);
  const bool display_ok = ktv::platform::set_display_kept_on(!allow);
  if (!saver_ok) KTV_ERROR("S013: Cannot set screen saver");
  if (!display_ok) KTV_ERROR("S014: Cannot set display power off prevention flag");
}

bool is_user_admin() { return ktv::platform::process_is_administrator(); }

uint64_t free_physical_memory() { return ktv::platform::available_physical_memory(); }

std::recursive_mutex& utils_global_lock() {
  // Built on the first call, which C++ makes thread-safe. Being recursive, it lets a thread that
  // holds it call another utility that locks it again.
  static std::recursive_mutex lock;
  return lock;
}

std::vector<std::string> monitor_framerate_warnings(const std::vector<t_monitor_info>& monitors, int32_t framerate) {
  std::vector<std::string> warnings;
  // The lower limit of 1 also keeps the remainder below from dividing by zero.
  framerate = std::clamp(framerate, kMinEngineFramerate, kMaxEngineFramerate);
  for (const auto& m : monitors) {
    // At 30 frames per second a 60 Hz display passes (remainder 0), while 50 Hz leaves 20 and is
    // reported.
    if (m.refresh_hz == 0 || m.refresh_hz % framerate == 0) continue;
    warnings.push_back("Quality Warning: Display Refresh Rate " + m.name + " (" + std::to_string(m.refresh_hz) +
                       "Hz) " + "is not a multiple of the video engine framerate " + "(" + std::to_string(framerate) +
                       "Hz)");
  }
  return warnings;
}

std::optional<std::string> media_framerate_warning(double frame_ms, std::string_view file_name, int32_t framerate) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(frame_ms > 0) || !std::isfinite(frame_ms)) return std::nullopt;
  framerate = std::clamp(framerate, kMinEngineFramerate, kMaxEngineFramerate);
  auto two_decimals = [](double v) { return std::floor(v * 100 + 0.5) / 100; };
  const double engine = two_decimals(1000.0 / framerate);
  const double media = two_decimals(frame_ms);
  // A frame shorter than 0.005 ms rounds to 0 and cannot be a divisor; it goes straight to the
  // warning.
  if (media > 0) {
    // The engine period must be a whole multiple k of the media period. Each period is rounded to
    // 0.005 ms at most, so a true multiple can miss by up to 0.005 (k + 1): 33.33 is 2 x 16.67.
    const double k = std::round(engine / media);
    // With k of 0 the medium's frame lasts at least twice the engine's period, which is a
    // mismatch. At 30 frames per second a 40 ms frame gives k = 1 and a difference of 6.67, far
    // above the allowed 0.01, so it is reported. The 1e-9 absorbs binary error in the decimals.
    if (k >= 1 && std::fabs(engine - k * media) <= 0.005 * (k + 1) + 1e-9) return std::nullopt;
  }
  const size_t slash = file_name.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  return "Quality Warning: Media Frame Rate of " + std::string(name) + " ( " + ktv::format_real(media) +
         " ms per frame ) " + "is not a multiple of the video engine framerate " + "( " + ktv::format_real(engine) +
         " ms per frame )";
}

void media_framerate_mismatch_warning(double frame_ms, std::string_view file_name) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/performance/", "warn_media_framerate_mismatch", true)) return;
  }
  if (auto text = media_framerate_warning(frame_ms, file_name, engine_framerate())) KTV_INFO(*text);
}

ktv_render_pause_scope::ktv_render_pause_scope() {
  ++g_render_pause_count;
  // The flag is what other code reads; the count exists so that nested scopes can tell which of
  // them ends last.
  g_render_paused = true;
}

ktv_render_pause_scope::~ktv_render_pause_scope() {
  --g_render_pause_count;
  // With two nested scopes the inner one brings the count from 2 to 1 and the flag stays set.
  if (g_render_pause_count <= 0) g_render_paused = false;
}

bool is_mouse_wheel_reversed() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/windows/misc/", "reverse_mousewheel", false);
}

// The steady clock never jumps when the system time is changed. Its value makes sense only against
// another reading of the same clock, not as a time of day.
ktv_dbglog_this_scope_timing::ktv_dbglog_this_scope_timing(std::string_view name)
    : name_(name),
      start_ns_(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count()) {}

ktv_dbglog_this_scope_timing::~ktv_dbglog_this_scope_timing() = default;
