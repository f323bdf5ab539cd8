/*
 * Keeps one process-wide hook pointer, null until one is set; setting another replaces it without
 * deleting the old one.
 */
#include "effects/ktv_final_effect.h"

namespace {
ktv_final_effect_hook* g_final_effect_hook = nullptr;  // GUI thread only
}

ktv_final_effect_hook* final_effect_hook() { return g_final_effect_hook; }
void set_final_effect_hook(ktv_final_effect_hook* hook) { g_final_effect_hook = hook; }
