/*
 * Holds the installed dialog provider and supplies the helpers around a dialog: one corrects its
 * stored position before it opens, two settle the file name after a save dialog closes. The result
 * of save_dialog_extension is meant for save_name_with_extension, where an empty extension leaves
 * the path as it is.
 */
#include "core/ktv_dialog_provider.h"

#include <algorithm>
#include <cctype>

namespace {
ktv_dialog_provider* g_provider = nullptr;  // GUI thread only
}

void set_dialog_provider(ktv_dialog_provider* provider) { g_provider = provider; }
ktv_dialog_provider* get_dialog_provider() { return g_provider; }

void keep_dialog_on_screen(int& x, int& y, const std::vector<t_screen_area>& screens) {
  if (screens.empty()) return;
  for (const auto& s : screens) {
    if (x >= s.x && y >= s.y && x <= s.x + s.width - kDialogVisibleMargin &&
        y <= s.y + s.height - kDialogVisibleMargin) {
      return;
    }
  }
  const t_screen_area& primary = screens.front();
  // On a primary screen at 0 with width 1920, x = 1900 becomes 1820 and x = -50 becomes 0. The
  // outer max wins on a screen narrower than the margin, so the left edge is kept.
  x = std::max(primary.x, std::min(x, primary.x + primary.width - kDialogVisibleMargin));
  y = std::max(primary.y, std::min(y, primary.y + primary.height - kDialogVisibleMargin));
}

std::string save_dialog_extension(const std::string& wildcard, int filter_index) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t bar = wildcard.find('|', start);
    parts.push_back(wildcard.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // "pattern" alone, or pairs of description and pattern.
  std::string pattern;
  if (parts.size() == 1) {
    // A lone pattern applies whatever the filter index is.
    pattern = parts.front();
  } else if (filter_index >= 0 && static_cast<size_t>(filter_index) * 2 + 1 < parts.size()) {
    // Patterns sit at odd positions: filter 1 of "A|*.a|B|*.b" is parts[3], "*.b". An index beyond
    // the pairs leaves the pattern empty.
    pattern = parts[static_cast<size_t>(filter_index) * 2 + 1];
  }
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return {};
  for (size_t i = 2; i < pattern.size(); ++i) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    // Rejects wildcards, semicolons and further dots, so "*.tar.gz" gives no extension either.
    if (!std::isalnum(c) && c != '_' && c != '-') return {};
  }
  return pattern.substr(1);
}

std::string save_name_with_extension(const std::string& path, const std::string& extension) {
  if (extension.empty() || path.empty() || path.back() == '/') return path;
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  const bool ends_with =
      extension.size() <= path.size() &&
      std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()), same);
  return ends_with ? path : path + extension;
}
