// Picture sequences: which files belong to a sequence, when a picture opens as one (and when that is
// asked), and how a picture folder opens and fills its frames from the pictures.

#include "media/ktv_pooledmedia.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

using strings = std::vector<std::string>;

// FreeImage_Allocate hands back zeroed pixels, so green and blue stay 0 and the picture has one
// colour, set by `red` alone. The tests tell by that value which picture a frame was filled from.
void write_png(const std::string& path, unsigned w, unsigned h, uint8_t red = 0) {
  FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24);
  for (unsigned y = 0; y < h; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (unsigned x = 0; x < w; ++x) row[x * 3 + FI_RGBA_RED] = red;
  }
  FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
  FreeImage_Unload(bitmap);
}

// Leaves an empty file: enough where only the name counts, and a picture that cannot be decoded
// where the content does.
void touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) std::fclose(f);
}

// Takes the list by value, so the caller's paths stay whole, and sorts it, so the checks do not
// depend on the order in which the files were found. The sort goes by bytes: "A0001.PNG" comes
// before "a0002.png".
std::vector<std::string> names_of(std::vector<std::string> paths) {
  for (auto& p : paths) p = p.substr(p.find_last_of('/') + 1);
  std::sort(paths.begin(), paths.end());
  return paths;
}

class picturefolder_test : public ktv::test::media_cache_gl_test {
 protected:
  // With the message boxes off, the question whether pictures are a sequence is answered without a
  // dialog. The test of that question turns them on again.
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", false); }
};

TEST_F(picturefolder_test, sequence_files_share_the_name_and_counter_length) {
  const std::string dir = ktv::test::fresh_folder("seq-names");
  // shot_10 has a two-digit counter, so the sequence of shot_9 must end without it.
  for (int i = 0; i <= 10; ++i) touch(dir + "/shot_" + std::to_string(i) + ".jpg");
  // A0001.PNG and a0002.png differ in case only and belong together. The others each break one
  // rule: a01 by its counter length, a0003 by its extension, logo by having no counter.
  for (const char* n : {"A0001.PNG", "a0002.png", "a01.png", "a0003.jpg", "logo.png"}) touch(dir + "/" + n);
  struct t_case {
    std::string file;
    // The expected return value, the number of digits in the counter: 4 for a0002.png. It is 0 for
    // a name without digits, and the list then stays empty.
    int counter;
    strings names;
  };
  const t_case cases[] = {
      {"shot_9.jpg",
       1,
       {"shot_0.jpg", "shot_1.jpg", "shot_2.jpg", "shot_3.jpg", "shot_4.jpg", "shot_5.jpg", "shot_6.jpg", "shot_7.jpg",
        "shot_8.jpg", "shot_9.jpg"}},
      {"a0002.png", 4, {"A0001.PNG", "a0002.png"}},
      {"a01.png", 2, {"a01.png"}},
      {"logo.png", 0, {}},
  };
  for (const t_case& c : cases) {
    std::vector<std::string> list;
    EXPECT_EQ(find_sequence_files(dir + "/" + c.file, list), c.counter) << c.file;
    EXPECT_EQ(names_of(list), c.names) << c.file;
  }
}

TEST_F(picturefolder_test, a_picture_is_a_sequence_by_its_neighbours_and_settings) {
  const std::string dir = ktv::test::fresh_folder("seq-rules");
  // The counts stand on both sides of the limit: two pictures are refused, three accepted.
  for (const char* n : {"two_1.png", "two_2.png", "three_1.png", "three_2.png", "three_3.png", "logo.png"}) {
    write_png(dir + "/" + n, 8, 4);
  }
  EXPECT_FALSE(is_image_sequence(dir + "/two_1.png")) << "two pictures are no sequence";
  EXPECT_FALSE(is_image_sequence(dir + "/logo.png"));
  EXPECT_TRUE(is_image_sequence(dir + "/three_2.png")) << "the unattended question answers yes";
  {
    ktv::test::log_capture log;
    config().set_bool("/io/", "translate_active_to_fixture_mode", true);
    EXPECT_FALSE(is_image_sequence(dir + "/three_2.png"));
    // Compares the whole list, so a second notice for the same question would fail too.
    EXPECT_EQ(log.notices(), strings({"ME024: Please do not use image sequences in fixture mode. Use e.g. HAP"}));
    // Put back before the next check, so that its refusal can only come from the "open" setting.
    config().set_bool("/io/", "translate_active_to_fixture_mode", false);
  }
  config().set_bool("/media/imagesequences/", "open", false);
  EXPECT_FALSE(is_image_sequence(dir + "/three_2.png"));
  config().set_bool("/media/imagesequences/", "open", true);

  // A single picture that has a frame-cache folder still opens as a picture.
  ASSERT_EQ(::mkdir((dir + "/cache").c_str(), 0755), 0);
  // The folder's name is the picture's file name without the dot.
  ASSERT_EQ(::mkdir((dir + "/cache/logopng").c_str(), 0755), 0);
  EXPECT_FALSE(is_image_sequence(dir + "/logo.png"));
  ktv_cached_media* logo = cache().open(dir + "/logo.png");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->get_type(), MEDIA_TYPE_PICTURE);
}

