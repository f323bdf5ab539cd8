#pragma once
// Effect packs made by the zip program for tests: a pack is a list of entries (path inside the
// archive and contents), zipped in the order given.

#include "support/ktv_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test {

using t_pack_entries = std::vector<std::pair<std::string, std::string>>;

// Zips the entries into archive (a full path); true when zip succeeded.
inline bool make_pack(const std::string& archive, const t_pack_entries& entries) {
  const std::string stage = fresh_folder("pack_stage");
  std::string names;
  for (const auto& [path, bytes] : entries) {
    write_file(stage + "/" + path, bytes);
    names += " '" + path + "'";
  }
  std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
  std::filesystem::remove(archive);
  const std::string command = "cd '" + stage + "' && zip -q -X -D '" + archive + "'" + names;
  return std::system(command.c_str()) == 0;
}

// A fragment source that shows its first texture as it is.
inline const char* kPlainFragment =
    "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\n"
    "void main() { gl_FragColor = texture2D(ktv_tex_plus_0_ktv, gl_TexCoord[0].xy); }\n";

}  // namespace ktv::test
