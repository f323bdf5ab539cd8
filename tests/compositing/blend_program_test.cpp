// The text of a track's blend and wipe programs for sample slot sets and modes.

#include <gtest/gtest.h>

#include "compositing/ktv_blend_program.h"
#include "compositing/ktv_mode_tables.h"

namespace {

// The index is the mode. BUFCOL becomes the variable c, LAYCOL the slot's layer_texel call and
// OPACITY the slot's opacity uniform. The last entry uses LAYCOL twice, so replacing only the
// first occurrence would show, and it is also the one taken for modes past the end.
const std::vector<std::string> kStatements{"BUFCOL = LAYCOL;", "BUFCOL = BUFCOL + LAYCOL * OPACITY;",
                                           "BUFCOL = vec4(OPACITY);", "BUFCOL = BUFCOL;",
                                           "BUFCOL = mix(BUFCOL, LAYCOL, LAYCOL.a * OPACITY);"};

// A mode beyond the table takes the last statement: 7 with five entries gives entry 4, and so does
// the largest 32-bit value, which would wrap to 0 if one were added to it. An empty table falls
// back to a built-in mix, while an entry that is itself empty stays empty. Slot 12 checks that
// two-digit numbers reach every name.
TEST(blend_program, layer_statement_per_mode_and_slot) {
  const struct {
    std::vector<std::string> statements;
    unsigned mode, slot;
    std::string expected;
  } cases[] = {
      {kStatements, 0, 0, "c = layer_texel(L0,tex_coord[0].xy,boundL0);"},
      {kStatements, 1, 12, "c = c + layer_texel(L12,tex_coord[12].xy,boundL12) * opacityL12;"},
      {kStatements, 2, 3, "c = vec4(opacityL3);"},
      {kStatements, 3, 1, "c = c;"},
      {kStatements, 7, 2,
       "c = mix(c, layer_texel(L2,tex_coord[2].xy,boundL2), layer_texel(L2,tex_coord[2].xy,boundL2).a * opacityL2);"},
      {kStatements, 4294967295u, 0,
       "c = mix(c, layer_texel(L0,tex_coord[0].xy,boundL0), layer_texel(L0,tex_coord[0].xy,boundL0).a * opacityL0);"},
      {{},
       0,
       5,
       "c = mix(c, layer_texel(L5,tex_coord[5].xy,boundL5), layer_texel(L5,tex_coord[5].xy,boundL5).a * opacityL5);"},
      {{"BUFCOL = LAYCOL;"}, 3, 1, "c = layer_texel(L1,tex_coord[1].xy,boundL1);"},
      {{""}, 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_mode_snippet(c.statements, c.mode, c.slot), c.expected) << c.mode;
}

TEST(blend_program, vertex_stage_covers_every_slot) {
  // The stage depends on the slot count alone, not on which slots are occupied, so tex_coord can
  // be indexed by slot number in the fragment stage.
  EXPECT_EQ(blend_vertex_source(3),
            "#version 120\n"
            "uniform mat4 tex_mat[3];\n"
            "varying vec4 tex_coord[3];\n"
            "void main(){\n"
            "gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
            "tex_coord[0] = tex_mat[0] * gl_MultiTexCoord0;\n"
            "tex_coord[1] = tex_mat[1] * gl_MultiTexCoord0;\n"
            "tex_coord[2] = tex_mat[2] * gl_MultiTexCoord0;\n"
            "} //vertexshader end\n");
}

// With no occupied slot the program declares no samplers, leaves out the texel function and just
// writes opaque black. With slots 0 and 2 of 3, slot 1 gets no uniforms but the array keeps its
// size of 3. The last case shows that an occupied slot gets all three uniforms even if its
// statement, such as "c = c;", reads none of them.
TEST(blend_program, fragment_stage_for_sample_slot_sets) {
  const struct {
    unsigned count;
    std::vector<t_blend_slot> occupied;
    std::string expected;
  } cases[] = {
      {8,
       {},
       "#version 120\nvarying vec4 tex_coord[8];\nvoid main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
       "\tgl_FragColor = c;\n}\n\n"},
      {3,
       {{0, 0}, {2, 1}},
       "#version 120\nvarying vec4 tex_coord[3];\n"
       "uniform sampler2D L0;\nuniform float opacityL0;\nuniform vec2 boundL0;\n"
       "uniform sampler2D L2;\nuniform float opacityL2;\nuniform vec2 boundL2;\n" +
           std::string(kLayerTexelFunction) +
           "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
           "\tc = layer_texel(L0,tex_coord[0].xy,boundL0);\n"
           "\tc = c + layer_texel(L2,tex_coord[2].xy,boundL2) * opacityL2;\n"
           "\tgl_FragColor = c;\n}\n\n"},
      {4,
       {{1, 2}, {3, 3}},
       "#version 120\nvarying vec4 tex_coord[4];\n"
       "uniform sampler2D L1;\nuniform float opacityL1;\nuniform vec2 boundL1;\n"
       "uniform sampler2D L3;\nuniform float opacityL3;\nuniform vec2 boundL3;\n" +
           std::string(kLayerTexelFunction) +
           "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
           "\tc = vec4(opacityL1);\n"
           "\tc = c;\n"
           "\tgl_FragColor = c;\n}\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blend_fragment_source(c.count, c.occupied, kStatements), c.expected);
    // The full set must hold the same two texts, vertex stage at index 0 and fragment stage at 1,
    // with the other three entries empty.
    const t_shader_sources s = blend_program_sources(c.count, c.occupied, kStatements);
    EXPECT_EQ(s.sources[0], blend_vertex_source(c.count));
    EXPECT_EQ(s.sources[1], c.expected);
    EXPECT_TRUE(s.sources[2].empty() && s.sources[3].empty() && s.sources[4].empty());
  }
}

TEST(wipe_program, sources_of_one_wipe_mode) {
  // The function text carries the #version line itself, since GLSL wants that ahead of other code;
  // the generated part is appended after it and adds none.
  const t_shader_sources s = wipe_program_sources("#version 120\nFUNCS\n", "fade");
  EXPECT_EQ(s.sources[0],
            "#version 120\nvoid main()\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
            "gl_TexCoord[0]= gl_MultiTexCoord0;\n}\n");
  // The mode's name is pasted into two calls: coord_fade picks where the track is sampled, then
  // color_fade scales that sample, given the coordinate from before the move. A mode therefore
  // needs both functions, or its program does not compile.
  EXPECT_EQ(s.sources[1],
            "#version 120\nFUNCS\nuniform float opacity;\nuniform sampler2D track_texture;\nvoid main(){\n"
            "\t\tvec4 c = texture2D(track_texture,coord_fade(opacity,gl_TexCoord[0].xy));\n"
            "\t\tc *= color_fade(opacity, gl_TexCoord[0].xy, c);\n"
            "\t\t\t\tgl_FragData[0] = c;\t\t}\t\t");
  EXPECT_TRUE(s.sources[2].empty() && s.sources[3].empty() && s.sources[4].empty());
}

}  // namespace
