// Previews: flips by negative sizes, the pooled preview texture across size changes, the shared
// framebuffer's lifetime, and the OSC "preview" reply with its JPEG, also for a long request id.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "clips/ktv_previewable.h"
#include "gl/ktv_framebuffer.h"
#include "io/ktv_osc.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_loopback.h"

#include <FreeImage.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using rgba = std::array<uint8_t, 4>;

// A previewable that shows one texture of the test.
struct picture_preview : ktv_previewable {
  // The test owns this texture and the preview only reads it. Zero means there is no picture to
  // show.
  GLuint source = 0;
  // The sizes are passed on with their signs, because a negative width or height is what asks for
  // a flip.
  void render_preview(int width, int height) override { render_texture_to_preview(source, width, height, false); }
};

// 2 x 2 texels, nearest filtering: red bottom left, green bottom right, blue top left, white top right.
GLuint quadrant_texture() {
  // GL takes the first row of the data as the lowest one, so the first eight bytes are the bottom
  // row, red then green.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Only level 0 exists, and GL's default minifying filter wants mipmaps, so without this line the
  // texture would be incomplete and could not be sampled. Nearest filtering also keeps each
  // quadrant one pure colour, which the exact comparisons need.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Returns level 0 with the bottom row first, so pixel (x, y) is at y * w + x. The width and height
// must be the texture's real size: glGetTexImage writes the whole level and knows nothing of the
// vector's length.
std::vector<rgba> read_texture(GLuint texture, int w, int h) {
  std::vector<rgba> px(static_cast<size_t>(w) * h);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

constexpr rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

class previewable_gl : public media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    // A fatal failure in the base SetUp ends only that function, so it has to be asked for here
    // before GL is used. TearDown then still runs with source at 0, a name glDeleteTextures
    // ignores.
    if (HasFatalFailure()) return;
    source = quadrant_texture();
  }
  void TearDown() override {
    glDeleteTextures(1, &source);
    media_cache_gl_test::TearDown();
  }
  GLuint source = 0;
};

