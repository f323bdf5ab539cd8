/*
 * Asks for four samples first; if the display refuses, clears the ended list and builds a plain
 * one.
 */
#include "gl/ktv_gl_attributes.h"

#include <wx/glcanvas.h>

void ktv_make_gl_attributes(wxGLAttributes& attributes) {
  attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().SampleBuffers(1).Samplers(4).EndList();
  if (!wxGLCanvas::IsDisplaySupported(attributes)) {
    attributes.Reset();
    attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
  }
}
