#pragma once
// The clip transport bar of the GUI layer, drawn with the clip's sliders. GUI thread, inside a GUI
// frame.

#include "core/ktv_ptr.h"

class ktv_slider;

// The clip transport bar: the position with a knob (a green dot while playing), key in and key out
// as flags above the track and two red markers below it; a marker of none is not shown. Key in
// stays at or before key out, and the lower-left marker before the lower-right one; with Ctrl a
// moved marker within 0.08 of the position snaps onto it. The sliders' route connectors are drawn
// at the track's end and at the key markers; an empty slider pointer that is needed raises
// "Null pointer". True when any value changed (never while Shift is held).
bool imgui_clip_position_bar(const char* label, float* position, const ktv_wptr<ktv_slider>& position_slider,
                             bool playing, float* key_in, const ktv_wptr<ktv_slider>& key_in_slider, float* key_out,
                             const ktv_wptr<ktv_slider>& key_out_slider, float* lower_left, float* lower_right);
// Where a value 0..1 lies from the left edge of a bar of that width, u = frame height / 18.
float clip_position_bar_x(float value, float width, float u);
