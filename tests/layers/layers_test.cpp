// The layers of src/: the table of docs/architecture.md, and every include of the sources checked
// against it. A planted upward include in a small tree shows that the check finds one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/ktv_source_tree.h"
#include "support/ktv_test_env.h"

namespace fs = std::filesystem;

namespace {

using ktv::test::joined;
using ktv::test::kSourceRoot;
using ktv::test::read_text;

// The layer of each folder (relative to src/, "audio/analyzer" too), lowest 0, from the fenced
// "layers" block: a line per layer, its folders first, then what they hold.
std::map<std::string, int> read_layer_table(const std::string& markdown, std::string& error) {
  std::map<std::string, int> rank;
  const size_t start = markdown.find("```layers\n");
  if (start == std::string::npos) {
    error = "no ```layers block";
    return rank;
  }
  // The opening fence "```layers" with its newline is ten characters, so start + 10 is the first
  // table line. When no closing fence follows, the count stays huge and substr takes the rest of
  // the page.
  const size_t end = markdown.find("```", start + 10);
  std::istringstream lines(markdown.substr(start + 10, end - start - 10));
  int layer = 0;
  for (std::string line; std::getline(lines, line);) {
    // The folders end where two spaces start the description.
    const size_t gap = line.find("  ");
    // A line without a description has no gap; npos then makes substr keep the whole line, so it
    // may hold folders alone.
    std::istringstream folders(line.substr(0, gap));
    bool any = false;
    for (std::string folder; folders >> folder;) {
      rank[folder] = layer;
      any = true;
    }
    // A line that names no folder, such as a blank one, uses up no rank. "media gl      two
    // folders" gives media and gl the same number, and the next line with a folder gets one more.
    if (any) ++layer;
  }
  return rank;
}

// The table's folder a path under src/ belongs to: the longest entry that is a prefix of it; empty
// when none.
std::string folder_of(const std::map<std::string, int>& rank, const std::string& path) {
  std::string best;
  for (const auto& [folder, layer] : rank) {
    // The slash keeps "gl" from claiming a path such as "glue/a.h". With both "audio" and
    // "audio/analyzer" in the table, "audio/analyzer/x.h" matches both and the longer entry wins.
    if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
  }
  return best;
}

// What check_layers found. An include that the allowed list excuses is missing from failures but
// still stands in upward, which lets the caller tell a listed debt that still exists from one that
// is gone.
struct t_layer_check {
  std::vector<std::string> failures;  // "file:line: ..."
  std::set<std::string> upward;       // "src/file header" of every upward include
};

// Every "#include \"...\"" of root/src whose first element is a folder of src is checked: the
// included folder must be in the table and not above the including one, unless allowed lists it.
t_layer_check check_layers(const fs::path& root, const std::map<std::string, int>& rank,
                           const std::set<std::string>& allowed) {
  t_layer_check result;
  // Matched line by line from the line's start: blanks around the # are accepted, while an include
  // in angle brackets or behind // is not matched.
  const std::regex include_line(R"(^\s*#\s*include\s+"([^"]+)\")");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting gives the failures a stable order, which the
  // planted test compares as a whole list.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, root / "src").generic_string();
    const std::string from = folder_of(rank, rel);
    // A file in an unlisted folder has no rank to compare with, so it is reported once, without a
    // line number, and its includes are not read.
    if (from.empty()) {
      result.failures.push_back("src/" + rel + ": its folder is not in the layer table");
      continue;
    }
    std::istringstream lines(read_text(file));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string header = m[1];
      const size_t slash = header.find('/');
      // Headers without a folder, or whose first folder does not exist under src/, lie outside the
      // layers and are passed over. The header itself need not exist.
      if (slash == std::string::npos || !fs::is_directory(root / "src" / header.substr(0, slash))) continue;
      const std::string where = "src/" + rel + ":" + std::to_string(number) + ": ";
      const std::string to = folder_of(rank, header);
      if (to.empty()) {
        result.failures.push_back(where + "includes \"" + header + "\" of a folder not in the layer table");
        continue;
      }
      // Equal ranks pass, so two folders of one layer may include each other.
      if (rank.at(to) <= rank.at(from)) continue;
      // The key carries no line number, so an entry of the allowed list stays valid when the
      // include moves within its file.
      const std::string key = "src/" + rel + " " + header;
      result.upward.insert(key);
      if (!allowed.count(key)) {
        result.failures.push_back(where + "includes \"" + header + "\": " + to + " stands above " + from);
      }
    }
  }
  return result;
}

// Reads the list of excused upward includes: one "src/file header" per line, blank lines and lines
// starting with # left out. Lines are compared whole with the keys of check_layers, so an extra
// blank makes an entry match nothing. A list that cannot be opened reads as empty.
std::set<std::string> read_allowed(const fs::path& list) {
  std::set<std::string> allowed;
  std::istringstream lines(read_text(list));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    allowed.insert(line);
  }
  return allowed;
}

