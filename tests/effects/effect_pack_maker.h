#pragma once
// Effect packs made by the zip program for tests: a pack is a list of entries (path inside the
// archive and contents), zipped in the order given. And a program folder whose effects folder holds
// the shipped packs and the test's own.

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

// A folder to start the program in: the build's data folders linked beside it, and an effects folder
// with the shipped packs linked and each pack given (file name, entries) made in it. Empty when a
// pack could not be made.
inline std::string program_folder_with_packs(const std::string& name,
                                             const std::vector<std::pair<std::string, t_pack_entries>>& packs) {
  namespace fs = std::filesystem;
  const std::string folder = fresh_folder(name);
  for (const auto& entry : fs::directory_iterator(KTV_BIN_DIR)) {
    if (entry.path().filename() != "effects")
      fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
  }
  fs::create_directory(folder + "/effects");
  for (const auto& entry : fs::directory_iterator(std::string(KTV_BIN_DIR) + "/effects"))
    fs::create_symlink(entry.path(), folder + "/effects/" + entry.path().filename().string());
  for (const auto& [file, entries] : packs) {
    if (!make_pack(folder + "/effects/" + file, entries)) return {};
  }
  return folder;
}

// A fragment source that shows its first texture as it is.
inline const char* kPlainFragment =
    "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\n"
    "void main() { gl_FragColor = texture2D(ktv_tex_plus_0_ktv, gl_TexCoord[0].xy); }\n";

}  // namespace ktv::test
