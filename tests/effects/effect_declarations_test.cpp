// What a shader source declares through its uniform names: built-ins, sliders, colours, footage at
// offsets, accumulation buffers (bounded by the driver's draw buffers), output history and shipped
// pictures, the refusals with their messages, and comments.

#include "effects/ktv_effect_declarations.h"
#include "support/ktv_german_locale.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Stands in for the media cache: the pictures that "exist", and the paths asked for.
struct picture_shelf {
  std::set<std::string> present;
  // Records each request, found or not, so that a test can check the exact path.
  std::vector<std::string> asked;
  // The returned address is a mere non-null mark with no object behind it, so nothing may
  // dereference it. summary() only tests aux_media for null.
  ktv_cached_media* open(const std::string& path) {
    asked.push_back(path);
    return present.count(path) ? reinterpret_cast<ktv_cached_media*>(0x1000) : nullptr;
  }
};

// The outcome of one parse() call. The lists are kept for refused sources too, because the tests
// check what was accepted before the refusal.
struct parsed {
  bool ok = false;
  std::string error;
  t_effect_declarations lists;
  std::vector<std::string> asked;
};

// Runs the parser as effect "blur", the name that ends the expected error texts. The shelf is
// local, so its requests are copied out before it goes. With the default of 8 draw buffers,
// accumulation buffers 0 to 6 fit.
parsed parse(const std::string& source, int max_draw_buffers = 8) {
  picture_shelf shelf;
  // Both names end in noise.png, so a parser that dropped the "my_" would still find a picture;
  // only the asked paths tell the two apart.
  shelf.present = {"/tmp/fx/noise.png", "/tmp/fx/my_noise.png"};
  t_declaration_context context;
  context.effect_name = "blur";
  context.texture_folder = "/tmp/fx/";
  context.max_draw_buffers = max_draw_buffers;
  context.open_picture = [&](const std::string& path) { return shelf.open(path); };
  parsed p;
  p.ok = parse_effect_declarations(source, context, p.lists, p.error);
  p.asked = shelf.asked;
  return p;
}

