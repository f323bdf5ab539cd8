/*
 * Builds the GLSL text of the blend and wipe programs by joining strings; nothing is compiled
 * here. In the blend pair the vertex stage fills tex_coord for each slot up to layer_count, while
 * the fragment stage declares samplers and uniforms for the occupied slots and runs one mode
 * statement per slot on the running colour c. The slot number is part of the names, so L2,
 * opacityL2, boundL2 and tex_coord[2] belong to the same layer.
 */
#include "compositing/ktv_blend_program.h"

#include <algorithm>

#include "compositing/ktv_mode_tables.h"

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not replaced again. from must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// With bound.x = 1 and uv.x = 1.2, inside.x is 0 and the texel becomes fully transparent; with
// bound.x = 0, keep.x stays 1 and the texture's wrap mode decides. Coordinates of exactly 0 and 1
// count as inside.
const char* const kLayerTexelFunction =
    "vec4 layer_texel(sampler2D layer, vec2 uv, vec2 bound) {\n"
    "\tvec2 inside = step(vec2(0.0), uv) * step(uv, vec2(1.0));\n"
    "\tvec2 keep = mix(vec2(1.0), inside, bound);\n"
    "\treturn texture2D(layer, uv) * (keep.x * keep.y);\n"
    "}\n";

// With three statements, render mode 7 takes index 2. In slot 2, OPACITY becomes opacityL2.
std::string layer_mode_snippet(const std::vector<std::string>& statements, unsigned render_mode, unsigned slot) {
  std::string s = statements.empty() ? std::string(kBuiltinLayerModeStatement)
                                     : statements[std::min<size_t>(render_mode, statements.size() - 1)];
  const std::string i = std::to_string(slot);
  replace_all(s, "BUFCOL", "c");
  replace_all(s, "LAYCOL", "layer_texel(L" + i + ",tex_coord[" + i + "].xy,boundL" + i + ")");
  replace_all(s, "OPACITY", "opacityL" + i);
  return s;
}

// layer_count must be at least 1, since GLSL has no arrays of size zero.
std::string blend_vertex_source(unsigned layer_count) {
  const std::string n = std::to_string(layer_count);
  std::string v = "#version 120\n";
  v += "uniform mat4 tex_mat[" + n + "];\n";
  v += "varying vec4 tex_coord[" + n + "];\n";
  v += "void main(){\n";
  v += "gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n";
  for (unsigned slot = 0; slot < layer_count; ++slot) {
    const std::string i = std::to_string(slot);
    v += "tex_coord[" + i + "] = tex_mat[" + i + "] * gl_MultiTexCoord0;\n";
  }
  v += "} //vertexshader end\n";
  return v;
}

std::string blend_fragment_source(unsigned layer_count, const std::vector<t_blend_slot>& occupied,
                                  const std::vector<std::string>& statements) {
  std::string f = "#version 120\n";
  f += "varying vec4 tex_coord[" + std::to_string(layer_count) + "];\n";
  for (const t_blend_slot& s : occupied) {
    const std::string i = std::to_string(s.slot);
    f += "uniform sampler2D L" + i + ";\n";
    f += "uniform float opacityL" + i + ";\n";
    f += "uniform vec2 boundL" + i + ";\n";
  }
  if (!occupied.empty()) f += kLayerTexelFunction;
  // The stack starts on opaque black, which is also the whole result when no slot is occupied.
  f += "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n";
  for (const t_blend_slot& s : occupied) f += "\t" + layer_mode_snippet(statements, s.render_mode, s.slot) + "\n";
  f += "\tgl_FragColor = c;\n}\n\n";
  return f;
}

t_shader_sources blend_program_sources(unsigned layer_count, const std::vector<t_blend_slot>& occupied,
                                       const std::vector<std::string>& statements) {
  t_shader_sources s;
  s.sources[0] = blend_vertex_source(layer_count);
  s.sources[1] = blend_fragment_source(layer_count, occupied, statements);
  return s;
}

std::string wipe_vertex_source() {
  return "#version 120\nvoid main()\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
         "gl_TexCoord[0]= gl_MultiTexCoord0;\n}\n";
}

// wipe_functions leads the text, so a #version line has to be its first. For the wipe name "fade"
// it must define coord_fade(opacity, uv) and color_fade(opacity, uv, c).
std::string wipe_fragment_source(const std::string& wipe_functions, const std::string& wipe_name) {
  return wipe_functions + "uniform float opacity;\nuniform sampler2D track_texture;\nvoid main(){\n" +
         "\t\tvec4 c = texture2D(track_texture,coord_" + wipe_name + "(opacity,gl_TexCoord[0].xy));\n\t\tc *= color_" +
         wipe_name + "(opacity, gl_TexCoord[0].xy, c);\n\t\t" + "\t\tgl_FragData[0] = c;\t\t}\t\t";
}

t_shader_sources wipe_program_sources(const std::string& wipe_functions, const std::string& wipe_name) {
  t_shader_sources s;
  s.sources[0] = wipe_vertex_source();
  s.sources[1] = wipe_fragment_source(wipe_functions, wipe_name);
  return s;
}
