// The output sharing without GL: screenshot files and regions, the virtual sender entries, and AVI
// recording (the writer's files as ffprobe reads them, the recorder's frame hand-over in both modes
// and a stop while frames arrive).

#include "output/ktv_avirecorder.h"
#include "output/ktv_output_sharing.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Only the trailing newlines and spaces go, so a one-line answer compares with == while the line
// breaks inside a longer dump stay.
std::string command_text(const std::string& command) {
  std::string out = ktv::test::command_output(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The directory, the name, the number used when the name is empty or ends in a slash (42 here) and
// the operator's choice go in. An extension such as .jpg is replaced by .png. The operator's
// choice admits an absolute path, but a path with ".." in it is refused even then, as the last row
// shows.
TEST(screenshot_files, names_stay_inside_the_directory_unless_the_operator_chose_them) {
  struct t_case {
    const char* name;
    bool operators_choice;
    const char* file;  // "" for refused
  } cases[] = {
      {"", false, "/shots/Lumeranta_Frame_42.png"},
      {"", true, "/shots/Lumeranta_Frame_42.png"},
      {"shot", false, "/shots/shot.png"},
      {"shot.jpg", false, "/shots/shot.png"},
      {"day1/shot", false, "/shots/day1/shot.png"},
      {"day1/", false, "/shots/day1/Lumeranta_Frame_42.png"},
      {"/tmp/elsewhere.jpg", true, "/tmp/elsewhere.png"},
      {"/tmp/elsewhere.png", true, "/tmp/elsewhere.png"},
      {"/etc/cron.d/x", false, ""},
      {"../outside", false, ""},
      {"day1/../../outside", false, ""},
      {"/tmp/../etc/x", true, ""},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screenshot_file_path("/shots", c.name, 42, c.operators_choice), c.file);
  }
  EXPECT_EQ(screenshot_file_path("", "shot", 1, true), "") << "a relative name needs the directory";
  // The explicit length 3 keeps the zero byte inside the name; built from the plain literal, the
  // string would end after "a" and be an acceptable name.
  EXPECT_EQ(screenshot_file_path("/shots", std::string("a\0b", 3), 1, true), "");
}

// A region that sticks out loses only the part outside: at x 1900 a width of 100 leaves 1920 -
// 1900 = 20, and from x -10 it runs to 90, so 90 columns from 0 remain. In the last row x + width
// is 4294966000, more than a 32-bit int holds, and the region must still count as outside.
TEST(screenshot_files, regions_are_clipped_to_the_picture) {
  struct t_case {
    t_screenshot_region region;
    bool saved;
    t_screenshot_region kept;
  } cases[] = {
      {{0, 0, 0, 0}, true, {0, 0, 1920, 1080}},  // no region: the whole picture
      {{10, 20, 100, 50}, true, {10, 20, 100, 50}}, {{1900, 1000, 100, 200}, true, {1900, 1000, 20, 80}},
      {{-10, -20, 100, 50}, true, {0, 0, 90, 30}},  {{2000, 0, 100, 50}, false, {}},  // entirely outside: nothing
      {{10, 10, 1, 0}, true, {0, 0, 1920, 1080}},   // a width or height below 1: the whole picture
      {{2147483000, 5, 2147483000, 5}, false, {}},  // no overflow
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region.x) + "," + std::to_string(c.region.y));
    t_screenshot_region kept;
    ASSERT_EQ(screenshot_clip_region(c.region, 1920, 1080, kept), c.saved);
    // A refused region has no kept rectangle to compare.
    if (!c.saved) continue;
    EXPECT_EQ(kept.x, c.kept.x);
    EXPECT_EQ(kept.y, c.kept.y);
    EXPECT_EQ(kept.width, c.kept.width);
    EXPECT_EQ(kept.height, c.kept.height);
  }
}

