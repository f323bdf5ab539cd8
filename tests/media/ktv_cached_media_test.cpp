// The media base: frames made on demand, geometry and frame sizes, wrapping frame positions, display
// names, the user and holder sets, and the frame-cache folder of picture folders.

#include "media/ktv_cached_media.h"

#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_unattended_load.h"
#include "media/live/ktv_capture_graph.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

namespace {

// A clip that weak pointers can reach (its owner holds the one strong reference).
struct held_clip : ktv_clip {
  held_clip() { add_strong(); }
  ~held_clip() override { release_strong(); }
};

TEST(cached_media, frames_are_made_on_first_use_and_clamped_to_the_last) {
  ktv_cachedpicturefolder media;
  EXPECT_EQ(media.get_frame(0), nullptr) << "no frames before opening";
  ASSERT_TRUE(media.open_media(8, 8, 10, 40.0f, true));
  // Looking up an existing frame creates nothing, so the answer is still null straight after
  // opening. The check has to stand before the first get_frame, which fills the set.
  EXPECT_EQ(media.existing_frame(0), nullptr);
  // The index is clamped to frame count minus one, so 1000 of ten frames gives frame 9.
  ktv_cachedmediaframe* last = media.get_frame(1000);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->index(), 9);
  EXPECT_EQ(media.get_frame(9), last);
  EXPECT_NE(media.existing_frame(0), nullptr) << "the first call made all ten";
  // The lookup does not clamp as get_frame does: index 10 of ten frames is null, not frame 9.
  EXPECT_EQ(media.existing_frame(10), nullptr);
}

TEST(cached_media, open_media_refuses_zero_frames_and_checks_the_rate_of_moving_media) {
  ktv_singleton_ref<ktv_configuration> config;
  ktv_cachedpicturefolder media;
  {
    ktv::test::log_capture log;
    // A refused open leaves the object as it was: the width stays 0 although 8 was passed.
    EXPECT_FALSE(media.open_media(8, 8, 0, 40.0f, true));
    EXPECT_EQ(log.errors(), std::vector<std::string>({"Cannot open media. Media has zero length"}));
    EXPECT_EQ(media.frame_count(), 0u);
    EXPECT_EQ(media.width(), 0) << "nothing is stored";
  }
  {
    ktv::test::log_capture log;
    // One frame is a still picture, so its 40 ms rate is not judged. The same rate with two frames
    // brings the warning, which shows that the frame count decides.
    ASSERT_TRUE(media.open_media(8, 8, 1, 40.0f, true));
    EXPECT_FALSE(log.contains("Quality Warning"));
    ASSERT_TRUE(media.open_media(8, 8, 2, 40.0f, true));
    EXPECT_TRUE(log.contains("Quality Warning: Media Frame Rate of")) << "40 ms does not divide 33.33 ms";
  }
}

TEST(cached_media, frame_bytes_follow_size_and_dxt_kind) {
  ktv_cachedpicturefolder media;
  // The size comes packed in 64 bits, with the width in the low half and the height in the high
  // half. The ull suffix matters, since shifting a 32-bit value by 32 is undefined.
  ASSERT_TRUE(media.open_media_with_rate(1920ull | (1080ull << 32), 1, 40.0f, true));
  EXPECT_EQ(media.width(), 1920);
  EXPECT_EQ(media.height(), 1080);
  // 1920 x 1080 is 2073600 pixels, so this kind takes one byte a pixel. The other kind, set on the
  // next line, takes half of that, 1036800.
  EXPECT_EQ(media.frame_bytes(), 2073600);
  media.set_dxt(false);
  EXPECT_EQ(media.frame_bytes(), 1036800);
  // The uncompressed sizes ignore the DXT kind and stay at four and three bytes a pixel.
  EXPECT_EQ(media.bgra_frame_bytes(), 1920u * 1080 * 4);
  EXPECT_EQ(media.rgb_frame_bytes(), 1920u * 1080 * 3);
}

