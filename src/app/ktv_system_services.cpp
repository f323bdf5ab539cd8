#include "app/ktv_system_services.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"

#include <wx/display.h>
#include <wx/utils.h>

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