// An entry reads address;ndi;spout; and a word counts only in its own field, so
// "/ktv/x;spout;ndi;" with the two swapped is in neither set. "/ktv/track/1" is listed twice for
// ndi and comes out once, since the result is a set; the order of the entries does not matter
// either.
TEST(virtual_senders, the_kind_comes_from_its_own_field) {
  const std::vector<std::string> entries = {
      "/ktv/track/1;ndi;;",    "/ktv/track/2;;spout;", "/ktv/track/1;ndi;spout;",
      "/ktv/window/indigo;;;",  // "ndi" inside the address names no NDI sender
      "/ktv/render;ndi;;",     "broken entry",         "/ktv/x;spout;ndi;",
  };
  EXPECT_EQ(virtual_sender_addresses(entries, "ndi"), (std::set<std::string>{"/ktv/render", "/ktv/track/1"}));
  EXPECT_EQ(virtual_sender_addresses(entries, "spout"), (std::set<std::string>{"/ktv/track/1", "/ktv/track/2"}));
  EXPECT_TRUE(virtual_sender_addresses(entries, "other").empty());
}

// The ending is matched without regard to case and only at the very end of the name. Another
// extension is kept and .avi added after it, unlike a screenshot's name, where it is replaced.
TEST(avi_writer, names_get_the_avi_extension_unless_they_end_in_it) {
  struct t_case {
    const char* name;
    const char* file;
  } cases[] = {{"take1", "take1.avi"},         {"take1.avi", "take1.avi"},
               {"TAKE.AVI", "TAKE.AVI"},       {"avideo_final.mov", "avideo_final.mov.avi"},
               {"a.avi.bak", "a.avi.bak.avi"}, {"", ".avi"}};
  for (const t_case& c : cases) {
    ktv_aviwriter writer;
    writer.set_file_name(c.name);
    EXPECT_EQ(writer.get_file_name(), c.file) << c.name;
  }
}

// An odd width makes the padding visible: 321 pixels of 3 bytes are 963, rounded up to the next
// multiple of 4.
TEST(avi_writer, rows_are_24_bit_and_padded_as_the_header_states) {
  const t_bitmap_info_header header = avi_bitmap_header(321, 2);
  EXPECT_EQ(header.size, 40u);
  EXPECT_EQ(header.planes, 1);
  EXPECT_EQ(header.bit_count, 24);
  EXPECT_EQ(header.compression, 0u);
  EXPECT_EQ(header.image_size, 964u * 2) << "963 bytes padded to 964";
  // The 0xEE filling shows whether the padding byte is really written: left alone it would not
  // read as zero.
  std::vector<uint8_t> bgra(321 * 2 * 4), out(header.image_size, 0xEE);
  // Each byte holds its own index modulo 256, so a value in the output tells which source byte it
  // came from: out[3] must be 4, the first byte of the second pixel, as byte 3 is the first
  // pixel's alpha.
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i);
  avi_convert_frame(bgra.data(), 321, 2, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 4) << "alpha dropped";
  EXPECT_EQ(out[963], 0) << "padding is zero";
  EXPECT_EQ(out[964], bgra[321 * 4]) << "the second row starts after the padding";
}

// A frame of width x height BGRA pixels, bottom-up: the bottom half red, the top half blue.
std::vector<uint8_t> test_frame(int width, int height) {
  // The vector starts as zeros, so green, which the loop never sets, stays 0.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
      // Row 0 is the lowest row of the picture, so the small y values are the bottom half.
      const bool bottom = y < height / 2;
      p[0] = bottom ? 0 : 255;
      p[2] = bottom ? 255 : 0;
      p[3] = 255;
    }
  return frame;
}

