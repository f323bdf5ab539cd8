#include "widgets/ktv_linksunten.h"

ktv_linksunten* g_status_panel = nullptr;