// One line per record, in list order: "B kind", "S label min max initial", "C label r g b a",
// "T value", "A" for a picture; then "offsets" when the flag is set and the draw buffers.
std::string summary(const t_effect_declarations& d) {
  std::string out;
  // Cuts the six decimals of to_string() down to the shortest form: 0.500000 becomes 0.5, and
  // 10.000000 becomes "10." and then 10. The point stops the trimming, so the zero of 10 survives.
  auto num = [](double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  // Records are grouped by list, so source order shows only within a group: a built-in declared
  // after a slider still comes out first.
  for (const auto& b : d.builtins) out += "B " + b.kind + ";";
  for (const auto& p : d.params) {
    if (p.widget_type == kEffectParamSlider) {
      out += "S " + p.label + " " + num(p.number1) + " " + num(p.number2) + " " + num(p.number3) + ";";
    } else {
      out += "C " + p.label + " " + num(p.number1) + " " + num(p.number2) + " " + num(p.number3) + " " +
             num(p.number4) + ";";
    }
  }
  for (const auto& t : d.textures) out += (t.aux_media ? "A " : "T ") + std::to_string(t.value) + ";";
  if (d.uses_frame_offsets) out += "offsets;";
  // 36064 is GL_COLOR_ATTACHMENT0, so D0 is the first colour attachment and D7 the eighth.
  for (GLenum b : d.draw_buffers) out += "D" + std::to_string(b - 36064) + ";";
  return out;
}

// One row of the table: a source and the whole outcome expected from it. For a refused source,
// records lists what was accepted before the refusal.
struct declaration_case {
  const char* what;
  std::string source;
  bool ok;
  std::string records;  // summary() of the lists
  std::string error;    // the whole error text
};

// Rows fall into three kinds: declarations that give records, near misses that are ignored with ok
// still true, and refusals with a message. A wrong type case or a doubled blank is a near miss,
// while an unknown name in a two-part float is a refusal.
TEST(effect_declarations, every_declaration_form_and_refusal) {
  // In numbers x stands for the decimal point, so 0x5 reads as 0.5; the label is changed too,
  // which is why Max comes out as "Ma.". Accumulation buffer n is drawn at D(n+1) beside D0, so
  // buffer 6 gives D0 and D7, and buffer 7 would need a ninth. Footage offsets reach 60 either
  // way. The offsets flag follows the last footage declaration: plus_1 and then plus_0 leaves it
  // off.
  const std::vector<declaration_case> cases = {
      {"built-in, name case ignored", "uniform float ktv_MILLIS_ktv;", true, "B millis;", ""},
      {"every two-part built-in",
       "uniform float ktv_maxu_ktv; uniform float ktv_viewportsizeY_ktv; uniform float ktv_footageframelength_ktv;",
       true, "B maxU;B viewportsizeY;B footageframelength;", ""},
      {"the colour tags of the media", "uniform float ktv_yuvmatrix_ktv; uniform float ktv_YUVFULLRANGE_ktv;", true,
       "B yuvmatrix;B yuvfullrange;", ""},
      {"the frame counter", "uniform float ktv_framecounter_environment_ktv;", true, "B framecounter_environment;", ""},
      {"type case matters", "uniform Float ktv_millis_ktv;", true, "", ""},
      {"two blanks after uniform", "uniform  float ktv_millis_ktv;", true, "", ""},
      {"two blanks before the name", "uniform float  ktv_millis_ktv;", true, "", ""},
      {"tab separators", "uniform\tfloat\tktv_millis_ktv;", true, "B millis;", ""},
      {"no prefix", "uniform float millis_ktv;", true, "", ""},
      {"no _ktv", "uniform float ktv_millis;", true, "", ""},
      {"unknown built-in", "uniform float ktv_foo_ktv;", false, "", "unknown uniform named foo blur"},
      {"other float underscore counts", "uniform float ktv_a_b_c_d_ktv;", true, "", ""},
      {"slider", "uniform float ktv_vertslider_Speed_0_10_0x5_ktv;", true, "S Speed 0 10 0.5;", ""},
      {"x in the label", "uniform float ktv_vertslider_Max_0_1_0x5_ktv;", true, "S Ma. 0 1 0.5;", ""},
      {"widget word case ignored", "uniform float ktv_VERTSLIDER_Gain_0_2_1_ktv;", true, "S Gain 0 2 1;", ""},
      {"bad slider number", "uniform float ktv_vertslider_Speed_0_1e_0x5_ktv;", false, "",
       "ill formatted number (token,fx name) 1e,blur"},
      {"empty slider number", "uniform float ktv_vertslider_Speed_0__0x5_ktv;", false, "",
       "ill formatted number (token,fx name) ,blur"},
      {"unknown widget word", "uniform float ktv_knob_Speed_0_10_0x5_ktv;", false, "",
       "unknown effect widget type (token,fx name) knob,blur"},
      {"colour", "uniform vec4 ktv_colorcontrol_Tint_1_0x5_0_1_ktv;", true, "C Tint 1 0.5 0 1;", ""},
      {"vec4 with other underscore counts", "uniform vec4 ktv_colorcontrol_Tint_1_0_1_ktv;", true, "", ""},
      {"bad colour number", "uniform vec4 ktv_colorcontrol_Tint_1_a_0_1_ktv;", false, "",
       "ill formatted number (token,fx name) a,blur"},
      {"footage two back", "uniform sampler2D ktv_tex_minus_2_ktv;", true, "T -2;offsets;", ""},
      {"current frame", "uniform sampler2D ktv_tex_plus_0_ktv;", true, "T 0;", ""},
      {"last footage declaration decides the flag",
       "uniform sampler2D ktv_tex_plus_1_ktv; uniform sampler2D ktv_tex_plus_0_ktv;", true, "T 1;T 0;", ""},
      {"accumulation buffers", "uniform sampler2D ktv_accum_buffer_0_ktv; uniform sampler2D ktv_accum_buffer_1_ktv;",
       true, "T 0;T 1;D0;D1;D2;", ""},
      {"last accumulation buffer the driver draws", "uniform sampler2D ktv_accum_buffer_6_ktv;", true, "T 6;D0;D7;",
       ""},
      {"accumulation buffer past the draw buffers", "uniform sampler2D ktv_accum_buffer_7_ktv;", false, "",
       "accumulation buffer number out of range (number,fx name) 7,blur"},
      {"accumulation buffer far past them", "uniform sampler2D ktv_accum_buffer_9_ktv;", false, "",
       "accumulation buffer number out of range (number,fx name) 9,blur"},
      {"negative accumulation buffer", "uniform sampler2D ktv_accum_buffer_-1_ktv;", false, "",
       "accumulation buffer number out of range (number,fx name) -1,blur"},
      {"the farthest footage offset", "uniform sampler2D ktv_tex_minus_60_ktv;", true, "T -60;offsets;", ""},
      {"footage offset too far", "uniform sampler2D ktv_tex_plus_61_ktv;", false, "",
       "frame offset out of range (number,fx name) 61,blur"},
      {"output history too far back", "uniform sampler2D ktv_tex_render_minus_100000_ktv;", false, "",
       "frame offset out of range (number,fx name) 100000,blur"},
      {"output history", "uniform sampler2D ktv_tex_render_minus_3_ktv; uniform sampler2D ktv_tex_render_plus_0_ktv;",
       true, "T -3;T 0;", ""},
      {"shipped picture", "uniform sampler2D ktv_tex_noise_png_ktv;", true, "A 0;", ""},
      {"shipped picture with _ in its name", "uniform sampler2D ktv_tex_my_noise_png_ktv;", true, "A 0;", ""},
      {"missing picture", "uniform sampler2D ktv_tex_grain_jpg_ktv;", false, "",
       "corrupt shader missing aux texture blurgrain.jpg blur"},
      {"block and line comments",
       "/* uniform float ktv_millis_ktv; */ // uniform float ktv_maxU_ktv;\nuniform float ktv_maxV_ktv;", true,
       "B maxV;", ""},
      {"/*/ is a whole comment", "/*/ uniform float ktv_millis_ktv; */uniform float ktv_maxV_ktv;", true,
       "B millis;B maxV;", ""},
      {"a line comment takes its newline", "uniform float // note\nktv_millis_ktv;", true, "B millis;", ""},
      {"unterminated block comment stays", "uniform float ktv_maxV_ktv; /* uniform float ktv_maxU_ktv;", true,
       "B maxV;B maxU;", ""},
      {"line comment without newline stays", "uniform float ktv_maxV_ktv; // uniform float ktv_maxU_ktv;", true,
       "B maxV;B maxU;", ""},
      {"a statement without ;", "uniform float ktv_maxV_ktv", true, "", ""},
      {"accepted before a refusal stay",
       "uniform float ktv_millis_ktv; uniform float ktv_foo_ktv; "
       "uniform float ktv_maxU_ktv;",
       false, "B millis;", "unknown uniform named foo blur"},
      {"other types and plain uniforms", "uniform int ktv_millis_ktv; uniform float speed; varying vec2 v;", true, "",
       ""},
  };
  for (const declaration_case& c : cases) {
    // Names the failing row, since every row runs through the same checks below.
    SCOPED_TRACE(c.what);
    const parsed p = parse(c.source);
    EXPECT_EQ(p.ok, c.ok);
    // Compared for refused sources as well: with millis, foo and maxU in that order, only millis
    // is listed, so parsing stops at the first refusal.
    EXPECT_EQ(summary(p.lists), c.records);
    EXPECT_EQ(p.error, c.error);
    // The two lists must stay equally long, also when a refusal ends the parse early.
    EXPECT_EQ(p.lists.texture_copies.size(), p.lists.textures.size());
  }
}

// Fills the limit exactly with sliders of different labels, which must pass, and then adds one
// more. The refusal must leave the full list as it was, without the extra slider.
TEST(effect_declarations, the_number_of_declarations_is_bounded) {
  std::string source;
  for (size_t i = 0; i < kEffectMaxDeclarations; ++i) {
    source += "uniform float ktv_vertslider_P" + std::to_string(i) + "_0_1_0_ktv;\n";
  }
  EXPECT_TRUE(parse(source).ok);
  const parsed p = parse(source + "uniform float ktv_vertslider_Last_0_1_0_ktv;");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "too many declarations (fx name) blur");
  EXPECT_EQ(p.lists.params.size(), kEffectMaxDeclarations);
}

