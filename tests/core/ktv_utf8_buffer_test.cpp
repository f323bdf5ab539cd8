// Bounded copies into fixed text buffers: cut to the buffer, never through a UTF-8 sequence.

#include <gtest/gtest.h>

#include <string>

#include "core/ktv_utf8_buffer.h"

namespace {

TEST(utf8_buffer, copies_are_cut_to_the_buffer_at_a_character_boundary) {
  struct copy_case {
    std::string text;
    size_t size;
    std::string expected;
  };
  const copy_case cases[] = {
      {"Screen 1", 64, "Screen 1"},
      {"Screen 1", 7, "Screen"},
      {"Bühne", 3, "B"},      // "ü" takes two bytes: it does not fit into the two left
      {"Bühne", 4, "Bü"},
      {"日本", 5, "日"},      // three bytes each
      {std::string(200, 'x'), 64, std::string(63, 'x')},
      {"", 4, ""},
  };
  for (const copy_case& c : cases) {
    std::string buffer(c.size + 8, '#');
    const size_t n = ktv::copy_utf8_bounded(c.text, buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.text;
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buffer[c.size], '#');  // nothing written past the buffer
  }
  char none = 'z';
  EXPECT_EQ(ktv::copy_utf8_bounded("abc", &none, 0), 0u);
  EXPECT_EQ(none, 'z');
}

}  // namespace
