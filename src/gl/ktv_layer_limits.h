#pragma once
// How many layers a track has: "/windows/misc/" "layer_count" (default 8), never more than the GL
// driver can carry in varyings (GL_MAX_VARYING_FLOATS / 4). Read once per run; needs a current GL
// context at the first call.

int ktv_layer_count_per_track();
// The default of "/windows/misc/" "layer_count" and "layer_visible_count".
inline constexpr int kDefaultLayerCount = 8;

// The layer count for `configured` layers on a driver that passes `varying_floats` floats from the
// vertex to the fragment stage (0 or less: unknown, the configured count stands). A reduction is
// logged as a notice ("P002: ..."). At least 1.
int ktv_limit_layer_count(int configured, int varying_floats);