// The last underscore becomes the dot of the extension and the earlier one stays: my_noise_png
// gives my_noise.png, put after the texture folder. Comparing the whole list also proves that no
// other path was tried.
TEST(effect_declarations, pictures_are_looked_for_in_the_effects_own_folder) {
  EXPECT_EQ(parse("uniform sampler2D ktv_tex_my_noise_png_ktv;").asked,
            std::vector<std::string>{"/tmp/fx/my_noise.png"});
}

TEST(effect_declarations, accumulation_buffers_follow_the_drivers_draw_buffers) {
  // A driver with four draw buffers draws accumulation buffers 0 to 2.
  EXPECT_TRUE(parse("uniform sampler2D ktv_accum_buffer_2_ktv;", 4).ok);
  // Buffer 3 would be drawn at D4, but four draw buffers end at D3.
  EXPECT_FALSE(parse("uniform sampler2D ktv_accum_buffer_3_ktv;", 4).ok);
}

// The slider's 0x25 means 0.25. Number reading that follows the C locale, such as strtod(),
// expects a comma here and would stop at the point, giving 0.
TEST(effect_declarations, numbers_read_the_same_under_a_comma_locale) {
  ktv::test::numeric_locale_reset reset;
  if (!ktv::test::use_german_numeric_locale()) GTEST_SKIP() << "no German locale installed";
  const parsed p = parse("uniform float ktv_vertslider_Speed_0_10_0x25_ktv;");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(summary(p.lists), "S Speed 0 10 0.25;");
}

// In the first source the block comment goes, leaving "ab// y" and a newline before c, and then
// the line comment goes with its newline. In the second the block comment swallows the newline, so
// the "//" that remains has no line end and stays in the text.
TEST(effect_declarations, comments_go_block_comments_first) {
  EXPECT_EQ(strip_shader_comments("a/* x */b// y\nc"), "abc");
  // Block comments go first, so a "/*" inside a line comment still opens one.
  EXPECT_EQ(strip_shader_comments("a// /* y\nb */c"), "a// c");
}

}  // namespace
