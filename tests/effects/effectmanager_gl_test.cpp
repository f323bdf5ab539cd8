// The effect manager on a real GL context: the registry built from packs made by zip, the
// replacement choice, rendering with parameters and accumulation buffers kept per owner, broken
// packs loaded once per reload, the shipped packs, and the video decode shaders against ffmpeg's own
// RGB decode.

#include "effect_pack_maker.h"
#include "effects/ktv_final_effect.h"

#include "clips/ktv_clip.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_menu_commands.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"
#include "support/ktv_observer_scope.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using ktv::test::make_pack;
using ktv::test::t_pack_entries;

// An owner the effects can read footage for: a clip at a frame the test sets.
class owner_clip : public ktv_clip {
 public:
  float get_current_frame() override { return static_cast<float>(frame); }
  // The tests below leave this at 0, so an effect that reads footage for this owner shows the
  // first picture of the clip.
  double frame = 0;
};

class effect_manager_test : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
    // here before anything is built on a context that may not exist.
    if (HasFatalFailure()) return;
    // The registry has to stand before the manager and the owners of a test, which are widgets or
    // make them.
    g_widgetregistry = new ktv_widgetregistry;
    // With blending on, a pass could mix its output with what its target held, and the exact
    // colours compared below would no longer follow from the shader alone.
    gl_disable(GL_BLEND);
    // The slash at the end is needed because pack() and the tests append file names directly to
    // folder_.
    folder_ = ktv::test::fresh_folder("effects") + "/";
  }
  // The order matters: the manager goes first, then the widgets waiting for deletion while their
  // registry still exists, then the registry, and the base fixture last. This also runs when
  // SetUp() returned early, so the registry may be null here.
  void TearDown() override {
    manager_.reset();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    FramebufferObject::reset_bind_stack();
    media_cache_gl_test::TearDown();
  }

  // The ASSERT leaves only this helper. A pack that could not be made marks the test as failed,
  // but the test itself runs on.
  void pack(const std::string& file, const t_pack_entries& entries) { ASSERT_TRUE(make_pack(folder_ + file, entries)); }
  // The manager is made at the first call, from the packs in the folder at that moment. Call
  // pack() before it; a pack written later is seen only after a reload.
  ktv_effectmanager& manager() {
    if (!manager_) manager_.make(folder_);
    return *manager_;
  }

  // An RGBA8 texture of one colour.
  GLuint solid_texture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = r;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
      pixels[i + 3] = 255;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter reads mipmaps. This texture has level 0 only, so with the
    // default it would be incomplete and the shaders would not see its colour.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    textures_.push_back(texture);
    return texture;
  }

  static std::vector<uint8_t> texture_rgb(GLuint texture, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are packed tightly in rgb. With the default alignment of 4, a texture 5 pixels wide
    // would be written in rows of 16 bytes instead of 15 and run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgb;
  }

  std::string folder_;
  ktv::test::observed_ptr<ktv_effectmanager, ktv_effectmanager, true> manager_{g_effectmanager};
  std::vector<GLuint> textures_;
};

TEST_F(effect_manager_test, registry_names_prefixes_and_the_later_pack_of_a_name) {
  const t_pack_entries plain = {{"effects/e.kqf", ktv::test::kPlainFragment}};
  // Nine files give seven effects, since _blur.fxpack and blur.ZIP are not taken as packs. Five of
  // them are listed as effects; the names starting with transition_ and sys_ stay out of that
  // list.
  for (const char* file : {"_blur.fxpack", "blur.ZIP", "blur.zip", "sub/blur.fxpack", "gamma.zip", "Beta.zip",
                           "alpha.fxpack", "transition_fade.fxpack", "sys_FFMpegBGRA.fxpack"}) {
    pack(file, plain);
  }
  ktv::test::write_file(folder_ + "notes.txt", "not a pack");
  ktv_effectmanager& m = manager();
  // The order ignores case, as alpha comes before Beta, and a name held by two packs is listed
  // twice.
  EXPECT_EQ(m.get_effect_names(), (std::vector<std::string>{"alpha", "Beta", "blur", "blur", "gamma"}));
  EXPECT_EQ(m.get_transition_names(), std::vector<std::string>{"transition_fade"});
  ASSERT_EQ(m.effects().size(), 7u);
  // Both packs named blur are owned; the one listed later answers.
  std::string later;
  // The loop has no break, so later ends as the last match in listing order. The test therefore
  // need not assume whether blur.zip or sub/blur.fxpack is listed last.
  for (const std::string& file : m.list_effect_pack_files()) {
    if (effect_name_of_pack_file(file) == std::optional<std::string>("blur")) later = file;
  }
  ASSERT_NE(m.get_effect("blur"), nullptr);
  EXPECT_EQ(m.get_effect("blur")->path(), later);
  EXPECT_TRUE(m.find_shader("sys_FFMpegBGRA"));
  EXPECT_TRUE(m.find_shader("transition_fade"));
  EXPECT_EQ(m.get_effect("_blur"), nullptr);

  // Two reloads in a row show that the lists are rebuilt rather than added to: the counts stay at
  // one transition and seven effects.
  m.reload_effects();
  m.reload_effects();
  EXPECT_EQ(m.get_transition_names(), std::vector<std::string>{"transition_fade"});
  EXPECT_EQ(m.effects().size(), 7u);
}

