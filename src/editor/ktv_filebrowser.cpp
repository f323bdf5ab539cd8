#include "editor/ktv_filebrowser.h"

ktv_filebrowser* g_filebrowser = nullptr;
