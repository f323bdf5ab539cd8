// HAP media: frames of each kind ffmpeg makes, decoded on the prefetch thread and uploaded on the GUI
// thread, read back close to ffmpeg's own decode of the same frame.

#include "media/ktv_media_hap.h"

#include "clips/ktv_clip.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

// Builds small HAP movies, either through the ffmpeg program or by muxing packets from the
// project's own encoder, and plays them through ktv_media_hap on a live GL context. Most tests
// follow one path: write a movie, open it with openVerifyInit, draw a frame until the prefetch
// thread has decoded it, then read the texture back from GL. Decoding is asynchronous, so the
// tests poll with a time limit or accept either outcome. Pixel content is checked against ffmpeg's
// decode, hand-computed values or raw DXT1 blocks that carry the picture's number. The size 64 x
// 32 divides into whole 4 x 4 blocks, 128 of them.
constexpr int kW = 64, kH = 32;

// Scaled YCoCg (Co, Cg, scale, Y in R, G, B, A) to RGB, as the YCoCg shader does.
void ycocg_to_rgba(std::vector<uint8_t>& px) {
  for (size_t i = 0; i < px.size(); i += 4) {
    // The blue byte holds (scale - 1) * 8: 0 gives scale 1 and 8 gives scale 2, where a Co byte of
    // 148 means (148 - 128) / 2 = 10.
    const double scale = px[i + 2] / 8.0 + 1.0;
    const double co = (px[i] - 128.0) / scale, cg = (px[i + 1] - 128.0) / scale, y = px[i + 3];
    // All three results are computed before the pixel is overwritten, because the conversion works
    // in place.
    const double rgb[3] = {y + co - cg, y + cg, y - co - cg};
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
    // This byte held Y until now, so it may be replaced only after the colours are done; the
    // result is opaque.
    px[i + 3] = 255;
  }
}

using hap_media_test = ktv::test::media_cache_gl_test;

