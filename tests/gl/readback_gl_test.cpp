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

bytes mapped_bytes(const uint8_t* p, size_t n) { return p ? bytes(p, p + n) : bytes{}; }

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
    EXPECT_EQ(mapped_bytes(reader.read(x, y), 4), bytes(pixels.begin() + at, pixels.begin() + at + 4)) << x << "," << y;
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

// A size x size RGBA source texture (2 x 2 with nearest filtering unless told), bound to unit 0.
struct source_texture {
  GLuint name = 0;
  explicit source_texture(const bytes& rgba, int size = 2, GLint filter = GL_NEAREST) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  ~source_texture() { glDeleteTextures(1, &name); }
};

// Texels bottom row first: red, green / blue, white (alpha 200 on white).
const bytes kSource = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 200};

// A 4 x 4 picture whose texels all differ, bottom row first: texel (x, y) is
// (40 x, 40 y, 10 + x + 4 y, 255 - y).
bytes four_by_four() {
  bytes rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(40 * x), static_cast<uint8_t>(40 * y),
                               static_cast<uint8_t>(10 + x + 4 * y), static_cast<uint8_t>(255 - y)});
    }
  }
  return rgba;
}

TEST_F(readback, the_grabber_copies_the_region_as_rgba_or_rgb) {
  // A region of exactly the grab size in whole texels is read from the source, without a drawn
  // shrink and so without a lent texture; every other one is drawn into a lent texture (one a grab).
  struct grab_case {
    const char* name;
    int width, height;
    t_texture_point from, to;
    bool rgba;
    bytes expected;
    int lent;
  };
  const grab_case cases[] = {
      {"whole, RGBA", 2, 2, {0, 0}, {1, 1}, true, kSource, 0},
      {"whole, RGB", 2, 2, {0, 0}, {1, 1}, false, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, 0},
      {"upper right texel, RGB", 1, 2, {0.5, 0.5}, {1, 1}, false, {255, 255, 255, 255, 255, 255}, 2},
      {"lower row, RGBA", 2, 1, {0, 0}, {1, 0.5}, true, {255, 0, 0, 255, 0, 255, 0, 255}, 0},
      {"whole, mirrored left to right",
       2,
       2,
       {1, 0},
       {0, 1},
       true,
       {0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 200, 0, 0, 255, 255},
       2},
  };
  source_texture source(kSource);
  // Whatever blending the caller left on, a drawn grab writes the texels (the white one's alpha too).
  const ktv_gl_enable_scope blending(GL_BLEND, true);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
    EXPECT_EQ(lender.lent, c.lent) << c.name;
  }
}

TEST_F(readback, a_grab_of_whole_texels_reads_the_texels_of_its_region_as_a_shrink_would) {
  // Linear filtering, as the mapped output has, over a region away from the origin: on texel edges
  // it is read as it stands; half a texel off them it is drawn, each pixel the mean of four texels.
  const bytes picture = four_by_four();
  source_texture source(picture, 4, GL_LINEAR);
  auto texel = [&](int x, int y, int channel) { return picture[static_cast<size_t>(16 * y + 4 * x + channel)]; };
  bytes on_edges;   // texels (1, 2), (2, 2), then (1, 3), (2, 3)
  bytes off_edges;  // over texels (0..1, 0..1), (1..2, 0..1), then (0..1, 1..2), (1..2, 1..2)
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    for (int channel = 0; channel < 4; ++channel) {
      on_edges.push_back(texel(x + 1, y + 2, channel));
      const int sum =
          texel(x, y, channel) + texel(x + 1, y, channel) + texel(x, y + 1, channel) + texel(x + 1, y + 1, channel);
      off_edges.push_back(static_cast<uint8_t>((sum + 2) / 4));
    }
  }
  struct region_case {
    const char* name;
    t_texture_point from, to;
    const bytes& expected;
    int lent;
  };
  const region_case cases[] = {
      {"on texel edges", {0.25, 0.5}, {0.75, 1.0}, on_edges, 0},
      {"half a texel off", {0.125, 0.125}, {0.625, 0.625}, off_edges, 2},
  };
  for (const region_case& c : cases) {
    test_lender lender;
    ktv_framebuffer_grabber grabber(lender.source());
    grabber.set_size(2, 2);
    for (int grab = 0; grab < 2; ++grab) {
      glBindTexture(GL_TEXTURE_2D, source.name);
      grabber.grab(c.from, c.to);
    }
    bytes out(16, 0);
    ASSERT_TRUE(grabber.copy_out(out.data())) << c.name;
    // The filtering of a drawn grab may round a mean either way.
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i], c.expected[i], c.lent ? 1 : 0) << c.name << ", byte " << i;
    }
    EXPECT_EQ(lender.lent, c.lent) << c.name;
  }
  EXPECT_EQ(bound_framebuffer(), 0u);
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
  EXPECT_EQ(gl_get_viewport(), (std::array<float, 4>{0, 0, 8, 8}));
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
  const query queries[] = {{3, 3, 1},     {35, 30, 258}, {55, 59, 0x030201}, {12, 12, 7},
                           {25, 25, -33}, {0, 63, -33},  {19, 19, 1}};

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