TEST(cached_media, positions_wrap_into_the_frames) {
  ktv_cachedpicturefolder media;
  EXPECT_EQ(media.wrap_frame_index(5.5), 0u) << "no frames";
  ASSERT_TRUE(media.open_media(8, 8, 10, 40.0f, true));
  // With ten frames, -1.5 wraps to 8.5 and gives 8, and 12.7 leaves 2.7 and gives 2. Exactly -10
  // must give 0 and not 10, which would be past the end. The value 1e12 does not fit in 32 bits,
  // so it has to be wrapped before it becomes an index.
  const std::pair<double, uint32_t> cases[] = {{-1.5, 8}, {12.7, 2}, {0, 0}, {9.99, 9}, {-15, 5}, {-10, 0}, {1e12, 0}};
  for (const auto& [position, frame] : cases) EXPECT_EQ(media.wrap_frame_index(position), frame) << position;
}

TEST(cached_media, display_names_keep_dots_inside_the_name) {
  struct row {
    const char* path;
    const char* shown;
  };
  // Only the folder part is cut off. The extension and inner dots stay, and a path without a slash
  // is returned whole.
  for (const row& r : {row{"/m/clip", "clip"}, row{"/m/a.b.mov", "a.b.mov"}, row{"x.png", "x.png"}}) {
    ktv_dummymedia media;
    ASSERT_TRUE(media.openVerifyInit(r.path));
    EXPECT_EQ(media.get_display_name(), r.shown);
  }
}

TEST(cached_media, users_are_counted_once_and_drive_live_capture) {
  ktv_livecapture live;
  held_clip a, b;
  live.request_frames(true, &a);
  // Asking twice with the same clip must not count twice, otherwise the single request with false
  // below would leave a user behind and the graph running.
  live.request_frames(true, &a);
  EXPECT_EQ(live.user_count(), 1);
  EXPECT_EQ(live.get_running_request(), 1);
  EXPECT_EQ(live.graph()->state(), t_filter_state::running);
  live.request_frames(true, &b);
  EXPECT_EQ(live.user_count(), 2);
  // The graph stops with the last user. Both clips have to withdraw before the running request
  // falls to 0.
  live.request_frames(false, &a);
  live.request_frames(false, &b);
  EXPECT_EQ(live.user_count(), 0);
  EXPECT_EQ(live.get_running_request(), 0);
  EXPECT_EQ(live.graph()->state(), t_filter_state::stopped);

  auto gone = std::make_unique<held_clip>();
  live.request_frames(true, gone.get());
  // Users and holders are kept in separate sets, so one clip is entered in both and must vanish
  // from both when it is destroyed.
  live.set_holder(true, gone.get());
  EXPECT_EQ(live.user_count(), 1);
  EXPECT_EQ(live.holder_count(), 1);
  gone.reset();  // a clip that went without saying goodbye is no user any more
  EXPECT_EQ(live.user_count(), 0);
  EXPECT_EQ(live.holder_count(), 0);
  // Withdrawing with an empty pointer is accepted, even when there are no users left.
  live.request_frames(false, ktv_cached_media::user_ptr());
}

TEST(cached_media, base_answers_of_the_virtual_operations) {
  ktv_dummymedia media;
  // Both limits start at 0, so a call that wrote nothing would fail the two checks below.
  float lo = 0, hi = 0;
  media.get_speed_range(lo, hi);
  EXPECT_EQ(lo, -5.0f);
  EXPECT_EQ(hi, 5.0f);
  EXPECT_EQ(media.get_shader_name(), "0-No-Effect");
  EXPECT_EQ(media.get_slowmotion_shader_name(), "sys_SlowMotion");
  EXPECT_EQ(media.get_render_scale(1.0, 1.0), std::make_pair(1.0, 1.0));
  EXPECT_TRUE(media.is_flag_33());
  EXPECT_TRUE(media.supports_play_mode("loop"));
  EXPECT_EQ(media.show_create_dialog(), nullptr);
  // The capture begins only here because the whole list of notices is compared, not just searched
  // for one entry.
  ktv::test::log_capture log;
  EXPECT_FALSE(media.ptz_command("zoom", {}));
  EXPECT_EQ(log.notices(), std::vector<std::string>({"ME020: Live device does not support PTZ"}));
}