// Answers the replacement choice with a fixed entry and keeps what it was offered.
class choosing_dialogs : public ktv_dialog_provider {
 public:
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request&) override { return {}; }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  // Gives the index of answer among the choices, or -1 when it was not offered, which the manager
  // takes as a cancelled dialog.
  int show_single_choice(const t_single_choice_request& request) override {
    offered = request;
    const auto it = std::find(request.choices.begin(), request.choices.end(), answer);
    return it == request.choices.end() ? -1 : static_cast<int>(it - request.choices.begin());
  }
  std::string answer;
  t_single_choice_request offered;
};

TEST_F(effect_manager_test, replacement_choice_offers_every_pack) {
  const t_pack_entries plain = {{"effects/e.kqf", ktv::test::kPlainFragment}};
  pack("gamma.zip", plain);
  pack("sys_FFMpegBGRA.fxpack", plain);
  choosing_dialogs dialogs;
  // The provider is a local object and the manager outlives it until TearDown(), so the pointer
  // has to be set back to null before the test ends.
  set_dialog_provider(&dialogs);
  // The name goes in as the missing shader and comes out as the chosen one; after a cancel it is
  // unchanged.
  std::string name = "missing";
  dialogs.answer = "gamma";
  EXPECT_TRUE(manager().ask_shader_replacement(name));
  EXPECT_EQ(name, "gamma");
  EXPECT_EQ(dialogs.offered.caption, "Select shader replacement");
  EXPECT_EQ(dialogs.offered.message, "Shader missing does not exist. Select replacement or cancel to keep.");
  // Both packs are offered, including the sys_ one that get_effect_names() leaves out.
  EXPECT_EQ(dialogs.offered.choices.size(), 2u);
  name = "missing";
  dialogs.answer = "";  // cancelled
  EXPECT_FALSE(manager().ask_shader_replacement(name));
  EXPECT_EQ(name, "missing");
  set_dialog_provider(nullptr);
}

// Red: the input's red times the Gain slider. Green: what the accumulation buffer held, which grows
// by 1/8 at every pass of the same owner.
const char* kAccumulatingFragment =
    "#version 120\n"
    "uniform sampler2D ktv_tex_plus_0_ktv;\n"
    "uniform sampler2D ktv_accum_buffer_0_ktv;\n"
    "uniform float ktv_vertslider_Gain_0_1_0x5_ktv;\n"
    "void main() {\n"
    "  vec2 uv = gl_TexCoord[0].xy;\n"
    "  float held = texture2D(ktv_accum_buffer_0_ktv, uv).r;\n"
    "  gl_FragData[0] = vec4(texture2D(ktv_tex_plus_0_ktv, uv).r * ktv_vertslider_Gain_0_1_0x5_ktv, held, 0.0, 1.0);\n"
    "  gl_FragData[1] = vec4(held + 0.125, 0.0, 0.0, 1.0);\n"
    "}\n";

