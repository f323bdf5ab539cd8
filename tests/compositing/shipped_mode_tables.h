#pragma once
// The mode tables the program ships, read from the staged program folder.

#include <string>

#include "compositing/ktv_mode_tables.h"

namespace ktv::test {

inline t_mode_tables shipped_mode_tables() {
  std::string folder = KTV_BIN_DIR;
  folder += "/layer-wipe-track/";
  return load_mode_tables_from(folder + "wipemodes.txt", folder + "layermodes.txt");
}

}  // namespace ktv::test
