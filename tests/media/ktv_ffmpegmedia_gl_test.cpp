// FFmpeg media on a real GL context with the null audio output: frames delivered in order at the
// frame clock and compared with ffmpeg's own hashes, seeks, the mixed sound of a clip measured at the
// output, pipelines lent and kept spare, speeds and play modes, the codec choice, and the decoder
// threads ending when their user or their media goes, also while the audio output is reopened.

#include "media/ffmpeg_test_media.h"  // first: its helpers are the ones the clip maker calls

#include "audio/audio_fixture.h"
#include "clips/ktv_clip.h"
#include "dialogs/ktv_ffmpegdialog.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_unattended_load.h"
#include "media/ktv_video_cache_maker.h"
#include "media/ktv_video_framecache.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"

#include <GL/glew.h>
#include <dirent.h>
#include <malloc.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using ktv::test::ffmpeg_test_clips;

// A clip whose clock the test sets: the frame it shows, a jump it asks for once, its gain.
class player_clip : public ktv_clip {
 public:
  player_clip() { add_strong(); }
  ~player_clip() override {
    end_sync();
    release_strong();
  }
  void show(double frame, double frame_ms = 40.0) {
    frame_ = frame;
    time_ms_ = frame * frame_ms;
  }
  float get_current_frame() override { return static_cast<float>(frame_.load()); }
  void jump_to(double frame, double frame_ms = 40.0) {
    show(frame, frame_ms);
    seek_ms_ = frame * frame_ms;
  }
  // The jump asked for has not been taken by the pipeline yet.
  bool jump_pending() const { return seek_ms_.load() >= 0; }
  void sync_times(double& time_ms, double& seek_ms, double& frame) override {
    time_ms = time_ms_;
    seek_ms = seek_ms_.exchange(-1);
    frame = frame_;
  }
  double get_audio_gain(int64_t) override { return 1.0; }

 private:
  std::atomic<double> frame_{0}, time_ms_{0}, seek_ms_{-1};
};

// The picture in a stream texture as ffmpeg's framemd5 hashes it: BGRA rows, or for planar 4:2:0
// the Y, U and V planes one after the other (taken from the texture's packed layout).
std::string texture_hash(GLuint texture, int w, int h, bool planar) {
  const int rows = planar ? ((h + 16) >> 4) * 6 : h;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw != w || th != rows) return "a texture of " + std::to_string(tw) + " x " + std::to_string(th);
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * rows * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!planar) return ktv::test::md5_hex(bytes.data(), static_cast<size_t>(w) * h * 4);
  const size_t c = static_cast<size_t>(w) * (h - h % 16 + 16);
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
  std::vector<uint8_t> planes(bytes.begin(), bytes.begin() + luma);
  planes.insert(planes.end(), bytes.begin() + c + c / 4, bytes.begin() + c + c / 4 + chroma);
  planes.insert(planes.end(), bytes.begin() + c, bytes.begin() + c + chroma);
  return ktv::test::md5_hex(planes.data(), planes.size());
}

// Threads of this process, and those of them whose name starts with the prefix.
int thread_count(const std::string& prefix = "") {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string name;
    std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm") >> name;
    if (name.rfind(prefix, 0) == 0) ++n;
  }
  closedir(dir);
  return n;
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 5000ms) {
  const auto end = clock_type::now() + limit;
  while (clock_type::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

class ffmpeg_media_test : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    g_starting_up = false;
    audio_test::use_alsa(audio_test::alsa_setup::no_device);
    media_cache_gl_test::SetUp();
  }
  void TearDown() override {
    media_cache_gl_test::TearDown();  // the cache waits for every pipeline to end
    EXPECT_EQ(t_decoder::live_count(), 0);
    if (audio_) ktv_audiomanager::release();
    audio_ = nullptr;
    ktv_set_codec_question(nullptr);
  }

  // The null output (no device here) at 44.1 kHz on two channels.
  ktv_audiomanager* audio() {
    if (!audio_) audio_ = ktv_audiomanager::acquire();
    return audio_;
  }

  ktv_ffmpegmedia* open(const std::string& path) {
    ktv_cached_media* media = cache().open(path);
    EXPECT_NE(media, nullptr) << path;
    return dynamic_cast<ktv_ffmpegmedia*>(media);
  }

  // Fetches the clip's texture of the frame (as a layer does once per drawn frame) until it holds
  // the expected picture.
  bool shows(ktv_ffmpegmedia& media, player_clip& clip, int frame, const std::string& expected, bool planar,
             std::string* seen = nullptr) {
    std::string last;
    const bool found = eventually(
        [&] {
          unsigned int texture = static_cast<unsigned int>(frame);
          media.loadFrameIntoTexture(texture, &clip, 1);
          last = texture ? texture_hash(texture, media.width(), media.height(), planar) : "no texture";
          return last == expected;
        },
        10000ms);  // generous: a sanitizer build on a busy machine decodes slowly
    if (seen) {
      *seen = last;
      if (t_decoder* pipeline = media.pipeline_of(&clip)) {
        *seen += "; the ring holds";
        for (int32_t n : pipeline->texture_frames()) *seen += " " + std::to_string(n);
        *seen += " after " + std::to_string(pipeline->uploaded_count()) + " pictures";
      }
    }
    return found;
  }

 private:
  ktv_audiomanager* audio_ = nullptr;
};