// A user's draw of the frame into the texture slot, repeated until the prefetch thread has decoded
// it (each draw asks for it again), then once more, which uploads it.
unsigned int draw_decoded(ktv_media_hap& media, uint32_t frame, ktv_clip* user = nullptr, uint32_t slot = 0) {
  // The variable goes into loadFrameIntoTexture as a frame number and comes out as a texture name,
  // so it must be set to the frame again before each call.
  unsigned int texture = 0;
  // The limit of 5000 rounds, at least 1 ms each, ends the wait when the frame never arrives. The
  // caller then gets whatever the last draw answered, which is why some tests compare it with
  // g_tex_black first.
  for (int i = 0; i < 5000 && !media.is_frame_decoded(frame); ++i) {
    texture = frame;
    media.loadFrameIntoTexture(texture, user, slot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  texture = frame;
  media.loadFrameIntoTexture(texture, user, slot);
  return texture;
}

TEST_F(hap_media_test, every_kind_reads_back_close_to_ffmpegs_decode) {
  const std::string dir = ktv::test::fresh_folder("hap-media");
  struct t_case {
    std::string name, format, tag;
    bool alpha;
  };
  const t_case cases[] = {
      {"hap.mov", "hap", "Hap1", false},
      {"hap_alpha.mov", "hap_alpha", "Hap5", true},
      {"hap_q.mov", "hap_q", "HapY", false},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = dir + "/" + c.name;
    // The alpha ramp X*4 runs from 0 to 252 over the 64 columns, so a lost or constant alpha
    // channel would show in the error.
    const std::string source =
        c.alpha ? "testsrc=size=64x32:rate=25,format=rgba,geq=r='r(X,Y)':a='X*4'" : "testsrc=size=64x32:rate=25";
    ASSERT_TRUE(ktv::test::run_ffmpeg(
        {"-f", "lavfi", "-i", source, "-frames:v", "5", "-c:v", "hap", "-format", c.format, movie}));
    const std::string raw = dir + "/" + c.name + ".rgba";
    ASSERT_TRUE(ktv::test::run_ffmpeg({"-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw}));
    const std::string expected = ktv::test::read_file(raw);
    // Exactly one RGBA frame of 8192 bytes; the comparison below indexes this string by the
    // readback's size.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kW * kH * 4));

    ktv_media_hap media;
    ASSERT_TRUE(media.openVerifyInit(movie));
    EXPECT_EQ(media.codec_tag(), c.tag);
    EXPECT_EQ(media.width(), kW);
    EXPECT_EQ(media.frame_count(), 5u);
    const unsigned int texture = draw_decoded(media, 0);
    ASSERT_NE(texture, g_tex_black) << "the prefetch thread delivers";
    EXPECT_TRUE(media.has_worker_context());
    std::vector<uint8_t> back(kW * kH * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL decompresses the blocks for this readback, so Hap1 and Hap5 arrive as plain RGBA, while
    // HapY arrives as scaled YCoCg and needs the conversion below.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    if (c.tag == "HapY") ycocg_to_rgba(back);
    double error = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      // Kinds without alpha leave out every fourth byte, and the divisor below counts 3 channels
      // instead of 4 to match.
      if (i % 4 == 3 && !c.alpha) continue;
      error += std::abs(static_cast<int>(back[i]) - static_cast<uint8_t>(expected[i]));
    }
    EXPECT_LT(error / (kW * kH * (c.alpha ? 4 : 3)), 3.0) << "mean error per channel";
    media.update_decoder();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/ktv_hap.h"
#include "media/ktv_hap_probe.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_log_capture.h"

namespace {

// A HAP movie of the frames (one packet each, 25 per second) with the codec tag, its stream
// claiming width x height; the container by the name's extension (a MOV keeps its sample table in
// front, so a file cut short still knows every frame).
bool write_hap_movie(const std::string& path, const char tag[4], const std::vector<std::vector<uint8_t>>& frames,
                     int width = kW, int height = kH) {
  // The path must have an extension from which libavformat can pick a container. The answer is
  // false as soon as one step fails, and a partly written file may then remain.
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) return false;
  AVStream* stream = avformat_new_stream(out, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_HAP;
  stream->codecpar->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  stream->codecpar->width = width;
  stream->codecpar->height = height;
  stream->time_base = {1, 25};
  stream->avg_frame_rate = {25, 1};
  AVDictionary* options = nullptr;
  // Moves the MOV index to the front of the file. A muxer that doesn't know the option leaves it
  // in the dictionary, which is freed after the header either way.
  av_dict_set(&options, "movflags", "faststart", 0);
  bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, &options) >= 0;
  av_dict_free(&options);
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(frames[i].size()));
    std::memcpy(packet->data, frames[i].data(), frames[i].size());
    packet->pts = packet->dts = static_cast<int64_t>(i);
    packet->duration = 1;
    // Each HAP frame decodes without its neighbours, so each packet is marked as a key frame.
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = stream->index;
    // Writing the header may replace the stream's time base, so timestamps counted in 1/25 s are
    // converted to the one in force. With a base of 1/12800, frame 1 would get timestamp 512.
    av_packet_rescale_ts(packet, {1, 25}, stream->time_base);
    // The call takes over the packet's data even on failure; av_packet_free then releases only the
    // emptied packet.
    ok = av_interleaved_write_frame(out, packet) >= 0;
    av_packet_free(&packet);
  }
  ok = ok && av_write_trailer(out) >= 0;
  // Freeing the context does not close the file, so it is closed first, on failure too.
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// The same encoded frame repeated count times, for tests that don't need to tell frames apart.
bool write_hap_movie(const std::string& path, const char tag[4], const std::vector<uint8_t>& frame, int count) {
  return write_hap_movie(path, tag, std::vector<std::vector<uint8_t>>(static_cast<size_t>(count), frame));
}

// Where the file holds the frame's data (-1 when it has no such frame).
int64_t packet_position(const std::string& path, int frame) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return -1;
  int64_t position = -1;
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; av_read_frame(in, packet) >= 0; ++i) {
    // Frames are counted in the order the demuxer delivers them, from 0. A file that can't be
    // opened also answers -1.
    if (i == frame) position = packet->pos;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
  return position;
}

// A frame of one or two textures made by our encoder.
std::vector<uint8_t> encode(const std::vector<std::vector<uint8_t>>& textures,
                            const std::vector<unsigned int>& formats) {
  const unsigned int count = static_cast<unsigned int>(textures.size());
  std::vector<const void*> inputs;
  std::vector<size_t> sizes;
  // Each texture is compressed with Snappy as a single chunk.
  std::vector<unsigned int> compressors(count, HAP_COMPRESSOR_SNAPPY), chunks(count, 1);
  for (const auto& t : textures) {
    inputs.push_back(t.data());
    sizes.push_back(t.size());
  }
  // The buffer starts at the encoder's upper bound and is cut to the bytes used afterwards. A
  // failed encode gives an empty vector.
  std::vector<uint8_t> out(hap_max_encoded_length(count, sizes.data(), formats.data(), chunks.data()));
  size_t used = 0;
  if (hap_encode(count, inputs.data(), sizes.data(), formats.data(), compressors.data(), chunks.data(), out.data(),
                 out.size(), &used) != HAP_RESULT_NO_ERROR) {
    return {};
  }
  out.resize(used);
  return out;
}

TEST_F(hap_media_test, hap_q_alpha_passes_the_alpha_decode) {
  ktv::test::stage_shaders({"media/hapqalpha_decode.vert", "media/hapqalpha_decode.frag"});
  // Every block the same: Co 132, Cg 130 (RGB565 16, 32), scale 1, Y 128; alpha 200.
  std::vector<uint8_t> ycocg, alpha;
  for (int b = 0; b < (kW / 4) * (kH / 4); ++b) {
    // RGB565 widens to 8 bits by repeating the high bits: red 16 becomes 132, green 32 becomes
    // 130, and blue 0 means scale 1.
    const uint16_t c = 16 << 11 | 32 << 5;
    // Both alpha endpoints are 128 and both colour endpoints are c, low byte first. The zero
    // indices pick the first endpoint, so all 16 texels are equal.
    const uint8_t block[16] = {128, 128, 0, 0, 0, 0, 0, 0, uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8),
                               0,   0,   0, 0};
    ycocg.insert(ycocg.end(), block, block + 16);
    const uint8_t a[8] = {200, 200, 0, 0, 0, 0, 0, 0};
    alpha.insert(alpha.end(), a, a + 8);
  }
  const auto frame = encode({ycocg, alpha}, {HAP_TEXTURE_FORMAT_YCOCG_DXT5, HAP_TEXTURE_FORMAT_A_RGTC1});
  ASSERT_FALSE(frame.empty());
  const std::string movie = ktv::test::fresh_folder("hap-q-alpha") + "/qa.avi";
  ASSERT_TRUE(write_hap_movie(movie, "HapM", frame, 3));
  ASSERT_TRUE(hap_probe(movie));
  ktv_media_hap media;
  ASSERT_TRUE(media.openVerifyInit(movie));
  EXPECT_EQ(media.codec_tag(), "HapM");
  const unsigned int texture = draw_decoded(media, 1);
  ASSERT_NE(texture, g_tex_black);
  std::vector<uint8_t> back(kW * kH * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  // With Y 128, Co 132 - 128 = 4 and Cg 130 - 128 = 2, this is 128 + 4 - 2, 128 + 2, 128 - 4 - 2,
  // and the alpha block's 200.
  const int expected[4] = {130, 130, 122, 200};  // Y + Co - Cg, Y + Cg, Y - Co - Cg, alpha
  // Samples every 37th pixel; the odd step moves through different columns of the 64-wide rows.
  for (size_t i = 0; i < back.size(); i += 4 * 37) {
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(back[i + ch], expected[ch], 1) << "pixel " << i / 4 << " channel " << ch;
  }
}

// DXT1 blocks of a 64 x 32 picture, every byte the picture's number: each frame its own picture.
std::vector<uint8_t> numbered_dxt1(int number, int width = kW, int height = kH) {
  // DXT1 takes 8 bytes per 4 x 4 block, half a byte per pixel: 1024 bytes at 64 x 32. Sides must
  // be multiples of 4. Adding 1 keeps picture 0 from being all zeros, which an unfilled texture
  // could resemble.
  return std::vector<uint8_t>(static_cast<size_t>(width) * height / 2, static_cast<uint8_t>(number + 1));
}

std::vector<std::vector<uint8_t>> numbered_frames(int count) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(encode({numbered_dxt1(i)}, {HAP_TEXTURE_FORMAT_RGB_DXT1}));
  return frames;
}

// The compressed image of a texture.
std::vector<uint8_t> texture_blocks(unsigned int texture) {
  // Reads the stored blocks without decompressing them, so tests can compare exactly. A texture
  // with no compressed image gives an empty vector, which matches no numbered picture.
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint bytes = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
  std::vector<uint8_t> blocks(static_cast<size_t>(std::max(bytes, 0)));
  if (bytes > 0) glGetCompressedTexImage(GL_TEXTURE_2D, 0, blocks.data());
  return blocks;
}

// A clip as the media's user, at a speed.
class hap_user : public ktv_clip {
 public:
  // The speed's sign gives the play direction. The object holds one strong reference for its whole
  // life and gives it back last, after end_sync.
  explicit hap_user(float speed) {
    add_strong();
    set_speed(speed);
  }
  ~hap_user() override {
    end_sync();
    release_strong();
  }
};

TEST_F(hap_media_test, sizes_come_from_the_frames_and_stay_within_the_texture_limit) {
  const std::string dir = ktv::test::fresh_folder("hap-sizes");
  const int limit = hap_texture_size_limit();
  ASSERT_GT(limit, 0);
  struct t_case {
    const char* name;
    int claimed_width, claimed_height;  // what the container says
    int width, height;                  // what the frames hold
    bool taken;
  };
  const t_case cases[] = {
      {"true", kW, kH, kW, kH, true},
      {"claims_more", 16000, 16000, kW, kH, false},  // would make buffers of 128 MB each
      {"claims_less", 32, 16, kW, kH, false},
      {"wider_than_the_gpu", limit + 4, 4, limit + 4, 4, false},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = dir + "/" + c.name + ".avi";
    const auto frame = encode({numbered_dxt1(0, c.width, c.height)}, {HAP_TEXTURE_FORMAT_RGB_DXT1});
    ASSERT_TRUE(
        write_hap_movie(movie, "Hap1", std::vector<std::vector<uint8_t>>(2, frame), c.claimed_width, c.claimed_height));
    ktv::test::log_capture log;
    EXPECT_EQ(hap_probe(movie), c.taken);
    if (!c.taken) {
      // A refusal logs exactly one notice; the check is fatal because the next line reads the
      // first entry.
      ASSERT_EQ(log.notices().size(), 1u);
      EXPECT_EQ(log.notices()[0].rfind("Hap probe failed, ", 0), 0u) << log.notices()[0];
    }
    ktv_media_hap media;
    EXPECT_EQ(media.openVerifyInit(movie), c.taken) << media.error_text();
    // Holds for accepted movies too: opening alone makes no slots.
    EXPECT_EQ(media.slot_count(), 0u);
    if (c.taken) EXPECT_EQ(media.width(), c.width);
  }
}

TEST_F(hap_media_test, a_frame_that_cannot_be_read_gives_its_slot_back) {
  const std::string movie = ktv::test::fresh_folder("hap-cut") + "/cut.mov";
  ASSERT_TRUE(write_hap_movie(movie, "Hap1", numbered_frames(10)));
  // Cutting where frame 7's data begins leaves frames 0 to 6 whole.
  const int64_t cut = packet_position(movie, 7);
  ASSERT_GT(cut, 0);
  ASSERT_EQ(::truncate(movie.c_str(), cut), 0) << "frames 7 to 9 are lost";
  ktv_media_hap media;
  ASSERT_TRUE(media.openVerifyInit(movie)) << media.error_text();
  ASSERT_EQ(media.frame_count(), 10u);
  // Every engine frame asks for frames 8, 9, 0, 1, 2, 3; the first two never come.
  for (int round = 0; round < 100; ++round) {
    unsigned int texture = 8;
    media.loadFrameIntoTexture(texture, {}, 0);
    media.update_decoder();
  }
  // Frames 8 and 9 are asked for in each of the 100 rounds, so slots kept by failed reads would
  // soon pass this bound.
  EXPECT_LE(media.slot_count(), 10u) << "slots and their buffers are reused, not made anew";
  // The loop doesn't wait for the worker, so having nothing decoded yet is accepted as well.
  EXPECT_TRUE(media.is_frame_decoded(0) || media.decoded_count() == 0);
  EXPECT_FALSE(media.is_frame_decoded(8));
}

TEST_F(hap_media_test, reverse_play_decodes_the_frames_before) {
  const std::string movie = ktv::test::fresh_folder("hap-reverse") + "/r.avi";
  ASSERT_TRUE(write_hap_movie(movie, "Hap1", numbered_frames(10)));
  ktv_media_hap media;
  ASSERT_TRUE(media.openVerifyInit(movie));
  hap_user backwards(-1.0f);
  const unsigned int texture = draw_decoded(media, 5, &backwards);
  EXPECT_EQ(texture_blocks(texture), numbered_dxt1(5));
  // The window behind the frame, in the order the worker takes it.
  const auto ahead = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto all_before = [&] {
    // All six frames must be held at the same moment, so one dropped to make room for another
    // would fail the test.
    for (uint32_t f = 0; f <= 5; ++f) {
      if (!media.is_frame_decoded(f)) return false;
    }
    return true;
  };
  while (!all_before() && std::chrono::steady_clock::now() < ahead)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(all_before()) << "frames 4 down to 0 are decoded ahead";
  // Frame 6 would be next in forward play; with a negative speed it must not be requested.
  EXPECT_FALSE(media.is_frame_decoded(6));
}

TEST_F(hap_media_test, each_texture_slot_of_a_user_shows_its_own_frame) {
  const std::string movie = ktv::test::fresh_folder("hap-slots") + "/s.avi";
  ASSERT_TRUE(write_hap_movie(movie, "Hap1", numbered_frames(10)));
  ktv_media_hap media;
  ASSERT_TRUE(media.openVerifyInit(movie));
  hap_user clip(1.0f);
  const unsigned int own = draw_decoded(media, 3, &clip);
  // An effect one frame ahead sees the next frame, the clip's own slot keeps its frame.
  const unsigned int next = draw_decoded(media, 4, &clip, 1);
  ASSERT_NE(next, own);
  EXPECT_EQ(media.user_texture_count(&clip), 2u);
  EXPECT_EQ(texture_blocks(next), numbered_dxt1(4));
  // Read again after the upload to slot 1, to show that it didn't overwrite slot 0.
  EXPECT_EQ(texture_blocks(own), numbered_dxt1(3));
  hap_user other(1.0f);
  const unsigned int others = draw_decoded(media, 7, &other);
  EXPECT_NE(others, own) << "every user has textures of its own";
  EXPECT_EQ(texture_blocks(others), numbered_dxt1(7));
  EXPECT_EQ(texture_blocks(own), numbered_dxt1(3));
  // From here on the names in own and next must not be used, since the clip's textures are gone.
  media.request_frames(false, &clip);
  EXPECT_EQ(media.user_texture_count(&clip), 0u) << "a user that leaves takes its textures along";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Run in a child process whose driver has no BPTC textures (MESA_EXTENSION_OVERRIDE).
TEST_F(hap_media_test, bptc_movie_refused_without_bptc_child) {
  // The variable both marks the process as the child and carries the path of the movie its parent
  // wrote.
  const char* movie = std::getenv("KTV_TEST_HAP7_MOVIE");
  if (!movie) GTEST_SKIP() << "run by bptc_movie_is_refused_where_the_driver_lacks_bptc";
  ktv::test::log_capture log;
  EXPECT_FALSE(hap_probe(movie));
  EXPECT_EQ(log.notices(), std::vector<std::string>({"ME018: HAP unknown codec: Hap7"}));
  ktv_media_hap media;
  EXPECT_FALSE(media.openVerifyInit(movie));
}

TEST_F(hap_media_test, bptc_movie_is_refused_where_the_driver_lacks_bptc) {
  // Set only for the child, so a child that reaches this case doesn't start another.
  if (std::getenv("KTV_TEST_HAP7_MOVIE")) GTEST_SKIP();
  // BPTC takes 16 bytes per 4 x 4 block, which is one byte per pixel.
  const std::vector<uint8_t> bptc(kW * kH, 0x40);
  const auto frame = encode({bptc}, {HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM});
  ASSERT_FALSE(frame.empty());
  const std::string movie = ktv::test::fresh_folder("hap-bptc") + "/b.avi";
  ASSERT_TRUE(write_hap_movie(movie, "Hap7", frame, 2));
  if (hap_bptc_supported()) {
    EXPECT_TRUE(hap_probe(movie)) << "this driver has BPTC";
  }
  // The override has to be in the environment before the driver creates its context, so the
  // refusal is tested in a new process.
  EXPECT_EQ(ktv::test::run_cases_in_child(
                "hap_media_test.bptc_movie_refused_without_bptc_child",
                {"MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_compression_bptc", "KTV_TEST_HAP7_MOVIE=" + movie}),
            "");
}

}  // namespace
