#pragma once
// Where the main window's vertical divider stands: the editor and the status panel on its left,
// the docked column of panels on its right. GUI thread.

// Share of the window width left of the splitter. Read from "/windows/misc/"
// "vertical_divider_position" at the engine's start, stored there at shut-down; the dock layout's
// reset puts it back to kDefaultSplitFraction.
extern float g_main_split_fraction;
inline constexpr float kDefaultSplitFraction = 0.7f;
// A stored divider position, or the default (with a notice) when it is not a fraction in 0..1.
float main_window_split_fraction_from_setting(double stored);
