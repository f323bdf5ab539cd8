// Recognising HAP movies by their codec tag and first frame, and the frames a HAP media decodes
// ahead of a user.

#include "media/ktv_hap_probe.h"

#include "core/ktv_configuration.h"
#include "media/ffmpeg_test_media.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

namespace {

using strings = std::vector<std::string>;
using frames = std::vector<uint32_t>;

// Both lookups match the tag exactly, case included: "Hap1" has a format while "hap1" gives 0 from
// both. A result of 0 means no format. For HapY and HapM the first lookup answers 1 and only the
// second gives the value listed under gl, so the two results are not interchangeable.
TEST(hap_tags, formats_by_tag) {
  struct t_case {
    std::string tag;
    unsigned int hap, gl;
  };
  const t_case cases[] = {{"Hap1", 0x83F0, 0x83F0}, {"Hap5", 0x83F3, 0x83F3}, {"HapY", 1, 0x83F3},
                          {"HapM", 1, 0x8058},      {"Hap7", 0x8E8C, 0x8E8C}, {"hap1", 0, 0},
                          {"HapA", 0, 0},           {"avc1", 0, 0}};
  for (const t_case& c : cases) {
    EXPECT_EQ(hap_texture_format_of_tag(c.tag), c.hap) << c.tag;
    EXPECT_EQ(gl_format_of_tag(c.tag), c.gl) << c.tag;
  }
}

TEST(hap_tags, unknown_hap_tags_are_logged_and_bptc_needs_the_driver) {
  struct t_case {
    std::string tag;
    bool bptc, accepted;
    strings notices;
  };
  // The order of the rows matters, because a refusal outlives the call. Hap7 must first be
  // accepted with bptc true, then refused with bptc false, and only then does the same call as in
  // the second row fail. The closing HapY row shows that the refusal of Hap7 does not spread to
  // other tags, and that HapY does not depend on bptc. A foreign tag such as avc1 is refused
  // without a notice.
  const t_case cases[] = {
      {"Hap1", true, true, {}},
      {"Hap7", true, true, {}},
      {"HapQ", true, false, {"ME018: HAP unknown codec: HapQ"}},
      {"avc1", true, false, {}},
      {"Hap7", false, false, {"ME018: HAP unknown codec: Hap7"}},
      {"Hap7", true, false, {"ME018: HAP unknown codec: Hap7"}},  // refused for the rest of the run
      {"HapY", false, true, {}},
  };
  for (const t_case& c : cases) {
    // A fresh capture for each row, so that a notice is matched to the call that caused it.
    ktv::test::log_capture log;
    EXPECT_EQ(hap_tag_accepted(c.tag, c.bptc), c.accepted) << c.tag;
    EXPECT_EQ(log.notices(), c.notices) << c.tag;
  }
}

TEST(hap_probe, takes_every_kind_ffmpeg_makes_and_nothing_else) {
  ktv_singleton_ref<ktv_configuration> config;  // its first use has a notice of its own
  const std::string dir = ktv::test::fresh_folder("hap-probe");
  struct t_case {
    std::string name;
    std::vector<std::string> codec;
    bool hap;
  };
  const t_case cases[] = {
      {"hap.mov", {"-c:v", "hap", "-format", "hap"}, true},
      {"hap_alpha.mov", {"-c:v", "hap", "-format", "hap_alpha"}, true},
      {"hap_q.mov", {"-c:v", "hap", "-format", "hap_q"}, true},
      {"hap_chunked.mov", {"-c:v", "hap", "-format", "hap_q", "-chunks", "4"}, true},
      {"plain.mp4", {"-c:v", "mpeg4"}, false},
  };
  for (const t_case& c : cases) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x32:rate=25", "-frames:v", "3"};
    // The codec options go after the input and before the output name, since ffmpeg applies
    // options to the next file on its command line.
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir + "/" + c.name);
    ASSERT_TRUE(ktv::test::run_ffmpeg(args)) << c.name;
    ASSERT_FALSE(ktv::test::read_file(dir + "/" + c.name).empty()) << c.name;
    // Begun only after ffmpeg has run, so the empty list speaks for the probe alone, also for the
    // file it turns down.
    ktv::test::log_capture log;
    EXPECT_EQ(hap_probe(dir + "/" + c.name), c.hap) << c.name;
    EXPECT_EQ(log.notices(), strings()) << c.name;
  }
  EXPECT_FALSE(hap_probe(dir + "/none.mov"));
  // A media path is a local file: no protocol in it is ever followed, also not one naming a file.
  for (const std::string url : {std::string("http://127.0.0.1:9/hap.mov"), "concat:" + dir + "/hap.mov", "file:" + dir + "/hap.mov"})
    EXPECT_FALSE(hap_probe(url)) << url;
  // A truncated file: the first frame is cut off.
  const std::string whole = ktv::test::read_file(dir + "/hap.mov");
  FILE* f = std::fopen((dir + "/cut.mov").c_str(), "wb");
  std::fwrite(whole.data(), 1, whole.size() / 3, f);
  // Closing flushes the buffered bytes; the probe opens the file by name and must find the whole
  // third on disk.
  std::fclose(f);
  EXPECT_FALSE(hap_probe(dir + "/cut.mov"));
}

TEST(hap_prefetch, windows_follow_speed_and_wrap) {
  struct t_case {
    uint32_t frame;
    double speed;
    float frame_ms;
    uint32_t count;
    frames expected;
  };
  const double output_ms = 40.0;
  // With a step of one frame the window holds 6 entries. At speed 0.5 the position moves 10, 10.5,
  // 11, so each frame is listed twice and the window grows to 12 entries. Both ends wrap within
  // count: 99 is followed by 0, and backwards 0 by 99.
  const t_case cases[] = {
      {10, 1.0, 40.0f, 100, {10, 11, 12, 13, 14, 15}},
      {97, 1.0, 40.0f, 100, {97, 98, 99, 0, 1, 2}},
      {2, -1.0, 40.0f, 100, {2, 1, 0, 99, 98, 97}},
      {10, 0.5, 40.0f, 100, {10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15}},
      {10, 1.0, 20.0f, 100, {10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15}},  // media twice as fast
      {10, 3.0, 40.0f, 100, {10, 11, 12, 13, 14, 15}},  // the step is at most one frame
  };
  for (const t_case& c : cases) {
    EXPECT_EQ(hap_prefetch_window(c.frame, c.speed, 2.0, c.frame_ms, c.count, 3, output_ms), c.expected)
        << c.frame << " at " << c.speed;
  }
  const frames still = hap_prefetch_window(7, 0.0, 2.0, 40.0f, 100, 3, output_ms);
  // Parentheses are needed here: braces would make a list of the two values 60 and 7.
  EXPECT_EQ(still, frames(60, 7)) << "speed 0: sixty times the current frame";
  // A media without frames has no range to wrap in, so the window is empty even though a current
  // frame is given.
  EXPECT_TRUE(hap_prefetch_window(7, 1.0, 2.0, 40.0f, 0, 3, output_ms).empty());
}

}  // namespace
