// Pixel grabbers on a GL context: the grabbed picture of a known output in its row order, one frame
// late and nothing first; the Art-Net grabber's blocks in the DMX device's queue and its patch
// files (a refused patch keeps the one in use and the one saved); the records round trip; the DMX
// grabber's fixture channels; the corner rectangle.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ktv_frame_clock.h"
#include "io/ktv_iobase.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "mapping/ktv_keystone2grabber_dmx.h"
#include "mapping_gl_support.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_render.h"
#include "protocols/ktv_iodmx.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_observer_scope.h"

namespace ktv::test {
namespace {

// The output the grabbers sample: a 2 x 2 texture, bottom row red, green; top row blue, white.
class test_render : public ktv_render {
 public:
  test_render() {
    // GL takes the rows of a texture from the bottom up, so the first eight bytes are the bottom
    // row.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Nearest sampling keeps the four colours unmixed. The default minifying filter would also
    // need mipmaps, and without them the texture is incomplete and cannot be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ~test_render() override { glDeleteTextures(1, &texture); }
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool mixed) override { glBindTexture(GL_TEXTURE_2D, get_output_texture(mixed)); }
  // Mixed or not, the same texture is handed out, so the tests need not care which one a grabber
  // asks for.
  GLuint get_output_texture(bool) override { return texture; }
  GLuint texture = 0;
};

// Puts a known output and a private DMX device in place of the globals g_render and g_iodmx, so
// that a grabber made in a test reads fixed colours and its blocks can be counted. The former
// globals are kept and put back after each test.
class keystone2_grabber : public mapping_gl_test {
 protected:
  void SetUp() override {
    // Has to run first: the constructor of test_render creates a texture and needs a current GL
    // context.
    mapping_gl_test::SetUp();
    cache_.make();
    render_ = std::make_unique<test_render>();
    previous_render_ = g_render;
    g_render = render_.get();
    previous_dmx_ = g_iodmx;
    g_iodmx = &dmx_;
    // No damping: the colour matrix hands out what it is given at once.
    frame_clock_set(0);
  }
  void TearDown() override {
    // Taken down in reverse: the globals are restored before the objects behind them go, and
    // render_ is destroyed while the context still exists, because its destructor deletes a
    // texture.
    g_iodmx = previous_dmx_;
    g_render = previous_render_;
    render_.reset();
    mapping_gl_test::TearDown();
    cache_.reset();
  }
  // The grabber's rectangle set to the whole output.
  static void cover_output(ktv_keystone2grabber& g) { g.set_pixel_bounds(0, 100, 0, 100, 100, 100); }
  static void frames(ktv_keystone2element& e, int n) {
    for (int i = 0; i < n; ++i) {
      // The clock jumps far ahead before each frame, so that anything damped over time has settled
      // when the frame is rendered.
      frame_clock_set(frame_clock_millis() + 100000);
      e.render_source();
    }
  }
  ktv_iodmx dmx_;
  observed_ptr<ktv_globalmediacache, ktv_globalmediacache> cache_{g_globalmediacache};
  std::unique_ptr<test_render> render_;
  ktv_render* previous_render_ = nullptr;
  ktv_iobase* previous_dmx_ = nullptr;
};

TEST_F(keystone2_grabber, hands_out_the_known_picture_one_grab_late_bottom_row_first) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_artnet>();
  // Grab size and texture are both 2 x 2, so each grabbed pixel is exactly one texel.
  g->set_grab_size(2, 2);
  cover_output(*g);
  // A filler value that is not in the picture reveals any byte written too early.
  std::vector<uint8_t> out(16, 0x77);
  glEnable(GL_TEXTURE_2D);
  render_->bind_output_texture(false);
  g->render_source_grab();
  // False means that no picture has arrived yet, and the caller's buffer must then stay untouched.
  EXPECT_FALSE(g->copy_grabbed(out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0x77)) << "nothing before real pixels";
  // The output is bound again before the second grab, so the test does not depend on what the
  // first one left bound.
  render_->bind_output_texture(false);
  g->render_source_grab();
  ASSERT_TRUE(g->copy_grabbed(out.data()));
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(g->last_grabbed(), out);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(keystone2_grabber, art_net_grabber_queues_one_block_a_frame_after_the_first_read_back) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_artnet>();
  ASSERT_TRUE(g->init_new());
  // init_new gives a new grabber 16 x 16 pixels; the next line replaces that with two.
  EXPECT_EQ(g->get_grab_size(), (std::pair<int32_t, int32_t>{16, 16}));
  g->set_grab_size(2, 1);
  g->set_pixel_bounds(0, 100, 0, 50, 100, 100);  // the bottom row: red, green
  frames(*g, 1);
  EXPECT_EQ(dmx_.queued_output_blocks(), 0u) << "the first frame has no pixels yet";
  frames(*g, 3);
  // Four frames, but three blocks, since the first frame queued none.
  EXPECT_EQ(dmx_.queued_output_blocks(), 3u);
  // Sending also empties the queue, which is why the count further down starts from zero again.
  dmx_.send_artnet_output();
  // The packing of what was grabbed.
  const std::vector<uint8_t> picture = g->last_grabbed();
  ASSERT_EQ(picture.size(), 8u);
  std::vector<uint8_t> corrected(8);
  // Runs the picture through the colour matrix as the frame does, then packs it: two RGBA pixels
  // of 8 bytes become 6 bytes of RGB with alpha left out.
  g->color_matrix.get_output(corrected.data());
  EXPECT_EQ(g->pack(8, corrected.data()), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0}));
  EXPECT_EQ(picture, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
  // Grab size 0: no read-back, and the empty block lays out no universe.
  g->set_grab_size(0, 0);
  frames(*g, 2);
  // Each frame still queues a block, though an empty one, and sending those must work as well.
  EXPECT_EQ(dmx_.queued_output_blocks(), 2u);
  dmx_.send_artnet_output();
}

