/*
 * Checks the conversions of times, versions, texts, colours and binary blocks against tables of
 * inputs and results, with malformed and out-of-range inputs beside ordinary ones. Millisecond
 * time codes take their frame rate from the settings, so the fixture sets it to 30 before each
 * test and one test changes it on the way. Frame time codes receive the duration of a frame as an
 * argument instead. The block tests write into an XML attribute and read it back, watching the
 * target buffer for stray writes.
 */
#include "core/ktv_conversions.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every conversion sees the frame rate the test sets.
class conversions : public ktv::test::config_test {
 protected:
  // The base fixture is set up first, because set_framerate already writes through its config().
  void SetUp() override {
    config_test::SetUp();
    set_framerate(30);
  }
  void set_framerate(int fps) { config()->set_int("/performance/", "framerate", fps); }
};

TEST_F(conversions, format_time_ms_in_every_mode) {
  // Mode 0 gives the plain number, 1 units with zero parts left out, 2 a time code; other modes
  // give an empty text. 3723500 is 1 h, 2 min, 3 s and 500 ms, and at 30 frames per second 500 ms
  // is frame 15. Hours do not wrap after a day: 90000000 gives 25.
  const struct {
    int64_t ms;
    int mode;
    const char* text;
  } rows[] = {
      {3723500, 0, "3723500"},
      {-7, 0, "-7"},
      {0, 1, "0ms"},
      {3723500, 1, "1h 2m 3s 500ms"},
      {60000, 1, "1m"},
      {-500, 1, "-500ms"},
      {-1500, 1, "-1s 500ms"},
      {7200000, 1, "2h"},
      {3723500, 2, "01:02:03:15"},
      {90000000, 2, "25:00:00:00"},
      {0, 2, "00:00:00:00"},
      {1000, 3, ""},
      {-1, -1, ""},
      // A 64-bit argument is cut to its low 32 bits.
      {(int64_t(1) << 32) + 60000, 1, "1m"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_time_ms(r.ms, r.mode), r.text) << r.ms << " mode " << r.mode;
}

TEST_F(conversions, parse_time_ms_reads_time_codes_units_and_plain_numbers) {
  // A number without a unit counts as milliseconds, and a time code needs four fields, so "1:2:3"
  // gives 0. An unreadable field counts as 0, leaving one minute in "x:1:0:0". Truncation makes
  // the round trip lossy: 3723500 is formatted as 01:02:03:15, which reads back as 3723499.
  const struct {
    const char* text;
    int32_t ms;
  } rows[] = {
      {"1h 30m", 5400000},
      {"1 h 30 m", 5400000},
      {"90m", 5400000},
      {"5400s", 5400000},
      {"1.5s", 1500},
      {"250 ms", 250},
      {"10ms", 10},
      {"2s 500", 2500},
      {"750", 750},
      {"", 0},
      {"abc", 0},
      {"1:2:3", 0},
      {"00:00:01:15", 1499},  // trunc(15 x 33.333332 + 1000)
      {"01:02:03:15", 3723499},
      {"x:1:0:0", 60000},
      {"  3s\t\n4ms ", 3004},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_time_ms(r.text), r.ms) << r.text;
  EXPECT_EQ(parse_time_ms("99999999h"), INT32_MAX) << "values beyond 32 bits are cut, never undefined";
}

TEST_F(conversions, parse_hms_ms_takes_three_fields) {
  // Fields are assigned from the left, hours first, so "2" means two hours. A fourth field is
  // ignored: "0:1:2:99" is 62 seconds.
  EXPECT_EQ(parse_hms_ms("1:02:03"), 3723000);
  EXPECT_EQ(parse_hms_ms("2"), 7200000);
  EXPECT_EQ(parse_hms_ms("0:1:2:99"), 62000);
  EXPECT_EQ(parse_hms_ms("100:00:00"), int64_t(360000000));
}

TEST_F(conversions, frame_time_codes_both_ways) {
  // 40 ms per frame means 25 frames per second: 1234 frames are 49 x 25 = 1225 and 9 more.
  EXPECT_EQ(format_frame_timecode(1234, 40), "00:00:49:09");
  EXPECT_EQ(format_frame_timecode(93090, 40), "01:02:03:15");
  EXPECT_EQ(format_frame_timecode(5, 0), "");
  // At 1500 ms per frame no second holds a whole frame to count, so the frame field has to stay at
  // 00.
  const std::string long_frames = format_frame_timecode(3, 1500);  // fewer than one frame per second
  EXPECT_EQ(long_frames.substr(long_frames.size() - 3), ":00");

  // Here the fields are assigned from the right: "7" is frames, "1:00" is one second or 25 frames,
  // and a fifth field is days. A sixth field or a stray letter gives -1, whereas empty text gives
  // 0.
  const struct {
    const char* text;
    int32_t frames;
  } rows[] = {{"01:02:03:15", 93090},   {"1:00", 25}, {"", 0}, {"7", 7}, {"12a", -1}, {"1:2:3:4:5:6", -1},
              {"1:0:0:0:0", 86400 * 25}};
  for (const auto& r : rows) EXPECT_EQ(parse_frame_timecode(r.text, 40), r.frames) << r.text;
  EXPECT_EQ(parse_frame_timecode("1:00", 0), -1) << "a frame duration of 0 gives no frame count";
  EXPECT_EQ(parse_frame_timecode("99999:00:00:00:00", 40), -1) << "beyond 32 bits";
}

TEST_F(conversions, a_frame_rate_out_of_range_is_clamped_not_divided_by) {
  ktv::test::log_capture log;
  // A rate of 0 is raised to 1, so a frame lasts 1000 ms: 500 ms is still frame 0, and frame 2
  // lies at 2000 ms.
  set_framerate(0);
  EXPECT_EQ(format_time_ms(500, 2), "00:00:00:00") << "one frame per second";
  EXPECT_EQ(parse_time_ms("0:0:0:2"), 2000);
  set_framerate(-5);
  EXPECT_EQ(parse_time_ms("0:0:0:2"), 2000);
  // The upper bound is 240: 999 ms x 240 / 1000 is 239.76, cut to frame 239. The frame field then
  // grows to three digits.
  set_framerate(1000);
  EXPECT_EQ(format_time_ms(999, 2), "00:00:00:239");
  EXPECT_TRUE(log.contains("P110")) << "the clamped setting is reported";
}

TEST_F(conversions, compare_versions_and_its_ill_formatted_case) {
  // The sign is the reverse of strcmp: -1 means that the first version is the newer one. Parts are
  // compared as numbers, so 6 equals 06.
  EXPECT_EQ(compare_versions("7.1.0", "7.0.06"), -1);
  EXPECT_EQ(compare_versions("7.0.5", "7.0.06"), 1);
  EXPECT_EQ(compare_versions("7.0.6", "7.0.06"), 0);
  // The middle pair x and 0 drops out, and the last pair, 7 against 06, decides.
  EXPECT_EQ(compare_versions("7.x.7", "7.0.06"), -1) << "a pair that does not parse is skipped";
  ktv::test::log_capture log;
  // A differing number of parts also returns 0, so the result alone cannot be told from equality;
  // only the log message shows it.
  EXPECT_EQ(compare_versions("7.0", "7.0.06"), 0);
  EXPECT_TRUE(log.contains("Ill formatted tokens"));
}

TEST_F(conversions, first_lines_counts_line_breaks) {
  EXPECT_EQ(first_lines("a\nb\nc", 2), "a\nb");
  EXPECT_EQ(first_lines("a\nb\nc", 1), "a");
  // A count of 0 behaves like 1, and a count beyond the number of lines gives the whole text.
  EXPECT_EQ(first_lines("a\nb\nc", 0), "a");
  EXPECT_EQ(first_lines("a\nb", 5), "a\nb");
  EXPECT_EQ(first_lines("", 3), "");
}

TEST_F(conversions, compare_strings_nocase_is_a_consistent_order) {
  EXPECT_EQ(compare_strings_nocase("abc", "abc"), 0);
  EXPECT_EQ(compare_strings_nocase("abc", "ABD"), -1);
  EXPECT_EQ(compare_strings_nocase("b", "A"), 1);
  // Texts that differ only in case are ordered, and the order is antisymmetric.
  EXPECT_EQ(compare_strings_nocase("Abc", "abc"), -compare_strings_nocase("abc", "Abc"));
  EXPECT_NE(compare_strings_nocase("Abc", "abc"), 0);

  // Holds case variants of the same letters and "b" twice, so both near-equal and truly equal
  // texts meet.
  std::vector<std::string> names = {"b", "B", "a", "A", "ab", "aB", "Ab", "AB", "c", "b"};
  // The fixed seed repeats the same shuffles in each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    // std::sort requires a strict weak order. If "Abc" and "abc" were each less than the other,
    // sorting would be undefined behaviour.
    auto less = [](const std::string& x, const std::string& y) { return compare_strings_nocase(x, y) < 0; };
    std::sort(names.begin(), names.end(), less);
    ASSERT_TRUE(std::is_sorted(names.begin(), names.end(), less));
    for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_FALSE(less(names[i + 1], names[i]));
  }
  // Between texts that differ only in case the capital comes first, so A precedes a.
  EXPECT_EQ(names.front(), "A");
  EXPECT_EQ(names.back(), "c");
}