TEST_F(ffmpeg_media_test, frames_arrive_in_order_at_the_frame_clock) {
  ffmpeg_test_clips& clips = ffmpeg_test_clips::get();
  struct row {
    std::string pixel_format;
    bool planar;
  };
  for (const row& r : {row{"yuv420p", true}, row{"yuv444p", false}}) {
    SCOPED_TRACE(r.pixel_format);
    const std::string& file = clips.tone_clip(r.pixel_format);
    const std::vector<std::string>& hashes = r.planar ? clips.native_hashes(file) : clips.bgra_hashes(file);
    ASSERT_EQ(hashes.size(), 50u);
    ktv_ffmpegmedia* media = open(file);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->frame_count(), 50u);
    EXPECT_FLOAT_EQ(media->frame_ms(), 40.0f);
    EXPECT_EQ(media->is_flag_35(), r.planar);
    EXPECT_EQ(media->get_shader_name(), r.planar ? "sys_yuv420bgra" : "sys_FFMpegBGRA");
    EXPECT_EQ(media->get_slowmotion_shader_name(), r.planar ? "sys_yuv420bgra_slomo" : "sys_FFMpegBGRASlowMotion");
    EXPECT_EQ(media->pixel_format_name, r.planar ? "YUV420p" : "YUV444p");
    EXPECT_EQ(media->video_codec_name, "h264");
    EXPECT_EQ(media->audio_channels, 1);
    EXPECT_EQ(media->get_decoder_count(), 1) << "one spare pipeline decodes ahead after the open";

    audio();
    player_clip clip;
    media->request_frames(true, &clip);
    EXPECT_EQ(media->get_decoder_count(), 0) << "the spare was lent";
    for (int k = 0; k < 50; ++k) {
      frame_clock_set(k * 40.0);
      clip.show(k);
      cache().update();
      std::string seen;
      ASSERT_TRUE(shows(*media, clip, k, hashes[k], r.planar, &seen)) << "frame " << k << " showed " << seen;
    }
    EXPECT_TRUE(media->is_user_ready(&clip));
    media->request_frames(false, &clip);
    EXPECT_EQ(media->lent_count(), 0u);
  }
}

TEST_F(ffmpeg_media_test, seeks_land_on_the_frame_asked_for) {
  ffmpeg_test_clips& clips = ffmpeg_test_clips::get();
  const std::string& file = clips.tone_clip("yuv420p");
  const std::vector<std::string>& hashes = clips.native_hashes(file);
  ASSERT_EQ(hashes.size(), 50u);
  ktv_ffmpegmedia* media = open(file);
  ASSERT_NE(media, nullptr);
  player_clip clip;
  media->request_frames(true, &clip);
  ASSERT_TRUE(shows(*media, clip, 0, hashes[0], true));

  // The media's seek (GUI thread), forward between key frames; the progress is the position's share.
  clip.show(30);
  double progress = -1;
  media->seek_user(&clip, 30, progress);
  EXPECT_NEAR(progress, 0.6, 0.001);
  EXPECT_TRUE(shows(*media, clip, 30, hashes[30], true));
  // A jump the clip asks for through its clock (a loop), backward onto a key frame.
  clip.jump_to(12);
  EXPECT_TRUE(shows(*media, clip, 12, hashes[12], true));
  clip.jump_to(45);
  EXPECT_TRUE(shows(*media, clip, 45, hashes[45], true));
  // Paused, the media's seek still moves the picture; the frame asked for is the one shown.
  double speed = 0;
  media->limit_speed(&clip, speed);
  clip.show(7);
  media->seek_user(&clip, 7, progress);
  EXPECT_TRUE(shows(*media, clip, 7, hashes[7], true));
  media->detach_user(&clip);
  EXPECT_EQ(media->lent_count(), 0u);
}

