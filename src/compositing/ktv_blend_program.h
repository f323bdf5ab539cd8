#pragma once
// The GLSL text of a track's two programs. The blend program stacks the occupied layer slots, bottom
// slot first, each mixed in by the statement of its layer's render mode; the wipe program shows the
// track's picture through one wipe mode's coord_ and color_ functions.

#include <string>
#include <vector>

#include "gl/ktv_glslproxy.h"

struct t_blend_slot {
  unsigned slot = 0;         // 0 = bottom
  unsigned render_mode = 0;  // index into the layer-mode statements
};

// A layer's texel in the blend program: its clip's texture at the layer's coordinate, transparent
// outside the picture on each axis the layer does not repeat (boundL<slot>: 1 for such an axis, 0 for
// a repeated one). The picture's own edge columns never fill the rest of the output.
extern const char* const kLayerTexelFunction;

// The statement for a layer in `slot` with `render_mode`: the mode's statement (the last one for a
// mode past the end; the built-in normal mode when there are none) with BUFCOL, LAYCOL (the layer's
// texel) and OPACITY written as the blend program's names.
std::string layer_mode_snippet(const std::vector<std::string>& statements, unsigned render_mode, unsigned slot);

// Vertex and fragment source of the blend program for `layer_count` slots, of which `occupied` (in
// ascending slot order) hold a layer.
std::string blend_vertex_source(unsigned layer_count);
std::string blend_fragment_source(unsigned layer_count, const std::vector<t_blend_slot>& occupied,
                                  const std::vector<std::string>& statements);
t_shader_sources blend_program_sources(unsigned layer_count, const std::vector<t_blend_slot>& occupied,
                                       const std::vector<std::string>& statements);

// The wipe program of the wipe mode `wipe_name`, its fragment stage led by `wipe_functions`.
std::string wipe_vertex_source();
std::string wipe_fragment_source(const std::string& wipe_functions, const std::string& wipe_name);
t_shader_sources wipe_program_sources(const std::string& wipe_functions, const std::string& wipe_name);
