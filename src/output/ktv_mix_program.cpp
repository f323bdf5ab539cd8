/*
 * Assembles the two GLSL sources of the mix program as text and works out how many tracks it can
 * take. mix_program_sources feeds both builders from one mode list, so the vertex stage passes on
 * as many coordinate sets as the fragment stage has samplers. The builders check no limit; the
 * caller has to keep the list within mix_usable_track_count.
 */
#include "output/ktv_mix_program.h"

#include <algorithm>

namespace {

// GLSL 1.20 names the vertex attributes gl_MultiTexCoord0 .. gl_MultiTexCoord7 and no further.
constexpr int kBuiltinTexCoordAttributes = 8;

}  // namespace

std::string mix_vertex_source(size_t track_count) {
  std::string v =
      "#version 120\nvoid main()\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
      "gl_FrontColor = gl_Color;\n";
  for (size_t i = 0; i < track_count; ++i) {
    const std::string n = std::to_string(i);
    v += "gl_TexCoord[" + n + "] = gl_MultiTexCoord" + n + ";\n";
  }
  v += "} //vertexshader end\n";
  return v;
}

// Needs at least one mode: the sum opens with c0 whatever the list holds, and an empty list would
// leave c0 undeclared. Two modes end in "(c0 + c1)".
std::string mix_fragment_source(const std::string& wipe_functions, const std::vector<std::string>& track_modes) {
  std::string f = wipe_functions;
  for (size_t i = 0; i < track_modes.size(); ++i) {
    const std::string n = std::to_string(i);
    f += "uniform sampler2D TSAMP" + n + ";\nuniform float TSTAT" + n + ";\n";
  }
  f += "void main()\n{\n";
  for (size_t i = 0; i < track_modes.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string& mode = track_modes[i];
    f += "\tvec4 c" + n + " = texture2D(TSAMP" + n + ",coord_" + mode + "(TSTAT" + n + ",gl_TexCoord[0].xy));\n";
    f += "\tc" + n + " *= color_" + mode + "(TSTAT" + n + ", gl_TexCoord[0].xy,c" + n + ");\n";
  }
  f += "\tvec4 outcol = gl_Color * (c0";
  for (size_t j = 1; j < track_modes.size(); ++j) f += " + c" + std::to_string(j);
  f += ");\ngl_FragData[0] = outcol;\n}\n";
  return f;
}

t_shader_sources mix_program_sources(const std::string& wipe_functions, const std::vector<std::string>& track_modes) {
  t_shader_sources s;
  s.sources[0] = mix_vertex_source(track_modes.size());
  s.sources[1] = mix_fragment_source(wipe_functions, track_modes);
  return s;
}

int mix_usable_track_count() {
  // The first call needs a current GL context, as its result stays for good. 8 coordinate sets and
  // 16 units give 8; answers of 0 still give 1.
  static const int usable = [] {
    GLint coords = 0, image_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &coords);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &image_units);
    return std::max(1, std::min({static_cast<int>(coords), static_cast<int>(image_units), kBuiltinTexCoordAttributes}));
  }();
  return usable;
}
