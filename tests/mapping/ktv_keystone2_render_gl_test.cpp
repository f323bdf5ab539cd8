// The surface in GL: the output render (drawing order in the plain and the multisampled pass, the
// fallback from a multisample framebuffer that cannot be made, targets kept at a steady size, the
// passes left out when they would change nothing), what
// an element shows, and picking the element under the pointer.

#include <GL/glew.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_skin.h"
#include "core/ktv_folders.h"
#include "gl/gl_render_target.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_bitmask.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "keystone3D_test_support.h"
#include "mapping_gl_support.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::log_capture;
using ktv::test::one_track_manager;
using ktv::test::rgba;

constexpr rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255};

// Renders a 32 x 32 output and reads its pixels back. The surface is made after the output size is
// set and is destroyed, like the white texture, before the base fixture goes down. With the
// one-texel white picture as source, an element shows its pivots' colour unchanged.
class keystone2_render_gl : public ktv::test::mapping_gl_test {
 protected:
  static void SetUpTestSuite() {
    // The shader files are put in place once for the whole suite, before the first surface is
    // made.
    ktv::test::stage_shaders({"keystone_bitmask.vert", "keystone_bitmask.frag", "general/general_object_select.vert",
                              "general/general_object_select.frag"});
  }
  void SetUp() override {
    mapping_gl_test::SetUp();
    state_.set_output_size(kSize, kSize);
    surface_ = std::make_unique<ktv_keystone2>();
    white_ = ktv::test::make_rgba_texture(1, 1, {kWhite}, GL_CLAMP_TO_EDGE);
  }
  void TearDown() override {
    surface_.reset();
    glDeleteTextures(1, &white_);
    mapping_gl_test::TearDown();
  }

  // One output frame as the output render asks for it: the program's blending and depth test on,
  // the picture bound on unit 0, a unit-square projection.
  std::vector<rgba> render(GLuint picture, int size = kSize) {
    // A size other than kSize has to be set as the output size first, as the resizing tests do.
    return ktv::test::render_surface_output(*surface_, picture, size, true);
  }
  static rgba at(const std::vector<rgba>& pixels, int x, int y, int size = kSize) {
    // Pixels lie row after row, so the size must be the one given to render: pixel (47, 1) of a
    // 48-wide frame is index 95.
    return pixels[static_cast<size_t>(y) * size + x];
  }
  // A plain element over the output rectangle (unit square coordinates), its pivots in one colour.
  ktv_wptr<ktv_keystone2element> add(const t_bbox& area, const t_col4f& colour) {
    // Pivots are placed around the element's centre. An area from 0 to 0.75 has its centre at
    // 0.375, becomes a box from -0.375 to 0.375, and set_xy moves it back to where it was asked
    // for.
    const float cx = (area.x1 + area.x2) / 2, cy = (area.y1 + area.y2) / 2;
    ktv_keystone2element* e =
        ktv::test::make_test_element(2, t_bbox(area.x1 - cx, area.y1 - cy, area.x2 - cx, area.y2 - cy));
    e->set_xy(cx, cy);
    for (const auto& p : e->pivots) p->set_color(colour.r, colour.g, colour.b, colour.a);
    e->mark_geometry_changed();
    // Appending matters: the list order is the drawing order, so an element added later covers
    // those before it.
    surface_->elements.push_back(ktv_wptr<ktv_keystone2element>(e));
    return surface_->elements.back();
  }

  static constexpr int kSize = 32;
  std::unique_ptr<ktv_keystone2> surface_;
  GLuint white_ = 0;
};

