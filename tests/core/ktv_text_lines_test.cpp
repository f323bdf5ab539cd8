// Text files of lines in the encodings operators' editors write, made by iconv: the encoding is
// detected with or without a byte-order mark, line ends of any platform end lines, a final line end
// adds no line, and ";" and trailing blanks stay in the line.

#include "core/ktv_text_lines.h"

#include "core/ktv_file_io.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using lines = std::vector<std::string>;

// The UTF-8 text converted by iconv, optionally with a mark in front.
std::string converted(const std::string& folder, const std::string& utf8, const std::string& encoding,
                      const std::string& mark = "") {
  const std::string in = folder + "/in.txt", out = folder + "/" + encoding + (mark.empty() ? "" : "-mark") + ".txt";
  EXPECT_TRUE(ktv::write_file_atomically(in, utf8));
  EXPECT_EQ(std::system(("iconv -f UTF-8 -t " + encoding + " '" + in + "' > '" + out + "'").c_str()), 0) << encoding;
  std::string bytes = mark + ktv::read_whole_file(out).value_or("");
  EXPECT_TRUE(ktv::write_file_atomically(out, bytes));
  return out;
}

TEST(text_lines, every_encoding_reads_back_the_same_lines) {
  if (std::system("command -v iconv >/dev/null") != 0) GTEST_SKIP() << "no iconv";
  const std::string folder = ktv::test::fresh_folder("text-lines");
  const std::string text = "Z\xC3\xBCrich\nB;C   \n  lead\n";
  const lines expected{"Z\xC3\xBCrich", "B;C   ", "  lead"};
  struct t_case {
    const char* encoding;
    std::string mark;
  };
  const t_case cases[] = {
      {"UTF-8", ""},
      {"UTF-8", "\xEF\xBB\xBF"},
      {"UTF-16", ""} /* iconv writes its mark */,
      {"UTF-16LE", ""},
      {"UTF-16BE", ""},
      {"UTF-16BE", std::string("\xFE\xFF", 2)},
      {"UTF-32", ""},
      {"LATIN1", ""},
  };
  for (const t_case& c : cases) {
    lines got;
    std::string error;
    ASSERT_TRUE(ktv::read_text_file_lines(converted(folder, text, c.encoding, c.mark), 1 << 20, got, error)) << error;
    EXPECT_EQ(got, expected) << c.encoding << (c.mark.empty() ? "" : " with a mark");
  }
}

TEST(text_lines, line_ends_of_any_platform_and_a_missing_final_one) {
  struct t_case {
    std::string text;
    lines expected;
  };
  const t_case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}}, {"a\rb", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"a\n\n", {"a", ""}}, {"", {}},
  };
  for (const t_case& c : cases) EXPECT_EQ(ktv::split_text_lines(ktv::decode_text_bytes(c.text)), c.expected) << c.text;
  EXPECT_EQ(ktv::decode_text_bytes(std::string("\xFF\xFE"
                                               "A\0\x3D\xD8\x00\xDE",
                                               8)),
            "A\xF0\x9F\x98\x80")
      << "a surrogate pair";
  EXPECT_EQ(ktv::decode_text_bytes("caf\xE9 \xE0"), "caf\xC3\xA9 \xC3\xA0") << "not UTF-8: Latin-1";
}

TEST(text_lines, a_file_too_large_or_missing_is_not_read) {
  const std::string folder = ktv::test::fresh_folder("text-lines-bounds");
  ASSERT_TRUE(ktv::write_file_atomically(folder + "/big.txt", std::string(2000, 'x')));
  lines got{"old"};
  std::string error;
  EXPECT_FALSE(ktv::read_text_file_lines(folder + "/big.txt", 1000, got, error));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(ktv::read_text_file_lines(folder + "/none.txt", 1000, got, error));
}

}  // namespace
