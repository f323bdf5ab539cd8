// The mask painter without GL: dab and crosshair arithmetic, polygon corners, the pick's colour
// code, the "Bitmask" record, picture export and import, and the compressed undo states.

// wx before FreeImage, whose header defines a Windows guard macro that wx tests for.
#include <wx/base64.h>
// clang-format off
#include <FreeImage.h>
// clang-format on
#include <gtest/gtest.h>
#include <lzf.h>
#include <tinyxml.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2_bitmask.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

namespace {

using ktv::test::log_capture;

class keystone2_bitmask : public ktv::test::mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    painter_ = std::make_unique<ktv_bitmask>();
  }
  void TearDown() override {
    painter_.reset();
    mapping_test::TearDown();
  }
  uint8_t blue(int x, int y) const {
    return painter_->raster[(static_cast<size_t>(y) * painter_->get_width() + x) * 4];
  }
  void fill_noise(unsigned seed) {
    std::mt19937 random(seed);
    for (uint8_t& b : painter_->raster) b = static_cast<uint8_t>(random());
  }
  std::unique_ptr<ktv_bitmask> painter_;
};

TEST_F(keystone2_bitmask, a_fitted_mask_is_white_with_an_element_over_its_pixels_and_one_state) {
  set_output_size(64, 32);
  painter_->fit_to_output();
  EXPECT_EQ(painter_->get_width(), 64);
  EXPECT_EQ(painter_->raster.size(), 64u * 32 * 4);
  EXPECT_TRUE(std::all_of(painter_->raster.begin(), painter_->raster.end(), [](uint8_t b) { return b == 255; }));
  const ktv_keystone2element& e = *painter_->get_element();
  EXPECT_FLOAT_EQ(e.uv_bounds.x2, 64.0f);
  EXPECT_FLOAT_EQ(e.uv_bounds.y2, 32.0f);
  EXPECT_EQ(e.iprecision, 32);
  EXPECT_EQ(e.type, KEYSTONE2_BITMASK);
  EXPECT_EQ(e.construction_mode, KEYSTONE2_MODE_PIVOT);
  EXPECT_EQ(e.keystone_element_name, "Bitmask");
  EXPECT_FALSE(painter_->get_element()->can_duplicate());
  EXPECT_FALSE(painter_->get_element()->can_delete());
  EXPECT_EQ(painter_->undo_state_count(), 1u);
}

TEST_F(keystone2_bitmask, dabs_follow_size_weight_sharpness_and_brightness_within_the_raster) {
  struct dab_case {
    const char* what;
    int tool, size, weight;
    double u, v;
    int x, y;  // a pixel and its value after the dab
    int value;
  };
  // On a 400 x 400 mask a dab of 150 at the centre covers 125..274; its centre is 199.5.
  const dab_case cases[] = {
      {"brush centre", BITMASK_BRUSH, 150, 100, 0.5, 0.5, 199, 199, 0},
      {"brush centre, other central pixel", BITMASK_BRUSH, 150, 100, 0.5, 0.5, 200, 200, 0},
      {"brush at the radius", BITMASK_BRUSH, 150, 100, 0.5, 0.5, 125, 199, 255},
      {"brush half weight", BITMASK_BRUSH, 151, 50, 0.5, 0.5, 200, 200, 127},
      {"brush of one pixel", BITMASK_BRUSH, 1, 50, 0.5, 0.5, 199, 199, 127},
      {"brush off the mask paints nothing", BITMASK_BRUSH, 150, 100, -1, -1, 0, 0, 255},
      {"crosshair column", BITMASK_CROSSHAIR, 150, 100, 0.5, 0.5, 199, 130, 0},
      {"crosshair row", BITMASK_CROSSHAIR, 150, 100, 0.5, 0.5, 130, 199, 0},
      {"crosshair elsewhere", BITMASK_CROSSHAIR, 150, 100, 0.5, 0.5, 198, 198, 255},
      {"corner dab, inside part", BITMASK_BRUSH, 150, 100, 0, 0, 0, 0, 0},
  };
  for (const dab_case& c : cases) {
    SCOPED_TRACE(c.what);
    painter_->resize(400, 400);
    painter_->tool = c.tool;
    painter_->pen_size = c.size;
    painter_->pen_weight = c.weight;
    painter_->sharpness = 10;
    painter_->brightness = 0;
    painter_->paint_dab(c.u, c.v);
    EXPECT_EQ(blue(c.x, c.y), c.value);
    // Grey: blue, green and red alike; alpha untouched everywhere.
    const uint8_t* px = &painter_->raster[(static_cast<size_t>(c.y) * 400 + c.x) * 4];
    EXPECT_EQ(px[1], px[0]);
    EXPECT_EQ(px[2], px[0]);
    for (size_t i = 3; i < painter_->raster.size(); i += 4) ASSERT_EQ(painter_->raster[i], 255);
  }
  // A crosshair is one column and one row of the square, nothing else.
  painter_->resize(400, 400);
  painter_->tool = BITMASK_CROSSHAIR;
  painter_->pen_size = 150;
  painter_->paint_dab(0.5, 0.5);
  size_t changed = 0;
  for (size_t i = 0; i < painter_->raster.size(); i += 4) changed += painter_->raster[i] != 255;
  EXPECT_EQ(changed, 2u * 150 - 1);
}