// The clip's clock has run ahead of the read-ahead while its first pictures came (a loaded
// machine), and every drawn frame moves it on by more pictures than the read-ahead holds (a slow
// GUI thread). The pipeline must catch up between two drawn frames and go on showing the frame
// asked for, not drop each batch of pictures as stale for ever.
TEST_F(ffmpeg_media_test, a_clip_whose_first_pictures_come_late_catches_up_and_plays_on) {
  ffmpeg_test_clips& clips = ffmpeg_test_clips::get();
  const std::string& file = clips.tone_clip("yuv420p");
  const std::vector<std::string>& hashes = clips.native_hashes(file);
  ASSERT_EQ(hashes.size(), 50u);
  ktv_ffmpegmedia* media = open(file);
  ASSERT_NE(media, nullptr);
  player_clip clip;
  media->request_frames(true, &clip);
  ASSERT_TRUE(shows(*media, clip, 1, hashes[1], true));
  ASSERT_TRUE(media->is_user_ready(&clip)) << "the clip's clock runs from here";
  t_decoder* pipeline = media->pipeline_of(&clip);
  ASSERT_NE(pipeline, nullptr);
  constexpr int kFramesPerDraw = 2 * static_cast<int>(t_unpacker::kPicturesAhead) - 1;
  for (int wanted = 20; wanted < 50; wanted += kFramesPerDraw) {
    SCOPED_TRACE(wanted);
    clip.show(wanted);
    const int uploaded = pipeline->uploaded_count();
    unsigned int texture = static_cast<unsigned int>(wanted);
    media->loadFrameIntoTexture(texture, &clip, 1);  // one drawn frame
    ASSERT_TRUE(eventually([&] { return pipeline->uploaded_count() > uploaded; }))
        << "a picture of the frame asked for is ready before the next drawn frame";
    std::string seen;
    EXPECT_TRUE(shows(*media, clip, wanted, hashes[wanted], true, &seen)) << seen;
  }
  media->request_frames(false, &clip);
}

TEST_F(ffmpeg_media_test, the_tone_is_mixed_at_its_level_while_the_clip_plays) {
  ktv_audiomanager* manager = audio();
  ASSERT_TRUE(manager->is_null_output());
  const double rate = manager->get_samplerate();
  audio_test::recorder recorder(manager);
  ktv_ffmpegmedia* media = open(ffmpeg_test_clips::get().tone_clip("yuv420p"));
  ASSERT_NE(media, nullptr);
  player_clip clip;
  media->request_frames(true, &clip);
  media->set_audio_mapping(&clip, {0, 0});  // the mono sound on both outputs
  const auto start = clock_type::now();
  while (clock_type::now() - start < 1600ms) {
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    frame_clock_set(ms);
    clip.show(ms / 40.0);
    cache().update();
    unsigned int texture = static_cast<unsigned int>(ms / 40.0);
    media->loadFrameIntoTexture(texture, &clip, 0);
    std::this_thread::sleep_for(5ms);
  }
  media->request_frames(false, &clip);
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<int16_t> out = recorder.channel(channel);
    const auto [first, last] = audio_test::sounding_range(out, 4000);
    ASSERT_GT(last, first + static_cast<size_t>(rate)) << "at least a second of the tone";
    // Away from the fades at both ends.
    const size_t from = first + static_cast<size_t>(rate / 10), to = last - static_cast<size_t>(rate / 10);
    EXPECT_NEAR(audio_test::zero_crossing_frequency(out, from, to, rate), 1000.0, 10.0);
    EXPECT_NEAR(audio_test::rms(out, from, to), 0.5 * 32767 / std::sqrt(2.0), 0.1 * 11585);
    EXPECT_LE(audio_test::peak(out, from, to), 17500);
  }
  EXPECT_TRUE(eventually([] { return t_audiomanager_clip::live_count() == 0; })) << "the feed was let go";
}

TEST_F(ffmpeg_media_test, reopening_the_audio_output_while_clips_play_keeps_the_sound) {
  ktv_audiomanager* manager = audio();
  ktv_ffmpegmedia* media = open(ffmpeg_test_clips::get().tone_clip("yuv420p"));
  ASSERT_NE(media, nullptr);
  player_clip a, b;
  media->request_frames(true, &a);
  media->request_frames(true, &b);
  media->set_audio_mapping(&a, {0, 0, 0, 0});
  media->set_audio_mapping(&b, {0, -1, 0, -1});
  const auto start = clock_type::now();
  auto play_for = [&](std::chrono::milliseconds length) {
    const auto end = clock_type::now() + length;
    while (clock_type::now() < end) {
      const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
      for (player_clip* clip : {&a, &b}) {
        clip->show(std::fmod(ms, 1800.0) / 40.0);
        unsigned int texture = static_cast<unsigned int>(std::fmod(ms, 1800.0) / 40.0);
        media->loadFrameIntoTexture(texture, clip, 0);
      }
      cache().update();
      std::this_thread::sleep_for(3ms);
    }
  };
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(manager->open_null_output(44100, i % 2 ? 4 : 2, 0.05), 0);
    play_for(60ms);
  }
  ASSERT_EQ(manager->open_null_output(44100, 2, 0.1), 0);
  audio_test::recorder recorder(manager);
  play_for(700ms);
  const std::vector<int16_t> out = recorder.channel(0);
  const auto [first, last] = audio_test::sounding_range(out, 4000);
  EXPECT_GT(last, first + 44100 / 4) << "the tone still plays after the reopens";
  media->request_frames(false, &a);
  media->request_frames(false, &b);
}