TEST_F(keystone2_render_gl, the_single_element_of_a_new_surface_shows_the_picture_unchanged) {
  std::vector<rgba> texels(kSize * kSize);
  // Fields of 4 pixels make an 8 x 8 board with one texel per output pixel. Pixel (4, 0) gives 1 +
  // 0, odd, so white; (0, 0) gives blue. The exact comparison therefore catches a shift by one
  // pixel, and a flip along one axis, which swaps the two colours.
  for (int i = 0; i < kSize * kSize; ++i)
    texels[i] = ((i % kSize) / 4 + (i / kSize) / 4) % 2 ? kWhite : rgba{0, 0, 255, 255};
  const GLuint checker = ktv::test::make_rgba_texture(kSize, kSize, texels, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(render(checker), texels);
  // Without any element of an output type only the cleared picture remains.
  surface_->output_visible_types.clear();
  // Pixel (5, 5) lies in a blue field, 1 + 1 being even, so a sum of zero shows that the picture
  // is really gone.
  const std::vector<rgba> empty = render(checker);
  EXPECT_EQ(at(empty, 5, 5).r + at(empty, 5, 5).g + at(empty, 5, 5).b, 0);
  glDeleteTextures(1, &checker);
}

TEST_F(keystone2_render_gl, the_later_element_covers_the_earlier_in_both_passes) {
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  struct order_case {
    int samples;
    bool red_first;
  };
  // Both orders run in both passes. If colour or depth decided instead of the list order, one of
  // each pair would fail.
  const order_case cases[] = {{0, true}, {0, false}, {4, true}, {4, false}};
  for (const order_case& c : cases) {
    // Four samples are tried only where the implementation offers them; otherwise the case is
    // passed over.
    if (c.samples > max_samples) continue;
    SCOPED_TRACE("samples " + std::to_string(c.samples) + (c.red_first ? " red first" : " green first"));
    surface_.reset();  // the one surface owns every element: the old one goes first
    surface_ = std::make_unique<ktv_keystone2>();
    surface_->multisample_samples = c.samples;
    // A new surface already holds an element over the output, which would be drawn along with the
    // two under test.
    surface_->remove_all_elements();
    // Overlapping in the middle: left 0..0.75 and right 0.25..1.
    add(t_bbox(0, 0, 0.75f, 1), c.red_first ? t_col4f{1, 0, 0, 1} : t_col4f{0, 1, 0, 1});
    add(t_bbox(0.25f, 0, 1, 1), c.red_first ? t_col4f{0, 1, 0, 1} : t_col4f{1, 0, 0, 1});
    const std::vector<rgba> out = render(white_);
    EXPECT_EQ(surface_->multisampling_active(), c.samples > 0);
    // The overlap covers pixels 8 to 24, so x = 16 lies in both elements, x = 2 in the left one
    // alone and x = 30 in the right one alone.
    EXPECT_EQ(at(out, 16, 16), c.red_first ? kGreen : kRed) << "the later element is on top";
    EXPECT_EQ(at(out, 2, 16), c.red_first ? kRed : kGreen);
    EXPECT_EQ(at(out, 30, 16), c.red_first ? kGreen : kRed);
    // Reordering the list reorders the picture.
    ktv_keystone2element::set_selected({surface_->elements.front()});
    // With two elements the swap reverses the list, so the one drawn first now comes last and wins
    // the overlap.
    surface_->swap_elements(0);
    EXPECT_EQ(at(render(white_), 16, 16), c.red_first ? kRed : kGreen);
    // The selection is static, so it must let go of this element before the next round destroys
    // the surface that holds it.
    ktv_keystone2element::clear_selection(true);
  }
}

TEST_F(keystone2_render_gl, a_multisample_framebuffer_that_cannot_be_made_is_reported_once_and_skipped) {
  // One ordinary frame first, so the failure meets a surface whose targets already exist.
  render(white_);
  // More samples than any implementation has: the storage is refused and the framebuffer incomplete.
  surface_->multisample_samples = 1 << 20;
  bool first = true;
  // The repeated 24 checks a further frame at the same size, and 20 checks that a change of size
  // does not bring a second report.
  for (int size : {24, 24, 20}) {
    SCOPED_TRACE(size);
    state_.set_output_size(size, size);
    // A new capture in each round counts that round's errors alone.
    log_capture log;
    const std::vector<rgba> out = render(white_, size);
    EXPECT_FALSE(surface_->multisampling_active());
    EXPECT_EQ(at(out, size / 2, size / 2, size), kWhite) << "the picture is drawn without multisampling";
    EXPECT_EQ(log.errors().size(), first ? 1u : 0u) << "reported once only";
    first = false;
  }
}

TEST_F(keystone2_render_gl, targets_are_made_again_only_when_the_output_size_changes) {
  render(white_);
  // Equal texture names on the second render show that the targets were kept, not made again for
  // each frame.
  const GLuint surface = surface_->surface_texture.get(), composition = surface_->composition_texture.get();
  render(white_);
  EXPECT_EQ(surface_->surface_texture.get(), surface);
  EXPECT_EQ(surface_->composition_texture.get(), composition);
  state_.set_output_size(48, 48);
  const std::vector<rgba> bigger = render(white_, 48);
  GLint width = 0;
  // The width is read from the texture itself. Comparing names would prove nothing here, as GL may
  // hand out a deleted name again.
  glBindTexture(GL_TEXTURE_RECTANGLE, surface_->surface_texture.get());
  glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  EXPECT_EQ(width, 48);
  // The four corners show that the picture fills the larger output and is not left at the old 32
  // pixels.
  for (auto [x, y] : {std::pair{0, 0}, {47, 47}, {0, 47}, {47, 0}}) EXPECT_EQ(at(bigger, x, y, 48), kWhite);
}

TEST_F(keystone2_render_gl, an_element_shows_its_source_a_helper_image_or_the_placeholder) {
  one_track_manager tracks;
  // The track's preview: a picture of its own.
  const GLuint picture = ktv::test::make_rgba_texture(1, 1, {kGreen}, GL_CLAMP_TO_EDGE);
  // The track draws the picture into a preview texture of its own, so the source can be deleted
  // right after.
  tracks.track.render_texture_to_preview(picture, 8, 8, false);
  glDeleteTextures(1, &picture);
  const GLuint placeholder = keystone2_placeholder_texture();
  ktv_keystone2element& e = *surface_->elements.front();
  // The mask's element serves as the kind that shows no source: even with track 0 and "Video" it
  // gets the placeholder.
  const ktv_wptr<ktv_keystone2element> level = surface_->bitmask.get_element();
  struct content_case {
    const char* what;
    ktv_keystone2element* element;
    int32_t track, layer;
    std::string helper;
    GLuint expected;
  };
  // Looked up by the same size and name that the element is given below, so both should arrive at
  // the same texture.
  const GLuint raster = ktv_skin::get_image({"keystone", "1920x1080", "Raster_White"}).texture;
  // Track 1 exists and track 5 does not. "Video" selects the track's picture, while another helper
  // name wins over the track even when that track exists.
  const content_case cases[] = {
      {"a missing track", &e, 5, 0, "Video", placeholder},
      {"the track's preview", &e, 1, 0, "Video", tracks.track.get_preview_texture()},
      {"a missing layer", &e, 1, 200, "Video", placeholder},
      {"a helper image", &e, 1, 0, "Raster_White", raster},
      {"another kind", level.get(), 0, 0, "Video", placeholder},
  };
  e.helper_texture_size = "1920x1080";
  // Each case sets the track, layer and helper together, so nothing carries over from the case
  // before.
  for (const content_case& c : cases) {
    c.element->video_track_number = c.track;
    c.element->video_layer_number = c.layer;
    c.element->helper_texture = c.helper;
    EXPECT_EQ(c.element->get_content_texture(), c.expected) << c.what;
  }
  // Texture name 0 means no texture; without these checks the comparisons above could hold between
  // two zeros.
  EXPECT_NE(placeholder, 0u);
  EXPECT_NE(tracks.track.get_preview_texture(), 0u);
  // The whole mixed output is the picture the output render hands over.
  e.video_track_number = 0;
  // The helper case left "Raster_White" on this element, which would hide the picture.
  e.helper_texture = "Video";
  const GLuint green = ktv::test::make_rgba_texture(1, 1, {kGreen}, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(at(render(green), 16, 16), kGreen);
  glDeleteTextures(1, &green);
  // The placeholder shows black.
  e.video_track_number = 7;
  EXPECT_EQ(at(render(white_), 16, 16), (rgba{0, 0, 0, 255}));
}

TEST_F(keystone2_render_gl, passes_that_change_nothing_are_left_out_and_the_mask_still_acts) {
  using route = ktv_keystone2::t_output_route;
  EXPECT_EQ(at(render(white_), 16, 16), kWhite);
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_ELEMENTS_INTO_TARGET) << "a white mask multiplies nothing";
  // A dark square painted into the mask shows from the next frame on.
  ktv_bitmask& mask = surface_->bitmask;
  // The painting below uses kSize as the row length of the mask, so another width would put the
  // bytes in the wrong place.
  ASSERT_EQ(mask.get_width(), kSize);
  // Writes the three colour bytes of an 8 x 8 corner, leaves alpha alone and uploads just that
  // region. Pixel (2, 1) starts at byte (1 x 32 + 2) x 4 = 136.
  const auto paint = [&](uint8_t value) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c) mask.raster[(static_cast<size_t>(y) * kSize + x) * 4 + c] = value;
    mask.upload_region(0, 0, 8, 8);
  };
  paint(0);
  const std::vector<rgba> masked = render(white_);
  // Pixel (2, 2) lies in the painted corner and (20, 20) outside it, so the mask darkens its own
  // place and nothing else.
  EXPECT_EQ(at(masked, 2, 2), (rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(masked, 20, 20), kWhite);
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_COMPOSITION_INTO_TARGET);
  // Painting the corner white again brings back the short route: it depends on what the mask holds
  // now, not on whether it was ever painted.
  paint(255);
  EXPECT_EQ(at(render(white_), 2, 2), kWhite);
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_ELEMENTS_INTO_TARGET);
  // The pen circle is drawn into the composition; a black level reads the composition.
  surface_->bitmask_panel_open = true;
  // The route is asked for without rendering in between, so it follows the current settings and
  // not the last frame.
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_COMPOSITION_INTO_TARGET);
  surface_->bitmask_panel_open = false;
  surface_->elements.push_back(keystone2_make_blacklevel());
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_ALL_PASSES);
  // The black level stays in the list; hiding its type from the output is enough to drop the
  // passes it needed.
  surface_->output_visible_types.erase(KEYSTONE2_BLACKLEVEL);
  EXPECT_EQ(surface_->output_route(), route::OUTPUT_ROUTE_ELEMENTS_INTO_TARGET);
}

