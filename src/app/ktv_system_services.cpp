/*
 * Gathers desktop services for the rest of the program: the monitor list, frame rate warnings,
 * buffer swap synchronisation, and pointer and keyboard helpers. Monitor data joins the toolkit's
 * geometry with the display server's modes, and check_monitor_framerates feeds that list to the
 * warning check.
 */
#include "app/ktv_system_services.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_globals.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "platform/display_outputs.h"

#include <GL/glew.h>
#include <GL/glxew.h>
#include <wx/display.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>

std::vector<t_monitor_info> list_monitors() {
  std::vector<t_monitor_info> monitors;
  const auto outputs = ktv::platform::list_display_outputs();
  const unsigned count = wxDisplay::GetCount();
  for (unsigned i = 0; i < count; ++i) {
    const wxDisplay display(i);
    const wxRect rect = display.GetGeometry();
    t_monitor_info m;
    m.x = rect.x;
    m.y = rect.y;
    m.width = rect.width;
    m.height = rect.height;
    m.index = static_cast<int32_t>(i);
    m.monitor_width = rect.width;
    m.monitor_height = rect.height;
    m.mode_width = rect.width;
    m.mode_height = rect.height;
    // The display server counts in device pixels, the toolkit in scaled ones: look the display up
    // at the point one pixel inside its corner, in device pixels.
    const double scale = display.GetScaleFactor() > 0 ? display.GetScaleFactor() : 1.0;
    // With a left edge of 1920 and a scale of 2, the lookup uses x = 3842. The extra pixel keeps
    // the point off the edge shared with a neighbouring display.
    const int px = static_cast<int>(std::lround((rect.x + 1) * scale));
    const int py = static_cast<int>(std::lround((rect.y + 1) * scale));
    if (const auto* output = ktv::platform::output_at_point(outputs, px, py)) {
      m.name = output->name;
      m.mode_width = output->mode_width;
      m.mode_height = output->mode_height;
      m.refresh_hz = output->refresh_hz;
    } else {
      // Without a matching output the toolkit's own data serves, and the geometry size set above
      // stays when the mode reports no size.
      m.name = display.GetName().utf8_string();
      const wxVideoMode mode = display.GetCurrentMode();
      if (mode.GetWidth() > 0 && mode.GetHeight() > 0) {
        m.mode_width = mode.GetWidth();
        m.mode_height = mode.GetHeight();
      }
      m.refresh_hz = mode.refresh;
    }
    // Device pixels per toolkit unit: a mode width of 3840 on a monitor 1920 wide gives 2.0. A
    // zero size falls back to 1.0 instead of dividing by zero.
    m.scale_x = m.monitor_width > 0 ? static_cast<float>(double(m.mode_width) / m.monitor_width) : 1.0f;
    m.scale_y = m.monitor_height > 0 ? static_cast<float>(double(m.mode_height) / m.monitor_height) : 1.0f;
    monitors.push_back(std::move(m));
  }
  // Ordered left to right, with monitors at the same x staying in toolkit order. The index member
  // still holds the toolkit's number, not the position in this list.
  std::stable_sort(monitors.begin(), monitors.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  return monitors;
}

void check_monitor_framerates() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/performance/", "warn_monitor_framerate_mismatch", true)) return;
  }
  for (const std::string& text : monitor_framerate_warnings(list_monitors(), engine_framerate())) KTV_INFO(text);
}

// Needs a GL context current on the calling thread, and returns false without one. The setting
// becomes a swap interval of 1 or 0, offered to the first extension available.
bool set_vsync_from_settings() {
  int interval;
  {
    ktv_singleton_ref<ktv_configuration> config;
    interval = config->get_bool("/performance/", "vsync", false) ? 1 : 0;
  }
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return false;
  // The extension entry points are looked up once a context is current.
  if (!glXSwapIntervalEXT && !glXSwapIntervalMESA && !glXSwapIntervalSGI) glxewInit();
  if (glXSwapIntervalEXT) {
    // This call returns no status, so true means the request was made, whereas the other two forms
    // report 0 on success.
    glXSwapIntervalEXT(display, drawable, interval);
    return true;
  }
  if (glXSwapIntervalMESA) return glXSwapIntervalMESA(static_cast<unsigned>(interval)) == 0;
  // The oldest form cannot switch synchronisation off.
  if (glXSwapIntervalSGI && interval > 0) return glXSwapIntervalSGI(interval) == 0;
  return false;
}

bool point_in_canvas(int x, int y) {
  return t_bbox(0, 0, static_cast<float>(g_canvas_width), static_cast<float>(g_canvas_height)).contains_point(x, y);
}

void warp_pointer_in_main_window(int x, int y) {
  if (ktvFrame* frame = get_main_frame()) frame->WarpPointer(x, y);
}

// Asks for the key's present state, independent of any event being handled.
bool is_control_down() { return wxGetKeyState(WXK_CONTROL); }

std::string control_key_label() { return "Ctrl"; }

void setup_keyboard(bool) {}
