// Pixel read-back: the double-buffered reader, the framebuffer grabber and picking by colour.

#include "gl/ktv_framebuffer_grabber.h"
#include "gl/ktv_object_selection_render_helper.h"
#include "gl/ktv_pbo_readback.h"

#include "gl/gl_render_target.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_test_env.h"

#include <map>

namespace {

using ktv::test::gl_render_target;
using bytes = std::vector<uint8_t>;

GLuint bound_framebuffer() {
  GLint id = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &id);
  return static_cast<GLuint>(id);
}

// Writes RGBA pixels (bottom row first) into a texture of that size.
void upload(GLuint texture, int width, int height, const bytes& rgba) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

bytes mapped_bytes(const uint8_t* p, size_t n) { return p ? bytes(p, p + n) : bytes {}; }

class readback : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(64, 64);
  }
  void TearDown() override {
    FramebufferObject::reset_bind_stack();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

TEST_F(readback, a_reader_hands_out_the_previous_reads_pixels_and_nothing_before_the_first) {
  gl_render_target target(2, 2);
  const bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const bytes second = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
  auto as_bgra = [](bytes rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
  };

  ktv_pbo_readback reader;
  EXPECT_EQ(reader.read_origin(), nullptr) << "a reader without a size reads nothing";
  reader.resize(2, 2);
  EXPECT_EQ(reader.format(), static_cast<GLenum>(GL_BGRA));
  target.fbo().bind();
  upload(target.texture(), 2, 2, first);
  EXPECT_EQ(reader.read_origin(), nullptr) << "nothing was read into the buffer the first read maps";
  reader.unmap();
  upload(target.texture(), 2, 2, second);
  EXPECT_EQ(mapped_bytes(reader.read_origin(), 16), as_bgra(first));
  reader.unmap();
  // Not unmapped by the caller: the next read unmaps it itself.
  EXPECT_EQ(mapped_bytes(reader.read_origin(), 16), as_bgra(second));
  EXPECT_EQ(mapped_bytes(reader.read_origin(), 16), as_bgra(second));
  reader.unmap();
  EXPECT_EQ(reader.read_count(), 4);

  // The same size keeps the buffers; another format or size starts afresh.
  reader.resize(2, 2, GL_BGRA);
  EXPECT_NE(reader.read_origin(), nullptr);
  reader.unmap();
  reader.resize(2, 2, GL_RGBA);
  EXPECT_EQ(reader.read_origin(), nullptr);
  EXPECT_EQ(mapped_bytes(reader.read_origin(), 16), second);
  reader.unmap();
  reader.resize(1, 2, GL_RGBA);
  EXPECT_EQ(reader.read_origin(), nullptr);
  reader.unmap();
  target.fbo().unbind();
}

TEST_F(readback, a_one_pixel_reader_returns_the_pixel_of_each_call) {
  gl_render_target target(4, 4);
  bytes pixels(64);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 3 + 1);
  upload(target.texture(), 4, 4, pixels);
  target.fbo().bind();

  ktv_pbo_readback reader;
  reader.resize(1, 1, GL_RGBA);
  const std::pair<int, int> points[] = {{0, 0}, {3, 0}, {1, 2}, {3, 3}, {1, 2}};
  int count = 0;
  for (auto [x, y] : points) {
    const size_t at = static_cast<size_t>(y * 4 + x) * 4;
    EXPECT_EQ(mapped_bytes(reader.read(x, y), 4), bytes(pixels.begin() + at, pixels.begin() + at + 4))
        << x << "," << y;
    reader.unmap();
    count += 2;
    EXPECT_EQ(reader.read_count(), count);
  }
  target.fbo().unbind();
}

// Lends textures of the asked size, as the media cache's pool does: the lent one is left bound.
struct test_lender {
  std::map<std::pair<int, int>, GLuint> textures;
  int lent = 0;
  ~test_lender() {
    for (auto& [size, name] : textures) glDeleteTextures(1, &name);
  }
  t_grab_texture_source source() {
    return [this](int w, int h) {
      GLuint& name = textures[{w, h}];
      if (!name) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      }
      glBindTexture(GL_TEXTURE_2D, name);
      ++lent;
      return name;
    };
  }
};

// A 2 x 2 RGBA source texture with nearest filtering, bound to unit 0.
struct source_texture {
  GLuint name = 0;
  explicit source_texture(const bytes& rgba) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  ~source_texture() { glDeleteTextures(1, &name); }
};

// Texels bottom row first: red, green / blue, white (alpha 200 on white).
const bytes kSource = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 200};