// The uniform's name carries its slider: Gain_0_1_0x5 starts at 0.5, with x standing for the
// decimal point. An owner has its own slider and its own accumulation buffer, and the steps
// interleave two owners so that anything shared between them would show up in the numbers.
TEST_F(effect_manager_test, parameters_and_accumulation_buffers_belong_to_each_owner) {
  pack("accumulate.fxpack", {{"effects/accumulate.kqf", kAccumulatingFragment}});
  ktv_effectmanager& m = manager();
  ASSERT_TRUE(m.find_shader("accumulate"));
  EXPECT_EQ(m.get_param_count("accumulate"), 1);
  const GLuint input = solid_texture(8, 8, 200, 0, 0);
  owner_clip a, b;
  // Pixel 27 is column 3 of row 3 in the 8 by 8 picture, away from the edges; its red byte is at 3
  // * 27. A pass that rendered nothing gives -1 for both, which no step expects.
  auto pass = [&](owner_clip& owner) -> std::pair<int, int> {
    const std::optional<GLuint> result = m.renderWithFx(nullptr, input, "accumulate", &owner, {8, 8});
    if (!result || *result == g_tex_transparent) return {-1, -1};
    const std::vector<uint8_t> rgb = texture_rgb(*result, 8, 8);
    return {rgb[3 * 27], rgb[3 * 27 + 1]};
  };
  struct step {
    const char* what;
    owner_clip* owner;
    float gain;  // < 0: leave the slider
    bool release_first;
    std::pair<int, int> red_green;
  };
  // Red is 200 times the gain: 100 at 0.5 and 200 at 1. Green is the number of earlier passes
  // times 0.125 times 255: one pass gives 31.9, read as 32, and two give 63.75, read as 64. The
  // steps build on each other, so their order is part of the numbers.
  const std::vector<step> steps = {
      {"a first: the declared gain, an empty buffer", &a, -1, false, {100, 0}},
      {"a with its gain raised, one pass held", &a, 1.0f, false, {200, 32}},
      {"b keeps its own gain and buffer", &b, -1, false, {100, 0}},
      {"a again", &a, -1, false, {200, 64}},
      {"a after its textures went", &a, -1, true, {200, 0}},
      {"b again", &b, -1, false, {100, 32}},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.gain >= 0) {
      ktv_wptr<ktv_widget> slider = m.get_param_widget("accumulate", s.owner, 0);
      ASSERT_FALSE(slider.empty());
      slider->setValue(s.gain);
    }
    // This drops the owner's buffers but not its widgets: the next pass of a shows green back at 0
    // while red stays at 200, as the raised gain is kept.
    if (s.release_first) m.release_owner_textures(s.owner);
    const std::pair<int, int> seen = pass(*s.owner);
    EXPECT_NEAR(seen.first, s.red_green.first, 1);
    EXPECT_NEAR(seen.second, s.red_green.second, 1);
  }
  EXPECT_EQ(m.get_effect("accumulate")->texture_sizes(), (std::vector<int>{8, 8, 8, 8}));
  // An index past the last parameter, or below 0, gives an empty pointer rather than an error.
  EXPECT_TRUE(m.get_param_widget("accumulate", &a, 1).empty());
  EXPECT_TRUE(m.get_param_widget("accumulate", &a, -1).empty());

  // After the owner is released, the next request makes fresh widgets with the declared value.
  m.release_owner(&a);
  EXPECT_FLOAT_EQ(m.get_param_widget("accumulate", &a, 0)->getValue(), 0.5f);
  std::map<std::string, float> values;
  // Addresses count parameters from 1 while get_param_widget() counts from 0, so widget 0 appears
  // as param/1. The slider of b was never moved and reports the declared 0.5.
  m.collect_param_values("/ktv/clip/effect/1", "accumulate", values, &b);
  EXPECT_EQ(values, (std::map<std::string, float>{{"/ktv/clip/effect/1/param/1", 0.5f}}));
}

TEST_F(effect_manager_test, a_colour_parameter_reaches_the_shader_opaque) {
  // Blue shows the alpha the shader gets; the black input adds nothing but its alpha.
  pack("tint.fxpack", {{"effects/t.kqf",
                        "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\n"
                        "uniform vec4 ktv_colorcontrol_Tint_1_0x5_0_0x5_ktv;\n"
                        "void main() { vec4 t = ktv_colorcontrol_Tint_1_0x5_0_0x5_ktv;\n"
                        "  gl_FragColor = vec4(t.r, t.g, t.a, 0.0) + texture2D(ktv_tex_plus_0_ktv, vec2(0.5)); }\n"}});
  ktv_effectmanager& m = manager();
  owner_clip clip;
  // The shader writes alpha 0 itself and the input adds its own alpha of 1, so the result is
  // opaque although the colour's declared alpha is 0.5.
  const std::optional<GLuint> result = m.renderWithFx(nullptr, solid_texture(4, 4, 0, 0, 0), "tint", &clip, {4, 4});
  ASSERT_TRUE(result && *result != g_tex_transparent);
  const std::vector<uint8_t> rgb = texture_rgb(*result, 4, 4);
  EXPECT_NEAR(rgb[0], 255, 1);
  // The declared 0.5 times 255 is 127.5, so green reads as 127 or 128. Blue would read about the
  // same if the declared alpha reached the shader; 255 shows that it does not.
  EXPECT_NEAR(rgb[1], 128, 1);
  EXPECT_NEAR(rgb[2], 255, 1) << "the shader always gets alpha 1";
  EXPECT_FALSE(m.get_color_widget("tint", &clip, 0).empty());
  EXPECT_TRUE(m.get_color_widget("tint", &clip, 1).empty());
  std::map<std::string, float> values;
  m.collect_param_values("/c", "tint", values, &clip);
  // The map compares floats exactly. Red 1, green 0.5 and blue 0 make a hue of 30 degrees, given
  // as a fraction of the circle, at full saturation and value.
  EXPECT_EQ(values, (std::map<std::string, float>{{"/c/param/1/red", 1.0f},
                                                  {"/c/param/1/green", 0.5f},
                                                  {"/c/param/1/blue", 0.0f},
                                                  {"/c/param/1/alpha", 0.5f},
                                                  {"/c/param/1/hue", 30.0f / 360},
                                                  {"/c/param/1/saturation", 1.0f},
                                                  {"/c/param/1/value", 1.0f}}))
      << "the colour's own alpha keeps the declared value";
}