TEST_F(keystone2_bitmask, polygon_corners_and_releases_beside_the_mask) {
  painter_->resize(100, 100);
  painter_->tool = BITMASK_POLYGON;
  painter_->release(0.2, 0.2, 0.2, 0.8, 500);
  painter_->release(0.8, 0.2, 0.8, 0.8, 500);
  // No mask under the pointer: no corner.
  painter_->release(-1, -1, 0.9, 0.1, 500);
  EXPECT_EQ(painter_->polygon_mask_points.size(), 2u);
  painter_->release(0.5, 0.8, 0.5, 0.2, 500);
  // Farther than 40 screen pixels from the first corner: another corner.
  painter_->release(0.3, 0.3, 0.2 + 41.0 / 500, 0.8, 500);
  EXPECT_EQ(painter_->polygon_mask_points.size(), 4u);
  EXPECT_EQ(painter_->polygon_view_points.size(), 4u);
  painter_->double_click();
  EXPECT_TRUE(painter_->polygon_mask_points.empty());
  EXPECT_TRUE(painter_->polygon_view_points.empty());

  // A crosshair with comment beside the mask draws no text; on the mask it takes the setting.
  painter_->tool = BITMASK_CROSSHAIR_COMMENT;
  const size_t steps = painter_->undo_state_count();
  painter_->release(-1, -1, 0.5, 0.5, 500);
  EXPECT_TRUE(painter_->comment_text.empty());
  painter_->release(0.5, 0.5, 0.5, 0.5, 500);
  EXPECT_EQ(painter_->comment_text, "Screen 1");
  EXPECT_EQ(painter_->undo_state_count(), steps + 2);
}

TEST_F(keystone2_bitmask, pointer_events_move_the_pen_and_run_the_tools) {
  painter_->resize(100, 100);
  painter_->screen_rect = t_bbox(100, 50, 300, 250);  // canvas pixels, y up
  const auto event = [&](int x, int y, int code) { painter_->on_mouse(t_pointer_event{x, y, code, 0}); };
  event(150, 200, POINTER_MOVE);
  EXPECT_DOUBLE_EQ(painter_->pointer_x, 0.25);
  EXPECT_DOUBLE_EQ(painter_->pointer_y, 0.25);  // from the top edge
  event(500, 0, POINTER_MOVE);
  EXPECT_DOUBLE_EQ(painter_->pointer_x, 1.0);
  EXPECT_DOUBLE_EQ(painter_->pointer_y, 1.0);

  // The brush paints while dragged over the mask and stores a step on the release.
  painter_->pen_size = 5;
  painter_->mask_u = painter_->mask_v = 0.5;
  const size_t steps = painter_->undo_state_count();
  event(200, 150, POINTER_DRAG);
  EXPECT_EQ(blue(49, 49), 0);
  painter_->mask_u = 0.2;
  event(200, 150, POINTER_RELEASE);
  EXPECT_EQ(painter_->undo_state_count(), steps + 1);
  EXPECT_EQ(blue(19, 49), 0);

  // Polygon corners from releases; a double click drops them.
  painter_->tool = BITMASK_POLYGON;
  event(150, 200, POINTER_MOVE);
  event(150, 200, POINTER_RELEASE);
  event(250, 200, POINTER_MOVE);
  event(250, 200, POINTER_RELEASE);
  EXPECT_EQ(painter_->polygon_view_points.size(), 2u);
  event(250, 200, POINTER_DOUBLE_CLICK);
  EXPECT_TRUE(painter_->polygon_view_points.empty());

  // A click without a move before it (a tap) puts its corner where it was, not where the pointer
  // was last seen moving.
  event(150, 200, POINTER_MOVE);
  event(250, 100, POINTER_PRESS);
  event(250, 100, POINTER_RELEASE);
  ASSERT_EQ(painter_->polygon_view_points.size(), 1u);
  EXPECT_DOUBLE_EQ(painter_->polygon_view_points[0].first, 0.75);
  EXPECT_DOUBLE_EQ(painter_->polygon_view_points[0].second, 0.75);
}

