#pragma once
// The JavaScript console window, as the main window reaches it.

// Moves the console to a screen point and raises it when it is shown.
void ktv_jsconsole_move_to(int x, int y);
// Creates the console on first use and shows or hides it.
void ktv_jsconsole_show(bool show);