// Red, green and blue: the Tint colour times the Gain slider; the black input adds nothing.
const char* kTintFragment =
    "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\n"
    "uniform vec4 ktv_colorcontrol_Tint_1_0_0_1_ktv;\n"
    "uniform float ktv_vertslider_Gain_0_1_1_ktv;\n"
    "void main() { gl_FragColor = vec4(ktv_colorcontrol_Tint_1_0_0_1_ktv.rgb * ktv_vertslider_Gain_0_1_1_ktv, 1.0)"
    " + texture2D(ktv_tex_plus_0_ktv, vec2(0.5)); }\n";

TEST_F(effect_manager_test, a_colour_parameter_is_a_colour_picker_that_io_and_documents_reach) {
  pack("tint.fxpack", {{"effects/t.kqf", kTintFragment}});
  ktv_effectmanager& m = manager();
  const GLuint black = solid_texture(4, 4, 0, 0, 0);
  // A failed render gives three bytes of 1. That keeps the indexing in near() valid and still
  // fails each comparison below, since each expects some channel of at least 64.
  const auto shown = [&](owner_clip& owner) {
    const std::optional<GLuint> result = m.renderWithFx(nullptr, black, "tint", &owner, {4, 4});
    return result && *result != g_tex_transparent ? texture_rgb(*result, 4, 4) : std::vector<uint8_t>(3, 1);
  };
  const auto near = [](const std::vector<uint8_t>& rgb, int r, int g, int b) {
    return std::abs(rgb[0] - r) <= 2 && std::abs(rgb[1] - g) <= 2 && std::abs(rgb[2] - b) <= 2;
  };
  owner_clip clip;
  EXPECT_TRUE(near(shown(clip), 255, 0, 0)) << "the declared red";

  // The colour's hue, saturation and value are children that IO addresses reach by name, in any case.
  const ktv_wptr<ktv_widget> colour = m.get_color_widget("tint", &clip, 0);
  ASSERT_FALSE(colour.empty());
  // The colour can be reached both as the first colour and as the first parameter, and both have
  // to give the same widget. The Gain slider follows as parameter 1.
  EXPECT_EQ(colour.raw(), m.get_param_widget("tint", &clip, 0).raw());
  EXPECT_EQ(colour->get_type(), WIDGET_TYPE_COLORPICKER);
  EXPECT_EQ(colour->get_name(), "Tint");
  const ktv_wptr<ktv_widget> hue = widget_find_child_nocase(colour, "hue");
  const ktv_wptr<ktv_widget> value = widget_find_child_nocase(colour, "VALUE");
  ASSERT_TRUE(hue && value);
  hue->setValue(120.0f / 360);
  EXPECT_TRUE(near(shown(clip), 0, 255, 0)) << "hue 120 is green";
  value->setValue(0.5f);
  m.get_param_widget("tint", &clip, 1)->setValue(0.5f);  // Gain
  // Hue 120 at value 0.5 makes green 0.5, and the gain halves it again: 0.25 times 255 is 63.75,
  // read as 64.
  const std::vector<uint8_t> darker = shown(clip);
  EXPECT_TRUE(near(darker, 0, 64, 0)) << static_cast<int>(darker[1]) << ": value and gain a half each";
  std::map<std::string, float> values;
  m.collect_param_values("/c", "tint", values, &clip);
  // The reported green is the picker's own 0.5; the gain is applied in the shader only and does
  // not appear in it.
  EXPECT_NEAR(values["/c/param/1/green"], 0.5f, 1e-3);
  EXPECT_NEAR(values["/c/param/1/hue"], 120.0f / 360, 1e-3);
  EXPECT_NEAR(values["/c/param/1/value"], 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(values["/c/param/2"], 0.5f);
  EXPECT_EQ(values.size(), 8u) << "seven colour channels and the slider";

  // Saved with the owner and loaded into another, as a clip's document carries them.
  TiXmlElement fx("fx");
  m.save_params("tint", &clip, &fx);
  owner_clip loaded;
  int j = 0;
  // The position of a child element is the index of its parameter, so j has to advance with p. The
  // count of 2 afterwards shows one element for the colour and one for the slider.
  for (const TiXmlElement* p = fx.FirstChildElement(); p; p = p->NextSiblingElement(), ++j)
    m.load_param("tint", j, &loaded, p, g_widgetregistry->new_load_tag());
  EXPECT_EQ(j, 2);
  EXPECT_TRUE(near(shown(loaded), 0, 64, 0)) << "the loaded colour and gain";

  // A colour saved as "FxColour" (by the program before the colour picker) loads its colour, and
  // routes find the parameter under its saved id.
  TiXmlDocument stored;
  stored.Parse("<FxColour Red=\"0\" Green=\"0\" Blue=\"1\" Alpha=\"0.5\"><InnerWidget id=\"004242\"/></FxColour>");
  ASSERT_NE(stored.RootElement(), nullptr);
  owner_clip earlier;
  // Loading and looking up have to use the same tag, as a saved id is searched among the widgets
  // loaded under that tag.
  const uint32_t tag = g_widgetregistry->new_load_tag();
  m.load_param("tint", 0, &earlier, stored.RootElement(), tag);
  EXPECT_TRUE(near(shown(earlier), 0, 0, 255)) << "the stored blue";
  const ktv_wptr<ktv_widget> earlier_colour = m.get_color_widget("tint", &earlier, 0);
  // The id is read as a decimal number: the stored "004242" is found as 4242, although leading
  // zeros would mean octal in C++.
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(4242, tag).raw(), earlier_colour.raw());
  values.clear();
  m.collect_param_values("/c", "tint", values, &earlier);
  // The fragment declares an alpha of 1, so the 0.5 can only come from the stored element.
  EXPECT_NEAR(values["/c/param/1/alpha"], 0.5f, 1e-3) << "its own alpha kept";
}

