// The plain media clip's picture pass for streamed video: a ring stream texture of FFmpeg media holds
// either the planes of a 4:2:0 picture (luma padded to whole 16-line bands, then the V and the U
// plane, all as bytes read four to a BGRA texel) or a BGRA picture, both top row first. The pass
// turns either into an RGBA picture of the media's size, bottom row first as every clip texture is.

#include "clips/ktv_media_clip_decode.h"

#include <memory>

#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_globalmediacache.h"

namespace {

const char* const kVertex =
    "#version 120\n"
    "void main(){\n"
    "gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// Byte n of the packed texture: texel n / 4 of rows `width` wide; bytes 0..3 of a texel are its
// B, G, R and A.
const char* const kPlanarFragment =
    "#version 120\n"
    "uniform sampler2D stream_picture;\n"
    "uniform vec2 size;\n"
    "uniform float rows;\n"
    "uniform float luma_bytes;\n"
    "float byte_at(float n){\n"
    "  float texel = floor(n / 4.0);\n"
    "  float lane = n - texel * 4.0;\n"
    "  float y = floor(texel / size.x);\n"
    "  float x = texel - y * size.x;\n"
    "  vec4 t = texture2D(stream_picture, (vec2(x, y) + 0.5) / vec2(size.x, rows));\n"
    "  return lane < 0.5 ? t.b : (lane < 1.5 ? t.g : (lane < 2.5 ? t.r : t.a));\n"
    "}\n"
    "void main(){\n"
    "  vec2 p = floor(vec2(gl_TexCoord[0].x * size.x, (1.0 - gl_TexCoord[0].y) * size.y));\n"
    "  float half_width = floor(size.x / 2.0);\n"
    "  float chroma = floor(p.y / 2.0) * half_width + floor(p.x / 2.0);\n"
    "  float Y = byte_at(p.y * size.x + p.x);\n"
    "  float V = byte_at(luma_bytes + chroma) - 0.5;\n"
    "  float U = byte_at(luma_bytes + luma_bytes / 4.0 + chroma) - 0.5;\n"
    "  float L = 1.164 * (Y - 0.0625);\n"
    "  gl_FragColor = vec4(clamp(vec3(L + 1.596 * V, L - 0.392 * U - 0.813 * V, L + 2.017 * U), 0.0, 1.0), 1.0);\n"
    "}\n";

const char* const kFlipFragment =
    "#version 120\n"
    "uniform sampler2D stream_picture;\n"
    "void main(){\n"
    "  gl_FragColor = vec4(texture2D(stream_picture, vec2(gl_TexCoord[0].x, 1.0 - gl_TexCoord[0].y)).rgb, 1.0);\n"
    "}\n";

}  // namespace

t_stream_picture_pass::t_stream_picture_pass() = default;
t_stream_picture_pass::~t_stream_picture_pass() = default;

GLuint t_stream_picture_pass::run(GLuint packed, int width, int height, bool planar_420) {
  if (!packed || width <= 0 || height <= 0 || !g_globalmediacache) return packed;
  const GLuint out = g_globalmediacache->get_pooled_texture(width, height, 1, 2, GL_RGBA8);
  if (!out) return packed;
  std::unique_ptr<ktv_glslproxy>& slot = planar_420 ? planar_ : flip_;
  if (!slot) {
    // Built once per clip; the shader cache shares the linked program between clips.
    slot = std::make_unique<ktv_glslproxy>();
    t_shader_sources sources;
    sources.sources[0] = kVertex;
    sources.sources[1] = planar_420 ? kPlanarFragment : kFlipFragment;
    slot->compileProgram(planar_420 ? "ktv_media_clip::planar_420" : "ktv_media_clip::bgra", sources);
  }
  ktv_glslproxy& program = *slot;
  if (!program.compiled) return packed;
  if (!target_) target_ = std::make_unique<FramebufferObject>();

  const std::array<float, 4> viewport = gl_get_viewport();
  {
    ktv_gl_2d_scope scope;
    target_->bind();
    target_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl_set_viewport_i(0, 0, width, height);
    gl_matrix_mode_projection();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    program.use(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, packed);
    glUniform1i(program.get_uniform_location("stream_picture"), 0);
    if (planar_420) {
      const float rows = static_cast<float>(((height + 16) >> 4) * 6);
      glUniform2f(program.get_uniform_location("size"), static_cast<float>(width), static_cast<float>(height));
      glUniform1f(program.get_uniform_location("rows"), rows);
      glUniform1f(program.get_uniform_location("luma_bytes"),
                  static_cast<float>(width) * static_cast<float>(16 * ((height + 16) >> 4)));
    }
    const bool blending = gl_set_enabled(GL_BLEND, false);
    draw_textured_quad(1, t_bbox{0, 0, 1, 1}, t_bbox{0, 0, 1, 1});
    gl_set_enabled(GL_BLEND, blending);
    program.use(false);
    glBindTexture(GL_TEXTURE_2D, 0);
    target_->unbind();
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return out;
}
