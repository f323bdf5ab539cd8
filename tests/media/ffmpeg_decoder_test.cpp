// ktv_ffmpeg_decoder against ffmpeg's own decoding of the same tiny clips: every frame, bit for bit,
// in BGRA and in the decoder's pixel format; the facts; the result codes; sound; the packet rings;
// and a decoder that refuses input while it holds output.

#include "media/ffmpeg_test_media.h"
#include "audio/ktv_audio_rate.h"
#include "media/ktv_ffmpeg_decoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <deque>

namespace {

using ktv::test::ffmpeg_test_clips;
using ktv::test::md5_hex;

std::string bgra_hash(ktv_ffmpeg_decoder& d) {
  const uint8_t* p = d.get_frame_bgra_packed();
  if (!p) return "(no picture)";
  return md5_hex(p, static_cast<size_t>(d.get_width()) * d.get_height() * 4);
}

std::string native_hash(ktv_ffmpeg_decoder& d) {
  AVFrame* frame = nullptr;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  if (d.take_current_frame(&frame, &format) != 0 || !frame->data[0]) {
    ktv_ffmpeg_decoder::free_frame(&frame);
    return "(no picture)";
  }
  const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
  std::vector<uint8_t> bytes(size);
  av_image_copy_to_buffer(bytes.data(), size, frame->data, frame->linesize, format, frame->width, frame->height, 1);
  ktv_ffmpeg_decoder::free_frame(&frame);
  return md5_hex(bytes.data(), bytes.size());
}

// Decodes to the end; the BGRA hash of every picture (and positions in ms).
std::vector<std::string> decode_all(ktv_ffmpeg_decoder& d, std::vector<int64_t>* positions = nullptr) {
  std::vector<std::string> hashes;
  int code;
  while ((code = d.decode_next_video_frame()) == 0 && hashes.size() < 1000) {
    hashes.push_back(bgra_hash(d));
    if (positions) positions->push_back(d.get_position_ms());
  }
  EXPECT_EQ(code, FFMPEG_DECODER_VIDEO_END);
  return hashes;
}

TEST(ffmpeg_decoder, decodes_every_frame_as_ffmpeg_does_in_bgra_and_native_format) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<std::string>& bgra = clips.bgra_hashes(clips.h264_clip());
  const std::vector<std::string>& native = clips.native_hashes(clips.h264_clip());
  ASSERT_EQ(bgra.size(), 50u);
  ASSERT_EQ(native.size(), 50u);

  ktv_ffmpeg_decoder d(clips.h264_clip());
  ASSERT_EQ(d.open(), 0);
  for (size_t i = 0; i < bgra.size(); ++i) {
    ASSERT_EQ(d.decode_next_video_frame(), 0) << "frame " << i;
    EXPECT_EQ(d.get_position_ms(), static_cast<int64_t>(i) * 40) << "frame " << i;
    EXPECT_EQ(d.get_current_frame_index(), i);
    EXPECT_EQ(bgra_hash(d), bgra[i]) << "BGRA frame " << i;
    EXPECT_EQ(native_hash(d), native[i]) << "native frame " << i;
  }
  // The decoder's held-back pictures all came out; then the end.
  EXPECT_EQ(d.decode_next_video_frame(), FFMPEG_DECODER_VIDEO_END);
  EXPECT_EQ(d.decode_next_video_frame(), FFMPEG_DECODER_VIDEO_END);
}

