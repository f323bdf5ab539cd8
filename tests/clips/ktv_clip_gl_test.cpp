// Clips on real media made by the test: a 25 fps video plays 25 media frames per second of a 60 fps
// show, a picture folder plays backwards and shows the frame it stands on, drawn through the
// media's decode shader of the shipped effect packs. The clip's GL handle and icon, and its effect
// slots in the Shaders tab with the effect manager's names.

#include "clips/ktv_clip.h"
#include "effects/effect_pack_maker.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "effects/ktv_effectmanager.h"
#include "effects/ktv_fxpack.h"
#include "gl/ktv_framebuffer.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_texture_readback.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_effects_gl_fixture.h"
#include "support/ktv_gl_readback.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class clip_gl : public ktv::test::effects_gl_test {
 protected:
  // One output frame at the show time.
  void frame(ktv_clip& clip, double ms) {
    // Clock and frame counter move first, so the cache and then the clip work on the new frame.
    // Calling this again with the same time gives another output frame in which no show time
    // passes.
    frame_clock_set(ms);
    ++g_frame_counter;
    cache().update();
    clip.update_frame();
  }
};

TEST_F(clip_gl, a_25_fps_video_plays_25_frames_a_second_on_a_60_fps_show) {
  const std::string file = ktv::test::fresh_folder("clip-video") + "/count.mp4";
  // 4 s at 25 fps are 100 frames, which leaves ample room for the one second measured below.
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=25", "-t", "4", "-c:v", "mpeg4",
                                     "-q:v", "4", "-pix_fmt", "yuv420p", file}));
  ktv_cached_media* media = cache().open(file);
  ASSERT_NE(media, nullptr);
  ASSERT_EQ(media->get_type(), MEDIA_TYPE_FFMPEG);
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(media, true);
  double now = 1000;
  // Until the decoder has pictures the clip clock does not count as played.
  for (int i = 0; i < 500 && !media->is_user_ready(ktv_wptr<ktv_clip>(clip.get())); ++i) {
    frame(*clip, now += 1000 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(media->is_user_ready(ktv_wptr<ktv_clip>(clip.get())));
  frame(*clip, now += 1000 / 60.0);
  const float first = clip->get_current_frame();
  // 60 steps of 1000/60 ms are 1000 ms of show time, and at 40 ms a media frame that is 25 frames.
  // Counting output frames instead of time would give 60.
  for (int i = 0; i < 60; ++i) frame(*clip, now += 1000 / 60.0);
  EXPECT_NEAR(clip->get_current_frame() - first, 25.0f, 0.01f);
  EXPECT_NE(clip->clip_texture, 0u);
  // A texture id alone proves little, since the black texture has one too; the clip must show a
  // picture of its own.
  EXPECT_NE(clip->clip_texture, g_tex_black);
  clip.reset();
}

TEST_F(clip_gl, a_picture_folder_plays_backwards_and_shows_its_frame) {
  const std::string dir = ktv::test::fresh_folder("clip-folder");
  for (int k = 0; k < 10; ++k) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      // The red value tells the pictures apart: picture k gets 20k + 10, so picture 2 has 50 and
      // its neighbours 30 and 70, far outside the tolerance of 3 used below.
      for (unsigned x = 0; x < 8; ++x) row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(20 * k + 10);
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (dir + "/f_0" + std::to_string(k) + ".png").c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  ktv_cachedpicturefolder folder;
  // Opening the first picture has to find the whole numbered series, hence the ten frames expected
  // next.
  ASSERT_TRUE(folder.openVerifyInit(dir + "/f_00.png")) << folder.error_text();
  ASSERT_EQ(folder.frame_count(), 10u);
  ASSERT_FLOAT_EQ(folder.frame_ms(), 40.0f);
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(&folder, true);
  clip->set_speed(-1);
  double now = 1000;
  // The clock is set before the position, so that the steps below count from 1000 ms and frame 5.
  frame_clock_set(now);
  clip->set_position(0.5);
  // 100 ms backwards from frame 5: frame 2.5, shown as frame 2.
  for (int i = 0; i < 6; ++i) frame(*clip, now += 1000 / 60.0);
  EXPECT_NEAR(clip->get_current_frame(), 2.5f, 1e-3f);
  int red = 0;
  for (int tries = 0; tries < 300; ++tries) {
    frame(*clip, now);  // the same show time: the clip stands, its frame may arrive
    const std::vector<uint8_t> px = ktv::test::texture_bgra(clip->clip_texture, 8, 8);
    // The pixel at row 4, column 4 of the 8x8 picture; in BGRA order byte 2 is red.
    red = px[4 * (4 * 8 + 4) + 2];
    // Only an exact 50 ends the loop early. A value that is slightly off uses up the tries and is
    // then judged by the tolerance below.
    if (red == 20 * 2 + 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NEAR(red, 20 * 2 + 10, 3);

  // The many frames drawn at one show time must not have moved the clip.
  EXPECT_NEAR(clip->get_current_frame(), 2.5f, 1e-3f);
  clip.reset();
  // The folder is a local object and not one the cache opened. Its entry in the compress thread is
  // removed before it is destroyed, and after the clip using it has gone.
  cache().compress_thread().remove_media(&folder);
}

TEST_F(clip_gl, the_clip_draws_its_handle_outline_and_icon_buttons_through_its_pivot) {
  begin_plain_2d(256, 256, 17, 17);
  // 17 units span 256 pixels, so one unit is about 15.06 pixels.
  const double px = 256.0 / 17;  // pixels per unit
  auto clip = std::make_unique<ktv_clip>();
  clip->set_bbox(t_bbox(0, 0, 4, 2));
  clip->pivot_x = 2;
  clip->pivot_y = 2;
  struct row {
    bool pressed;
    int r, g, b;
  };
  for (const row& r : std::vector<row>{{false, 64, 64, 64}, {true, 64, 140, 217}}) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    clip->pressed = r.pressed;
    clip->draw();
    const std::array<unsigned char, 4> p =
        ktv::test::read_back_pixel(static_cast<int>(4 * px), static_cast<int>(3 * px));
    EXPECT_NEAR(p[0], r.r, 2) << "pressed " << r.pressed;
    EXPECT_NEAR(p[1], r.g, 2) << "pressed " << r.pressed;
    EXPECT_NEAR(p[2], r.b, 2) << "pressed " << r.pressed;
  }
  clip->pressed = false;
  EXPECT_FLOAT_EQ(clip->get_outline_color().a, 0.8f) << "grey";
  // With the button up, a pivot_scale of 0.3 is enough to turn the outline from grey to blue.
  clip->pivot_scale = 0.3;
  EXPECT_FLOAT_EQ(clip->get_outline_color().b, 0.85f) << "released away from the middle";
  // Back to 1 before the icon is drawn, because the icon's place and size below depend on the
  // scale.
  clip->pivot_scale = 1;

  // The icon: below the pivot by its scale, the title's width left free, then delete and add.
  clip->draw_icon(0, 0);
  const t_bbox del = clip->delete_button.screen_rect, add = clip->add_button.screen_rect;
  // The buttons are 0.625 units wide and the title takes two such widths, so delete starts at 2 +
  // 1.25 = 3.25 units, about pixel 49. Its top is 0.625 above the pivot's 2, at 1.375 units or
  // about pixel 21.
  EXPECT_NEAR(del.x1, (2 + 0.625 * 2) * px, 1);
  EXPECT_NEAR(del.y1, (2 - 0.625) * px, 1);
  EXPECT_NEAR(del.width(), 0.625 * px, 1);
  EXPECT_NEAR(add.x1, del.x2, 1) << "side by side";
  EXPECT_NEAR(add.height(), del.height(), 0.5);
  EXPECT_TRUE(clip->delete_button.enabled) << "no layer shows the clip";
  auto layer = std::make_unique<ktv_layer>();
  clip->register_layer(ktv_wptr<ktv_layer>(layer.get()), true);
  // The button's state is checked after another draw_icon, which brings it up to date with the
  // registered layer.
  clip->draw_icon(0, 0);
  EXPECT_FALSE(clip->delete_button.enabled) << "a layer shows it";
  // The layer is unregistered before it is destroyed, so the clip does not keep a layer that is
  // gone.
  clip->register_layer(ktv_wptr<ktv_layer>(layer.get()), false);
  layer.reset();
  clip.reset();
}

TEST_F(clip_gl, reload_media_opens_a_picture_anew_and_a_video_stays) {
  const std::string dir = ktv::test::fresh_folder("clip-reload");
  FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (dir + "/still.png").c_str(), 0));
  FreeImage_Unload(bitmap);
  ktv_cached_media* picture = cache().open(dir + "/still.png");
  ASSERT_NE(picture, nullptr);
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(picture, true);
  clip->reload_media();
  ASSERT_NE(clip->get_media(), nullptr);
  // The old pointer serves only as an address to compare with and is not used as a media after the
  // reload.
  EXPECT_NE(clip->get_media(), picture) << "a new media of the same file";
  EXPECT_EQ(clip->get_media()->get_filename(), dir + "/still.png");

  const std::string file = dir + "/count.mp4";
  ASSERT_TRUE(
      ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25", "-t", "1", "-c:v", "mpeg4", file}));
  ktv_cached_media* video = cache().open(file);
  ASSERT_NE(video, nullptr);
  clip->set_media(video, true);
  clip->reload_media();
  // A video keeps the very same object, so reloading does not start its decoding anew.
  EXPECT_EQ(clip->get_media(), video);
  clip.reset();
}

// ---- effect slots ----

using names = std::vector<std::string>;

// Adds four named effects, a headless ImGui context and a clip with its panel controls. The packs
// are registered without opening a file, as most tests here need only their names; the mixed case
// serves the filter test.
class clip_slots_gl : public clip_gl {
 protected:
  void SetUp() override {
    clip_gl::SetUp();
    // A fatal failure in the base setup ends only that function, so it is checked here before the
    // effect manager is used.
    if (HasFatalFailure()) return;
    for (const char* name : {"Blur", "ColourWheel", "motionblur_x", "ZoomBLUR"})
      manager_->register_effect(name, std::make_unique<ktv_fxpack>(name));
    ktv::test::create_headless_imgui(800, 600);
    clip_ = std::make_unique<ktv_clip>();
    clip_->create_panel_widgets();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the clip with its widgets, then the ImGui context,
    // then the GL fixture.
    clip_.reset();
    ImGui::DestroyContext();
    clip_gl::TearDown();
  }
  void draw_shaders_tab() {
    ktv::test::headless_window_frame(ImVec2(600, 400), [&] {
      clip_->imgui_draw_shaders_tab("s");
      return false;
    });
  }
  // What each slot's combo shows, in slot order; this can differ from the names its list offers.
  names slot_texts() {
    names texts;
    for (const auto& combo : clip_->effect_slot_combos) texts.push_back(combo->get_text().utf8_string());
    return texts;
  }
  // The names one slot offers for choosing. An index beyond the slots throws instead of reading
  // past the end.
  names slot_list(int slot) {
    names list;
    for (const wxString& name : clip_->effect_slot_names.at(static_cast<size_t>(slot)))
      list.push_back(name.utf8_string());
    return list;
  }
  std::unique_ptr<ktv_clip> clip_;
};

TEST_F(clip_slots_gl, the_slots_show_the_effect_list_and_no_effect_beyond_it) {
  const char* no = "0-No-Effect";
  struct row {
    names list;
    names shown;
  };
  // A list shorter than four is filled up with "0-No-Effect", one in front keeps its place, and a
  // name the effect manager does not know is still shown, so the clip's setting stays visible.
  for (const row& r :
       std::vector<row>{{{"Blur", "ZoomBLUR"}, {"Blur", "ZoomBLUR", no, no}},
                        {{no, "ColourWheel", "Blur", "motionblur_x"}, {no, "ColourWheel", "Blur", "motionblur_x"}},
                        {{"Gone_Shader"}, {"Gone_Shader", no, no, no}}}) {
    clip_->effect_list = r.list;
    clip_->update_effect_combos();
    EXPECT_EQ(slot_texts(), r.shown);
    // Drawing goes through the same combos and must not replace a text, not even one missing from
    // the offered names.
    draw_shaders_tab();
    EXPECT_EQ(slot_texts(), r.shown) << "drawn";
  }
}

TEST_F(clip_slots_gl, a_choice_in_a_combo_or_a_number_button_selects_the_slot_and_rebuilds_the_list) {
  // The effect manager's names, in its order: 0-No-Effect Blur ColourWheel motionblur_x ZoomBLUR.
  clip_->effect_list = {"Blur", "ColourWheel"};
  clip_->update_effect_combos();
  struct step {
    const char* what;
    int slot;
    int choice;  // the element chosen in the slot's combo; -1: its number button pressed
    int selected;
    names list;
  };
  // The steps build on each other. Blur, ColourWheel gains ZoomBLUR at the third slot; emptying
  // the second leaves Blur, ZoomBLUR; emptying the first keeps "0-No-Effect" there, because
  // ZoomBLUR would otherwise move into the first slot. Choice 4 is ZoomBLUR in the manager's
  // order, and choice 0 is "0-No-Effect".
  for (const step& s : std::vector<step>{{"slot 3 gets ZoomBLUR", 2, 4, 2, {"Blur", "ColourWheel", "ZoomBLUR"}},
                                         {"slot 2 emptied: the slots after it move up", 1, 0, 1, {"Blur", "ZoomBLUR"}},
                                         {"slot 1 emptied stays first", 0, 0, 0, {"0-No-Effect", "ZoomBLUR"}},
                                         {"number 4 only selects", 3, -1, 3, {"0-No-Effect", "ZoomBLUR"}}}) {
    if (s.choice >= 0) {
      clip_->effect_slot_combos.at(static_cast<size_t>(s.slot))
          ->set_value_from_io({0, static_cast<float>(s.choice), 0, 0});
    } else {
      clip_->on_child_event({static_cast<float>(CLIP_CHILD_EFFECT_SLOT + s.slot), 0, 0,
                             t_widget_event_kind::POINTER_RELEASE});  // as the button reports
    }
    EXPECT_EQ(clip_->selected_effect_slot, s.selected) << s.what;
    EXPECT_EQ(clip_->effect_list, s.list) << s.what;
  }
  // The "Effectbank" number selects among the combos made.
  clip_->on_io_receiver_event(CLIP_CHILD_EFFECTBANK,
                              {static_cast<float>(CLIP_CHILD_EFFECTBANK), 2, 0, t_widget_event_kind::VALUE_CHANGED});
  // The bank counts from 1, so value 2 is the combo at index 1.
  EXPECT_EQ(clip_->get_selected_effect_slot().raw(), clip_->effect_slot_combos.at(1).raw());
}

TEST_F(clip_slots_gl, the_filter_narrows_only_the_selected_slots_list_and_keeps_what_the_slots_play) {
  const names all = {"0-No-Effect", "Blur", "ColourWheel", "motionblur_x", "ZoomBLUR"};
  clip_->effect_list = {"ColourWheel", "Blur"};
  clip_->update_effect_combos();
  clip_->set_selected_effect_slot(0);
  // The selected slot plays ColourWheel, which does not contain "BLUR", so its own effect is
  // missing from the narrowed list.
  clip_->set_shader_filter(true, "BLUR");
  draw_shaders_tab();
  EXPECT_EQ(slot_list(0), (names{"Blur", "motionblur_x", "ZoomBLUR"}));
  for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(slot_list(slot), all) << slot;
  EXPECT_EQ(slot_texts(), (names{"ColourWheel", "Blur", "0-No-Effect", "0-No-Effect"}))
      << "the slots keep their effects";
  // Another slot rebuilt the list: slot 1 still plays its effect, though its list lacks it.
  clip_->effect_slot_combos.at(1)->set_value_from_io({0, 4, 0, 0});
  EXPECT_EQ(clip_->effect_list, (names{"ColourWheel", "ZoomBLUR"}));
  // Off: the filter is emptied and the selected slot lists everything again.
  clip_->set_selected_effect_slot(0);
  clip_->set_shader_filter(false, "");
  draw_shaders_tab();
  EXPECT_EQ(clip_->shader_filter_text, "");
  EXPECT_EQ(slot_list(0), all);
}

// The selected slot's effect shows each parameter of its pack: a slider by its label, a colour as
// the colour picker with its name.
TEST_F(clip_slots_gl, the_shaders_tab_shows_a_colour_parameter_beside_a_slider) {
  const std::string file = ktv::test::fresh_folder("clip_tint_pack") + "/tint.fxpack";
  // The uniform names describe the controls: ktv_colorcontrol_Tint becomes a colour named "Tint"
  // and ktv_vertslider_Gain a slider labelled "Gain".
  ASSERT_TRUE(ktv::test::make_pack(
      file, {{"effects/t.kqf",
              "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\nuniform vec4 ktv_colorcontrol_Tint_1_0_0_1_ktv;\n"
              "uniform float ktv_vertslider_Gain_0_1_1_ktv;\n"
              "void main() { gl_FragColor = texture2D(ktv_tex_plus_0_ktv, gl_TexCoord[0].xy) *"
              " ktv_colorcontrol_Tint_1_0_0_1_ktv * ktv_vertslider_Gain_0_1_1_ktv; }\n"}}));
  auto tint = std::make_unique<ktv_fxpack>("tint");
  // Opened before it is registered, because the manager takes ownership and the local pointer is
  // empty afterwards.
  ASSERT_TRUE(tint->open(file));
  manager_->register_effect("tint", std::move(tint));
  clip_->effect_list = {"tint"};
  clip_->update_effect_combos();
  clip_->set_selected_effect_slot(0);
  std::string shown;
  ktv::test::headless_window_frame(ImVec2(600, 400), [&] {
    ImGui::LogToBuffer();
    clip_->imgui_draw_shaders_tab("s");
    // ImGui's log collects the text drawn since LogToBuffer. It is copied before LogFinish, which
    // empties the buffer.
    shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    return false;
  });
  EXPECT_NE(shown.find("Gain"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Tint"), std::string::npos) << shown;
  const ktv_wptr<ktv_widget> colour = manager_->get_color_widget("tint", ktv_wptr<ktv_widget>(clip_.get()), 0);
  // Fatal, because the next line goes through the pointer.
  ASSERT_FALSE(colour.empty());
  EXPECT_EQ(colour->get_type(), WIDGET_TYPE_COLORPICKER);
}

}  // namespace
