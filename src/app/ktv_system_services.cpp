#include "app/ktv_system_services.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdio>

void set_power_saving(bool) {}

std::vector<t_monitor_info> list_monitors() {
  std::vector<t_monitor_info> monitors;
  const unsigned count = wxDisplay::GetCount();
  for (unsigned i = 0; i < count; ++i) {
    wxDisplay display(i);
    monitors.push_back({display.GetName(), display.GetGeometry(), display.GetCurrentMode().refresh});
  }
  return monitors;
}

void check_monitor_framerates() {}

void warp_pointer_in_main_window(int x, int y) {
  if (ktvFrame* frame = get_main_frame()) frame->WarpPointer(x, y);
}

bool is_control_down() { return wxGetKeyState(WXK_CONTROL); }

void media_framerate_mismatch_warning(double frame_ms, const std::string& file_name) {
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/performance/", "warn_media_framerate_mismatch", true)) return;
  const int framerate = config->get_int("/performance/", "framerate", 30);
  if (framerate <= 0 || frame_ms <= 0) return;
  auto r2 = [](double v) { return std::floor(v * 100 + 0.5) / 100; };
  const double engine = r2(1000.0 / framerate);
  const double media = r2(frame_ms);
  if (media <= 0 || nearly_equal_double(std::fmod(engine, media), 0)) return;
  auto g = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  const wxFileName name(wxString::FromUTF8(file_name));
  KTV_INFO("Quality Warning: Media Frame Rate of " + name.GetFullName().utf8_string() + " ( " + g(media) +
           " ms per frame ) is not a multiple of the video engine framerate ( " + g(engine) + " ms per frame )");
}