TEST(ffmpeg_decoder, converted_pictures_follow_the_requested_format) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<std::string> rgb =
      ktv::test::ffmpeg_framemd5(clips.h264_clip(), {"-pix_fmt", "rgb24"}, clips.folder() + "/rgb.txt");
  ASSERT_FALSE(rgb.empty());
  ktv_ffmpeg_decoder d(clips.h264_clip());
  ASSERT_EQ(d.open(), 0);
  ASSERT_EQ(d.decode_next_video_frame(), 0);
  int line = 0;
  const uint8_t* p = d.get_frame_rgb24(&line);
  ASSERT_NE(p, nullptr);
  ASSERT_GE(line, 70 * 3);
  std::vector<uint8_t> packed;
  for (int y = 0; y < 40; ++y) packed.insert(packed.end(), p + y * line, p + y * line + 70 * 3);
  EXPECT_EQ(md5_hex(packed.data(), packed.size()), rgb[0]);
  // Asked again for the same picture: the cached conversion.
  EXPECT_EQ(d.get_frame_rgb24(&line), p);
  // Another format from the same decoder gets its own layout (and the BGRA copy agrees).
  std::vector<uint8_t> copy(70 * 40 * 4);
  AVFrame* frame = nullptr;
  ASSERT_EQ(d.take_current_frame(&frame, nullptr), 0);
  d.copy_frame_bgra(frame, copy.data());
  ktv_ffmpeg_decoder::free_frame(&frame);
  EXPECT_EQ(md5_hex(copy.data(), copy.size()), clips.bgra_hashes(clips.h264_clip())[0]);
  // The current frame was handed over: nothing to convert now.
  EXPECT_EQ(d.get_frame_bgra_packed(), nullptr);
}