TEST_F(picturefolder_test, the_sequence_question_is_asked_only_in_a_load_somebody_opened) {
  // Undoes configure(): with the boxes off the dialog would not come up, and the hook below would
  // count nothing.
  config().set_bool("/stability/", "open_error_message_boxes", true);
  const std::string dir = ktv::test::fresh_folder("seq-question");
  for (const char* n : {"run_1.png", "run_2.png", "run_3.png"}) write_png(dir + "/" + n, 8, 4);
  std::string choice, key;
  // Fills `key` for the folder, not for one picture, so an answer given for run_2.png is found
  // again under it.
  read_media_file_settings(dir, choice, key);
  // Reads the settings anew at each call, and answers "unknown" as long as no answer is stored.
  const auto stored = [&] {
    return config().get_string("/media/mediafilesettings/" + key + "/", "internal_externalcodec", "unknown");
  };
  int asked = 0;
  ktv::test::modal_answer hook([&](wxDialog*) {
    ++asked;
    return wxID_NO;
  });
  {
    // Lasts to the end of this block, so the same question further down counts as one asked in an
    // operator's load.
    const ktv_unattended_load_scope unattended;
    ktv::test::log_capture log;
    EXPECT_TRUE(is_image_sequence(dir + "/run_2.png")) << "opened as the sequence it is";
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stored(), "unknown") << "nothing stored: the operator's next load asks";
    EXPECT_TRUE(log.contains("ME035"));
  }
  EXPECT_FALSE(is_image_sequence(dir + "/run_2.png")) << "the operator answered No";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(stored(), "read_as_pic");
}

TEST_F(picturefolder_test, opens_with_the_size_of_its_first_picture_and_the_configured_rate) {
  const std::string dir = ktv::test::fresh_folder("seq-open");
  // The red values 10, 200 and 30 differ, so a frame filled from the wrong picture shows.
  write_png(dir + "/f_01.png", 12, 8, 10);
  write_png(dir + "/f_02.png", 24, 4, 200);  // another size: rescaled
  write_png(dir + "/f_03.png", 12, 8, 30);
  touch(dir + "/f_04.png");  // does not load: its frame stays empty
  auto folder = std::make_unique<ktv_cachedpicturefolder>();
  ASSERT_TRUE(folder->openVerifyInit(dir + "/f_03.png")) << folder->error_text();
  EXPECT_EQ(folder->width(), 12);
  EXPECT_EQ(folder->height(), 8);
  // Opening by the third name finds the whole sequence, and the file that cannot be decoded keeps
  // its place in the count.
  EXPECT_EQ(folder->frame_count(), 4u);
  EXPECT_FLOAT_EQ(folder->frame_ms(), 40.0f);
  EXPECT_GT(folder->get_frame_timestamp(3), 0);
  EXPECT_EQ(folder->get_frame_timestamp(3), folder->get_frame_timestamp(0)) << "one chunk, one time";
  // Frame 50 lies past the four frames and answers 0 instead of a time.
  EXPECT_EQ(folder->get_frame_timestamp(50), 0);
  EXPECT_EQ(cache().compress_thread().jobs().at(folder.get()).chunks, std::set<int32_t>({0}))
      << "the missing chunk is queued";

  folder->prepare_frame(1);
  ktv_cachedmediaframe* frame = folder->get_frame(1);
  ASSERT_EQ(frame->format(), ktv_frame_format::bgra);
  std::vector<uint8_t> px(12 * 8 * 4);
  ASSERT_EQ(frame->copy_pixels(px.data(), px.size()), px.size());
  // Byte 2 of a BGRA pixel is red. The picture has one colour, so rescaling it from 24 x 4 to 12 x
  // 8 leaves the 200 as it was.
  EXPECT_EQ(px[2], 200);
  folder->prepare_frame(3);
  EXPECT_FALSE(folder->get_frame(3)->has_data());
  // The jobs are keyed by the media's address, so the job is taken out before the media is
  // destroyed. The loop below does the same for each `other`.
  cache().compress_thread().remove_media(folder.get());

  struct t_case {
    int fps_index;
    float ms;
  };
  // Here ms is 1000 divided by the rate: index 1 gives 33.33 ms (30 per second), index 5 gives 10
  // ms (100 per second). The 0 marks an index that must be refused.
  for (const t_case c : {t_case{1, 33.333332f}, t_case{5, 10.0f}, t_case{6, 0.0f}}) {
    config().set_int("/compression/", "framespersecond", c.fps_index);
    ktv_cachedpicturefolder other;
    EXPECT_EQ(other.openVerifyInit(dir + "/f_01.png"), c.ms > 0) << c.fps_index;
    if (c.ms > 0)
      EXPECT_FLOAT_EQ(other.frame_ms(), c.ms);
    else
      EXPECT_EQ(other.error_text(), "Wrong FPS");
    cache().compress_thread().remove_media(&other);
  }
  // The rate setting still holds the refused 6 here, yet the error names the empty list: the files
  // are looked up before the rate is judged.
  ktv_cachedpicturefolder empty;
  EXPECT_FALSE(empty.openVerifyInit(dir + "/nothing.png"));
  EXPECT_EQ(empty.error_text(), "Fileslist is empty for: " + dir + "/nothing.png");
}

}  // namespace
