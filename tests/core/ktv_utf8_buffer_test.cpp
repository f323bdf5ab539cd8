// Fixed text buffers: the copy never writes past the buffer and never cuts a character in two.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/ktv_utf8_buffer.h"

namespace {

TEST(utf8_buffer, copies_cut_on_a_character_boundary_within_the_size) {
  struct copy_case {
    std::string text;
    size_t size;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  // The size includes the terminating zero. With size 5 there is room for four bytes, and "ab"
  // plus the euro sign needs five, so the whole sign is dropped; size 6 takes it.
  const copy_case cases[] = {
      {"abc", 8, "abc"},      {"abcdef", 4, "abc"}, {"ab" + euro, 5, "ab"}, {"ab" + euro, 6, "ab" + euro},
      {euro + euro, 4, euro}, {"", 1, ""},          {"x", 1, ""},
  };
  for (const copy_case& c : cases) {
    std::array<char, 16> buffer;
    // The filler shows any byte written at or after the given size.
    buffer.fill('#');
    const size_t n = ktv::copy_utf8_bounded(buffer.data(), c.size, c.text);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.text << " " << c.size;
    EXPECT_EQ(n, c.expected.size());
    for (size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the size";
  }
  char untouched = '#';
  // With size 0 not even the terminating zero is written.
  EXPECT_EQ(ktv::copy_utf8_bounded(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(ktv::utf8_prefix("a" + euro, 2), "a");
}

}  // namespace