TEST_F(keystone2_grabber, a_refused_patch_keeps_the_patch_in_use_and_the_one_saved) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_artnet>();
  g->set_grab_size(2, 1);
  const std::string folder = fresh_folder("grabber-patch");
  // Writes a patch file with one section; size and pixel entries vary so that each case differs
  // from the good patch in one respect.
  const auto patch_file = [&](const std::string& name, const std::string& size, const std::string& pixels) {
    const std::string path = folder + "/" + name + ".ktvartnetpatch";
    write_file(path, "<?xml version=\"1.0\"?><Lumeranta_ARTNETPatch><Section " + size +
                         " InFormat=\"RGBA\" OutFormat=\"RGB\">" + pixels + "</Section></Lumeranta_ARTNETPatch>");
    return path;
  };
  // The output offsets are crossed: the first pixel goes to bytes 3 to 5 and the second to 0 to 2,
  // so 1 2 3 / 4 5 6 is packed as 4 5 6 1 2 3. Without a patch the order would stay as grabbed.
  const std::string two =
      "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" OutputOffset=\"3\"/>"
      "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"0\"/>";
  g->patch_readfile(patch_file("good", "SizeX=\"2\" SizeY=\"1\"", two));
  ASSERT_EQ(g->patch.pixels.size(), 2u);
  const std::vector<uint8_t> picture{1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(g->pack(8, picture.data()), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

  log_capture log;
  // Same pixels, but a height of 2 against the grabber's 1, so the file is refused as a whole.
  g->patch_readfile(patch_file("tall", "SizeX=\"2\" SizeY=\"2\"", two));
  EXPECT_TRUE(log.contains("patch_readfile:Pixel height must be 1 (the grabber's height) / the patch's height is 2"));
  g->patch_readfile(folder + "/missing.ktvartnetpatch");
  EXPECT_TRUE(log.contains("patch_readfile: cannot read file"));
  EXPECT_EQ(g->pack(8, picture.data()), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3})) << "the good patch stays";
  TiXmlElement root("root");
  g->save_xml(&root);
  const TiXmlElement* saved = root.FirstChildElement()->FirstChildElement("Lumeranta_ARTNETPatch");
  ASSERT_TRUE(saved);
  EXPECT_STREQ(saved->FirstChildElement("Section")->Attribute("SizeY"), "1") << "the saved patch is the one in use";

  // A smaller second patch leaves only its own pixels.
  g->patch_readfile(
      patch_file("one", "SizeX=\"2\" SizeY=\"1\"", "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"0\"/>"));
  // Three bytes and not six: the length follows the entries of the current patch, and nothing of
  // the former one may remain.
  EXPECT_EQ(g->pack(8, picture.data()), (std::vector<uint8_t>{4, 5, 6}));
  // An entry outside the picture drops the patch at send time: the output type packs from then on.
  g->patch.pixels[0] = {8, 0, 4, 3};
  // This call meets the bad entry and drops the patch, so its result is not looked at; the next
  // one shows the plain order.
  g->pack(8, picture.data());
  EXPECT_EQ(g->pack(8, picture.data()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(keystone2_grabber, records_round_trip_also_without_a_grab_size) {
  auto* a = keystone2_make_element<ktv_keystone2grabber_artnet>();
  a->set_grab_size(8, 4);
  a->dmx_offset = 510;
  a->artnet_universe_start_value = 255;
  a->artnet_output_type = 1;
  cover_output(*a);
  TiXmlElement root("root");
  a->save_xml(&root);
  const TiXmlElement* record = root.FirstChildElement("Keystone2Grabber_ARTNET");
  ASSERT_TRUE(record);
  std::vector<std::string> order;
  for (const TiXmlAttribute* x = record->FirstAttribute(); x; x = x->Next()) order.push_back(x->Name());
  // The rectangle is not among the attributes; it comes back through the nested element record, as
  // the width of 1 below shows.
  EXPECT_EQ(order, (std::vector<std::string>{"dmx_offset", "artnet_universe_start_value", "artnet_output_type",
                                             "size_x", "size_y"}));
  auto* b = keystone2_make_element<ktv_keystone2grabber_artnet>();
  b->load_xml(record, 1);
  EXPECT_EQ(b->get_grab_size(), (std::pair<int32_t, int32_t>{8, 4}));
  EXPECT_EQ(b->dmx_offset, 510);
  EXPECT_EQ(b->artnet_universe_start_value, 255);
  EXPECT_EQ(b->artnet_output_type, 1);
  EXPECT_EQ(b->type, KEYSTONE2_GRABBER_ARTNET);
  const auto [from, to] = b->get_grab_rectangle();
  EXPECT_NEAR(to.x - from.x, 1.0, 1e-6);

  // A copy of the record without its size stands for one that never had any. Loading accepts it
  // with 0 x 0, but duplicate refuses such a grabber with an exception.
  TiXmlElement bare(*record);
  bare.RemoveAttribute("size_x");
  bare.RemoveAttribute("size_y");
  auto* c = keystone2_make_element<ktv_keystone2grabber_artnet>();
  c->load_xml(&bare, 2);
  EXPECT_EQ(c->get_grab_size(), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_THROW(c->duplicate(), std::runtime_error);

  auto* d = keystone2_make_element<ktv_keystone2grabber_dmx>();
  d->dmx_start_value = 10;
  d->fixture.matrix_columns = 16;
  d->fixture.matrix_rows = 1;
  TiXmlElement droot("root");
  d->save_xml(&droot);
  auto* e = keystone2_make_element<ktv_keystone2grabber_dmx>();
  e->load_xml(droot.FirstChildElement("Keystone2Grabber_DMX"), 3);
  // For the DMX grabber the grab size is derived from the fixture's matrix, so 16 columns and 1
  // row have to give 16 x 1 after loading.
  EXPECT_EQ(e->get_grab_size(), (std::pair<int32_t, int32_t>{16, 1}));
  EXPECT_EQ(e->dmx_start_value, 10);
}

TEST_F(keystone2_grabber, dmx_grabber_sets_its_fixture_channels_and_reports_an_overrun_once) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_dmx>();
  EXPECT_EQ(g->get_grab_size(), (std::pair<int32_t, int32_t>{1, 1}));
  g->fixture.matrix_columns = 2;
  g->fixture.matrix_rows = 1;
  KTV_DMX_SubFixture rgb;
  for (int32_t v : {1, 2, 3}) {
    KTV_DMX_FixtureChannel c;
    c.name = "rgb";
    c.value_type = v;
    rgb.channels.push_back(c);
  }
  // One cell per matrix position, each with three channels, so the two pixels fill six channels.
  g->fixture.cells = {rgb, rgb};
  g->dmx_start_value = 10;
  // Edits to the fixture or the start value are plain field writes; this call makes the grabber
  // take them over.
  g->fixture_changed();
  g->set_pixel_bounds(0, 100, 0, 50, 100, 100);
  frames(*g, 3);
  // A reference, so the checks after the second run of frames see the new levels without asking
  // again.
  const t_dmx_levels& out = dmx_.output_levels(0);
  // Start value 10 is used as a zero-based index: red fills levels 10 to 12 and green 13 to 15.
  EXPECT_EQ(std::vector<int>(out.begin() + 10, out.begin() + 16), (std::vector<int>{255, 0, 0, 0, 255, 0}));

  log_capture log;
  // Six channels from 508 would reach 513, but a DMX universe ends at 511. The ones that fit are
  // still set, as the last check shows for 508.
  g->dmx_start_value = 508;
  g->fixture_changed();
  frames(*g, 5);
  EXPECT_EQ(log.errors().size(), 1u) << "one report, not one a frame";
  EXPECT_EQ(out[508], 255);
}

TEST_F(keystone2_grabber, corner_pivots_keep_a_rectangle) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_artnet>();
  g->set_xy(0.4f, 0.4f);
  auto [from, to] = g->get_grab_rectangle();
  // A new rectangle reaches 0.05 to each side of the element's position, so 0.4 gives 0.35 to
  // 0.45.
  EXPECT_NEAR(from.x, 0.35, 1e-6);
  EXPECT_NEAR(to.y, 0.45, 1e-6);
  // A moved follower pivot is put back; a moved master carries its followers.
  g->pivots[1]->set_xy(0.3f, 0.3f);
  g->square_rectangle();
  // Pivot coordinates are relative to the element, hence -0.05 and not 0.35.
  EXPECT_NEAR(g->pivots[1]->x, -0.05, 1e-6);
  EXPECT_NEAR(g->pivots[1]->y, 0.05, 1e-6);
  g->pivots[3]->set_xy(0.1f, 0.2f);
  g->square_rectangle();
  // Pivot 3 is a master corner: pivot 1 takes its y and pivot 2 its x, which keeps the sides
  // upright and level.
  EXPECT_NEAR(g->pivots[1]->y, 0.2, 1e-6);
  EXPECT_NEAR(g->pivots[2]->x, 0.1, 1e-6);
  // Whole output pixels, at least one each way.
  g->set_pixel_bounds(100, 100, 20, 10, 1920, 1080);
  std::tie(from, to) = g->get_grab_rectangle();
  // Equal bounds 100 and 100 are widened to 100..101, and the reversed 20 and 10 become 20..21.
  EXPECT_NEAR(to.x * 1920, 101, 1e-3);
  EXPECT_NEAR(to.y * 1080, 21, 1e-3);
  // The earlier offset of 0.4 is cleared, so the corner pivots alone now give the place on the
  // output.
  EXPECT_EQ(g->x, 0);
}

}  // namespace
}  // namespace ktv::test
