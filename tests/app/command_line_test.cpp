// What KTV takes on its command line, and what it names back to the operator.

#include "app/ktv_command_line.h"

#include <gtest/gtest.h>

namespace {

// The rows fix the parsing rules: the first argument that is no option becomes the show file and a
// second one is ignored, an unknown option does not stop the parse, and after "--" a leading dash
// belongs to the file name. A lone "-" counts as a file, an empty argument as ignored.
TEST(command_line, one_show_file_and_help_everything_else_is_named_back) {
  using strings = std::vector<std::string>;
  struct {
    strings args;
    std::string show_file;
    strings ignored;
    bool help;
  } rows[] = {
      {{}, "", {}, false},
      {{"show.ktv"}, "show.ktv", {}, false},
      {{"--help"}, "", {}, true},
      {{"-h", "show.ktv"}, "show.ktv", {}, true},
      {{"a.ktv", "b.ktv"}, "a.ktv", {"b.ktv"}, false},
      {{"--fullscreen", "a.kqs"}, "a.kqs", {"--fullscreen"}, false},
      {{"--", "-odd name.xml"}, "-odd name.xml", {}, false},
      {{"-"}, "-", {}, false},
      {{""}, "", {""}, false},
  };
  for (const auto& row : rows) {
    const t_start_arguments parsed = parse_start_arguments(row.args);
    const std::string where = row.args.empty() ? "(none)" : row.args.front();
    EXPECT_EQ(parsed.show_file, row.show_file) << where;
    EXPECT_EQ(parsed.ignored, row.ignored) << where;
    EXPECT_EQ(parsed.help, row.help) << where;
    const std::string told = ignored_arguments_text(parsed);
    // The text is empty exactly when nothing was ignored, so asking for help alone adds no
    // message.
    EXPECT_EQ(told.empty(), row.ignored.empty()) << where;
    for (const std::string& arg : row.ignored) EXPECT_NE(told.find("\"" + arg + "\""), std::string::npos) << arg;
    if (!told.empty()) EXPECT_NE(told.find("Usage: ktv"), std::string::npos);
  }
}

// The folder is joined as text: a leading "./" is dropped and a slash is not doubled, but "../"
// stays unresolved. An absolute path ignores the folder, and an empty file stays empty rather than
// becoming the folder.
TEST(command_line, a_relative_show_file_is_found_in_the_folder_the_program_was_started_in) {
  const struct {
    std::string file, folder, opened;
  } rows[] = {
      {"shows/show1.ktv", "/home/stage", "/home/stage/shows/show1.ktv"},
      {"./show1.ktv", "/home/stage/", "/home/stage/show1.ktv"},
      {"../shows/show1.ktv", "/home/stage/other", "/home/stage/other/../shows/show1.ktv"},
      {"/srv/show1.ktv", "/home/stage", "/srv/show1.ktv"},
      {"", "/home/stage", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(start_file_in(row.file, row.folder), row.opened) << row.file;
}

}  // namespace