TEST_F(effect_manager_test, failures_the_caller_can_tell) {
  pack("plain.fxpack", {{"effects/p.kqf", ktv::test::kPlainFragment}});
  ktv_effectmanager& m = manager();
  owner_clip clip;
  // A copy taken before the failing call, to show that a refused render leaves the framebuffer
  // bindings as they were.
  const std::vector<GLuint> stack = FramebufferObject::bind_stack();
  // No such effect: nothing rendered, nothing bound, no texture name.
  EXPECT_EQ(m.renderWithFx(nullptr, solid_texture(4, 4, 1, 2, 3), "missing", &clip, {4, 4}), std::nullopt);
  EXPECT_EQ(FramebufferObject::bind_stack(), stack);
  // Neither media nor input: the effect refuses and the pass gives the transparent texture.
  EXPECT_EQ(m.renderWithFx(nullptr, 0, "plain", &clip, {4, 4}), std::optional<GLuint>(g_tex_transparent));
  // The input is not 0 here, so the missing owner is what gets refused, and it throws instead of
  // giving a result.
  EXPECT_THROW(m.renderWithFx(nullptr, 1, "plain", {}, {4, 4}), std::runtime_error);
}

TEST_F(effect_manager_test, pictures_are_copied_into_the_effects_own_private_folder) {
  const std::string png = ktv::test::fresh_folder("picture") + "/noise.png";
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x0AC81E:s=2x2", "-frames:v", "1", png}));
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* fragment =
      "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\nuniform sampler2D ktv_tex_noise_png_ktv;\n"
      "void main() { gl_FragColor = texture2D(ktv_tex_plus_0_ktv, gl_TexCoord[0].xy) * 0.0 +"
      " texture2D(ktv_tex_noise_png_ktv, vec2(0.5)); }\n";
  // Two packs whose names and picture names would run together into one file name.
  pack("blur.fxpack", {{"textures/noise.png", bytes}, {"effects/b.kqf", fragment}});
  // Joined without a separator, blur + noise.png and blurn + oise.png both make blurnoise.png, and
  // one picture would overwrite the other. The second one is not a real picture, yet the pack
  // loads, as its fragment does not use it.
  pack("blurn.fxpack", {{"textures/oise.png", "not a picture"}, {"effects/b.kqf", ktv::test::kPlainFragment}});
  // A picture the pack does not bring refuses the pack (and asks nobody for it).
  pack("bare.fxpack", {{"effects/b.kqf", fragment}});
  ktv::test::log_capture log;
  ktv_effectmanager& m = manager();
  ASSERT_TRUE(m.find_shader("blur"));
  ASSERT_TRUE(m.find_shader("blurn"));
  EXPECT_FALSE(m.find_shader("bare"));
  EXPECT_TRUE(log.contains("corrupt shader missing aux texture barenoise.png bare"));
  EXPECT_TRUE(m.uses_several_textures("blur"));
  EXPECT_FALSE(m.uses_several_textures("blurn"));
  const std::string root = effect_texture_folder();
  // An empty folder name would make the directory walk below throw, so the test stops here
  // instead.
  ASSERT_FALSE(root.empty());
  struct stat info {};
  ASSERT_EQ(stat(root.c_str(), &info), 0);
  // The mask removes the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "only this user reaches the pictures";
  size_t pictures = 0;
  // This counts everything under the folder, subfolders included, so pictures left there by
  // another manager would raise the number. The bare pack brings none.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) pictures += entry.is_regular_file();
  EXPECT_EQ(pictures, 2u) << "each pack's picture under a name of its own";
}

