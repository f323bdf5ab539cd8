#pragma once
// The settings dialog of a capture device (its property pages): one row per control the device
// offers (brightness, contrast, exposure, ...) as a slider, check box, choice or button, each change
// applied to the device at once. GUI thread.

#include "media/live/ktv_capture_layer.h"

class wxWindow;

// Shows the dialog modally over parent; false (nothing shown) when the device offers no controls.
bool show_capture_properties(wxWindow* parent, const t_capture_device& device);