TEST_F(conversions, murmur_hash_of_a_text) { EXPECT_EQ(murmur_hash2_string("abcd"), 0x26873021u); }

TEST_F(conversions, hsv_and_rgb) {
  struct row {
    double h, s, v, r, g, b;
  };
  const row rows[] = {{0, 1, 1, 1, 0, 0},
                      {120, 1, 1, 0, 1, 0},
                      {240, 1, 1, 0, 0, 1},
                      {60, 1, 1, 1, 1, 0},
                      {360, 1, 1, 1, 0, 0},
                      {0, 0, 0.5, 0.5, 0.5, 0.5},
                      {300, 0.5, 1, 1, 0.5, 1},
                      // Hues outside 0..360 are taken modulo 360 and always give a colour.
                      {-120, 1, 1, 0, 0, 1},
                      {480, 1, 1, 0, 1, 0}};
  for (const auto& r : rows) {
    // The start values lie outside the colour range, so an output that is never written fails the
    // comparison.
    double red = -9, green = -9, blue = -9;
    hsv_to_rgb(r.h, r.s, r.v, red, green, blue);
    EXPECT_NEAR(red, r.r, 1e-9) << r.h;
    EXPECT_NEAR(green, r.g, 1e-9) << r.h;
    EXPECT_NEAR(blue, r.b, 1e-9) << r.h;
    // Only these rows can be reversed: a hue of 360 or one outside the circle has an equivalent
    // inside it, and a grey has no hue to recover.
    if (r.h >= 0 && r.h < 360 && r.s > 0) {
      double h = 0, s = 0, v = 0;
      rgb_to_hsv(red, green, blue, h, s, v);
      EXPECT_NEAR(h, r.h, 1e-9);
      EXPECT_NEAR(s, r.s, 1e-9);
      EXPECT_NEAR(v, r.v, 1e-9);
    }
  }
  // Black has neither hue nor saturation to compute; the outputs must still be set to 0 and not
  // keep the 5.
  double h = 5, s = 5, v = 5;
  rgb_to_hsv(0, 0, 0, h, s, v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0);
}

