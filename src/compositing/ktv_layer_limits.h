#pragma once
// How many layers a track has: "/windows/misc/" "layer_count" (default 8), never more than the GL
// driver can carry in varyings (GL_MAX_VARYING_FLOATS / 4). Read once per run; needs a current GL
// context at the first call.

int ktv_layer_count_per_track();
