// The dome correction pass: the picture of the elements read through the merged warp map,
// attenuated by the blend map and lifted by the black-level map ("screen" blend).

#include <GL/glew.h>

#include <array>

#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_dome.h"

namespace {

// Each output pixel reads the maps at its own pixel (the render size is the merged map size).
constexpr const char* kDomeFragment = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect fbo_content;
uniform sampler2DRect ktv_tex_warpmap_png_ktv;
uniform sampler2DRect ktv_tex_blendmap_png_ktv;
uniform sampler2DRect ktv_tex_blackadjustmap_png_ktv;
uniform vec2 rendersize;
void main()
{
	vec2 q = floor(gl_FragCoord.xy);
	vec4 black = texture2DRect(ktv_tex_blackadjustmap_png_ktv, q);
	vec4 warp = texture2DRect(ktv_tex_warpmap_png_ktv, q + vec2(0.5));
	vec4 blend = texture2DRect(ktv_tex_blendmap_png_ktv, q);
	vec2 s = vec2((warp.r * 256.0 + warp.g) * 256.0, (warp.b * 256.0 + warp.a) * 256.0) / (0.5 * 65536.0) - 0.5;
	s = s * rendersize;
	s.y = rendersize.y - s.y;
	vec4 colour = texture2DRect(fbo_content, s);
	colour.rgb = colour.rgb * blend.rgb;
	gl_FragColor = vec4(vec3(1.0) - (vec3(1.0) - colour.rgb) * (vec3(1.0) - black.rgb), 1.0);
}
)";

// The merged maps, loaded on the first pass of the run and kept.
struct dome_maps {
  bool loaded = false;
  std::array<ktv_gl_texture, 3> textures;
};
dome_maps& maps() {
  static dome_maps& m = *new dome_maps;  // kept until the process ends, when GL is gone
  return m;
}

}  // namespace

bool ktv_keystone2::render_domepro_correction(int width, int height) {
  dome_maps& m = maps();
  if (!m.loaded) {
    m.loaded = true;
    const char* names[3] = {"warpmap.png", "blendmap.png", "blackadjustmap.png"};
    for (int i = 0; i < 3; ++i) {
      m.textures[i] = keystone2_domepro_load_map(names[i]);
      if (!m.textures[i]) KTV_ERROR(std::string("Dome correction: ") + names[i] + " is missing in domeprojection");
    }
  }
  if (!dome_shader.compiled) {
    t_shader_sources sources;
    sources.sources[1] = kDomeFragment;
    dome_shader.compileProgram("domepro", sources);
  }
  const GLuint units[4] = {surface_texture.get(), m.textures[0].get(), m.textures[1].get(), m.textures[2].get()};
  const char* samplers[4] = {"fbo_content", "ktv_tex_warpmap_png_ktv", "ktv_tex_blendmap_png_ktv",
                             "ktv_tex_blackadjustmap_png_ktv"};
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  {
    ktv_glsl_use_scope use(dome_shader);
    glUniform2f(dome_shader.get_uniform_location("rendersize"), static_cast<float>(width), static_cast<float>(height));
    for (int i = 0; i < 4; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glEnable(GL_TEXTURE_RECTANGLE);
      glBindTexture(GL_TEXTURE_RECTANGLE, units[i]);
      use.set_int(samplers[i], i);
    }
    glActiveTexture(GL_TEXTURE0);
    gl_set_color(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    for (int i = 3; i >= 0; --i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      glDisable(GL_TEXTURE_RECTANGLE);
    }
  }
  return true;
}
