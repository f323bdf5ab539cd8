#pragma once
// The docked right column of the main window: the GUI layer's dock layout "right_panels", which the
// main window layout fills with its panels (output render, layers, file browser, tracks) and draws
// beside the splitter each frame. Until those panels exist, four empty stand-in windows with their
// names take their places in the same layout, so the column opens in its first-time layout.
//
// GUI thread only.

// Creates the dock layout and hands it to the main window layout; removed before the GUI goes.
void imgui_install_right_panels();
void imgui_remove_right_panels();

// Begins and ends the stand-in windows (inside the GUI frame, after the main window layout drew the
// dock space).
void imgui_draw_stand_in_panels();
void imgui_release_stand_in_panels();
