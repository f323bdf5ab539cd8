#pragma once
// The display attributes of every GL canvas of the program, so that all of them can share one
// context.

class wxGLAttributes;

// A multisampled RGBA visual with depth and double buffering, or the same without multisampling
// where the display has none (software rendering, some virtual displays).
void ktv_make_gl_attributes(wxGLAttributes& attributes);