TEST_F(keystone2_bitmask, the_pick_colour_decodes_to_the_mask_coordinate) {
  struct pick_case {
    uint8_t b, g, r, a;
    double u, v;
  };
  const pick_case cases[] = {
      {0, 0, 0, 0, -1, -1},
      {0, 0, 0, 255, -1, -1},
      {255, 0, 255, 0, 1, 1},
      {128, 64, 0, 32, 64 / 65025.0, 128 / 255.0 + 32 / 65025.0},
      {0, 10, 100, 0, 100 / 255.0 + 10 / 65025.0, 0},
  };
  for (const pick_case& c : cases) {
    const auto [u, v] = bitmask_decode_pick(c.b, c.g, c.r, c.a);
    EXPECT_DOUBLE_EQ(u, c.u);
    EXPECT_DOUBLE_EQ(v, c.v);
  }
}

TEST_F(keystone2_bitmask, the_record_round_trips_also_incompressible_rasters_and_refuses_oversized_ones) {
  // A 4 x 2 white mask: the data is LZF of 32 bytes of 255 in Base64.
  painter_->resize(4, 2);
  TiXmlElement root("LumerantaKeystone2File");
  painter_->save_xml(&root);
  const TiXmlElement& record = *root.FirstChildElement("Bitmask");
  EXPECT_STREQ(record.Attribute("width"), "4");
  EXPECT_STREQ(record.Attribute("height"), "2");
  std::vector<uint8_t> white(32, 255), packed(128);
  const unsigned n = lzf_compress(white.data(), 32, packed.data(), 128);
  EXPECT_EQ(std::string(record.Attribute("data")), std::string(wxBase64Encode(packed.data(), n).utf8_string()));
  ASSERT_NE(record.FirstChildElement("Keystone2Element"), nullptr);

  struct record_case {
    const char* what;
    int width, height;
    bool noise;
    bool raster;  // the painter has a raster afterwards
    const char* error;
    std::string data = "AAAA";  // of a written record; empty: none
  };
  // Enough Base64 for the raster of the texture limit's row (4 characters give 3 bytes, LZF gives
  // at most 88 bytes for one).
  const std::string long_data((size_t(1) << 20) * 4 * 4 * 4 / 3 / 88 + 8, 'A');
  const record_case cases[] = {
      {"noise", 37, 23, true, true, nullptr},
      {"white", 64, 16, false, true, nullptr},
      {"zero width", 0, 16, false, false, nullptr},
      {"beyond the texture limit", 1 << 20, 4, false, false,
       "LS004: Bitmask size 1048576 x 4 is beyond the texture limit", long_data},
      {"beyond 32 bits of bytes", 100000, 100000, false, false, "LS004"},
      // A 144-byte record must not make a raster of 1 GB.
      {"16384 x 16384 without data", 16384, 16384, false, false,
       "LS004: Bitmask size 16384 x 16384 is beyond the 67108864 pixels a bitmask may have", ""},
      {"more than its data can hold", 4096, 4096, false, false,
       "LS004: Bitmask size 4096 x 4096 is more than its data of 4 characters can hold"},
  };
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> written;
    TiXmlElement file("LumerantaKeystone2File");
    if (c.width * static_cast<int64_t>(c.height) < 1 << 22 && c.width > 0) {
      painter_->resize(c.width, c.height);
      if (c.noise) fill_noise(3);
      painter_->get_element()->fopacity = 0.3f;
      painter_->save_xml(&file);
      written = painter_->raster;
    } else {
      TiXmlElement bitmask("Bitmask");
      bitmask.SetAttribute("width", c.width);
      bitmask.SetAttribute("height", c.height);
      if (!c.data.empty()) bitmask.SetAttribute("data", c.data);
      file.InsertEndChild(bitmask);
    }
    ktv_bitmask reader;
    log_capture log;
    reader.load_xml(&file, 1);
    EXPECT_EQ(!reader.raster.empty(), c.raster);
    if (c.raster) {
      EXPECT_EQ(reader.raster, written);
      EXPECT_FLOAT_EQ(reader.get_element()->fopacity, 1.0f);
    }
    if (c.error) {
      EXPECT_TRUE(log.contains(c.error));
      EXPECT_EQ(reader.get_width(), 0);
    }
  }
  // A file without the record leaves the painter as it was.
  painter_->resize(8, 8);
  painter_->raster[0] = 7;
  TiXmlElement empty("LumerantaKeystone2File");
  painter_->load_xml(&empty, 1);
  EXPECT_EQ(painter_->raster[0], 7);
}

