// The wipe-mode and layer-mode tables: line splitting, the two line formats, the shipped files, and
// the fallback when a table is missing or holds no mode.

#include <gtest/gtest.h>

#include "compositing/ktv_mode_tables.h"
#include "compositing/shipped_mode_tables.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

namespace {

using lines = std::vector<std::string>;

// LF, CR LF and a lone CR each end one line. A text that ends in a line end gives one more, empty
// line, and an empty text gives one empty line; blanks are kept.
TEST(mode_table_lines, line_ends_and_last_lines) {
  const struct {
    std::string text;
    lines expected;
  } cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\r\nb\rc\n", {"a", "b", "c", ""}},
      {"  x \t\n\n", {"  x \t", "", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_mode_table_lines(c.text), c.expected) << c.text;
}

// A line starting with //-- adds the rest of it, blanks included, to the names. Other lines
// starting with // and empty lines are dropped. Everything else joins the functions, even before
// the first name; an indented comment stays too, as only the first characters count.
TEST(wipe_mode_table, names_and_functions_in_file_order) {
  const struct {
    lines input;
    lines names;
    std::string functions;
  } cases[] = {
      {{"//--fade", "f1", "f2", "//--cut", "c1", "c2", "c3"}, {"fade", "cut"}, "f1\nf2\nc1\nc2\nc3\n"},
      {{"//-- fade", "x"}, {" fade"}, "x\n"},
      {{"pre", "//--a", "one", "// note", "  // note", "", "two"}, {"a"}, "pre\none\n  // note\ntwo\n"},
      {{"//--", "//-x"}, {""}, ""},
      {{""}, {}, ""},
  };
  for (const auto& c : cases) {
    const t_wipe_mode_table t = parse_wipe_modes(c.input);
    EXPECT_EQ(t.names, c.names);
    EXPECT_EQ(t.functions, c.functions);
  }
}

// A statement runs up to and including the first semicolon. The name starts after the next two
// characters, whatever they are, so "a;xyName" gives "Name". Without a semicolon the statement is
// empty and the name starts at the third character of the line.
TEST(layer_mode_table, statements_and_names) {
  const struct {
    lines input;
    lines statements;
    lines names;
  } cases[] = {
      {{"BUFCOL = LAYCOL;//Replace"}, {}, {}},  // the first line is always ignored
      {{"header", "BUFCOL = LAYCOL;//Replace"}, {"BUFCOL = LAYCOL;"}, {"Replace"}},
      {{"h", "", "// comment", "a;xyName", "b; Two words "}, {"a;", "b;"}, {"Name", "wo words "}},
      {{"h", "x = 1; y = 2;//N"}, {"x = 1;"}, {" = 2;//N"}},
      {{"h", "NoSemicolon", "a", "a;", "a;/"}, {"", "", "a;", "a;"}, {"Semicolon", "", "", ""}},
  };
  for (const auto& c : cases) {
    const t_layer_mode_table t = parse_layer_modes(c.input);
    EXPECT_EQ(t.statements, c.statements);
    EXPECT_EQ(t.names, c.names);
  }
}

TEST(mode_table_files, decoding_and_bounds) {
  const std::string dir = ktv::test::fresh_folder("mode_tables");
  const std::string utf8_bom = dir + "/bom.txt";
  ktv::test::write_file(utf8_bom,
                        "\xEF\xBB\xBFh\nBUFCOL = LAYCOL;//Gr\xC3\xBC"
                        "n");
  lines got;
  ASSERT_TRUE(read_mode_table_lines(utf8_bom, got));
  // The byte order mark is gone, or the first line would not equal "h"; the two-byte letter is
  // unchanged.
  EXPECT_EQ(got, (lines{"h", "BUFCOL = LAYCOL;//Gr\xC3\xBCn"}));

  const std::string utf16 = dir + "/utf16.txt";
  const char utf16_bytes[] = "\xFF\xFEh\0\n\0a\0;\0/\0/\0N\0";
  // The text holds zero bytes, so its length is passed explicitly. The minus 1 drops only the
  // literal's own terminator and keeps the zero that completes the last UTF-16 unit.
  ktv::test::write_file(utf16, std::string(utf16_bytes, sizeof utf16_bytes - 1));
  ASSERT_TRUE(read_mode_table_lines(utf16, got));
  EXPECT_EQ(got, (lines{"h", "a;//N"}));

  const std::string huge = dir + "/huge.txt";
  // One byte over the limit is enough for the file to be refused.
  ktv::test::write_file(huge, std::string(kModeTableMaxBytes + 1, 'x'));
  EXPECT_FALSE(read_mode_table_lines(huge, got));
  EXPECT_FALSE(read_mode_table_lines(dir + "/missing.txt", got));
}

TEST(mode_table_files, missing_or_empty_tables_report_and_fall_back) {
  const std::string dir = ktv::test::fresh_folder("mode_tables_broken");
  const std::string only_header = dir + "/layers.txt";
  const std::string no_modes = dir + "/wipes.txt";
  // A well-formed mode on the first line does not count, since that line is skipped as a header;
  // this table therefore holds no mode.
  ktv::test::write_file(only_header, "BUFCOL = LAYCOL;//Replace\n");
  ktv::test::write_file(no_modes, "// nothing here\n");
  for (const auto& [wipe, layer] : {std::pair{dir + "/none1", dir + "/none2"}, std::pair{no_modes, only_header}}) {
    // A new capture in each round, so the messages of the first cannot satisfy the second.
    ktv::test::log_capture log;
    const t_mode_tables t = load_mode_tables_from(wipe, layer);
    EXPECT_TRUE(log.contains("Wipe modes file corrupt, please re-install"));
    EXPECT_TRUE(log.contains("Layer modes file corrupt, please re-install"));
    // Only the layer table gets a built-in entry; the wipe names stay empty.
    EXPECT_TRUE(t.wipe.names.empty());
    EXPECT_EQ(t.layer.statements, (lines{kBuiltinLayerModeStatement}));
    EXPECT_EQ(t.layer.names, (lines{kBuiltinLayerModeName}));
  }
}

TEST(mode_table_files, shipped_tables_are_complete) {
  ktv::test::log_capture log;
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  EXPECT_TRUE(log.errors().empty());
  ASSERT_GE(t.wipe.names.size(), 2u);
  EXPECT_EQ(t.wipe.names.front(), "fade");
  // With position 0, rfind tests how the text starts. GLSL allows nothing but blanks and comments
  // before #version, so this line has to precede the functions.
  EXPECT_EQ(t.wipe.functions.rfind("#version 120\n", 0), 0u);
  // A wipe mode is found in the shader by its name: each name in the table needs both a coord_ and
  // a color_ function with exactly this signature.
  for (const std::string& name : t.wipe.names) {
    EXPECT_NE(t.wipe.functions.find("vec2 coord_" + name + "(float fade, vec2 coordinate)"), std::string::npos) << name;
    EXPECT_NE(t.wipe.functions.find("vec4 color_" + name + "(float fade, vec2 coordinate, vec4 colour)"),
              std::string::npos)
        << name;
  }
  ASSERT_GE(t.layer.statements.size(), 2u);
  EXPECT_EQ(t.layer.names.front(), "Normal");
  EXPECT_EQ(t.layer.statements.front(), kBuiltinLayerModeStatement);
  for (const std::string& s : t.layer.statements) {
    // The first semicolon must be the last character, so each entry is a single statement. An
    // empty entry would pass here, as both sides wrap to npos, but fails the next check.
    EXPECT_EQ(s.find(';'), s.size() - 1) << s;
    EXPECT_EQ(s.rfind("BUFCOL = ", 0), 0u) << s;
  }
}

}  // namespace