TEST(ffmpeg_decoder, answers_the_facts_of_the_file) {
  auto& clips = ffmpeg_test_clips::get();
  ktv_ffmpeg_decoder d(clips.h264_clip());
  EXPECT_EQ(d.get_width(), 0);
  EXPECT_EQ(d.get_frame_rate(), -1);
  ASSERT_EQ(d.open(), 0);
  EXPECT_TRUE(d.has_video());
  EXPECT_TRUE(d.has_audio());
  EXPECT_EQ(d.get_width(), 70);
  EXPECT_EQ(d.get_height(), 40);
  EXPECT_DOUBLE_EQ(d.get_frame_rate(), 25.0);
  EXPECT_EQ(d.get_sample_rate(), 48000);
  EXPECT_EQ(d.get_audio_channels(), 1);
  std::string video, audio;
  d.get_video_codec_name(video);
  d.get_audio_codec_name(audio);
  EXPECT_EQ(video, "h264");
  EXPECT_EQ(audio, "aac");
  EXPECT_EQ(d.get_duration_state(), 11);
  ASSERT_EQ(d.decode_next_video_frame(), 0);
  EXPECT_EQ(d.get_duration_state(), 0);
  EXPECT_EQ(d.get_duration_ms(), 2000);
  EXPECT_EQ(d.ms_to_frame_index(1000), 25u);
  EXPECT_DOUBLE_EQ(d.frame_index_to_ms(25), 1000.0);
  EXPECT_EQ(d.get_video_codec_context()->pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_GT(d.get_bitrate_kbps(), 0);
}

TEST(ffmpeg_decoder, result_codes_of_open_and_close) {
  auto& clips = ffmpeg_test_clips::get();
  {
    ktv_ffmpeg_decoder d(clips.h264_clip());
    EXPECT_EQ(d.close(), FFMPEG_DECODER_NOT_INITIALIZED);
    EXPECT_EQ(d.decode_next_video_frame(), FFMPEG_DECODER_NOT_INITIALIZED);
    EXPECT_EQ(d.seek_ms(0), FFMPEG_DECODER_NOT_INITIALIZED);
    EXPECT_EQ(d.seek_exact(0), FFMPEG_DECODER_NOT_INITIALIZED);
    ASSERT_EQ(d.open(), 0);
    EXPECT_EQ(d.open(), FFMPEG_DECODER_ALREADY_INITIALIZED);
    EXPECT_EQ(d.close(), 0);
    EXPECT_EQ(d.close(), FFMPEG_DECODER_NOT_INITIALIZED);
    // Open again after close: decoding starts afresh.
    ASSERT_EQ(d.open(), 0);
    ASSERT_EQ(d.decode_next_video_frame(), 0);
    EXPECT_EQ(bgra_hash(d), clips.bgra_hashes(clips.h264_clip())[0]);
  }
  ktv_ffmpeg_decoder missing(clips.folder() + "/no such file.mp4");
  EXPECT_EQ(missing.open(), FFMPEG_DECODER_FILE_OPEN_ERROR);
  EXPECT_FALSE(missing.has_video());
  const std::string text = clips.folder() + "/notes.txt";
  ktv::test::write_file(text, "this is not a media file\n");
  ktv_ffmpeg_decoder not_media(text);
  const int code = not_media.open();
  EXPECT_TRUE(code == FFMPEG_DECODER_FILE_OPEN_ERROR || code == FFMPEG_DECODER_FORMAT_NOT_SUPPORTED) << code;
  // A media path is a local file: no protocol in it is ever followed.
  for (const char* url : {"http://127.0.0.1:9/clip.mp4", "concat:a.mp4|b.mp4", "pipe:0"}) {
    ktv_ffmpeg_decoder remote(url);
    EXPECT_EQ(remote.open(), FFMPEG_DECODER_FILE_OPEN_ERROR) << url;
  }
  EXPECT_STREQ(ffmpeg_result_text(FFMPEG_DECODER_VIDEO_END), "Video end reached");
  EXPECT_STREQ(ffmpeg_result_text(FFMPEG_DECODER_NO_FRAME), "No frame");
}

// Whatever is asked of a decoder that is not open (never opened, failed to open, closed again)
// answers "Not initialized" and reaches for no FFmpeg context.
TEST(ffmpeg_decoder, a_decoder_that_is_not_open_answers_not_initialized_to_every_call) {
  auto& clips = ffmpeg_test_clips::get();
  struct state {
    const char* name;
    std::string file;
    bool open_first;  // opened (and decoded from) before it is closed
  };
  const std::vector<state> states = {
      {"never opened", clips.h264_clip(), false},
      {"failed to open", clips.folder() + "/no such file.mp4", false},
      {"closed video", clips.h264_clip(), true},
      {"closed sound only", clips.audio_clip(), true},
  };
  using call = int (*)(ktv_ffmpeg_decoder&);
  const std::vector<std::pair<const char*, call>> calls = {
      {"decode_next_video_frame", [](ktv_ffmpeg_decoder& d) { return d.decode_next_video_frame(); }},
      {"decode_next_audio", [](ktv_ffmpeg_decoder& d) { return d.decode_next_audio(); }},
      {"fill_queue video", [](ktv_ffmpeg_decoder& d) { return d.fill_queue(ktv_ffmpeg_decoder::t_stream::video); }},
      {"fill_queue audio", [](ktv_ffmpeg_decoder& d) { return d.fill_queue(ktv_ffmpeg_decoder::t_stream::audio); }},
      {"read_one_packet", [](ktv_ffmpeg_decoder& d) { return d.read_one_packet(); }},
      {"decode_video_packet", [](ktv_ffmpeg_decoder& d) { return d.decode_video_packet(); }},
      {"decode_audio_packet", [](ktv_ffmpeg_decoder& d) { return d.decode_audio_packet(); }},
      {"seek_ms", [](ktv_ffmpeg_decoder& d) { return d.seek_ms(400); }},
      {"seek_exact", [](ktv_ffmpeg_decoder& d) { return d.seek_exact(400); }},
      {"seek_forward", [](ktv_ffmpeg_decoder& d) { return d.seek_forward(400); }},
      {"seek_audio", [](ktv_ffmpeg_decoder& d) { return d.seek_audio(400); }},
      {"seek_frame", [](ktv_ffmpeg_decoder& d) { return d.seek_frame(3); }},
      {"seek_previous_frame", [](ktv_ffmpeg_decoder& d) { return d.seek_previous_frame(); }},
      {"take_current_frame",
       [](ktv_ffmpeg_decoder& d) {
         AVFrame* f = nullptr;
         const int code = d.take_current_frame(&f, nullptr);
         ktv_ffmpeg_decoder::free_frame(&f);
         return code;
       }},
      {"close", [](ktv_ffmpeg_decoder& d) { return d.close(); }},
  };
  for (const state& s : states) {
    for (const auto& [name, fn] : calls) {
      ktv_ffmpeg_decoder d(s.file);
      if (s.open_first) {
        ASSERT_EQ(d.open(), 0) << s.name;
        ASSERT_EQ(d.has_video() ? d.decode_next_video_frame() : d.decode_next_audio(), 0) << s.name;
        ASSERT_EQ(d.close(), 0) << s.name;
      } else if (s.file != clips.h264_clip()) {
        ASSERT_NE(d.open(), 0) << s.name;
      }
      EXPECT_EQ(fn(d), FFMPEG_DECODER_NOT_INITIALIZED) << s.name << ": " << name;
      EXPECT_EQ(d.get_frame_bgra_packed(), nullptr) << s.name << ": " << name;
      EXPECT_EQ(d.get_width(), 0) << s.name;
      EXPECT_EQ(d.get_audio_channels(), 0) << s.name;
    }
  }
}

TEST(ffmpeg_decoder, other_containers_decode_the_same_pictures) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<std::string>& expected = clips.bgra_hashes(clips.h264_clip());
  for (const std::string& clip : {clips.ts_clip(), clips.cover_clip()}) {
    SCOPED_TRACE(clip);
    ktv_ffmpeg_decoder d(clip);
    ASSERT_EQ(d.open(), 0);
    EXPECT_EQ(d.get_width(), 70);  // the cover picture stream is not the video
    std::vector<int64_t> positions;
    EXPECT_EQ(decode_all(d, &positions), expected);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);  // relative to the stream's start
    EXPECT_EQ(positions.back(), 49 * 40);
  }
}

