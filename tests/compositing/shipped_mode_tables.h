#pragma once
// The mode tables the program ships, read from the staged program folder.

#include "compositing/ktv_mode_tables.h"

#include <string>

namespace ktv::test {

inline t_mode_tables shipped_mode_tables() {
  std::string folder = KTV_BIN_DIR;
  folder += "/layer-wipe-track/";
  return load_mode_tables_from(folder + "wipemodes.txt", folder + "layermodes.txt");
}

}  // namespace ktv::test
