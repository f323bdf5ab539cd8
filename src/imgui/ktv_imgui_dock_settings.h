#pragma once
// The dock layouts of all host areas, kept by host window name and saved in the GUI's layout file
// beside ImGui's own window settings (sections "[KtvDock][<host name>]"). GUI thread only.

#include "imgui/ktv_imgui_dock_layout.h"

#include <string>

// Registers the layout file section with the current ImGui context (before the file is read).
void imgui_dock_settings_install();
// Forgets every layout (the context is gone).
void imgui_dock_settings_forget();
// The layout of a host area; empty when none was saved or built yet.
ktv_imgui_dock_layout& imgui_dock_layout(const std::string& host_name);
// A layout changed: the layout file is written again soon.
void imgui_dock_layout_changed();
