#pragma once
// The program's own value widgets for GUI windows, built on the GUI's internal item API. The
// fine-step ones share these rules: a mouse move counts as a change only after a drag of 0.1 pixel
// or a hold of 0.1 s, and never with Shift held; Ctrl plus the wheel steps the value by a share of
// its range (not clamped); a hint about that shows until Ctrl has been released three times over
// them. Each returns true when the value changed in this frame.
//
// GUI thread, inside a GUI window.

#include <imgui.h>

#include <cstdint>

// Vertical; Ctrl+wheel 1 % of the range, Shift+Ctrl 0.1 %. level_style draws the grab as a level.
bool imgui_widget_slider(const char* label, const ImVec2& size, float* value, float min, float max, const char* format,
                         ImGuiSliderFlags flags, bool level_style);
// Horizontal, the current item width wide; Ctrl+wheel 0.1 %, Shift+Ctrl 1 %; offers text entry.
bool imgui_slider_float(const char* label, float* value, float min, float max, const char* format,
                        ImGuiSliderFlags flags);
// Round; vertical drag; Ctrl+wheel 0.1 %, Shift+Ctrl 1 %.
bool imgui_knob_slider(const char* label, float radius, float* value, float min, float max, const char* format,
                       ImGuiSliderFlags flags);

// How often Ctrl was released over a fine-step widget (the hint stops at 3).
int imgui_fine_step_hint_count();
void imgui_fine_step_hint_reset();

// The four time-code fields of a fraction of n frames of d ms: hours, minutes, seconds, frames.
struct t_timecode_fields {
  int32_t hh = 0, mm = 0, ss = 0, ff = 0;
  bool operator==(const t_timecode_fields&) const = default;
};
t_timecode_fields timecode_fields_from_fraction(float fraction, int64_t frames, double frame_ms);
// Back to a fraction of n frames of d ms, clamped to 0..1.
float timecode_fraction_from_fields(const t_timecode_fields& fields, int64_t frames, double frame_ms);

// The audio fader: a logarithmic vertical slider with a dB scale on its left and, for a level of 0
// or more, a meter strip with peak hold on its right.
bool imgui_level_slider(const char* label, const ImVec2& size, float* value, float level, float* peak, float min,
                        float max);
// The held peak after one frame of this level: up to the level, else 0.004 lower; 1.1 from a level
// of 1 or more.
float level_peak_hold(float peak, float level);
// Where a dB tick stands from the top of the track (0..1); below 0 or above 1: not shown.
float level_tick_fraction(float db, float max);

// A round knob with a red pointer line, dragged vertically; the value is shown as a fraction 0..1
// of a sweep from the upper left (0) down (0.5) to the upper right (1). True when it moved.
bool imgui_knob_pointer(const char* label, float radius, float* value, float min, float max);
// The pointer's angle for a value 0..1, radians clockwise from 3 o'clock (screen y down).
float knob_pointer_angle(float value);
// A bar that widens from the centre of the frame as the value grows, dragged vertically.
bool imgui_center_bar_slider(const char* label, const ImVec2& size, float* value, float min, float max);
// Half the bar's width: value / |max - min| of half the frame width (0 for an empty range).
float center_bar_half_width(float value, float min, float max, float frame_width);
// One slider of the audio analyser: the value 0..1 over the frame, the sensitivity 0..1 by a handle
// on the right half, the level as a yellow fill from the bottom. True when the value changed.
bool imgui_analyzer_slider(const char* label, const ImVec2& size, float* value, float* sensitivity, float level);
// A round value control of that radius: a filled disc, the value as a sector growing clockwise from
// the top and the value as text in the middle; dragged vertically it moves the value over min..max.
// True in the frame it was activated (pressed).
bool imgui_value_circle(const char* label, float radius, float* value, float min, float max, const char* format);
// The band control of an analyser slider: the value 0..1 as a yellow fill from the bottom and the
// sensitivity 0..1 as a handle at the right edge. A vertical drag moves the sensitivity from where it
// was at the press (a full height for the whole range; a press alone changes nothing, so the caller
// may take the same drag sideways); the mouse wheel over it widens or narrows the band by 0.005 a
// notch (0.02 with Ctrl), within 0..1.
// Nothing changes while Shift is held (the drag is then a widget drag). True when the width or the
// sensitivity changed.
bool imgui_band_control(const char* label, const ImVec2& size, float* width, float* sensitivity, float value);