TEST(ffmpeg_decoder, a_stream_without_duration_is_read_to_its_end_for_it) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<std::string>& expected = clips.bgra_hashes(clips.h264_clip());
  ktv_ffmpeg_decoder d(clips.raw_h264_clip());
  ASSERT_EQ(d.open(), 0);
  ASSERT_EQ(d.decode_next_video_frame(), 0);
  EXPECT_EQ(bgra_hash(d), expected[0]);  // the first picture is not skipped by the duration pass
  EXPECT_EQ(d.get_duration_state(), 0);
  EXPECT_GT(d.get_duration_ms(), 1500);  // counted from packets without time stamps
  // The demuxer stands at the end; a seek brings decoding back.
  ASSERT_EQ(d.seek_exact(400), 0);
  EXPECT_EQ(bgra_hash(d), expected[10]);
}

TEST(ffmpeg_decoder, png_sequence_opens_as_video) {
  auto& clips = ffmpeg_test_clips::get();
  const std::string pattern = clips.png_sequence();
  const std::vector<std::string> expected =
      ktv::test::ffmpeg_framemd5(pattern, {"-pix_fmt", "bgra"}, clips.folder() + "/png.txt");
  ASSERT_EQ(expected.size(), 8u);
  ktv_ffmpeg_decoder d(pattern);
  ASSERT_EQ(d.open(), 0);
  EXPECT_EQ(d.get_width(), 34);
  EXPECT_FALSE(d.has_audio());
  EXPECT_EQ(decode_all(d), expected);
}

TEST(ffmpeg_decoder, sound_is_resampled_to_the_output_rate) {
  auto& clips = ffmpeg_test_clips::get();
  set_audio_output_sample_rate(44100);
  {
    ktv_ffmpeg_decoder d(clips.h264_clip());  // 2 s of mono sound at 48 kHz
    ASSERT_EQ(d.open(), 0);
    int64_t bytes = 0;
    int code;
    while ((code = d.decode_next_audio()) == 0) {
      ASSERT_GT(d.get_audio_buffer_bytes(), 0);
      ASSERT_NE(d.get_audio_buffer(), nullptr);
      bytes += d.get_audio_buffer_bytes();
    }
    EXPECT_EQ(code, FFMPEG_DECODER_VIDEO_END);
    EXPECT_NEAR(static_cast<double>(bytes), 2.0 * 44100 * 2, 44100 * 2 * 0.05);
  }
  // Sound only (its cover picture is no video): positions follow the sound.
  ktv_ffmpeg_decoder d(clips.audio_clip());
  ASSERT_EQ(d.open(), 0);
  EXPECT_FALSE(d.has_video());
  EXPECT_EQ(d.get_width(), 0);
  EXPECT_EQ(d.get_audio_channels(), 2);
  EXPECT_EQ(d.seek_video_ms(100), FFMPEG_DECODER_NO_VIDEO_STREAM);
  int64_t bytes = 0;
  int64_t last = -1;
  while (d.decode_next_audio() == 0) {
    bytes += d.get_audio_buffer_bytes();
    EXPECT_GE(d.get_position_ms(), last);
    last = d.get_position_ms();
  }
  EXPECT_NEAR(static_cast<double>(bytes), 44100.0 * 2 * 2, 44100 * 4 * 0.05);
  EXPECT_GT(last, 900);
  ASSERT_EQ(d.seek_ms(500), 0);
  EXPECT_NEAR(static_cast<double>(d.get_position_ms()), 500.0, 30.0);
  EXPECT_EQ(d.seek_ms(5000), FFMPEG_DECODER_INCORRECT_ARGUMENTS);
}