TEST_F(readback, the_grabber_copies_the_region_as_rgba_or_rgb) {
  struct grab_case {
    const char* name;
    int width, height;
    t_texture_point from, to;
    bool rgba;
    bytes expected;
  };
  const grab_case cases[] = {
      {"whole, RGBA", 2, 2, {0, 0}, {1, 1}, true, kSource},
      {"whole, RGB", 2, 2, {0, 0}, {1, 1}, false, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      {"upper right texel, RGB", 1, 2, {0.5, 0.5}, {1, 1}, false, {255, 255, 255, 255, 255, 255}},
      {"lower row, RGBA", 2, 1, {0, 0}, {1, 0.5}, true, {255, 0, 0, 255, 0, 255, 0, 255}},
  };
  source_texture source(kSource);
  for (const grab_case& c : cases) {
    test_lender lender;
    ktv_framebuffer_grabber grabber(lender.source());
    grabber.set_rgba_output(c.rgba);
    grabber.set_size(c.width, c.height);
    ASSERT_EQ(grabber.output_bytes(), c.expected.size()) << c.name;
    bytes out(c.expected.size(), 0x77);
    glBindTexture(GL_TEXTURE_2D, source.name);
    grabber.grab(c.from, c.to);
    EXPECT_FALSE(grabber.copy_out(out.data())) << c.name;
    EXPECT_EQ(out, bytes(out.size(), 0x77)) << c.name << ": the first grab hands out nothing";
    grabber.grab(c.from, c.to);
    EXPECT_TRUE(grabber.copy_out(out.data())) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_FALSE(grabber.copy_out(out.data())) << c.name << ": one copy per grab";
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), source.name) << c.name << ": the caller's texture stays bound";
    EXPECT_EQ(lender.lent, 2) << c.name;
  }
}

TEST_F(readback, grabs_lag_one_behind_and_start_afresh_after_a_resize) {
  const bytes other = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
  source_texture first(kSource), second(other);
  test_lender lender;
  ktv_framebuffer_grabber grabber(lender.source());
  bytes out(16);

  grabber.grab({0, 0}, {1, 1});
  EXPECT_EQ(lender.lent, 0) << "a grabber without a size does nothing";
  EXPECT_FALSE(grabber.copy_out(out.data()));

  // Inside an enclosing pass: the grab returns to its framebuffer and viewport.
  gl_render_target outer(8, 8);
  outer.begin();
  grabber.set_size(2, 2);
  glBindTexture(GL_TEXTURE_2D, first.name);
  grabber.grab({0, 0}, {1, 1});
  EXPECT_EQ(bound_framebuffer(), outer.fbo().get_id());
  EXPECT_EQ(gl_get_viewport(), (std::array<float, 4> {0, 0, 8, 8}));
  outer.end();

  glBindTexture(GL_TEXTURE_2D, second.name);
  grabber.grab({0, 0}, {1, 1});
  ASSERT_TRUE(grabber.copy_out(out.data()));
  EXPECT_EQ(out, kSource) << "the pixels of the grab before";
  grabber.grab({0, 0}, {1, 1});
  ASSERT_TRUE(grabber.copy_out(out.data()));
  EXPECT_EQ(out, other);

  grabber.set_size(2, 2);
  grabber.grab({0, 0}, {1, 1});
  EXPECT_TRUE(grabber.copy_out(out.data())) << "the same size keeps the read-back";

  grabber.set_size(1, 2);
  grabber.grab({0, 0}, {1, 1});
  EXPECT_FALSE(grabber.copy_out(out.data())) << "nothing real was read at the new size yet";
  grabber.grab({0, 0}, {1, 1});
  EXPECT_TRUE(grabber.copy_out(out.data()));

  // A single pixel is read back within its own grab.
  grabber.set_size(1, 1);
  grabber.grab({0.5, 0}, {1, 0.5});
  ASSERT_TRUE(grabber.copy_out(out.data()));
  EXPECT_EQ(bytes(out.begin(), out.begin() + 4), bytes(other.begin() + 4, other.begin() + 8));
  EXPECT_EQ(bound_framebuffer(), 0u);
}

class picking : public readback {
 protected:
  static void SetUpTestSuite() {
    ktv::test::stage_shaders({"general/general_object_select.vert", "general/general_object_select.frag"});
  }
};

TEST_F(picking, returns_the_candidate_under_the_pixel_or_nothing) {
  struct candidate {
    int id;
    t_bbox rect;  // pixels
  };
  // Drawn in this order; the last one covers part of the first.
  const candidate candidates[] = {
      {1, {2, 2, 20, 20}}, {258, {30, 4, 40, 40}}, {0x030201, {50, 50, 60, 60}}, {7, {10, 10, 16, 16}}};
  struct query {
    int x, y, expected;
  };
  const query queries[] = {{3, 3, 1},        {35, 30, 258}, {55, 59, 0x030201}, {12, 12, 7},
                           {25, 25, -33},    {0, 63, -33},  {19, 19, 1}};

  for (int round = 0; round < 2; ++round) {  // the shared objects are made again after the last helper
    gl_render_target target(64, 64);
    ktv_object_selection_render_helper helper;
    ASSERT_TRUE(ktv_object_selection_render_helper::id_shader_ready());
    ktv_object_selection_render_helper second_user;
    EXPECT_EQ(ktv_object_selection_render_helper::alive(), 2);

    target.begin();
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 64, 0, 64, -1, 1);
    gl_matrix_mode_modelview();
    glEnableClientState(GL_VERTEX_ARRAY);
    helper.use_id_shader();
    for (const candidate& c : candidates) {
      second_user.set_pick_id(c.id);
      c.rect.draw_filled();
    }
    for (const query& q : queries) EXPECT_EQ(helper.read_pick_id(q.x, q.y), q.expected) << q.x << "," << q.y;
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    target.end();
  }
  EXPECT_EQ(ktv_object_selection_render_helper::alive(), 0);
}

}  // namespace
