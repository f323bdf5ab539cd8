/*
 * Keeps one pointer to the installed show services, null until one is set.
 */
#include "clips/ktv_show_services.h"

namespace {
ktv_show_services* g_show_services = nullptr;
}  // namespace

ktv_show_services* show_services() { return g_show_services; }

void set_show_services(ktv_show_services* services) { g_show_services = services; }