TEST(layers, every_include_of_the_sources_points_down_the_table_of_the_architecture_page) {
  std::string error;
  const auto rank = read_layer_table(read_text(kSourceRoot / "docs/architecture.md"), error);
  ASSERT_TRUE(error.empty()) << error;
  // Guards against a table that was cut down or misread.
  ASSERT_GT(rank.size(), 10u);
  EXPECT_EQ(rank.at("platform"), 0);
  // Compares ranks, not names: "app" must have the highest number, though another folder could
  // share it.
  EXPECT_EQ(rank.at("app"),
            std::max_element(rank.begin(), rank.end(), [](auto& a, auto& b) { return a.second < b.second; })->second)
      << "the application is the top layer";
  const fs::path list = kSourceRoot / "tests/layers/upward_includes.txt";
  const std::set<std::string> allowed = read_allowed(list);
  for (const std::string& debt : allowed) {
    // In an entry the header follows the space, so " app/" finds an included application header
    // and not an including file under src/app/.
    EXPECT_EQ(debt.find(" app/"), std::string::npos) << "nothing outside the application includes it: " << debt;
  }
  const t_layer_check check = check_layers(kSourceRoot, rank, allowed);
  EXPECT_TRUE(check.failures.empty()) << joined(check.failures);
  // The list is checked the other way too: an entry whose include no longer points up fails the
  // test, so it cannot quietly excuse the same include later.
  std::vector<std::string> gone;
  for (const std::string& debt : allowed) {
    if (!check.upward.count(debt)) gone.push_back(debt);
  }
  EXPECT_TRUE(gone.empty()) << "these no longer point up; take them off " << list << ":\n" << joined(gone);
}

TEST(layers, a_planted_upward_include_or_an_unknown_folder_is_named_with_file_and_line) {
  const fs::path root = ktv::test::fresh_folder("layers");
  const auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // check_layers reads it.
    std::ofstream(root / rel) << text;
  };
  std::string error;
  const auto rank =
      read_layer_table("x\n```layers\ncore          the core\nmedia gl      two folders\napp  top\n```\n", error);
  ASSERT_TRUE(error.empty());
  EXPECT_EQ(rank, (std::map<std::string, int>{{"core", 0}, {"media", 1}, {"gl", 1}, {"app", 2}}));
  write("src/core/a.h", "#pragma once\n#include \"core/b.h\"\n#include <vector>\n");
  write("src/core/b.h", "#pragma once\n");
  // media and gl share rank 1 and include each other here, which has to pass.
  write("src/media/m.cpp", "#include \"gl/g.h\"\n#include \"core/a.h\"\n");
  write("src/gl/g.h", "#pragma once\n#include \"media/m.h\"\n");
  write("src/app/main.cpp", "#include \"media/m.h\"\n");
  EXPECT_TRUE(check_layers(root, rank, {}).failures.empty()) << "down and within one layer";

  // From here on faults are planted: core (0) includes app (2) with odd spacing, and the folder
  // stray has no entry in the table.
  write("src/core/a.h", "#pragma once\n#include \"core/b.h\"\n  #  include \"app/app.h\"\n");
  write("src/core/c.cpp", "#include \"stray/s.h\"\n");
  fs::create_directories(root / "src/stray");
  write("src/stray/s.h", "#pragma once\n");
  const t_layer_check broken = check_layers(root, rank, {});
  EXPECT_EQ(broken.failures,
            (std::vector<std::string>{"src/core/a.h:3: includes \"app/app.h\": app stands above core",
                                      "src/core/c.cpp:1: includes \"stray/s.h\" of a folder not in the layer table",
                                      "src/stray/s.h: its folder is not in the layer table"}));
  // Of the three failures the entry excuses the first; the two about the unlisted folder cannot be
  // excused by it.
  EXPECT_TRUE(check_layers(root, rank, {"src/core/a.h app/app.h"}).failures.size() == 2u) << "a listed debt passes";
}

}  // namespace
