// HAP media: frames of each kind ffmpeg makes, decoded on the prefetch thread and uploaded on the GUI
// thread, read back close to ffmpeg's own decode of the same frame.

#include "media/ktv_media_hap.h"

#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int kW = 64, kH = 32;

// Scaled YCoCg (Co, Cg, scale, Y in R, G, B, A) to RGB, as the YCoCg shader does.
void ycocg_to_rgba(std::vector<uint8_t>& px) {
  for (size_t i = 0; i < px.size(); i += 4) {
    const double scale = px[i + 2] / 8.0 + 1.0;
    const double co = (px[i] - 128.0) / scale, cg = (px[i + 1] - 128.0) / scale, y = px[i + 3];
    const double rgb[3] = {y + co - cg, y + cg, y - co - cg};
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
    px[i + 3] = 255;
  }
}

using hap_media_test = ktv::test::media_cache_gl_test;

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
    const std::string source = c.alpha ? "testsrc=size=64x32:rate=25,format=rgba,geq=r='r(X,Y)':a='X*4'"
                                       : "testsrc=size=64x32:rate=25";
    ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "5", "-c:v", "hap", "-format", c.format, movie}));
    const std::string raw = dir + "/" + c.name + ".rgba";
    ASSERT_TRUE(ktv::test::run_ffmpeg({"-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw}));
    const std::string expected = ktv::test::read_file(raw);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kW * kH * 4));

    ktv_media_hap media;
    ASSERT_TRUE(media.openVerifyInit(movie));
    EXPECT_EQ(media.codec_tag(), c.tag);
    EXPECT_EQ(media.width(), kW);
    EXPECT_EQ(media.frame_count(), 5u);
    unsigned int texture = g_tex_black;
    for (int i = 0; i < 5000 && texture == g_tex_black; ++i) {
      media.loadFrameIntoTexture(texture, {}, 0);
      if (texture == g_tex_black) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(texture, g_tex_black) << "the prefetch thread delivers";
    EXPECT_TRUE(media.has_worker_context());
    std::vector<uint8_t> back(kW * kH * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    if (c.tag == "HapY") ycocg_to_rgba(back);
    double error = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      if (i % 4 == 3 && !c.alpha) continue;
      error += std::abs(static_cast<int>(back[i]) - static_cast<uint8_t>(expected[i]));
    }
    EXPECT_LT(error / (kW * kH * (c.alpha ? 4 : 3)), 3.0) << "mean error per channel";
    media.update_decoder();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace
