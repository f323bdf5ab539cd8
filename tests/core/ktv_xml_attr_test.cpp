/*
 * Checks how values are read from and written to the attributes of TinyXML elements. The readers
 * take the element, the attribute's name and a variable, and their result tells whether the
 * variable was set. The tests preload that variable with a value that would show an unwanted
 * change. What counts as readable differs between the types: numbers accept trailing text, time
 * spans do not, and lists and vectors have their own rules for missing pieces. The last test sends
 * one set of values through the stream operators and back.
 */
#include "core/ktv_xml_attr.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <array>
#include <clocale>

namespace {

// An element holding one attribute "v" with the text, or none for null.
TiXmlElement with(const char* text) {
  TiXmlElement e("Item");
  if (text) e.SetAttribute("v", text);
  return e;
}

TEST(xml_attr, numbers_are_read_only_when_they_scan) {
  const struct {
    const char* text;
    bool changes;
    double value;
  } doubles[] = {{"1.5", true, 1.5}, {"-2e3", true, -2000}, {"12kg", true, 12}, {" 3", true, 3},
                 {"high", false, 7}, {"", false, 7},        {nullptr, false, 7}};
  for (const auto& r : doubles) {
    // The 7 has to survive a text that does not scan and an attribute that is missing or empty.
    double d = 7;
    float f = 7;
    EXPECT_EQ(xml_attr_read_double(with(r.text), "v", d), r.changes) << (r.text ? r.text : "<missing>");
    EXPECT_EQ(xml_attr_read_float(with(r.text), "v", f), r.changes);
    EXPECT_DOUBLE_EQ(d, r.value);
    EXPECT_FLOAT_EQ(f, static_cast<float>(r.value));
  }
  const struct {
    const char* text;
    // The integer is read up to the first character that does not fit, so "2.9" gives 2. A number
    // too large for 32 bits stops at 2147483647.
    int value;
  } ints[] = {{"12kg", 12}, {"-4", -4}, {"high", 99}, {nullptr, 99}, {"2.9", 2}, {"99999999999", 2147483647}};
  for (const auto& r : ints) {
    int i = 99;
    int32_t j = 99;
    xml_attr_read_int(with(r.text), "v", i);
    xml_attr_read_int32(with(r.text), "v", j);
    EXPECT_EQ(i, r.value) << (r.text ? r.text : "<missing>");
    EXPECT_EQ(j, r.value);
  }
}

TEST(xml_attr, bools_and_enums) {
  const struct {
    const char* text;
    // Only the number 1 reads as true; 0, 2 and -1 read as false. A text without a number keeps
    // the start value, which is why "yes" stays true. The numeric rows start from the opposite
    // value, so that a read that does nothing would fail.
    bool start, value;
  } bools[] = {{"1", false, true},  {"0", true, false},  {"2", true, false},
               {"-1", true, false}, {"yes", true, true}, {nullptr, false, false}};
  for (const auto& r : bools) {
    bool b = r.start;
    xml_attr_read_bool(with(r.text), "v", b);
    EXPECT_EQ(b, r.value) << (r.text ? r.text : "<missing>");
  }
  enum class mode : int32_t { a = 0, b = 1, c = 7 };
  mode m = mode::c;
  // Unlike the number readers, this one reports success for a text without a number and stores 0.
  // Only a missing attribute leaves the variable as it was.
  EXPECT_TRUE(xml_attr_read_enum(with("high"), "v", m));
  EXPECT_EQ(m, mode::a) << "a text without a number gives 0";
  m = mode::c;
  EXPECT_FALSE(xml_attr_read_enum(with(nullptr), "v", m));
  EXPECT_EQ(m, mode::c);
  xml_attr_read_enum(with("1x"), "v", m);
  EXPECT_EQ(m, mode::b);
}

TEST(xml_attr, written_forms) {
  TiXmlElement e("Item");
  // The decimal sign of formatted numbers follows the process locale, and the texts below expect a
  // point.
  std::setlocale(LC_NUMERIC, "C");
  xml_attr_write_double(e, "d", 1.0 / 3);
  xml_attr_write_float(e, "f", 0.1f);
  xml_attr_write_int(e, "i", -12);
  xml_attr_write_bool(e, "b", true);
  xml_attr_write_string(e, "s", "Grüße");
  xml_attr_write_int_list(e, "il", {3, 5, 8});
  xml_attr_write_float_list(e, "fl", {0.5f, 1});
  xml_attr_write_int_list(e, "empty", {});
  EXPECT_STREQ(e.Attribute("d"), "0.333333");
  EXPECT_STREQ(e.Attribute("f"), "0.1");
  EXPECT_STREQ(e.Attribute("i"), "-12");
  EXPECT_STREQ(e.Attribute("b"), "1");
  EXPECT_STREQ(e.Attribute("s"), "Grüße");
  // Integers have commas between them only, while each float has six decimals and a semicolon
  // after it, the last one too.
  EXPECT_STREQ(e.Attribute("il"), "3,5,8");
  EXPECT_STREQ(e.Attribute("fl"), "0.500000;1.000000;");
  // An empty list still writes its attribute; a missing one would give null here and fail the
  // comparison.
  EXPECT_STREQ(e.Attribute("empty"), "");
}

TEST(xml_attr, time_spans_keep_whole_seconds) {
  const struct {
    int64_t ms;
    // Milliseconds are cut towards zero: 1999 is stored as 1 and comes back as 1000, and -1500 is
    // stored as -1, not -2.
    const char* stored;
    int64_t back;
  } rows[] = {{1999, "1", 1000}, {-1500, "-1", -1000}, {86399000, "86399", 86399000}, {0, "0", 0}};
  for (const auto& r : rows) {
    TiXmlElement e("Item");
    xml_attr_write_time_ms(e, "t", r.ms);
    EXPECT_STREQ(e.Attribute("t"), r.stored);
    int64_t back = 42;
    EXPECT_TRUE(xml_attr_read_time_ms(e, "t", back));
    EXPECT_EQ(back, r.back);
  }
  // Time spans have to be a whole number and nothing else. The number readers above take "12kg"
  // and " 3", but here a unit, a fraction or a leading blank is refused and the 42 stays.
  for (const char* bad : {"12.5", "12s", "", " 3"}) {
    int64_t t = 42;
    EXPECT_FALSE(xml_attr_read_time_ms(with(bad), "v", t)) << bad;
    EXPECT_EQ(t, 42);
  }
}

TEST(xml_attr, date_times_and_the_invalid_marker) {
  const struct {
    std::optional<int64_t> ms;
    // Stored as whole seconds, with -1 for no date. Times before 1970 and the second 2147483647
    // itself are also written as -1, while 0 is a valid time.
    const char* stored;
  } rows[] = {{int64_t(1700000000123), "1700000000"},
              {int64_t(-315619200000), "-1"},  // 1960
              {std::nullopt, "-1"},
              {int64_t(2147483647) * 1000, "-1"},
              {int64_t(0), "0"}};
  for (const auto& r : rows) {
    TiXmlElement e("Item");
    xml_attr_write_datetime(e, "d", r.ms);
    EXPECT_STREQ(e.Attribute("d"), r.stored);
  }
  std::optional<int64_t> d = 5;
  // Reading the marker succeeds and clears the variable, so true does not mean that there is a
  // date. A text that is no number returns false and keeps the earlier date.
  EXPECT_TRUE(xml_attr_read_datetime(with("-1"), "v", d));
  EXPECT_FALSE(d.has_value());
  EXPECT_TRUE(xml_attr_read_datetime(with("1700000000"), "v", d));
  EXPECT_EQ(d, int64_t(1700000000000));
  EXPECT_FALSE(xml_attr_read_datetime(with("soon"), "v", d));
  EXPECT_EQ(d, int64_t(1700000000000));
}

TEST(xml_attr, reading_a_list_replaces_what_the_variable_held) {
  std::vector<int> ints = {1};
  EXPECT_TRUE(xml_attr_read_int_list(with("3,5,8"), "v", ints));
  EXPECT_EQ(ints, (std::vector<int>{3, 5, 8}));
  EXPECT_TRUE(xml_attr_read_int_list(with("3,5,8"), "v", ints)) << "reading the document again";
  EXPECT_EQ(ints, (std::vector<int>{3, 5, 8}));
  EXPECT_TRUE(xml_attr_read_int_list(with(",4,,x,"), "v", ints));
  EXPECT_EQ(ints, (std::vector<int>{4, 0})) << "empty pieces are skipped, pieces without a number read 0";
  EXPECT_FALSE(xml_attr_read_int_list(with(nullptr), "v", ints));
  EXPECT_EQ(ints, (std::vector<int>{4, 0})) << "a missing attribute leaves the list";

  std::vector<float> floats = {9};
  EXPECT_TRUE(xml_attr_read_float_list(with("0.500000;1.000000;"), "v", floats));
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 1}));
  // The float list counts empty pieces as 0, where the integer list skips them: ";2;;x" gives 0,
  // 2, 0, 0. Only the end after a final semicolon adds nothing, as the read before this one shows.
  xml_attr_read_float_list(with(";2;;x"), "v", floats);
  EXPECT_EQ(floats, (std::vector<float>{0, 2, 0, 0}));
  // A missing attribute also empties this list, whereas the integer list above keeps what it had.
  xml_attr_read_float_list(with(nullptr), "v", floats);
  EXPECT_TRUE(floats.empty()) << "the float list is emptied first";
}

