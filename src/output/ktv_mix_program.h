#pragma once
// The GLSL text of the output render's mix program: one sampler and one fader state per track, each
// track sampled and tinted through the coord_ and color_ functions of its wipe mode, the tracks added
// up and multiplied by the vertex colour (the output opacity).

#include "gl/ktv_glslproxy.h"

#include <string>
#include <vector>

// The mix program's vertex and fragment sources for the tracks whose wipe-mode names are given in
// track order; the fragment source is led by the wipe functions.
std::string mix_vertex_source(size_t track_count);
std::string mix_fragment_source(const std::string& wipe_functions, const std::vector<std::string>& track_modes);
t_shader_sources mix_program_sources(const std::string& wipe_functions, const std::vector<std::string>& track_modes);

// How many tracks one mix program can take on this driver: the texture coordinate sets and the
// fragment stage's texture units it offers, and never more than the eight texture coordinate
// attributes GLSL 1.20 names. Asked of GL once.
int mix_usable_track_count();