TEST_F(ffmpeg_media_test, decoder_threads_end_when_their_user_or_media_goes) {
  const std::string& file = ffmpeg_test_clips::get().tone_clip("yuv420p");
  audio();
  const int baseline = thread_count();
  for (int i = 0; i < 12; ++i) {
    ktv_ffmpegmedia* media = open(file);
    ASSERT_NE(media, nullptr);
    {
      player_clip clip;
      media->request_frames(true, &clip);
      media->set_audio_mapping(&clip, {0, 0});
      for (int k = 0; k < 3; ++k) {
        clip.show(k);
        unsigned int texture = static_cast<unsigned int>(k);
        media->loadFrameIntoTexture(texture, &clip, 0);
        std::this_thread::sleep_for(2ms);
      }
      EXPECT_TRUE(eventually([] { return thread_count("ffdecoder_") >= 1 && thread_count("ffunpacker_") >= 1; }));
      // Every other clip goes without letting go of its pipeline: the media's upkeep takes it back.
      if (i % 2 == 0) media->request_frames(false, &clip);
    }
    cache().update();
    EXPECT_EQ(media->lent_count(), 0u);
    ASSERT_TRUE(cache().release(file));  // the media goes with its spare pipelines
  }
  EXPECT_TRUE(eventually([] { return t_decoder::live_count() == 0; }));
  EXPECT_TRUE(eventually([] { return thread_count("ffdecoder_") + thread_count("ffunpacker_") == 0; }));
  EXPECT_TRUE(eventually([&] { return thread_count() <= baseline; }))
      << thread_count() << " threads, " << baseline << " before";

  // A media destroyed while a clip still plays it stops that pipeline too.
  ktv_ffmpegmedia* media = open(file);
  ASSERT_NE(media, nullptr);
  player_clip clip;
  media->request_frames(true, &clip);
  remake_cache();
  EXPECT_EQ(t_decoder::live_count(), 0);
  EXPECT_TRUE(eventually([] { return thread_count("ffdecoder_") + thread_count("ffunpacker_") == 0; }));
}

TEST_F(ffmpeg_media_test, spare_pipelines_speeds_and_play_modes) {
  ktv_ffmpegmedia* media = open(ffmpeg_test_clips::get().tone_clip("yuv420p"));
  ASSERT_NE(media, nullptr);
  config().set_int("/media/ffmpeg/", "preloaded_decoders", 3);
  EXPECT_EQ(media->get_decoder_count(), 1);
  media->preload_decoders();
  EXPECT_EQ(media->get_decoder_count(), 3);
  player_clip clip;
  media->request_frames(true, &clip);
  EXPECT_EQ(media->get_decoder_count(), 2);
  t_decoder* lent = media->pipeline_of(&clip);
  ASSERT_NE(lent, nullptr);
  media->request_frames(true, &clip);
  EXPECT_EQ(media->pipeline_of(&clip), lent) << "an active user keeps its pipeline";
  EXPECT_EQ(media->get_decoder_count(), 2);

  float low = -1, high = -1;
  media->get_speed_range(low, high);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 1.0f);
  for (const auto& [asked, held] : {std::pair{2.0, 1.0}, {-1.0, 0.0}, {0.123456, 0.123456}}) {
    double speed = asked;
    media->limit_speed(&clip, speed);
    EXPECT_DOUBLE_EQ(speed, held) << asked;
  }
  EXPECT_DOUBLE_EQ(lent->get_speed(), 0.1235) << "the pipeline keeps four decimals";
  for (const auto& [mode, supported] :
       {std::pair{"bounce", false}, {"jitter", false}, {"random", false}, {"loop", true}, {"oneshot", true}}) {
    EXPECT_EQ(media->supports_play_mode(mode), supported) << mode;
  }

  media->request_frames(false, &clip);
  EXPECT_EQ(media->get_decoder_count(), 0) << "taking a pipeline back stops the spares too";
  ktv::test::log_capture log;
  player_clip other;
  media->set_audio_mapping(&other, {0});
  EXPECT_FALSE(media->is_user_ready(&other));
  unsigned int texture = 3;
  media->loadFrameIntoTexture(texture, &other, 0);
  EXPECT_EQ(texture, g_tex_black) << "a user without a pipeline gets one, and black for now";
  EXPECT_NE(media->pipeline_of(&other), nullptr);
  media->detach_user(&other);
}

