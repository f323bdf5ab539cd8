#pragma once
// The JavaScript console: a small modeless window that collects what scripts print, their errors and
// the engine's notices. There is at most one; it is created hidden on first use, shown only by the
// operator (the main window's command, the IO dialog's check box) and lives until the program ends.
// Printing never shows it: the text is kept, and the window, made hidden when it is first asked
// for, starts with everything printed so far.
//
// The console keeps at most kMaxConsoleBytes of text: when more arrives, the oldest lines go. Without
// a main window (no GUI yet, or in tests) the text is kept all the same and the window comes with the
// first print or show once there is a main window. GUI thread only.

#include <cstddef>
#include <string>

constexpr size_t kMaxConsoleBytes = 256u << 10;

// Appends the text as it is (callers add their own line ends).
void jsconsole_print(const std::string& text);
// Creates the console when needed and shows or hides it; the main window keeps the keyboard.
void jsconsole_show(bool show);
// The console's text, and whether its window is shown.
std::string jsconsole_text();
bool jsconsole_shown();
// Moves the console to a screen point and raises it when it is shown; nothing without a console.
void ktv_jsconsole_move_to(int x, int y);
// Destroys the window with the main window's end (the text stays): a console left over would keep the
// toolkit's main loop running, since it would become the top window.
void jsconsole_destroy();