TEST_F(keystone2_bitmask, undo_restores_compressible_and_incompressible_rasters_within_the_depth) {
  painter_->resize(32, 32);
  fill_noise(5);
  const std::vector<uint8_t> noisy = painter_->raster;
  painter_->store_step_with_owner(UNDO_MODE_NORMAL);
  EXPECT_TRUE(painter_->undo_states().front().raw);
  painter_->tool = BITMASK_CROSSHAIR;
  painter_->pen_size = 9;
  painter_->release(0.5, 0.5, 0.5, 0.5, 100);
  EXPECT_NE(painter_->raster, noisy);
  painter_->undo();
  EXPECT_EQ(painter_->raster, noisy);
  painter_->redo();
  EXPECT_NE(painter_->raster, noisy);

  state_.config->set_int("/performance/", "undo_steps", 3);
  for (int i = 0; i < 5; ++i) painter_->release(0.1 * i, 0.5, 0.5, 0.5, 100);
  EXPECT_EQ(painter_->undo_state_count(), 3u);
  for (int i = 0; i < 5; ++i) painter_->undo();
  EXPECT_EQ(painter_->undo_position(), 2);
}

TEST_F(keystone2_bitmask, pictures_export_bottom_row_first_and_import_rescaled_with_undo) {
  const std::string folder = ktv::test::fresh_folder("keystone2_bitmask");
  painter_->resize(6, 4);
  painter_->raster[0] = 10;   // row 0, blue of pixel 0
  painter_->raster[3] = 128;  // and its alpha, so that the picture keeps an alpha channel
  const std::string png = folder + "/mask.png";
  ASSERT_TRUE(painter_->save_file(png));
  FIBITMAP* back = FreeImage_Load(FIF_PNG, png.c_str(), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(back), 32u);
  EXPECT_EQ(FreeImage_GetScanLine(back, 0)[0], 10);  // FreeImage's row 0 is the bottom row
  EXPECT_EQ(FreeImage_GetScanLine(back, 0)[3], 128);
  EXPECT_EQ(FreeImage_GetScanLine(back, 3)[0], 255);
  FreeImage_Unload(back);
  {
    log_capture log;
    EXPECT_FALSE(painter_->save_file(folder + "/mask.unknownformat"));
    EXPECT_TRUE(log.contains("unknown image format "));
  }

  // A 100 x 50 picture into a 200 x 100 mask: rescaled, one undo step, and undo gives back the
  // raster before it byte for byte.
  FIBITMAP* picture = FreeImage_Allocate(100, 50, 32);
  for (unsigned y = 0; y < 50; ++y) {
    BYTE* line = FreeImage_GetScanLine(picture, static_cast<int>(y));
    for (unsigned x = 0; x < 100; ++x) {
      line[x * 4] = line[x * 4 + 1] = line[x * 4 + 2] = static_cast<BYTE>(x < 50 ? 0 : 255);
      line[x * 4 + 3] = 255;
    }
  }
  const std::string source = folder + "/half.png";
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture, source.c_str(), 0));
  FreeImage_Unload(picture);
  painter_->resize(200, 100);
  fill_noise(9);
  painter_->store_step_with_owner(UNDO_MODE_NORMAL);
  const std::vector<uint8_t> before = painter_->raster;
  const size_t steps = painter_->undo_state_count();
  EXPECT_TRUE(painter_->load_file(source));
  EXPECT_EQ(painter_->undo_state_count(), steps + 1);
  EXPECT_EQ(blue(10, 50), 0);
  EXPECT_EQ(blue(190, 50), 255);
  painter_->undo();
  EXPECT_EQ(painter_->raster, before);
  {
    log_capture log;
    EXPECT_TRUE(painter_->load_file(folder + "/missing.png"));
    EXPECT_TRUE(log.contains("cannot open image format "));
    EXPECT_TRUE(painter_->load_file(folder + "/mask.unknownformat"));
    EXPECT_TRUE(log.contains("unknown image format "));
  }
  EXPECT_EQ(painter_->raster, before);
}

}  // namespace