TEST(cached_media, picture_folders_cache_beside_the_media_whatever_the_cache_mode) {
  ktv::test::reset_settings();
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string("/filecache/", "relpath", "tmp");
  // Mode 2 sends ordinary media to the default folder, mode 1 to the relative folder beside the
  // file, and 7, which is no known mode, to no folder. The picture folder ignores the mode and is
  // already checked under mode 2.
  config->set_int("/filecache/", "usecache", 2);
  const std::string folder = ktv::test::fresh_folder("relcache");
  ktv_cachedpicturefolder media;
  media.set_file_name(folder + "/f_01.tga");
  // The file name becomes a folder of its own without its dot, f_01.tga giving f_01tga, below the
  // relative path.
  EXPECT_EQ(media.cache_folder(), folder + "/tmp/f_01tga/");
  ktv_dummymedia other;
  other.set_file_name(folder + "/f_01.tga");
  EXPECT_EQ(other.cache_folder(), "") << "only picture folders get one";
  EXPECT_EQ(media_cache_folder_for(folder + "/a.mov", MEDIA_TYPE_FFMPEG), filecache_default_folder());
  config->set_int("/filecache/", "usecache", 1);
  EXPECT_EQ(media_cache_folder_for(folder + "/a.mov", MEDIA_TYPE_FFMPEG), folder + "/tmp/");
  config->set_int("/filecache/", "usecache", 7);
  EXPECT_EQ(media_cache_folder_for(folder + "/a.mov", MEDIA_TYPE_FFMPEG), "");
}

TEST(cached_media, an_absolute_cache_folder_that_cannot_be_made_asks_for_another) {
  ktv::test::reset_settings();
  ktv_singleton_ref<ktv_configuration> config;
  const std::string chosen = ktv::test::fresh_folder("chosen");
  // A folder cannot be created under /proc, not even by root, so making this path fails on any
  // Linux system.
  config->set_string("/filecache/", filecache_abspath_key(), "/proc/no/such/folder/");
  std::string asked;
  set_cache_folder_chooser([&](const std::string& message) {
    asked = message;
    return chosen;
  });
  {
    // A load nobody opened by hand asks nobody: the default folder serves.
    const ktv_unattended_load_scope unattended;
    EXPECT_EQ(media_cache_folder_for("/m/a.mov", MEDIA_TYPE_FFMPEG), filecache_default_folder());
    EXPECT_TRUE(asked.empty());
  }
  // The chosen folder comes back with a closing slash added and replaces the failed path in the
  // settings.
  EXPECT_EQ(media_cache_folder_for("/m/a.mov", MEDIA_TYPE_FFMPEG), chosen + "/");
  EXPECT_EQ(asked, "The previous cachepath '/proc/no/such/folder/' does not exist anymore. Please Choose another one.");
  EXPECT_EQ(config->get_string("/filecache/", filecache_abspath_key(), ""), chosen + "/");
  // The chooser refers to local variables of this test, so it must be taken out before they go out
  // of scope.
  set_cache_folder_chooser(nullptr);
}

TEST(cached_media, registry_safe_names_keep_letters_and_digits) {
  // The colon, the space and the bar each become an underscore, so the length of the name stays
  // the same.
  EXPECT_EQ(make_registry_safe_name("Spout:Cam 2|1"), "Spout_Cam_2_1");
  EXPECT_EQ(filecache_abspath_key(), "abspath_x64");
  // The closing slash lets a file name be appended directly.
  EXPECT_EQ(filecache_default_folder().back(), '/');
}

}  // namespace