TEST_F(effect_manager_test, a_broken_pack_is_loaded_once_per_reload) {
  struct row {
    const char* name;
    std::string stage;  // the entry of the broken source
    std::string source;
    const char* message;  // logged by the load itself
  };
  // Each source uses ktv_millis_ktv, so each pack has exactly one builtin to count, whatever stops
  // it afterwards. Lists that were not emptied before another load would show 2.
  const std::vector<row> rows = {
      {"refused", "effects/x.kqf",
       "#version 120\nuniform float ktv_millis_ktv;\nuniform float ktv_foo_ktv;\nvoid main() {}\n",
       "unknown uniform named foo refused"},
      {"uncompilable", "effects/x.kqf",
       "#version 120\nuniform float ktv_millis_ktv;\nvoid main() { this is not glsl }\n",
       "uncompilable/Shader type/1.fxpack"},
      // A fragment source saved as the geometry stage: never linked.
      {"wrong_kind", "effects/x.kqg",
       "#version 120\nuniform float ktv_millis_ktv;\nvoid main() { gl_FragColor = vec4(ktv_millis_ktv); }\n",
       "wrong_kind/Shader type/1/Shader type/4.fxpack"},
  };
  for (const row& r : rows) {
    // The broken source first: of two fragment sources the first one listed counts.
    pack(std::string(r.name) + ".fxpack", {{r.stage, r.source}, {"effects/a.kqf", ktv::test::kPlainFragment}});
  }
  // The capture has to start before the manager is made, or messages logged while it reads the
  // packs would be lost.
  ktv::test::log_capture log;
  ktv_effectmanager& m = manager();
  auto count = [&](const std::string& fragment) {
    return std::count_if(log.records.begin(), log.records.end(),
                         [&](const auto& record) { return record.text.find(fragment) != std::string::npos; });
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A hundred requests stand for a hundred frames. The cause is logged once, by the single load,
    // while the FX003 line comes with each request.
    for (int frame = 0; frame < 100; ++frame) EXPECT_FALSE(m.find_shader(r.name));
    EXPECT_EQ(count(r.message), 1);
    EXPECT_EQ(count(std::string("FX003: Shader cannot be loaded ") + r.name), 100);
    EXPECT_EQ(m.get_effect(r.name)->declarations().builtins.size(), 1u);
  }
  EXPECT_TRUE(m.get_effect("wrong_kind")->has_patch_stages());
  m.reload_effects();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(m.find_shader(r.name));
    // The reload allows exactly one more attempt, so the message from before and the new one make
    // 2.
    EXPECT_EQ(count(r.message), 2);
    EXPECT_EQ(m.get_effect(r.name)->declarations().builtins.size(), 1u) << "a retry starts from empty lists";
  }
}

