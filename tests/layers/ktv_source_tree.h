#pragma once
// What the checks of the architecture page share: the source tree they read and its files' text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ktv_test_env.h"

namespace ktv::test {

// The checkout the tests were built from (the parent of tests/).
inline const std::filesystem::path kSourceRoot = std::filesystem::path(KTV_TEST_FIXTURES).parent_path().parent_path();

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines, each ended by a newline: a failure message of many lines.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

}  // namespace ktv::test