TEST_F(keystone2_render_gl, the_pick_finds_the_last_drawn_element_under_the_pointer) {
  surface_->remove_all_elements();
  const auto left = add(t_bbox(0, 0, 0.6f, 1), {1, 1, 1, 1});
  const auto right = add(t_bbox(0.4f, 0, 0.8f, 1), {1, 1, 1, 1});
  gl_render_target target(kSize, kSize);
  begin_plain_2d(kSize, kSize, 1, 1);
  target.begin();
  struct pick_case {
    int x;
    ktv_keystone2element* expected;
  };
  // The edges fall at pixels 19.2 for the left element and 12.8 and 25.6 for the right. So 3 hits
  // the left alone, 16 hits both and gives the later one, 22 hits the right alone, and 29 hits
  // nothing and gives null.
  const pick_case cases[] = {{3, left.get()}, {16, right.get()}, {22, right.get()}, {29, nullptr}};
  for (const pick_case& c : cases) {
    // Each pick starts on a cleared target, so nothing drawn in the round before is still there.
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(surface_->pick_element_at(c.x, 16).raw(), c.expected) << c.x;
  }
  surface_->editor_visible_types.erase(KEYSTONE2_ELEMENT);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(surface_->pick_element_at(3, 16).raw(), nullptr) << "only editor-visible kinds are picked";
  target.end();
}

}  // namespace