TEST(xml_attr, points_vectors_and_matrices) {
  TiXmlElement e("Handle");
  const std::array<float, 3> p = {1, 2.5f, -3};
  xml_write_point3(e, "pos", p);
  EXPECT_STREQ(e.Attribute("pos.y"), "2.5");
  std::array<float, 3> q = {9, 9, 9};
  xml_read_point3(e, "pos", q);
  EXPECT_EQ(q, p);

  TiXmlElement partial("Handle");
  partial.SetAttribute("v.x", "1");
  partial.SetAttribute("v.y", "2");
  partial.SetAttribute("v.z", "bad");
  std::array<float, 4> v = {9, 9, 9, 9};
  xml_read_vec4(partial, "v", v);
  // Components that do not scan, like z, or are missing, like w, become 0 and do not keep the 9
  // from before.
  EXPECT_EQ(v, (std::array<float, 4>{1, 2, 0, 0}));

  std::array<float, 16> m{};
  // Sixteen different values show any swapped element. The halves are exact in float and short as
  // text, so the matrix can be compared for equality after the round trip.
  for (size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(i) + 0.5f;
  xml_write_mat4(e, "mvp", m);
  // The matrix is stored as four vectors, v1 to v4, of four elements each in array order: m[0] is
  // v1.x and m[15] is v4.w.
  EXPECT_STREQ(e.Attribute("mvp_v1.x"), "0.5");
  EXPECT_STREQ(e.Attribute("mvp_v4.w"), "15.5");
  std::array<float, 16> back{};
  xml_read_mat4(e, "mvp", back);
  EXPECT_EQ(back, m);
}

TEST(xml_attr, stream_style_chains) {
  double speed = 1.25;
  int count = 3;
  bool loop = true;
  std::string name = "clip";
  std::vector<int> routing = {0, 1, -1};
  // The delay and the start time are whole seconds, since anything finer would be lost in the
  // stored form and the comparison at the end would fail.
  int64_t delay = 61000;
  std::optional<int64_t> start = int64_t(1700000000000);
  TiXmlElement e("Clip");
  e << xml_attr("speed", speed) << xml_attr("count", count) << xml_attr("loop", loop) << xml_attr("name", name)
    << xml_attr("routing", routing) << xml_attr_time_ms("delay", delay) << xml_attr_datetime("start", start);

  double speed2 = 0;
  int count2 = 0;
  bool loop2 = false;
  std::string name2;
  // Starts with an element so that a read that appends instead of replacing is noticed.
  std::vector<int> routing2 = {7};
  int64_t delay2 = 0;
  std::optional<int64_t> start2;
  // The same names and the same kind of wrapper are used as for writing; each wrapper here has to
  // reach the variable itself, because the extraction stores into it.
  e >> xml_attr("speed", speed2) >> xml_attr("count", count2) >> xml_attr("loop", loop2) >> xml_attr("name", name2) >>
      xml_attr("routing", routing2) >> xml_attr_time_ms("delay", delay2) >> xml_attr_datetime("start", start2);
  EXPECT_EQ(speed2, speed);
  EXPECT_EQ(count2, count);
  EXPECT_EQ(loop2, loop);
  EXPECT_EQ(name2, name);
  EXPECT_EQ(routing2, routing);
  EXPECT_EQ(delay2, delay);
  EXPECT_EQ(start2, start);
}

}  // namespace