TEST_F(ffmpeg_media_test, jumps_near_the_end_of_a_sound_file_keep_the_pipeline_serving) {
  audio();
  ktv_ffmpegmedia* sound = open(ffmpeg_test_clips::get().audio_clip());
  ASSERT_NE(sound, nullptr);
  player_clip clip;
  sound->request_frames(true, &clip);
  const double frame_ms = 1000.0 / 30;
  // Each jump lands where the sound ends within the read-ahead's first top-up; the pipeline still
  // takes the next jump (and any later one) from its clock.
  for (const double frame : {27.0, 28.5, 29.0, 3.0, 28.0, 6.0}) {
    SCOPED_TRACE(frame);
    clip.jump_to(frame, frame_ms);
    ASSERT_TRUE(eventually([&] {
      unsigned int texture = static_cast<unsigned int>(frame);
      sound->loadFrameIntoTexture(texture, &clip, 0);
      return !clip.jump_pending();
    }));
  }
  sound->request_frames(false, &clip);
}

TEST_F(ffmpeg_media_test, sound_files_and_files_that_cannot_open) {
  ffmpeg_test_clips& clips = ffmpeg_test_clips::get();
  ktv_ffmpegmedia* sound = open(clips.audio_clip());
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->has_video());
  EXPECT_FLOAT_EQ(sound->frame_ms(), 33.333332f);
  EXPECT_NEAR(static_cast<int>(sound->frame_count()), 30, 1) << "1 s at 30 frames a second";
  EXPECT_GT(sound->width(), 0);
  EXPECT_EQ(sound->audio_channels, 2);
  EXPECT_EQ(sound->audio_codec_name, "aac");

  const std::string noise = clips.folder() + "/noise.mp4";
  ktv::test::write_file(noise, std::string(500, 'x'));
  ktv_ffmpegmedia direct;
  EXPECT_FALSE(direct.openVerifyInit(noise));
  EXPECT_EQ(direct.error_text(), "FFMPEG Media/openVerifyInit: Cannot open Video noise.mp4:cannot open video");
  EXPECT_EQ(direct.get_decoder_count(), 0);
}

// The stream textures are made at the size the container claims: the codec's own first picture must
// have that size, within the texture limit, before anything of that size is made.
TEST_F(ffmpeg_media_test, videos_whose_pictures_are_not_what_the_file_claims_do_not_open) {
  const std::string folder = ktv::test::fresh_folder("claims");
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "hap", folder + "/true.mov"}));
  const std::string movie = ktv::test::read_file(folder + "/true.mov");
  const size_t entry = movie.find("Hap1") - 4;  // the sample entry: its width and height at 32
  ASSERT_LT(entry, movie.size());
  const auto claiming = [&](int width, int height) {
    std::string bytes = movie;
    const char size[4] = {static_cast<char>(width >> 8), static_cast<char>(width), static_cast<char>(height >> 8),
                          static_cast<char>(height)};
    bytes.replace(entry + 32, 4, size, 4);
    const std::string path = folder + "/claims_" + std::to_string(width) + ".mov";
    ktv::test::write_file(path, bytes);
    return path;
  };
  struct row {
    std::string path;
    std::string refusal;  // empty: it opens
  };
  const row rows[] = {
      {folder + "/true.mov", ""},
      {claiming(16000, 16000), "ME033: no picture of the 16000 x 16000 the file claims could be decoded"},
      {claiming(640, 480), "ME033: no picture of the 640 x 480 the file claims could be decoded"},
      {claiming(20000, 240), "ME033: the file claims pictures of 20000 x 240, beyond this system's texture limit"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    ::malloc_trim(0);
    const uint64_t held = ktv::test::memory_held_bytes();
    ktv::test::reset_peak_memory();
    {
      ktv_ffmpegmedia media;
      EXPECT_EQ(media.openVerifyInit(r.path), r.refusal.empty()) << media.error_text();
      if (!r.refusal.empty()) {
        EXPECT_NE(media.error_text().find(r.refusal), std::string::npos) << "[" << media.error_text() << "]";
        EXPECT_EQ(media.get_decoder_count(), 0);
      } else {
        EXPECT_EQ(media.width(), 320);
      }
    }
    EXPECT_LT(ktv::test::peak_memory_bytes(), held + (256u << 20)) << "nothing of the claimed size was made";
  }
}

