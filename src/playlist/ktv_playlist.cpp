#include "playlist/ktv_playlist.h"

#include "playlist/ktv_playlistcontainer.h"

#include <charconv>

namespace {
bool decimal(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return result.ec == std::errc() && result.ptr == end;
}
}  // namespace

ktv_wptr<ktv_widget> ktv_playlist::resolve_address(t_address_elements e) {
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  if (ktv_wptr<ktv_widget> child = find_child(e[0])) return child;
  if (e[0] != "container") return {};
  const ktv_wptr<ktv_playlistcontainer> container = get_active_container();
  if (e.size() == 2 && (e[1] == "active" || e[1] == "1")) return container;
  int column, row;
  if (e.size() == 6 && container && decimal(e[3], column) && decimal(e[5], row)) {
    return column != 0 ? container->get_item(column - 1, row - 1) : container->get_row_widget(row);
  }
  return {};
}
