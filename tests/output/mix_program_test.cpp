// The mix program's text for one and three tracks, and the luminance scale.

#include "output/ktv_mix_program.h"
#include "output/ktv_output_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The expected fragment text opens with this string unchanged, so its version directive stays
// first, where GLSL needs it, and no second one follows. The texts are only compared here, not
// compiled, so the string need not define coord_cut or the color functions that the expected text
// calls.
const std::string kWipe = "#version 120\nvec2 coord_fade(float f, vec2 c) { return c; }\n";

TEST(mix_program, text_for_one_and_three_tracks) {
  // A mode's position in the list is its track number, and its name is pasted into the function
  // names: "iris" at index 2 gives coord_iris and color_iris, fed by TSAMP2 and TSTAT2.
  struct row {
    std::vector<std::string> modes;
    std::string vertex, fragment;
  };
  const row rows[] = {
      {{"fade"},
       "#version 120\nvoid main()\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
       "gl_FrontColor = gl_Color;\ngl_TexCoord[0] = gl_MultiTexCoord0;\n} //vertexshader end\n",
       kWipe + "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\nvoid main()\n{\n"
               "\tvec4 c0 = texture2D(TSAMP0,coord_fade(TSTAT0,gl_TexCoord[0].xy));\n"
               "\tc0 *= color_fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
               "\tvec4 outcol = gl_Color * (c0);\ngl_FragData[0] = outcol;\n}\n"},
      {{"fade", "cut", "iris"},
       "#version 120\nvoid main()\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
       "gl_FrontColor = gl_Color;\ngl_TexCoord[0] = gl_MultiTexCoord0;\ngl_TexCoord[1] = gl_MultiTexCoord1;\n"
       "gl_TexCoord[2] = gl_MultiTexCoord2;\n} //vertexshader end\n",
       kWipe + "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\nuniform sampler2D TSAMP1;\nuniform float TSTAT1;\n"
               "uniform sampler2D TSAMP2;\nuniform float TSTAT2;\nvoid main()\n{\n"
               "\tvec4 c0 = texture2D(TSAMP0,coord_fade(TSTAT0,gl_TexCoord[0].xy));\n"
               "\tc0 *= color_fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
               "\tvec4 c1 = texture2D(TSAMP1,coord_cut(TSTAT1,gl_TexCoord[0].xy));\n"
               "\tc1 *= color_cut(TSTAT1, gl_TexCoord[0].xy,c1);\n"
               "\tvec4 c2 = texture2D(TSAMP2,coord_iris(TSTAT2,gl_TexCoord[0].xy));\n"
               "\tc2 *= color_iris(TSTAT2, gl_TexCoord[0].xy,c2);\n"
               "\tvec4 outcol = gl_Color * (c0 + c1 + c2);\ngl_FragData[0] = outcol;\n}\n"},
  };
  for (const row& r : rows) {
    const t_shader_sources s = mix_program_sources(kWipe, r.modes);
    EXPECT_EQ(s.sources[0], r.vertex) << r.modes.size() << " tracks";
    EXPECT_EQ(s.sources[1], r.fragment) << r.modes.size() << " tracks";
    // Stages 0 and 1 are vertex and fragment; the later ones must stay empty whatever the number
    // of tracks.
    for (int stage = 2; stage < kShaderStageCount; ++stage) EXPECT_TRUE(s.sources[stage].empty());
    // The patterns follow the stage order and are expected even for stages without source text.
    EXPECT_EQ(s.patterns, (std::array<std::string, kShaderStageCount>{"*.kqv", "*.kqf", "*.kqtc", "*.kqte", "*.kqg"}));
  }
}

TEST(mix_program, luminance_runs_from_black_to_white) {
  struct row {
    uint8_t b, g, r;
    // White is written as sums over the whole buffer: 765 * 256 = 195840 over 1024 * 256 = 262144,
    // about 0.747.
    float expected;
  };
  // Each pixel's three bytes summed and scaled by 1/1024: white is 765 / 1024, not 1.
  for (const row& c : {row{0, 0, 0, 0.0f}, row{255, 255, 255, 195840 / 262144.0f}, row{128, 128, 128, 384 / 1024.0f},
                       row{0, 0, 255, 255 / 1024.0f}}) {
    std::vector<uint8_t> pixels;
    // The fourth byte is nonzero so that counting it would show: black would give 7 / 1024 instead
    // of 0.
    for (int i = 0; i < 256; ++i) pixels.insert(pixels.end(), {c.b, c.g, c.r, 7});  // alpha is not measured
    // The second argument counts pixels, not the 1024 bytes. The casts print numbers, as uint8_t
    // would stream as characters.
    EXPECT_FLOAT_EQ(output_luminance_of_bgra(pixels.data(), 256), c.expected) << int(c.r) << " " << int(c.g);
  }
}

}  // namespace