TEST_F(previewable_gl, negative_sizes_flip_their_axis) {
  struct row {
    int w, h;
    rgba bottom_left, bottom_right, top_left, top_right;
  };
  const row rows[] = {
      {128, 128, kRed, kGreen, kBlue, kWhite},
      {-128, 128, kGreen, kRed, kWhite, kBlue},   // mirrored left to right
      {128, -128, kBlue, kWhite, kRed, kGreen},   // mirrored top to bottom
      {-128, -128, kWhite, kBlue, kGreen, kRed},  // half a turn
  };
  picture_preview preview;
  preview.source = source;
  // Kept so that the end of the test can show that rendering puts the caller's viewport back.
  const auto viewport = gl_get_viewport();
  for (const row& r : rows) {
    preview.render_preview(r.w, r.h);
    ASSERT_TRUE(preview.has_preview_texture());
    EXPECT_EQ(preview.get_preview_width(), 128);
    EXPECT_EQ(preview.get_preview_height(), 128);
    const std::vector<rgba> px = read_texture(preview.get_preview_texture(), 128, 128);
    // The samples lie 8 pixels in from each corner, well away from the quadrant borders at 64. Row
    // 8, column 8 is index 8 * 128 + 8 = 1032, and the opposite corner is 120 * 128 + 120 = 15480.
    EXPECT_EQ(px[8 * 128 + 8], r.bottom_left) << r.w << " x " << r.h;
    EXPECT_EQ(px[8 * 128 + 120], r.bottom_right) << r.w << " x " << r.h;
    EXPECT_EQ(px[120 * 128 + 8], r.top_left) << r.w << " x " << r.h;
    EXPECT_EQ(px[120 * 128 + 120], r.top_right) << r.w << " x " << r.h;
  }
  // Rendering must leave no trace in the GL state: the same viewport, only framebuffer 0 on the
  // bind stack and no pending error.
  EXPECT_EQ(gl_get_viewport(), viewport);
  EXPECT_EQ(FramebufferObject::bind_stack(), std::vector<GLuint>{0});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(previewable_gl, a_new_size_returns_the_texture_to_the_pool_and_no_picture_keeps_the_preview) {
  picture_preview preview;
  EXPECT_EQ(preview.get_preview_texture(), g_tex_black) << "never rendered: the placeholder";
  EXPECT_FALSE(preview.has_preview_texture());
  preview.source = source;
  preview.render_preview(128, 128);
  const GLuint first = preview.get_preview_texture();
  ASSERT_TRUE(cache().texture_pool().contains(first));
  EXPECT_FALSE(cache().texture_pool().is_free(first));

  // The negative height flips the picture but must not reach the pool, whose record holds the
  // magnitude, 64.
  preview.render_preview(256, -64);
  const GLuint second = preview.get_preview_texture();
  EXPECT_NE(second, first);
  EXPECT_TRUE(cache().texture_pool().is_free(first)) << "the 128 x 128 texture went back";
  t_pooled_texture record;
  ASSERT_TRUE(cache().texture_pool().record_of(second, record));
  EXPECT_EQ(record.width, 256);
  EXPECT_EQ(record.height, 64);
  EXPECT_EQ(record.owner_tag, t_pool_owner::kept);

  // No picture of its own (0, placeholder, transparent): the last preview stays.
  for (const GLuint none : {0u, g_tex_black, g_tex_transparent}) {
    preview.source = none;
    preview.render_preview(32, 32);
    EXPECT_EQ(preview.get_preview_texture(), second);
    // Still 256 and not 32: a call without a picture must leave the recorded size alone as well as
    // the texture.
    EXPECT_EQ(preview.get_preview_width(), 256);
  }
  preview.release_preview_texture();
  EXPECT_TRUE(cache().texture_pool().is_free(second));
  EXPECT_NE(preview.get_preview_texture(), 0u) << "the next use takes a fresh texture";
}

TEST_F(previewable_gl, the_last_object_deletes_the_shared_framebuffer_and_the_next_makes_a_new_one) {
  // Objects made elsewhere in the process count too, so the test compares with this number and can
  // check the deletion only when it is 0.
  const int before = ktv_previewable::instance_count();
  GLuint shared = 0;
  {
    picture_preview a, b;
    a.source = b.source = source;
    EXPECT_EQ(ktv_previewable::instance_count(), before + 2);
    a.render_preview(16, 16);
    shared = ktv_previewable::shared_framebuffer();
    ASSERT_NE(shared, 0u);
    b.render_preview(16, 16);
    EXPECT_EQ(ktv_previewable::shared_framebuffer(), shared) << "one framebuffer for all";
  }
  if (before != 0) GTEST_SKIP() << "other previewable objects live in this process";
  EXPECT_EQ(ktv_previewable::instance_count(), 0);
  EXPECT_EQ(ktv_previewable::shared_framebuffer(), 0u);
  EXPECT_FALSE(glIsFramebuffer(shared));
  picture_preview c;
  c.source = source;
  c.render_preview(16, 16);
  // The new name is not compared with the old one, because GL may hand out a deleted name again.
  EXPECT_NE(ktv_previewable::shared_framebuffer(), 0u);
  // Index 0 is the bottom left pixel, so red shows that the new framebuffer really draws.
  EXPECT_EQ(read_texture(c.get_preview_texture(), 16, 16)[0], kRed);
}

class preview_reply_gl : public previewable_gl {
 protected:
  void configure(ktv_configuration& config) override {
    config.set_bool("/osc/", "receive", false);
    config.set_bool("/osc/", "sendingreply", true);
    config.set_bool("/osc/sendingreply/", "sendlivesign", false);
    config.set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config.set_int("/osc/sendingreply/", "port", replies.port);
  }
  // A member, so it exists before SetUp runs and its port is known when the configuration is
  // filled.
  ktv::test::loopback_socket replies;
};

TEST_F(preview_reply_gl, the_reply_carries_id_address_time_and_the_jpeg_of_the_preview) {
  picture_preview preview;
  preview.source = source;
  preview.send_preview_reply("/ktv/layer/1", "");  // without the OSC device: nothing
  EXPECT_TRUE(replies.receive(100).empty());

  ktv_osc device;
  g_osc = &device;
  frame_clock_set(5000000123.0);  // past 32 bits of milliseconds
  // The id and the address come from the request: a long id must fit into the reply as well.
  const std::string long_id(20000, 'i');
  for (const std::string& id : {std::string(), std::string("cue-7"), long_id}) {
    // Nothing has rendered this preview before the first reply, so sending must also produce the
    // picture.
    preview.send_preview_reply("/ktv/layer/1", id);
    const std::string packet = replies.receive(2000);
    ASSERT_FALSE(packet.empty()) << id.size();
    osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    ASSERT_TRUE(received.IsBundle());
    osc::ReceivedBundle bundle(received);
    EXPECT_EQ(bundle.TimeTag(), 5000000123ull);
    const osc::ReceivedMessage m(*bundle.ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/ktv/reply");
    auto it = m.ArgumentsBegin();
    // An empty id is left out of the message altogether, which makes the address the first
    // argument.
    if (!id.empty()) {
      ASSERT_TRUE(it->IsString());
      EXPECT_EQ(std::string(it->AsStringUnchecked()), id);
      ++it;
    }
    ASSERT_TRUE(it->IsString());
    EXPECT_STREQ(it->AsStringUnchecked(), "/ktv/layer/1");
    ++it;
    ASSERT_TRUE(it->IsInt64());
    // The time tag keeps all 64 bits, but this argument carries only the low 32 as a signed
    // number: 5000000123 - 4294967296 = 705032827.
    EXPECT_EQ(it->AsInt64Unchecked(), static_cast<int32_t>(5000000123ll));
    ++it;
    ASSERT_TRUE(it->IsBlob());
    const void* data = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    it->AsBlobUnchecked(data, size);
    // FreeImage reads the blob where it lies in the packet, without a copy, so the packet must
    // outlive this handle.
    FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size));
    FIBITMAP* jpeg = FreeImage_LoadFromMemory(FIF_JPEG, memory);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(jpeg), 128u);
    EXPECT_EQ(FreeImage_GetHeight(jpeg), 128u);
    // Upright and in its colours: red at the bottom left, blue at the top left.
    RGBQUAD c{};
    // FreeImage counts rows from the bottom, so y = 16 is in the lower half and y = 112 in the
    // upper. JPEG is lossy, hence limits and not exact colours.
    FreeImage_GetPixelColor(jpeg, 16, 16, &c);
    EXPECT_GT(c.rgbRed, 200);
    EXPECT_LT(c.rgbBlue, 60);
    FreeImage_GetPixelColor(jpeg, 16, 112, &c);
    EXPECT_GT(c.rgbBlue, 200);
    EXPECT_LT(c.rgbRed, 60);
    FreeImage_Unload(jpeg);
    FreeImage_CloseMemory(memory);
  }
  g_osc = nullptr;
}

