#pragma once
// A box for a notice that the show raised (a load's summary of its problems, a cue's dry run, the
// fonts a rich text lacks), which waits for nobody: it is modeless, so the frames, the IO and the show
// go on beside it, and the operator closes it once he has read it. There is one such box at a time:
// a notice that comes while one stands joins it (the latest kNoticeBoxKept are shown, newest last)
// instead of opening another on top. While "/stability/" "open_error_message_boxes" is off nothing is
// shown. The box does not take the keyboard focus from the window the operator works in. The caller
// puts the notice into the log window and the status strip itself. GUI thread.
//
// The box belongs to the main window when there is one, so it goes with it at the shut-down.

#include <cstddef>

#include <wx/string.h>

enum class t_notice_icon { none, error };

inline constexpr size_t kNoticeBoxKept = 5;

void ktv_show_notice_box(const wxString& message, const wxString& title, t_notice_icon icon = t_notice_icon::none);