TEST(avi_writer, every_codec_writes_a_file_ffprobe_reads_with_all_frames_upright) {
  struct t_case {
    t_avi_codec codec;
    const char* name;
  } cases[] = {{t_avi_codec::rawvideo, "rawvideo"},
               {t_avi_codec::mjpeg, "mjpeg"},
               {t_avi_codec::ffv1, "ffv1"},
               {t_avi_codec::mpeg4, "mpeg4"}};
  const std::string folder = ktv::test::fresh_folder("avi-codecs");
  const int width = 322, height = 60;  // rows of 966 bytes, padded to 968
  const std::vector<uint8_t> frame = test_frame(width, height);
  std::vector<uint8_t> converted(avi_bitmap_header(width, height).image_size);
  avi_convert_frame(frame.data(), width, height, converted.data());
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    ktv_aviwriter writer;
    // The chooser stands in for the encoder dialog: it stores the codec through the reference and
    // answers true to go on; false would cancel the opening.
    writer.set_codec_chooser([&](t_avi_codec& codec) { return codec = c.codec, true; });
    writer.set_file_name(folder + "/" + c.name);
    writer.set_rate(25);
    writer.set_bitmap_header(avi_bitmap_header(width, height));
    ASSERT_EQ(writer.open(), 0) << writer.error_text();
    for (int i = 0; i < 7; ++i) EXPECT_GE(writer.add_frame(converted.data()), 0);
    // The file is closed before ffprobe and ffmpeg read it below.
    writer.close();
    const std::string file = folder + "/" + c.name + ".avi";
    EXPECT_EQ(command_text("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                           file + "'"),
              std::string(c.name) + ",322,60,25/1,7");
    // The top row of the picture is blue, the bottom row red.
    const std::string rgb =
        command_text("ffmpeg -v error -i '" + file +
                     "' -frames:v 1 -vf 'crop=2:60:10:0,format=rgb24' -f rawvideo - | od -An -tu1 -v");
    // The crop is 2 pixels wide and 60 high, so 2 * 60 * 3 = 360 bytes arrive as decimal text. A
    // row takes 6 bytes and the last one starts at 59 * 6 = 354, which puts its red at 354 and its
    // blue at 356. The limits 60 and 190 leave room for the lossy codecs.
    std::vector<int> bytes;
    for (size_t at = 0; at < rgb.size();) {
      char* end = nullptr;
      const long v = std::strtol(rgb.c_str() + at, &end, 10);
      // strtol skips the spaces and line breaks between numbers; when it finds no number, end
      // stays at the start and the loop would never advance without this break.
      if (end == rgb.c_str() + at) break;
      bytes.push_back(static_cast<int>(v));
      at = static_cast<size_t>(end - rgb.c_str());
    }
    // Fatal on purpose: the checks below index up to 356.
    ASSERT_EQ(bytes.size(), 360u);
    EXPECT_LT(bytes[0], 60);
    EXPECT_GT(bytes[2], 190) << "top blue";
    EXPECT_GT(bytes[354], 190) << "bottom red";
    EXPECT_LT(bytes[356], 60);
  }
}

// open() answers 0 when the file is open, 1 when the chooser cancels and a negative value on
// failure; error_text() then holds the reason.
TEST(avi_writer, failures_say_why_and_a_cancel_answers_one) {
  ktv_aviwriter cancelled;
  cancelled.set_codec_chooser([](t_avi_codec&) { return false; });
  cancelled.set_bitmap_header(avi_bitmap_header(64, 48));
  EXPECT_EQ(cancelled.open(), 1);
  EXPECT_FALSE(cancelled.is_open());
  EXPECT_EQ(cancelled.add_frame(nullptr), 0) << "a closed writer writes nothing";

  ktv_aviwriter unwritable;
  unwritable.set_codec_chooser([](t_avi_codec& c) { return c = t_avi_codec::rawvideo, true; });
  unwritable.set_bitmap_header(avi_bitmap_header(64, 48));
  unwritable.set_file_name("/nonexistent-folder/take");
  EXPECT_LT(unwritable.open(), 0);
  // The message names the file with the extension already added, and its two sentences join
  // without a space.
  EXPECT_EQ(unwritable.error_text(),
            "AVI Engine failed to initialize. Check filename /nonexistent-folder/take.avi."
            "A disk error occurred while opening the file.");
  EXPECT_FALSE(unwritable.is_open());

  // The codec and the folder are fine here; only the bitmap header was never set, so the failure
  // comes from the stream.
  ktv_aviwriter no_size;
  no_size.set_codec_chooser([](t_avi_codec& c) { return c = t_avi_codec::rawvideo, true; });
  no_size.set_file_name(ktv::test::fresh_folder("avi-nosize") + "/x");
  EXPECT_LT(no_size.open(), 0);
  EXPECT_EQ(no_size.error_text(), "AVI Stream creation failed. Check Bitmap info.");
}

