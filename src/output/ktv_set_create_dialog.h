#pragma once
// What the set's create dialog keeps between its openings: the popup title, the text of the name
// field, the kind of outcome ("New" or "Replace") and the 1-based number of the patch to replace.
// It belongs to the program, not to a set. GUI thread.

#include <string>

enum t_create_type { CREATE_TYPE_NEW = 0, CREATE_TYPE_REPLACE = 1 };

struct t_create_dialog_state {
  std::string title;
  std::string name;
  int type = CREATE_TYPE_NEW;
  int replace_number = 1;

  // A new opening: "New", and the name field shows the last name, or the patch count when there
  // is none. What an earlier opening left in the field is gone.
  void open(int patch_count, const std::string& last_name);
  // The replace number inside 1..patch_count (1 for an empty set). The number survives while
  // patches are removed, so it may point past the last one.
  int clamp_replace_number(int patch_count);
};

// The one state of the program's create dialog.
t_create_dialog_state& create_dialog_state();