TEST_F(effect_manager_test, every_shipped_pack_loads) {
  ktv::test::log_capture log;
  ktv_effectmanager shipped(std::string(KTV_BIN_DIR) + "/effects/");
  // Declared after shipped, so it ends before the manager it refers to is destroyed.
  ktv::test::observer_scope observe_shipped(g_effectmanager, shipped);
  for (const char* name :
       {"0-No-Effect", "sys_FFMpegBGRA", "sys_FFMpegBGRASlowMotion", "sys_yuv420bgra", "sys_yuv420bgra_slomo",
        "sys_BGRAFlipY", "sys_SlowMotion", "sys_Hap_YCoCg", "sys_Hap_YCoCg_slomo", "sys_NV12_BGRA", "sys_YUY2_BGRA",
        "sys_UYVY2BGRA_flip", "sys_live_remove_alpha", "sys_live_remove_alpha_flip_vertical", "sys_visual_finalizer",
        "transition_fade"}) {
    EXPECT_TRUE(shipped.find_shader(name)) << name;
  }
  EXPECT_EQ(shipped.get_effect_names(), std::vector<std::string>{"0-No-Effect"});
  EXPECT_EQ(shipped.get_transition_names(), std::vector<std::string>{"transition_fade"});
  EXPECT_EQ(shipped.get_param_count("sys_visual_finalizer"), 4);
  // Every declared uniform is one the compiled programs read.
  owner_clip clip;
  // Three different channel values, so that swapped red and blue would be seen. The texture has
  // one colour, so the effect that flips the picture has to give the same result as the others.
  const GLuint input = solid_texture(4, 4, 100, 150, 200);
  for (const char* name : {"0-No-Effect", "sys_visual_finalizer", "sys_live_remove_alpha", "sys_BGRAFlipY"}) {
    const std::optional<GLuint> result = shipped.renderWithFx(nullptr, input, name, &clip, {4, 4});
    ASSERT_TRUE(result) << name;
    const std::vector<uint8_t> rgb = texture_rgb(*result, 4, 4);
    EXPECT_NEAR(rgb[0], 100, 1) << name;
    EXPECT_NEAR(rgb[1], 150, 1) << name;
    EXPECT_NEAR(rgb[2], 200, 1) << name;
  }
  EXPECT_FALSE(log.contains("shader corrupt")) << "a declared uniform that the compiled program does not read";
  // Each error logged since the capture began fails the test with its own text, including those of
  // packs that loaded all the same.
  for (const std::string& error : log.errors()) ADD_FAILURE() << error;
}

TEST_F(effect_manager_test, the_output_renders_final_effect_goes_through_the_manager_while_it_lives) {
  {
    // The inner block ends the manager's life before the last check, which expects the hook to be
    // gone.
    ktv_effectmanager shipped(std::string(KTV_BIN_DIR) + "/effects/");
    ktv::test::observer_scope observe_shipped(g_effectmanager, shipped);
    ktv_final_effect_hook* hook = final_effect_hook();
    ASSERT_NE(hook, nullptr);
    owner_clip owner;
    const GLuint input = solid_texture(4, 4, 100, 150, 200);
    const GLuint result = hook->render(input, "sys_visual_finalizer", owner, 4, 4);
    // A new texture shows that the effect really ran; its colours alone would not, as they equal
    // those of the input.
    EXPECT_NE(result, input);
    const std::vector<uint8_t> rgb = texture_rgb(result, 4, 4);
    EXPECT_NEAR(rgb[0], 100, 1);
    EXPECT_NEAR(rgb[2], 200, 1);
    EXPECT_TRUE(hook->get_param_widget("sys_visual_finalizer", owner, 0));
    // An effect that does not exist leaves the mix as it is.
    EXPECT_EQ(hook->render(input, "no such effect", owner, 4, 4), input);
    // The owner is destroyed before the manager, so what is kept for it is released while both
    // still exist.
    hook->release_owner(owner);
  }
  EXPECT_EQ(final_effect_hook(), nullptr) << "the hook goes with the manager";
}

TEST_F(effect_manager_test, the_reload_command_reads_the_packs_again) {
  pack("probe.fxpack", {{"effects/probe.kqf", ktv::test::kPlainFragment}});
  ktv::test::log_capture log;
  ktv_effectmanager& m = manager();
  ASSERT_TRUE(m.find_shader("probe"));
  // The pack changes on disk; the manager sees it only when the menu command reloads.
  pack("probe.fxpack", {{"effects/probe.kqf", "#version 120\nuniform float ktv_reloadprobe_ktv;\nvoid main() {}\n"}});
  // The program loaded earlier is still used although the file now holds a source that would be
  // refused.
  ASSERT_TRUE(m.find_shader("probe"));
  EXPECT_EQ(ktv_run_menu_command(ktv_menu_id::reload_shaders), t_menu_result::done);
  EXPECT_FALSE(m.find_shader("probe"));
  EXPECT_TRUE(log.contains("unknown uniform named reloadprobe probe"));
  manager_.reset();
  EXPECT_EQ(ktv_run_menu_command(ktv_menu_id::reload_shaders), t_menu_result::unavailable)
      << "the command goes with the manager";
}

// The largest and the mean difference of two RGB pictures.
std::pair<int, double> difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is more than two bytes can differ, so pictures of unequal size or without content fail any
  // limit. Returning here also avoids dividing by zero below.
  if (a.size() != b.size() || a.empty()) return {256, 256};
  int largest = 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    largest = std::max(largest, d);
    sum += d;
  }
  // The mean is taken over the colour bytes, three for each pixel, not over pixels.
  return {largest, sum / static_cast<double>(a.size())};
}