TEST_F(conversions, colour_texts_and_elements) {
  EXPECT_EQ(col4f_to_string({1, 0.5f, 0, 1}), "1.000000 0.500000 0.000000 1.000000");
  // A part that does not parse keeps the component of the given colour, as does a missing one: x
  // leaves g at 1, and a stays at 1.
  const t_col4f c = col4f_from_string({1, 1, 1, 1}, "0.5 x 1");
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.g, 1);
  EXPECT_FLOAT_EQ(c.b, 1);
  EXPECT_FLOAT_EQ(c.a, 1);
  t_col4f d{0, 0, 0, 0};
  // Spaces, tabs and line breaks separate alike, and what follows the fourth number is ignored.
  col4f_parse_text(d, " 0.25\t0.5\n0.75 1 9 9");
  EXPECT_FLOAT_EQ(d.r, 0.25f);
  EXPECT_FLOAT_EQ(d.a, 1);

  TiXmlElement parent("Clip");
  col4f_write_xml({0.1f, 0.2f, 0.3f, 1}, parent);
  const TiXmlElement* color = parent.FirstChildElement("color");
  ASSERT_NE(color, nullptr);
  EXPECT_STREQ(color->Attribute("r"), "0.1");
  EXPECT_STREQ(color->Attribute("a"), "1");
  // r and a are absent and b is unreadable, so those components keep the 1 they had; only g
  // changes.
  TiXmlElement partial("color");
  partial.SetAttribute("g", "0.5");
  partial.SetAttribute("b", "junk");
  t_col4f e{1, 1, 1, 1};
  col4f_read_xml(e, partial);
  EXPECT_FLOAT_EQ(e.r, 1);
  EXPECT_FLOAT_EQ(e.g, 0.5f);
  EXPECT_FLOAT_EQ(e.b, 1);
}

