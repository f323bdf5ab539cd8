#pragma once
// The running program's version, the one text of it: the window title, the splash, the About box,
// the update check (compared with the server's) and the media server's CITP identity all show it.

inline constexpr const char* ktv_program_version = "7.0.06";
