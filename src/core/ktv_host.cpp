/*
 * Keeps a non-owning pointer to the installed host, with helpers that tolerate its absence.
 */
#include "core/ktv_host.h"

#include "core/ktv_system.h"

namespace {
ktv_host* g_host = nullptr;
}

ktv_host* ktv_get_host() { return g_host; }
void ktv_set_host(ktv_host* host) { g_host = host; }

wxWindow* ktv_host_main_window() { return g_host ? g_host->host_main_window() : nullptr; }

void show_popup_menu_at_mouse(wxEvtHandler* handler, wxMenu* menu) {
  if (g_host && handler && menu) g_host->host_popup_menu(handler, menu);
}

std::vector<t_monitor_info> ktv_host::host_monitors() const { return {}; }

// This default leaves x and y untouched, so callers may read them only after true.
bool ktv_host::host_output_frame_origin(int& x, int& y) const {
  (void)x;
  (void)y;
  return false;
}