TEST(preview_reply_packet, the_size_bound_holds_for_any_id_and_address) {
  // An odd length, so the blob needs padding: OSC fills 1001 bytes up to 1004.
  const std::vector<uint8_t> jpeg(1001, 0x5a);
  // OSC strings end in a zero and are padded to a multiple of four, so 3 characters take 4 bytes
  // but 4 take 8. The lengths around 4 test that step, and the last one passes 16 bits.
  for (const size_t id_length : {0u, 1u, 3u, 4u, 5u, 4096u, 70000u}) {
    for (const size_t address_length : {1u, 12u, 255u}) {
      const std::string id(id_length, 'x'), address(address_length, '/');
      const size_t bound = preview_reply_packet_bound(address, id, jpeg.size());
      std::vector<char> buffer(bound);
      const size_t size =
          write_preview_reply_packet(buffer.data(), buffer.size(), 1, address, id, 2, jpeg.data(), jpeg.size());
      // Also rules out a refusal, which returns 0.
      EXPECT_GT(size, jpeg.size() + id_length) << id_length << " " << address_length;
      EXPECT_LE(size, bound);
      // The writer refuses a buffer too small for the packet instead of writing past it.
      std::vector<char> small(jpeg.size() * 2);
      // The small buffer has 2002 bytes. Packets with short ids fit into it and are passed over;
      // an id of 4096 already makes more than 1001 + 4096 = 5097 bytes.
      if (size > small.size())
        EXPECT_EQ(write_preview_reply_packet(small.data(), small.size(), 1, address, id, 2, jpeg.data(), jpeg.size()),
                  0u);
    }
  }
}

}  // namespace
}  // namespace ktv::test
