#pragma once
// The program's layout report on its standard error stream (developer output, KTV_DEBUG=1): lines
// "layout: <panel> needs <n> px, has <m> px", the latest of each panel counting.

#include <map>
#include <regex>
#include <string>

namespace ktv::test {

struct t_layout_note {
  int needs = 0, has = 0;
};

inline std::map<std::string, t_layout_note> layout_notes(const std::string& text) {
  static const std::regex line("layout: (.+) needs (-?[0-9]+) px, has (-?[0-9]+) px");
  std::map<std::string, t_layout_note> notes;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    notes[(*it)[1]] = {std::stoi((*it)[2]), std::stoi((*it)[3])};
  }
  return notes;
}

// The width of the main window's right column once it has settled: the Output panel has told what
// it needs and the column is as wide as that asks; 0 until then.
inline int right_column_width(const std::string& text) {
  const auto notes = layout_notes(text);
  const auto it = notes.find("right column");
  const auto output = notes.find("Output");
  if (it == notes.end() || output == notes.end() || it->second.has < it->second.needs ||
      output->second.has < output->second.needs)
    return 0;
  return it->second.has;
}

}  // namespace ktv::test
