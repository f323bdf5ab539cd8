#pragma once
// The docked column of panels at the right of the main window (output render, layers, file browser,
// tracks), drawn as empty GUI windows in their dock layout "right_panels" until the main window
// layout of the widget tree and the panels' owners draw them. Once per frame, inside the GUI frame.

void imgui_draw_stand_in_panels();
// Drops the panels (shut-down, before the GUI context goes).
void imgui_release_stand_in_panels();