TEST_F(ffmpeg_media_test, a_file_gone_after_it_opened_is_named_once_and_shows_the_placeholder) {
  const std::string file = ffmpeg_test_clips::get().folder() + "/going.mkv";
  ASSERT_EQ(std::system(("cp '" + ffmpeg_test_clips::get().tone_clip("yuv420p") + "' '" + file + "'").c_str()), 0);
  ktv_ffmpegmedia* media = open(file);
  ASSERT_NE(media, nullptr);
  EXPECT_FALSE(media->is_unavailable());
  player_clip first;
  media->request_frames(true, &first);
  media->request_frames(false, &first);  // the spares go with the pipeline taken back
  ASSERT_EQ(::unlink(file.c_str()), 0);

  ktv::test::log_capture log;
  config().set_int("/media/ffmpeg/", "preloaded_decoders", 2);
  player_clip later;
  for (int attempt = 0; attempt < 3; ++attempt) {
    media->preload_decoders();
    unsigned int texture = 0;
    media->loadFrameIntoTexture(texture, &later, 0);
    EXPECT_EQ(texture, g_tex_transparent_white) << "the placeholder, attempt " << attempt;
  }
  EXPECT_EQ(media->get_decoder_count(), 0);
  EXPECT_EQ(media->unavailable_reason(), "the file does not exist");
  const std::vector<std::string> errors = log.errors();
  ASSERT_EQ(errors.size(), 1u) << "named once";
  EXPECT_EQ(errors.front(),
            "ME032: Cannot open the media " + file + ": the file does not exist; its clips show the placeholder");
  EXPECT_FALSE(log.contains("P003")) << "no memory pressure is claimed for a missing file";

  // Back again: the next user plays it.
  ASSERT_EQ(std::system(("cp '" + ffmpeg_test_clips::get().tone_clip("yuv420p") + "' '" + file + "'").c_str()), 0);
  media->preload_decoders();
  EXPECT_FALSE(media->is_unavailable());
  EXPECT_EQ(media->get_decoder_count(), 2);
  media->detach_user(&later);
}

TEST_F(ffmpeg_media_test, the_codec_choice_per_file) {
  const std::string& file = ffmpeg_test_clips::get().tone_clip("yuv420p");
  std::string choice, key;
  read_media_file_settings(file, choice, key);
  const std::string section = "/media/mediafilesettings/" + key + "/";
  auto stored = [&] { return config().get_string(section, "internal_externalcodec", "unknown"); };
  int questions = 0;
  t_codec_answer answer;
  ktv_set_codec_question([&](const std::string& title) {
    ++questions;
    EXPECT_EQ(title, "tone_yuv420p.mkv");
    return answer;
  });

  using route = std::optional<t_codec_route>;
  const route external = t_codec_route::external, internal = t_codec_route::internal;
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), external);
  EXPECT_EQ(stored(), "external") << "preferring external codecs stores the choice without a question";
  config().set_string(section, "internal_externalcodec", "internal");
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), internal);
  t_codec_route classified = t_codec_route::external;
  EXPECT_EQ(ktv_globalmediacache::classify(file, &classified), MEDIA_TYPE_FFMPEG) << "either answer opens the file";
  EXPECT_EQ(classified, t_codec_route::internal);
  config().set_string(section, "internal_externalcodec", "something else");
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), external);

  config().set_bool("/media/ffmpeg/", "prefer_external", false);
  config().set_string(section, "internal_externalcodec", "unknown");
  answer = {true, true};
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), internal);
  EXPECT_EQ(stored(), "internal");
  config().set_string(section, "internal_externalcodec", "unknown");
  answer = {false, false};
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), external);
  EXPECT_EQ(stored(), "unknown") << "not remembered";
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(ffmpeg_test_clips::get().audio_clip()), external);
  EXPECT_EQ(questions, 2) << "sound files are played live without a question";
  {
    // A load nobody opened by hand asks nobody and stores nothing: the operator's next load asks.
    const ktv_unattended_load_scope unattended;
    answer = {true, true};
    EXPECT_EQ(ktv_ffmpegmedia::codec_check(file), external);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(stored(), "unknown");
  }
  EXPECT_EQ(ktv_ffmpegmedia::codec_check(ffmpeg_test_clips::get().folder() + "/missing.mkv"), route());
}

// A cached texture read back, rows as the texture holds them (the bottom of the picture first).
std::string cached_texture_hash(GLuint texture, int w, int h) {
  if (texture == 0 || texture == g_tex_black) return "no picture";
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return ktv::test::md5_hex(bytes.data(), bytes.size());
}

