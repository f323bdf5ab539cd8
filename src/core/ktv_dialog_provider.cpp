#include "core/ktv_dialog_provider.h"

#include <algorithm>

namespace {
ktv_dialog_provider* g_provider = nullptr;  // GUI thread only
}

void set_dialog_provider(ktv_dialog_provider* provider) { g_provider = provider; }
ktv_dialog_provider* get_dialog_provider() { return g_provider; }

void keep_dialog_on_screen(int& x, int& y, const std::vector<t_screen_area>& screens) {
  if (screens.empty()) return;
  for (const auto& s : screens) {
    if (x >= s.x && y >= s.y && x <= s.x + s.width - kDialogVisibleMargin && y <= s.y + s.height - kDialogVisibleMargin) {
      return;
    }
  }
  const t_screen_area& primary = screens.front();
  x = std::max(primary.x, std::min(x, primary.x + primary.width - kDialogVisibleMargin));
  y = std::max(primary.y, std::min(y, primary.y + primary.height - kDialogVisibleMargin));
}