TEST(ffmpeg_decoder, full_packet_ring_drops_its_oldest_packet) {
  PacketBuffer ring;
  EXPECT_EQ(ring.peek(), nullptr);
  AVPacket* p = av_packet_alloc();
  for (int i = 0; i < PacketBuffer::kCapacity + 1; ++i) {
    ASSERT_EQ(av_new_packet(p, 4), 0);
    p->pts = i;
    ring.push(p);  // takes a reference and releases p
    EXPECT_EQ(p->data, nullptr);
  }
  av_packet_free(&p);
  EXPECT_EQ(ring.count(), PacketBuffer::kCapacity);
  EXPECT_EQ(ring.dropped(), 1);
  ASSERT_NE(ring.peek(), nullptr);
  EXPECT_EQ(ring.peek()->pts, 1);
  ring.drop_head();
  EXPECT_EQ(ring.peek()->pts, 2);
  EXPECT_EQ(ring.count(), PacketBuffer::kCapacity - 1);
  ring.clear();
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.peek(), nullptr);
}

// Stands in for a video decoder that hands its pictures out in pairs: it collects what the real
// decoder produces until it has two (or the real one has ended), and refuses new packets (EAGAIN)
// while it has output waiting. A decoder loop that re-sends a refused packet without reading the
// output spins forever; one that moves the packet to the end of the queue decodes out of order.
class paired_output_decoder : public ktv_ffmpeg_decoder {
 public:
  using ktv_ffmpeg_decoder::ktv_ffmpeg_decoder;
  ~paired_output_decoder() override {
    for (AVFrame*& f : held_) av_frame_free(&f);
  }
  int refusals = 0;
  int sends = 0;

 protected:
  int codec_send_packet(AVCodecContext* ctx, const AVPacket* packet) override {
    if (ctx != get_video_codec_context()) return avcodec_send_packet(ctx, packet);
    if (++sends > 100000) return AVERROR(EINVAL);  // keeps a livelock from hanging the test
    if (releasing_) {
      ++refusals;
      return AVERROR(EAGAIN);
    }
    if (real_end_) return AVERROR_EOF;
    const int r = avcodec_send_packet(ctx, packet);
    if (r < 0) return r;
    for (;;) {
      AVFrame* f = av_frame_alloc();
      const int got = avcodec_receive_frame(ctx, f);
      if (got < 0) {
        av_frame_free(&f);
        real_end_ = got == AVERROR_EOF;
        break;
      }
      held_.push_back(f);
    }
    if (held_.size() >= 2 || (real_end_ && !held_.empty())) releasing_ = true;
    return 0;
  }
  int codec_receive_frame(AVCodecContext* ctx, AVFrame* frame) override {
    if (ctx != get_video_codec_context()) return avcodec_receive_frame(ctx, frame);
    if (!releasing_) return real_end_ ? AVERROR_EOF : AVERROR(EAGAIN);
    AVFrame* f = held_.front();
    held_.pop_front();
    av_frame_move_ref(frame, f);
    av_frame_free(&f);
    if (held_.empty()) releasing_ = false;
    return 0;
  }

 private:
  std::deque<AVFrame*> held_;
  bool releasing_ = false;
  bool real_end_ = false;
};

TEST(ffmpeg_decoder, packets_refused_for_now_wait_at_the_head_while_output_is_drained) {
  auto& clips = ffmpeg_test_clips::get();
  paired_output_decoder d(clips.h264_clip());
  ASSERT_EQ(d.open(), 0);
  EXPECT_EQ(decode_all(d), clips.bgra_hashes(clips.h264_clip()));
  EXPECT_GT(d.refusals, 10);
  EXPECT_LT(d.sends, 200);
}

}  // namespace