// A converted video: 64 x 48, 120 frames at 25 fps (H.264 in 4:4:4, so its decoded pictures are BGRA
// like the cache's), with or without sound, and its frame cache where KTV_ENCODER puts it.
class ffmpeg_framecache_test : public ffmpeg_media_test {
 protected:
  static constexpr int kW = 64, kH = 48, kFrames = 120;
  void configure(ktv_configuration& c) override {
    ffmpeg_media_test::configure(c);
    c.set_int("/filecache/", "usecache", 2);
    c.set_string("/filecache/", "abspath_x64", folder() + "/frames/");
  }
  static std::string folder() {
    static const std::string f = ktv::test::fresh_folder("ffmpeg-framecache");
    return f;
  }
  // The clip (made once per name) with its cache written anew; frames top row first.
  std::string converted(const std::string& name, bool sound) {
    const std::string clip = folder() + "/" + name;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25"};
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"});
    args.insert(args.end(), {"-frames:v", "120", "-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv444p"});
    if (sound) args.insert(args.end(), {"-c:a", "pcm_s16le", "-shortest"});
    args.push_back(clip);
    if (!std::filesystem::exists(clip)) EXPECT_TRUE(ktv::test::run_ffmpeg(args));
    // The video an hour older than its cache.
    ktv::test::set_file_times(clip, std::time(nullptr) - 3600);
    frames = ktv::test::ffmpeg_bgra_frames(clip, kW, kH, clip + ".bgra");
    EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
    std::filesystem::remove_all(video_cache_folder(clip));
    EXPECT_TRUE(ktv::test::write_video_cache(video_cache_folder(clip), kW, kH, frames, 40.0f, true));
    return clip;
  }
  std::string frame_hash(int i) const {
    const std::vector<uint8_t> turned = ktv::test::rows_turned(frames[i], kW, kH);
    return ktv::test::md5_hex(turned.data(), turned.size());
  }
  unsigned int draw(ktv_ffmpegmedia& media, player_clip& clip, int frame, uint32_t slot = 0) {
    clip.show(frame);
    unsigned int texture = static_cast<unsigned int>(frame);
    media.loadFrameIntoTexture(texture, &clip, slot);
    return texture;
  }
  std::vector<std::vector<uint8_t>> frames;
};

TEST_F(ffmpeg_framecache_test, a_converted_video_shows_its_cached_frames_decodes_no_picture_and_keeps_its_sound) {
  const std::string clip = converted("sound.mkv", true);
  ktv_ffmpegmedia* media = open(clip);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->pictures(), ktv_ffmpegmedia::t_pictures::frame_cache);
  EXPECT_TRUE(media->plays_from_frame_cache());
  EXPECT_EQ(media->frame_count(), 120u);
  EXPECT_FLOAT_EQ(media->frame_ms(), 40.0f);
  EXPECT_EQ(media->cache_folder(), video_cache_folder(clip));
  EXPECT_EQ(media->get_shader_name(), "0-No-Effect") << "cached pictures lie bottom row first";
  EXPECT_FALSE(media->is_flag_36());
  EXPECT_TRUE(media->has_audio());

  audio();
  player_clip user;
  media->request_frames(true, &user);
  t_decoder* sound = media->pipeline_of(&user);
  ASSERT_NE(sound, nullptr) << "the sound still comes from the file";
  EXPECT_FALSE(sound->has_video()) << "no picture is decoded";
  EXPECT_EQ(t_decoder::live_count(), 1);
  float lowest = 0, highest = 0;
  media->get_speed_range(lowest, highest);
  EXPECT_EQ(highest, 1.0f) << "the sound plays forward only";

  for (int k : {0, 1, 37, 50, 99, 119, 3}) {
    EXPECT_EQ(cached_texture_hash(draw(*media, user, k), kW, kH), frame_hash(k)) << "frame " << k;
  }
  // A second slot (an effect's next frame) keeps a texture of its own; asking again for the frame a
  // slot holds answers it as it is.
  const unsigned int now = draw(*media, user, 40), next = draw(*media, user, 41, 1);
  EXPECT_NE(now, next);
  EXPECT_EQ(draw(*media, user, 40), now);
  EXPECT_EQ(cached_texture_hash(now, kW, kH), frame_hash(40));
  EXPECT_EQ(cached_texture_hash(next, kW, kH), frame_hash(41));
  media->request_frames(false, &user);
  EXPECT_EQ(media->lent_count(), 0u);
}