TEST_F(conversions, lzf_base64_blocks_round_trip_also_when_they_do_not_compress) {
  std::mt19937 rng(3);
  // Random bytes hardly compress, which tests the case where packing gains nothing. The zero block
  // is the other extreme.
  std::vector<unsigned char> noise(300 * 1024);
  for (auto& byte : noise) byte = static_cast<unsigned char>(rng());
  std::vector<unsigned char> zeros(4096, 0);
  for (const auto* block : {&noise, &zeros}) {
    TiXmlElement element("Bitmask");
    ASSERT_TRUE(xml_write_lzf_base64(block->size(), block->data(), "data", element));
    ASSERT_NE(element.Attribute("data"), nullptr);
    EXPECT_GT(std::strlen(element.Attribute("data")), 0u) << "a block is never stored empty";
    // Filled with 0xAA so that the block of zeros cannot pass with a buffer that was never
    // written.
    std::vector<unsigned char> back(block->size(), 0xAA);
    EXPECT_TRUE(xml_read_lzf_base64(back.size(), back.data(), "data", element));
    EXPECT_EQ(back, *block);
  }
}

TEST_F(conversions, lzf_base64_reading_never_writes_more_than_asked_or_garbage) {
  const char text[] = "abcdefgh";
  TiXmlElement element("Element3D");
  // Stores the eight letters without the terminating zero.
  ASSERT_TRUE(xml_write_lzf_base64(8, text, "data", element));

  std::vector<char> larger(12, 'z');
  EXPECT_TRUE(xml_read_lzf_base64(larger.size(), larger.data(), "data", element));
  EXPECT_EQ(std::string(larger.data(), 12), "abcdefghzzzz") << "a shorter block leaves the rest";

  // When the stored block is larger than the buffer, the read is refused as a whole; not even the
  // first four bytes are copied.
  std::vector<char> smaller(4, 'z');
  EXPECT_FALSE(xml_read_lzf_base64(smaller.size(), smaller.data(), "data", element));
  EXPECT_EQ(std::string(smaller.data(), 4), "zzzz");

  // The same buffer serves three failing reads: a missing attribute, bad Base64 and bad packed
  // data. The final check shows that none of them left partial output.
  std::vector<char> untouched(8, 'q');
  EXPECT_FALSE(xml_read_lzf_base64(8, untouched.data(), "missing", element));
  element.SetAttribute("bad", "!!!not base64!!!");
  EXPECT_FALSE(xml_read_lzf_base64(8, untouched.data(), "bad", element));
  element.SetAttribute("garbled", "IAAgAA==");  // valid Base64, a back reference before the start
  EXPECT_FALSE(xml_read_lzf_base64(8, untouched.data(), "garbled", element));
  EXPECT_EQ(std::string(untouched.data(), 8), "qqqqqqqq");
}

}  // namespace
