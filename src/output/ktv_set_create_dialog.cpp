/*
 * Holds the dialog state in one function-local object shared by the whole program, resets type and
 * name at each opening, and clamps a stale replace number.
 */
#include "output/ktv_set_create_dialog.h"

#include <algorithm>

void t_create_dialog_state::open(int patch_count, const std::string& last_name) {
  type = CREATE_TYPE_NEW;
  name = last_name.empty() ? std::to_string(patch_count) : last_name;
}

int t_create_dialog_state::clamp_replace_number(int patch_count) {
  replace_number = std::clamp(replace_number, 1, std::max(patch_count, 1));
  return replace_number;
}

t_create_dialog_state& create_dialog_state() {
  static t_create_dialog_state state;
  return state;
}