TEST_F(ffmpeg_framecache_test, a_chunk_that_fails_while_playing_hands_the_pictures_to_decoding_without_a_gap) {
  const std::string clip = converted("damaged.mkv", false);
  const std::vector<std::string> decoded = ktv::test::ffmpeg_framemd5(clip, {"-pix_fmt", "bgra"}, clip + ".md5");
  ASSERT_EQ(decoded.size(), 120u);
  // The third record of chunk 50 ends beyond the file: the chunk reader refuses the chunk.
  const std::string chunk = video_cache_folder(clip) + "__50.kqc";
  std::string bytes = ktv::test::read_file(chunk);
  ASSERT_GT(bytes.size(), 400u);
  const auto get32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
  };
  const uint32_t second = get32(333);
  const uint32_t third = get32(second);
  for (int i = 0; i < 4; ++i) bytes[third + i] = static_cast<char>(0x7F);
  ktv::test::write_file(chunk, bytes);

  ktv::test::log_capture log;
  ktv_ffmpegmedia* media = open(clip);
  ASSERT_NE(media, nullptr);
  ASSERT_EQ(media->pictures(), ktv_ffmpegmedia::t_pictures::frame_cache);
  player_clip user;
  media->request_frames(true, &user);
  EXPECT_EQ(t_decoder::live_count(), 0) << "a video without sound needs no pipeline at all";
  float lowest = 0, highest = 0;
  media->get_speed_range(lowest, highest);
  EXPECT_EQ(lowest, -5.0f) << "cached pictures without sound play any way";
  EXPECT_TRUE(media->supports_play_mode("bounce"));
  for (int k = 40; k < 50; ++k) ASSERT_EQ(cached_texture_hash(draw(*media, user, k), kW, kH), frame_hash(k)) << k;

  // Frame 50 lies in the refused chunk: the last picture stays on show until the decoder has its
  // first pictures, then the decoded frames follow; no draw in between answers nothing.
  const unsigned int last = draw(*media, user, 50);
  EXPECT_EQ(cached_texture_hash(last, kW, kH), frame_hash(49));
  EXPECT_EQ(media->pictures(), ktv_ffmpegmedia::t_pictures::leaving_cache);
  log.Flush();
  EXPECT_TRUE(
      log.contains("ME029: The frame cache of damaged.mkv cannot give frame 50 (the chunk __50.kqc is refused)"))
      << "notices: " << ::testing::PrintToString(log.notices());
  int draws = 0;
  ASSERT_TRUE(eventually(
      [&] {
        cache().update();
        const unsigned int texture = draw(*media, user, 50);
        EXPECT_NE(texture, 0u);
        EXPECT_NE(texture, g_tex_black) << "draw " << draws;
        ++draws;
        return media->pictures() == ktv_ffmpegmedia::t_pictures::decoder;
      },
      10000ms));
  EXPECT_TRUE(shows(*media, user, 50, decoded[50], false));
  for (int k = 51; k < 56; ++k) {
    frame_clock_set(k * 40.0);
    user.show(k);
    cache().update();
    EXPECT_TRUE(shows(*media, user, k, decoded[k], false)) << "frame " << k;
  }
  EXPECT_EQ(media->get_shader_name(), "sys_FFMpegBGRA");
  int notices = 0;
  for (const std::string& n : log.notices()) notices += n.find("ME029") != std::string::npos;
  EXPECT_EQ(notices, 1) << "once per media";
  media->request_frames(false, &user);
}

TEST_F(ffmpeg_framecache_test, caches_that_cannot_be_used_are_named_and_the_internal_codec_still_opens_the_file) {
  const std::string stale = converted("stale.mkv", true);
  const std::string internal = converted("internal.mkv", true);
  const std::string none = converted("none.mkv", true);
  std::filesystem::remove_all(video_cache_folder(none));
  // The video touched after its conversion: the cache is stale.
  ktv::test::set_file_times(stale, std::time(nullptr) + 60);

  ktv::test::log_capture log;
  ktv_ffmpegmedia* decoded = open(stale);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->pictures(), ktv_ffmpegmedia::t_pictures::decoder);
  log.Flush();
  EXPECT_TRUE(
      log.contains("ME027: The frame cache of stale.mkv is not used: the video is newer than its frame cache; "
                   "the video is decoded"));

  // "Internal Codec" remembered: with a cache the pictures come from it alone, without sound.
  const auto remember_internal = [&](const std::string& file) {
    std::string choice, key;
    read_media_file_settings(file, choice, key);
    config().set_string("/media/mediafilesettings/" + key + "/", "internal_externalcodec", "internal");
    return "/media/mediafilesettings/" + key + "/";
  };
  remember_internal(internal);
  ktv_ffmpegmedia* silent = open(internal);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->pictures(), ktv_ffmpegmedia::t_pictures::frame_cache);
  EXPECT_FALSE(silent->has_audio());
  player_clip user;
  silent->request_frames(true, &user);
  EXPECT_EQ(silent->pipeline_of(&user), nullptr) << "nothing decodes, not even the sound";
  EXPECT_EQ(cached_texture_hash(draw(*silent, user, 77), kW, kH), frame_hash(77));
  EXPECT_TRUE(silent->supports_play_mode("random"));
  silent->request_frames(false, &user);

  // Without a cache "Internal Codec" decodes the file all the same and forgets the choice.
  const std::string section = remember_internal(none);
  ktv_ffmpegmedia* fallen_back = open(none);
  ASSERT_NE(fallen_back, nullptr) << "every answer opens the file";
  EXPECT_TRUE(fallen_back->has_audio()) << "decoded with its sound, as by the external codec";
  EXPECT_EQ(fallen_back->pictures(), ktv_ffmpegmedia::t_pictures::decoder);
  EXPECT_EQ(config().get_string(section, "internal_externalcodec", "?"), "unknown");
  log.Flush();
  EXPECT_TRUE(
      log.contains("ME028: \"Internal Codec\" plays none.mkv from the frame cache KTV_ENCODER makes of it, and "
                   "there is none: the video is decoded, and a remembered choice for the file is cleared"));
}

}  // namespace