TEST_F(effect_manager_test, video_decode_shaders_give_ffmpegs_own_pictures) {
  ktv_effectmanager shipped(std::string(KTV_BIN_DIR) + "/effects/");
  ktv::test::observer_scope observe_shipped(g_effectmanager, shipped);
  struct row {
    const char* what;
    std::vector<std::string> encoding;  // how the clip's pictures are made and tagged
    const char* shader;
    const char* slow_motion;  // its slow-motion variant; at a whole frame number it shows that frame
    int largest;              // what the shader's floating-point arithmetic may differ from ffmpeg's integer one
  };
  const std::vector<row> rows = {
      {"planar 4:2:0, untagged", {"-pix_fmt", "yuv420p"}, "sys_yuv420bgra", "sys_yuv420bgra_slomo", 4},
      {"planar 4:2:0, BT.709",
       {"-vf", "scale=out_color_matrix=bt709,format=yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
        "-color_trc", "bt709"},
       "sys_yuv420bgra",
       "sys_yuv420bgra_slomo",
       4},
      {"planar 4:2:0, full range",
       {"-vf", "scale=out_range=pc,format=yuv420p", "-color_range", "pc"},
       "sys_yuv420bgra",
       "sys_yuv420bgra_slomo",
       4},
      {"planar 4:2:0, BT.2020",
       {"-vf", "scale=out_color_matrix=bt2020,format=yuv420p", "-colorspace", "bt2020nc"},
       "sys_yuv420bgra",
       "sys_yuv420bgra_slomo",
       4},
      {"4:4:4, converted by the decoder", {"-pix_fmt", "yuv444p"}, "sys_FFMpegBGRA", "sys_FFMpegBGRASlowMotion", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // 40 lines: the planar layout pads the luma plane to whole blocks of 16 lines.
    const std::string folder = ktv::test::fresh_folder("clip_" + std::to_string(&r - rows.data()));
    // Lossless FFV1 keeps the pictures and their tags as made (x264 turns full range into yuvj420p).
    const std::string clip = folder + "/clip.mkv", frame = folder + "/frame.rgb";
    std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=size=64x40:rate=25", "-frames:v", "3"};
    // ffmpeg applies options to the file that follows them, so the row's options have to come
    // after the input and before the output name.
    make.insert(make.end(), r.encoding.begin(), r.encoding.end());
    make.insert(make.end(), {"-c:v", "ffv1", clip});
    ASSERT_TRUE(ktv::test::run_ffmpeg(make));
    ASSERT_TRUE(ktv::test::run_ffmpeg({"-i", clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", frame}));
    // ffmpeg writes the top row first; the decode shaders give pictures bottom row first, as the
    // texture read-back lists them.
    const std::string top_first = ktv::test::read_file(frame);
    ASSERT_EQ(top_first.size(), 64u * 40u * 3u);
    std::vector<uint8_t> expected;
    for (size_t line = 40; line-- > 0;)
      expected.insert(expected.end(), top_first.begin() + line * 64 * 3, top_first.begin() + (line + 1) * 64 * 3);

    ktv_cached_media* media = cache().open(clip);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_shader_name(), r.shader);
    EXPECT_EQ(media->get_slowmotion_shader_name(), r.slow_motion);
    owner_clip owner;
    // Frames are requested in this owner's name, and the request is taken back with the same owner
    // at the end of the row.
    media->request_frames(true, &owner);
    for (const char* shader : {r.shader, r.slow_motion}) {
      SCOPED_TRACE(shader);
      // Starting above any limit makes the loop run at least once, and makes the checks fail if no
      // picture ever arrives.
      std::pair<int, double> seen{256, 256};
      // The picture may not be ready at once; until then the pass gives the transparent texture.
      // With 5 ms between attempts the wait is at least 3 seconds before the test gives up, and a
      // good picture ends it early.
      for (int attempt = 0; attempt < 600 && seen.first > r.largest; ++attempt) {
        cache().update();
        // The input texture is 0 because the picture comes from the media.
        const std::optional<GLuint> result = shipped.renderWithFx(media, 0, shader, &owner, {64, 40});
        ASSERT_TRUE(result);
        if (*result != g_tex_transparent) seen = difference(texture_rgb(*result, 64, 40), expected);
        if (seen.first > r.largest) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_LE(seen.first, r.largest) << "mean difference " << seen.second;
      // The mean catches what the largest difference lets through: a picture off by 2 in every
      // byte stays within 4 but has a mean of 2.
      EXPECT_LT(seen.second, 1.0);
    }
    media->request_frames(false, &owner);
  }
}

}  // namespace