class avi_recorder : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;
  std::string folder = ktv::test::fresh_folder("avi-recorder");
  ktv_render_avirecorder recorder{kWidth, kHeight};
  std::vector<uint8_t> frame = test_frame(kWidth, kHeight);
  void SetUp() override {
    // Set once on the recorder's own writer, the chooser serves every later start() of the test.
    recorder.writer().set_codec_chooser([](t_avi_codec& c) { return c = t_avi_codec::rawvideo, true; });
  }
  // Without a number in ffprobe's answer atoi gives 0, so an unreadable file counts as having no
  // frames.
  int frames_in(const std::string& file) {
    return std::atoi(command_text("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" +
                                  file + "'")
                         .c_str());
  }
};

TEST_F(avi_recorder, fixed_frame_times_record_every_frame_real_time_may_drop_some) {
  ASSERT_TRUE(recorder.start(folder + "/fixed", kWidth, kHeight, 30)) << recorder.error();
  for (int i = 0; i < 12; ++i) recorder.push_frame(frame.data(), static_cast<int64_t>(frame.size()), true);
  // The last frame is written once it was consumed.
  recorder.push_frame(nullptr, 0, true);
  recorder.stop();
  EXPECT_EQ(frames_in(folder + "/fixed.avi"), 12);

  ASSERT_TRUE(recorder.start(folder + "/realtime", kWidth, kHeight, 30)) << recorder.error();
  // Nothing waits for the writer here, so the number of frames written depends on timing and only
  // its bounds are checked; the pause afterwards gives the writer time for at least one.
  for (int i = 0; i < 200; ++i) recorder.push_frame(frame.data(), static_cast<int64_t>(frame.size()), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  recorder.stop();
  const int written = frames_in(folder + "/realtime.avi");
  EXPECT_GE(written, 1);
  EXPECT_LE(written, 200);
}

TEST_F(avi_recorder, buffers_follow_the_size_of_each_start_and_a_long_frame_is_cut) {
  // Started at another size than the recorder was made for: the stream and the buffers take it.
  ASSERT_TRUE(recorder.start(folder + "/larger", 321, 30, 30)) << recorder.error();
  EXPECT_EQ(recorder.frame_size(), 321 * 30 * 4);
  // Three frames' worth of bytes in a single push: the excess must be cut and not become further
  // frames, hence the count of 1 below.
  const std::vector<uint8_t> big(static_cast<size_t>(321 * 30 * 4) * 3, 0x80);
  recorder.push_frame(big.data(), static_cast<int64_t>(big.size()), true);
  recorder.push_frame(nullptr, 0, true);
  recorder.stop();
  EXPECT_EQ(command_text("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=width,height,nb_read_frames -of csv=p=0 '" +
                         folder + "/larger.avi'"),
            "321,30,1");
}

// Each round starts before its thread exists and checks the file after the join: a failed ASSERT
// returns at once, and destroying a thread not yet joined would end the program.
TEST_F(avi_recorder, a_stop_while_frames_arrive_leaves_no_lock_held_and_a_new_start_records) {
  for (int round = 0; round < 3; ++round) {
    const std::string name = folder + "/round" + std::to_string(round);
    ASSERT_TRUE(recorder.start(name, kWidth, kHeight, 30)) << recorder.error();
    std::atomic<bool> done{false};
    std::thread render([&] {
      while (!done) recorder.push_frame(frame.data(), static_cast<int64_t>(frame.size()), false);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The order matters: done is set only after stop() returns, so the thread keeps pushing during
    // the stop and after it. The join also needs push_frame to return on a stopped recorder.
    recorder.stop();
    done = true;
    render.join();
    EXPECT_GE(frames_in(name + ".avi"), 1) << name;
  }
  // The same recorder once more, now with fixed frame times, must still take and write its frame
  // after the interrupted rounds.
  ASSERT_TRUE(recorder.start(folder + "/after", kWidth, kHeight, 30));
  recorder.push_frame(frame.data(), static_cast<int64_t>(frame.size()), true);
  recorder.push_frame(nullptr, 0, true);
  recorder.stop();
  EXPECT_EQ(frames_in(folder + "/after.avi"), 1);
}

}  // namespace
