#pragma once
// Time entry for GUI panels: milliseconds typed or dragged as a number, or edited as time-code
// fields (hh : mm : ss : ff) of a total at a frame rate, with a button that switches the unit.
//
// GUI thread, inside a GUI window.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum : int { TIME_UNIT_MS = 0, TIME_UNIT_TIMECODE = 1 };
// Unit id -> its name: 0 "ms", 1 "hh:mm:ss:ff".
const std::map<int, std::string>& imgui_time_units();

// The editor of the unit, then the unit button with its choice popup. True in the frame the
// milliseconds were edited; otherwise they are left as they are.
bool imgui_time_input(int& unit, const char* label, int& milliseconds, float speed, int min, int max,
                      const char* format);
// The milliseconds as time-code fields of a total at fps frames per second (0 or less: the
// engine's frame rate). Values beyond the total are clamped to it.
bool imgui_frame_time_input(const char* label, int& milliseconds, int total_ms, int fps);
// A fraction 0..1 of frames frames of frame_ms each as time-code fields. Without frames or frame
// duration the fields are drawn disabled and nothing changes.
bool imgui_timecode_field(const char* label, float& fraction, int64_t frames, double frame_ms);
// A row of integer fields separated by " : ", each dragged or typed; the wheel with Ctrl steps by 1
// (10 with Shift). changed: a field changed; commit: an edit ended (or the wheel stepped).
void imgui_int_fields(const char* label, std::vector<int>& values, const std::vector<int>& limits, bool& changed,
                      bool& commit);
// True while one of the fields is being typed into.
bool imgui_int_fields_editing();
