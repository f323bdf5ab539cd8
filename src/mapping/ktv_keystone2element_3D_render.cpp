// The 3D element's off-screen passes: picking, the shadow depth, the editor previews and the final
// picture from the projector camera with each facet slot's content. GUI thread, main GL context.

#include <GL/glew.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_skin.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_log.h"
#include "core/ktv_ptr.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"
#include "output/ktv_render.h"

namespace {

constexpr float kRadians25 = 25.0f;  // the shadow light's turn, taken as radians

struct t_programs {
  ktv_glslproxy interactive, base, shadow, output;
  bool loaded = false;
};
// Made on first use by programs() and dropped by keystone3D_release_programs().
std::unique_ptr<t_programs> g_programs;

// Returns null while GL is not ready. A non-null result doesn't mean that a shader built, so each
// caller also checks the compiled flag of the one it uses.
t_programs* programs() {
  if (!keystone3D_gl_ready()) return nullptr;
  if (!g_programs) g_programs = std::make_unique<t_programs>();
  if (!g_programs->loaded) {
    // Set before loading, so shaders that fail to load are not tried again each frame; only
    // releasing the programs leads to another attempt.
    g_programs->loaded = true;
    g_programs->interactive.load_shaders("ktv_keystone2element_3D shader_interactive",
                                         "shaders/keystone3D_interactive.vert", "shaders/keystone3D_interactive.frag");
    g_programs->base.load_shaders("ktv_keystone2element_3D shader_interactive_base",
                                  "shaders/keystone3D_interactive_base.vert",
                                  "shaders/keystone3D_interactive_base.frag");
    g_programs->shadow.load_shaders("ktv_keystone2element_3D shader_interactive_shadow",
                                    "shaders/keystone3D_interactive_shadow.vert",
                                    "shaders/keystone3D_interactive_shadow.frag");
    g_programs->output.load_shaders("ktv_keystone2element_3D shader_output", "shaders/keystone3D_output.vert",
                                    "shaders/keystone3D_output.frag");
  }
  return g_programs.get();
}

// glUniform calls act on the program in use, so the setters belong between use(true) and
// use(false). A location of -1, for a uniform that the linker dropped, is skipped. glm stores
// columns first as GL does, hence GL_FALSE for the transpose.
void set_mat4(ktv_glslproxy& p, const char* name, const glm::mat4& m) {
  const GLint at = p.get_uniform_location(name);
  if (at >= 0) glUniformMatrix4fv(at, 1, GL_FALSE, glm::value_ptr(m));
}
void set_int(ktv_glslproxy& p, const std::string& name, int v) {
  const GLint at = p.get_uniform_location(name);
  if (at >= 0) glUniform1i(at, v);
}
void set_float(ktv_glslproxy& p, const char* name, float v) {
  const GLint at = p.get_uniform_location(name);
  if (at >= 0) glUniform1f(at, v);
}

// Both sides hold 16 floats column by column, so a plain copy keeps the layout.
t_gl_matrix to_gl(const glm::mat4& m) {
  t_gl_matrix out{};
  std::memcpy(out.data(), glm::value_ptr(m), sizeof(float) * 16);
  return out;
}

// A w x h RGBA8 texture kept by the element: lent by the media cache's pool into `pooled`, or made
// into `own`.
GLuint pooled_texture(int w, int h, ktv_pooled_texture& pooled, ktv_gl_texture& own) {
  // The returned name is only a view: the texture is owned by whichever of the two holders was
  // filled, and it lives until release_pooled() resets them.
  if (g_globalmediacache) {
    pooled = g_globalmediacache->lend_kept_texture(w, h, t_pool_kind::uncompressed, GL_RGBA8);
    return pooled.get();
  }
  // Without the media cache (tools and tests) the element keeps textures of its own.
  const GLuint t = own.create();
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Sets back the level limit, the minifying filter and the anisotropy that make_mipmapped()
// changed, while the name is still valid, so that they don't stay on a texture that returns to the
// pool. Only one of the two holders owns it, and resetting the empty one does nothing. Zeroing the
// name makes a second call harmless.
void release_pooled(GLuint& t, ktv_pooled_texture& pooled, ktv_gl_texture& own) {
  if (!t) return;
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  pooled.reset();
  own.reset();
  t = 0;
}

// Changes only how the texture is sampled; the levels themselves come from glGenerateMipmap in
// render_pass(). The texture stays bound on return, and set_render_rect() unbinds it at its end.
void make_mipmapped(GLuint t) {
  if (!t) return;
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, gl_max_anisotropy());
}

GLuint black_placeholder() { return g_tex_black ? g_tex_black : keystone2_placeholder_texture(); }

// An empty pointer stands for "no such track", whether the manager is absent or the index is
// negative; callers test it before use.
ktv_wptr<ktv_track> slot_track(int32_t index) {
  if (!g_trackmanager || index < 0) return {};
  return g_trackmanager->get_track(index);
}

ktv_wptr<ktv_layer> slot_layer(const ktv_wptr<ktv_track>& track, int32_t index) {
  if (!track || index < 0) return {};
  return track->get_layer(index);
}

}  // namespace

// The next programs() call starts from a fresh set with loaded false and so loads the shaders
// again.
void keystone3D_release_programs() { g_programs.reset(); }

// ---- matrices ----

glm::mat4 keystone3D_editor_projection(float aspect) {
  // 25 degrees is half the vertical field of view, so the editor sees 50 degrees. tan(25) is about
  // 0.466, which makes p[1][1] about 2.14; at an aspect of 2 p[0][0] is half that, 1.07.
  const float t = std::tan(glm::radians(25.0f));
  const float n = 0.1f, f = 500.0f;
  glm::mat4 p(0.0f);
  p[0][0] = 1.0f / (t * (aspect > 0 ? aspect : 1.0f));
  p[1][1] = 1.0f / t;
  p[2][2] = -(f + n) / (f - n);
  // glm indexes the column first, so this puts -z into the clip w and gives the perspective
  // divide.
  p[2][3] = -1;
  p[3][2] = -2 * f * n / (f - n);
  return p;
}

// An empty screen rectangle falls back to an aspect of 1, which avoids a division by zero.
void ktv_keystone2element_3D::editor_matrices(glm::mat4& projection, glm::mat4& view) const {
  const float w = screen_rect.x2 - screen_rect.x1, h = screen_rect.y2 - screen_rect.y1;
  projection = keystone3D_editor_projection(h > 0 && w > 0 ? w / h : 1.0f);
  view = glm::lookAt(eye, look, up);
}

// The light stands above the eye by half the distance from eye to look point: with the eye at (0,
// 3, 4) and look at the origin the distance is 5 and the light is at (0, 5.5, 4). The turn is
// multiplied on the right, so it acts on world positions before the light's lookAt. The shadow
// pass and the setup view both take their matrices from here, because the depth lookup works only
// if they agree.
void ktv_keystone2element_3D::shadow_light_matrices(glm::mat4& projection, glm::mat4& view) const {
  glm::mat4 unused;
  editor_matrices(projection, unused);
  const glm::vec3 light(eye.x, eye.y + 0.5f * glm::length(look - eye), eye.z);
  view = glm::rotate(glm::lookAt(light, look, up), kRadians25, glm::vec3(0, 1, 0));
}

// Maps clip coordinates from -1..1 to the 0..1 of texture coordinates and stored depth: -1 * 0.5 +
// 0.5 = 0 and 1 * 0.5 + 0.5 = 1. The last vector is the translation column.
static glm::mat4 bias_matrix() {
  return glm::mat4(glm::vec4(0.5f, 0, 0, 0), glm::vec4(0, 0.5f, 0, 0), glm::vec4(0, 0, 0.5f, 0),
                   glm::vec4(0.5f, 0.5f, 0.5f, 1));
}

// ---- GL objects ----

void ktv_keystone2element_3D::set_render_rect(const t_rect4i& rect) {
  // Everything sized by the old rectangle is released first and then made again; an empty
  // rectangle therefore only releases. Without GL just the rectangle is stored.
  render_rect = rect;
  if (!keystone3D_gl_ready()) return;
  // The order ties each name to its entry in pooled_textures_ and own_textures_: 0 to 2 are the
  // pictures of the render size, 3 is the facet lookup.
  GLuint* const kept[] = {&preview_texture, &pick_texture, &output_texture, &lookup_texture};
  for (size_t i = 0; i < pooled_textures_.size(); ++i) release_pooled(*kept[i], pooled_textures_[i], own_textures_[i]);
  shadow_depth_texture.reset();
  depth_renderbuffer_.reset();
  depth_renderbuffer = 0;
  if (!main_fbo_) main_fbo_ = std::make_unique<FramebufferObject>();
  if (!shadow_fbo_) shadow_fbo_ = std::make_unique<FramebufferObject>();
  if (rect.w > 0 && rect.h > 0) {
    for (size_t i = 0; i < 3; ++i) {
      *kept[i] = pooled_texture(rect.w, rect.h, pooled_textures_[i], own_textures_[i]);
      make_mipmapped(*kept[i]);
    }
    // make_mipmapped() has just opened all levels of the new output texture. The flag has to say
    // so, or set_output_mip_levels() would take a needed switch for done and return early.
    output_mip_levels_ = true;
    // The size doesn't follow the rectangle: 512 x 512 texels of four bytes give one byte to each
    // of 1048576 facets.
    lookup_texture = pooled_texture(512, 512, pooled_textures_[3], own_textures_[3]);
    // One texel per four facets: read exactly, never between texels or from a mipmap level.
    glBindTexture(GL_TEXTURE_2D, lookup_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    depth_renderbuffer_ = std::make_unique<Renderbuffer>();
    depth_renderbuffer_->set(GL_DEPTH_COMPONENT, rect.w, rect.h);
    depth_renderbuffer = depth_renderbuffer_->get_id();
    main_fbo_->attach_renderbuffer(GL_DEPTH_ATTACHMENT, depth_renderbuffer);
    glBindTexture(GL_TEXTURE_2D, shadow_depth_texture.create());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, rect.w, rect.h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The new texture has no contents yet, so the next upload must run even if no facet was
    // reassigned.
    lookup_dirty_ = true;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The framebuffers go last because set_render_rect() makes them when they are absent.
void ktv_keystone2element_3D::release_gl_objects() {
  set_render_rect({});
  main_fbo_.reset();
  shadow_fbo_.reset();
}

// Falls back from the skin's picture to the white texture and then to the black placeholder.
GLuint ktv_keystone2element_3D::get_raster_texture() {
  if (keystone3D_element_preview_texture == KEYSTONE3D_PREVIEW_OUTPUT) return keystone2_mixed_output_texture();
  const char* raster = keystone3D_element_preview_texture == KEYSTONE3D_PREVIEW_BLACK ? "Raster_Black" : "Raster_White";
  const GLuint t = ktv_skin::get_image({"keystone", "1920x1080", raster}).texture;
  return t ? t : (g_tex_white ? g_tex_white : black_placeholder());
}

// ---- passes ----

uint32_t keystone3D_passes_for(uint32_t request, bool changed) {
  // The final picture is part of every frame. With no request and no change only that pass runs; a
  // facet pick alone gives pick, shadow, preview and output, since vertex and facet picks count as
  // a change and force a new preview. An object pick by itself does not.
  uint32_t passes = 0;
  if (request & KEYSTONE3D_PASS_PICK_OBJECT) passes |= KEYSTONE3D_PASS_PICK_OBJECT;
  if (request & KEYSTONE3D_PASS_PICK_VERTEX) {
    passes |= KEYSTONE3D_PASS_PICK_VERTEX;
    changed = true;
  }
  if (request & KEYSTONE3D_PASS_PICK_FACET) {
    passes |= KEYSTONE3D_PASS_PICK_FACET;
    changed = true;
  }
  if ((request & KEYSTONE3D_PASS_PREVIEW) || changed) passes |= KEYSTONE3D_PASS_SHADOW | KEYSTONE3D_PASS_PREVIEW;
  return passes | KEYSTONE3D_PASS_OUTPUT;
}

bool ktv_keystone2element_3D::scene_changed() {
  // Asked in this order; the first that reports a change keeps the others' for the next frame.
  if (model->take_changed()) return true;
  if (texture_projector->take_changed()) return true;
  return camera->take_changed();
}

// Returns the largest number of texels that one output pixel steps over in any triangle of the
// side x side mesh, or 0 when the mesh is too small. Floats 0 and 1 of a vertex are its position
// as a share of the output, 6 and 7 its texture coordinate. A 3840 x 2160 texture stretched once
// over a 1920 x 1080 output gives 2.
float keystone3D_mesh_texel_scale(const std::vector<float>& vertices, int side, int output_w, int output_h,
                                  int texture_w, int texture_h) {
  constexpr size_t kStride = KEYSTONE2_MESH_VERTEX_FLOATS;
  if (side < 2 || vertices.size() < static_cast<size_t>(side) * static_cast<size_t>(side) * kStride) return 0;
  float scale = 0;
  // One triangle: its texels per output pixel along x and along y (the GL scale factor).
  const auto triangle = [&](size_t a, size_t b, size_t c) {
    const float* va = &vertices[a * kStride];
    const float* vb = &vertices[b * kStride];
    const float* vc = &vertices[c * kStride];
    const double px1 = (vb[0] - va[0]) * output_w, py1 = (vb[1] - va[1]) * output_h;
    const double px2 = (vc[0] - va[0]) * output_w, py2 = (vc[1] - va[1]) * output_h;
    // Twice the signed area in pixels. The winding only changes the sign, which cancels out in the
    // quotients below.
    const double det = px1 * py2 - px2 * py1;
    if (std::abs(det) < 1e-9) return;  // covers no pixel
    const double u1 = (vb[6] - va[6]) * texture_w, v1 = (vb[7] - va[7]) * texture_h;
    const double u2 = (vc[6] - va[6]) * texture_w, v2 = (vc[7] - va[7]) * texture_h;
    // d(u, v)/dx and d(u, v)/dy of the affine map from the triangle's pixels to its texels.
    const double dudx = (u1 * py2 - u2 * py1) / det, dvdx = (v1 * py2 - v2 * py1) / det;
    const double dudy = (u2 * px1 - u1 * px2) / det, dvdy = (v2 * px1 - v1 * px2) / det;
    // The longer of the two steps decides, so a picture squeezed along one axis only still counts
    // as scaled down.
    const double rho = std::max(std::hypot(dudx, dvdx), std::hypot(dudy, dvdy));
    scale = std::max(scale, static_cast<float>(rho));
  };
  const auto n = static_cast<size_t>(side);
  for (size_t m = 0; m + 1 < n; ++m)
    for (size_t k = 0; k + 1 < n; ++k) {
      // Each cell is split along the diagonal from b + 1 to b + n, and both triangles are measured
      // because a warped cell can scale differently on either side.
      const size_t b = m * n + k;
      triangle(b, b + 1, b + n);
      triangle(b + 1, b + n + 1, b + n);
    }
  return scale;
}

// Decides for the coming frame whether the output texture is sampled smaller than its own size.
// The mesh result is cached in texel_scale_ under texel_scale_key_.
bool ktv_keystone2element_3D::output_needs_mip_levels() {
  // The Mapping View shows the picture scaled down.
  if (g_keystone2_surface && g_keystone2_surface->keystone_tab_active) return true;
  const auto [w, h] = keystone2_output_size();
  // The mesh is sampled again only when its pivots, its precision or the sizes changed.
  std::vector<double> key{static_cast<double>(w),
                          static_cast<double>(h),
                          static_cast<double>(render_rect.w),
                          static_cast<double>(render_rect.h),
                          static_cast<double>(mesh_precision_for_build()),
                          static_cast<double>(mesh_curve_type),
                          static_cast<double>(inumpivots)};
  // Position and texture coordinate of every pivot go into the key, since moving either changes
  // the texel scale. Anything new that shapes the mesh has to join the key too, or a stale scale
  // would be kept.
  for (const auto& p : pivots) {
    const auto [u, v] = texture_coordinate(*p, false);
    key.insert(key.end(), {p->x, p->y, u, v});
  }
  if (key != texel_scale_key_) {
    texel_scale_ = keystone3D_mesh_texel_scale(build_mesh_vertices(), mesh_precision_for_build() + 1, w, h,
                                               render_rect.w, render_rect.h);
    texel_scale_key_ = std::move(key);
  }
  // Up to a thousandth over one texel a pixel the finer level weighs less than half a step of 8 bits.
  return texel_scale_ > 1.001f;
}

// Runs before the output pass, because render_pass() reads output_mip_levels_ to decide on
// glGenerateMipmap. A maximum level of 0 keeps the texture complete under its mipmap filter
// although the finer levels are not filled; without the limit GL would treat it as incomplete.
void ktv_keystone2element_3D::set_output_mip_levels(bool on) {
  if (!output_texture || on == output_mip_levels_) return;
  glBindTexture(GL_TEXTURE_2D, output_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, on ? 1000 : 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  output_mip_levels_ = on;
}

// Runs one frame of the element: it turns the pending request and any scene change into a set of
// passes, settles the output's mipmap use and sends each pass through render_pass(). While the tab
// is active or the output is previewed, every frame counts as changed.
void ktv_keystone2element_3D::render_source() {
  const bool tab = g_keystone2_surface && g_keystone2_surface->keystone_tab_active;
  const bool changed = tab || scene_changed() || keystone3D_element_preview_texture == KEYSTONE3D_PREVIEW_OUTPUT;
  uint32_t passes = keystone3D_passes_for(render_request, changed);
  // Only the setup view's shading reads the shadow depth, and its pass always comes with one.
  if (view_mode != KEYSTONE3D_VIEW_SETUP) passes &= ~static_cast<uint32_t>(KEYSTONE3D_PASS_SHADOW);
  // The finer levels of the final picture are made only for a frame that samples it scaled down;
  // else the picture shows its base level alone and the levels are not made.
  set_output_mip_levels(output_needs_mip_levels());
  last_passes = passes;
  // The order matters: the shadow depth has to be there before the setup preview samples it.
  for (uint32_t kind : {KEYSTONE3D_PASS_PICK_OBJECT, KEYSTONE3D_PASS_PICK_VERTEX, KEYSTONE3D_PASS_PICK_FACET,
                        KEYSTONE3D_PASS_SHADOW, KEYSTONE3D_PASS_PREVIEW, KEYSTONE3D_PASS_OUTPUT})
    if (passes & kind) render_pass(kind);
  // A request lasts for one frame, so each pick is answered once.
  render_request = 0;
}

// Frames every pass alike: it saves the viewport, scissor and matrices, binds and clears the
// target, runs the pass and puts the state back. pass_projection and pass_view stay set for the
// pass methods, which derive the inverse view from them.
void ktv_keystone2element_3D::render_pass(uint32_t kind) {
  if (!keystone3D_gl_ready()) return;
  if (!main_fbo_) main_fbo_ = std::make_unique<FramebufferObject>();
  if (!shadow_fbo_) shadow_fbo_ = std::make_unique<FramebufferObject>();
  const std::array<float, 4> viewport = gl_get_viewport_f();
  gl_set_viewport_i(render_rect.x, render_rect.y, render_rect.w, render_rect.h);
  const bool scissor = glstate_scissor_enabled();
  // An active scissor would also clip glClear and leave old pixels in the target.
  gl_disable_scissor();

  FramebufferObject& fbo = kind == KEYSTONE3D_PASS_SHADOW ? *shadow_fbo_ : *main_fbo_;
  fbo.bind();
  GLuint target = 0;
  if (kind == KEYSTONE3D_PASS_SHADOW) {
    fbo.attach_texture(GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_depth_texture.get());
    // The colour attachment is there but never drawn to: with the draw buffer at GL_NONE neither
    // the clear below nor the model touches the preview picture.
    fbo.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, preview_texture);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  } else {
    target = kind == KEYSTONE3D_PASS_PREVIEW  ? preview_texture
             : kind == KEYSTONE3D_PASS_OUTPUT ? output_texture
                                              : pick_texture;
    fbo.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  if (kind == KEYSTONE3D_PASS_PREVIEW) {
    glClearColor(0.2f, 0.2f, 0.2f, 1);
  } else {
    glClearColor(0, 0, 0, 0);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear colour is global GL state, so the preview's grey must not leak into later clears.
  glClearColor(0, 0, 0, 0);

  if (kind == KEYSTONE3D_PASS_SHADOW) {
    shadow_light_matrices(pass_projection, pass_view);
  } else if (kind == KEYSTONE3D_PASS_OUTPUT) {
    camera->get_projection_and_view(pass_projection, pass_view);
  } else {
    editor_matrices(pass_projection, pass_view);
  }
  gl_matrix_mode_projection();
  gl_push_matrix();
  // The matrices also go on the matrix stacks, because the floor and the grid lines are drawn with
  // glVertex and have no matrices of their own.
  gl_load_matrix(to_gl(pass_projection));
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_matrix(to_gl(pass_view));
  {
    // The inner braces end these scopes, and so restore both switches, before the framebuffer is
    // taken down.
    const ktv_gl_enable_scope depth(GL_DEPTH_TEST, true);
    const ktv_gl_enable_scope blend(GL_BLEND, kind == KEYSTONE3D_PASS_PREVIEW);
    switch (kind) {
      case KEYSTONE3D_PASS_PICK_OBJECT:
        pick_object_pass();
        break;
      case KEYSTONE3D_PASS_PICK_VERTEX:
        pick_vertex_pass();
        break;
      case KEYSTONE3D_PASS_PICK_FACET:
        pick_facet_pass();
        break;
      case KEYSTONE3D_PASS_SHADOW:
        render_shadow_depth();
        break;
      case KEYSTONE3D_PASS_PREVIEW:
        if (view_mode == KEYSTONE3D_VIEW_SETUP)
          draw_setup_view();
        else if (view_mode == KEYSTONE3D_VIEW_CALIBRATE)
          draw_calibrate_view();
        else if (view_mode == KEYSTONE3D_VIEW_FACETS)
          draw_facet_view();
        break;
      case KEYSTONE3D_PASS_OUTPUT:
        render_lookup();
        break;
      default:
        break;
    }
  }
  // Detached so that the setup view samples a depth texture that no framebuffer still holds.
  if (kind == KEYSTONE3D_PASS_SHADOW) fbo.attach_texture(GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0);
  if (kind != KEYSTONE3D_PASS_SHADOW) fbo.attach_renderbuffer(GL_DEPTH_ATTACHMENT, depth_renderbuffer);
  fbo.unbind();
  // Levels are made only after the pass is complete and its framebuffer unbound, so they are built
  // from the finished picture.
  if ((kind == KEYSTONE3D_PASS_PREVIEW || (kind == KEYSTONE3D_PASS_OUTPUT && output_mip_levels_)) && target) {
    glBindTexture(GL_TEXTURE_2D, target);
    glGenerateMipmap(GL_TEXTURE_2D);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_matrix_mode_modelview();
  gl_pop_matrix();
  gl_matrix_mode_projection();
  gl_pop_matrix();
  // Code that follows finds the modelview stack selected, with both stacks back at their old
  // depth.
  gl_matrix_mode_modelview();
  if (scissor) gl_enable_scissor();
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The pointer inside the element's screen rectangle as a pixel of the render viewport.
std::pair<int, int> ktv_keystone2element_3D::pointer_pixel() const {
  const auto [mx, my] = mouse_position_gl_pixels();
  const float w = screen_rect.x2 - screen_rect.x1, h = screen_rect.y2 - screen_rect.y1;
  // An empty rectangle has no pixel to offer and would divide by zero.
  if (w <= 0 || h <= 0) return {-1, -1};
  // With a rectangle 400 wide, a pointer 100 from its left edge and a render width of 1920, the
  // offset is 100 / 400 * 1920 = 480. Nothing is clamped, so a pointer outside the rectangle can
  // give a pixel outside the viewport.
  return {render_rect.x + static_cast<int>((mx - screen_rect.x1) / w * render_rect.w),
          render_rect.y + static_cast<int>((my - screen_rect.y1) / h * render_rect.h)};
}

// All ids are drawn before the lookup, so that the depth test has settled which object is in front
// at the pointer. Blending would mix ids into values that belong to no object.
void ktv_keystone2element_3D::pick_object_pass() {
  const ktv_gl_enable_scope blend(GL_BLEND, false);
  model->render_object_ids();
  // The same conditions decide in draw_setup_view() whether the projector shapes are drawn, so
  // shapes hidden there can't be picked.
  if (current_projector_mode == KEYSTONE3D_UV_FROM_PROJECTOR && show_texture_projection_shape)
    texture_projector->render_object_ids();
  if (show_projector_with_target) camera->render_object_ids();
  const auto [x, y] = pointer_pixel();
  ktv_3D_selectable_object::pick_object_at(x, y);
}

void ktv_keystone2element_3D::pick_vertex_pass() {
  const ktv_gl_enable_scope blend(GL_BLEND, false);
  model->render_vertex_ids();
  const auto [x, y] = pointer_pixel();
  ktv_3D_selectable_object::pick_vertex_at(x, y);
}

void ktv_keystone2element_3D::pick_facet_pass() {
  const ktv_gl_enable_scope blend(GL_BLEND, false);
  model->render_facet_ids();
  const auto [x, y] = pointer_pixel();
  ktv_3D_selectable_object::pick_facet_at(x, y);
}

// If the program is missing the depth stays as cleared.
void ktv_keystone2element_3D::render_shadow_depth() {
  t_programs* p = programs();
  if (!p || !p->shadow.compiled) return;
  // Pushes the stored depth away from the light, so that a lit surface doesn't shadow itself
  // through rounding.
  glPolygonOffset(2, 2);
  const ktv_gl_enable_scope offset(GL_POLYGON_OFFSET_FILL, true);
  glm::mat4 P, V;
  shadow_light_matrices(P, V);
  p->shadow.use(true);
  // No bias here: this matrix places vertices in clip space, whereas the setup view adds the bias
  // to read the result as a texture.
  set_mat4(p->shadow, "bias_depth_matrix", P * V);
  set_mat4(p->shadow, "view_matrix_inverse", glm::inverse(pass_view));
  model->draw(false);
  p->shadow.use(false);
  // The scope above restores only the enable switch, not the offset values.
  glPolygonOffset(0, 0);
}

// Left out when the eye is at or below floor level, where the floor would hide the model from
// view. The quarter turn about x lays the quad into the y = 0 plane. Texture coordinates run to 8
// over 16 units, so one checker picture spans two units.
void ktv_keystone2element_3D::draw_floor() {
  if (eye.y <= 0) return;
  gl_push_matrix();
  gl_rotate(90, 1, 0, 0);
  const ktv_gl_enable_scope texture(GL_TEXTURE_2D, true);
  glBindTexture(GL_TEXTURE_2D, g_tex_checker);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(-8, -8, 0);
  glTexCoord2f(8, 0);
  glVertex3f(8, -8, 0);
  glTexCoord2f(8, 8);
  glVertex3f(8, 8, 0);
  glTexCoord2f(0, 8);
  glVertex3f(-8, 8, 0);
  glEnd();
  gl_pop_matrix();
}

void ktv_keystone2element_3D::draw_calibrate_view() {
  draw_floor();
  model->draw_selected();
}

// Writes one byte per facet, its slot number, into a block that must hold KEYSTONE3D_LOOKUP_BYTES.
// Facet 5 in slot 3 sets block[5] = 3, the second component of texel 1. Unassigned facets stay 0
// and so read as slot 0, and a facet listed twice takes the slot visited last. Facets out of range
// are skipped and turn the result false, while the rest are still written.
bool ktv_keystone2element_3D::fill_facet_lookup(uint8_t* block) const {
  std::memset(block, 0, KEYSTONE3D_LOOKUP_BYTES);
  bool all = true;
  for (const auto& [slot, facets] : facet_assignments) {
    for (int32_t f : facets) {
      if (f < 0 || static_cast<uint32_t>(f) >= KEYSTONE3D_LOOKUP_BYTES) {
        KTV_INFO("M007: Object has too many polygons for facet selection. Please optimize model. (<1048576 triangles)");
        all = false;
        continue;
      }
      block[f] = static_cast<uint8_t>(slot & 0xFF);
    }
  }
  return all;
}

// Both the facet view and render_lookup() call this; the first one after a change does the work
// and clears the flag for the other.
void ktv_keystone2element_3D::upload_facet_lookup() {
  if (!lookup_dirty_) return;
  ktv_singleton_ref<ktv_heapmanager> heap;
  auto* block = static_cast<uint8_t*>(heap->cachemalloc(KEYSTONE3D_LOOKUP_BYTES));
  // lookup_dirty_ stays set here, so the next call tries again.
  if (!block) return;  // the lookup keeps what it had
  fill_facet_lookup(block);
  if (lookup_texture) {
    glBindTexture(GL_TEXTURE_2D, lookup_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, block);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  heap->cachefree(block);
  // Cleared even without a texture, because set_render_rect() marks the lookup dirty again when it
  // makes one.
  lookup_dirty_ = false;
  ++lookup_uploads;
}

void ktv_keystone2element_3D::draw_facet_view() {
  draw_floor();
  upload_facet_lookup();
  glBindTexture(GL_TEXTURE_2D, lookup_texture);
  const ktv_gl_enable_scope blend(GL_BLEND, true);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // 512 is the edge length of the lookup texture and has to change together with it.
  model->draw_facet_overlay(512);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws the floor with its shadow, then the grid lines, the model and last the projector shapes. A
// program that failed to build only takes its own part away; the lines and the shapes are still
// drawn.
void ktv_keystone2element_3D::draw_setup_view() {
  t_programs* p = programs();
  const float g = glm::length(look - eye);
  const float c = std::cos(kRadians25), s = std::sin(kRadians25);
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.4f, 0.4f, 0.4f, 1};
  // A w of 0 makes this a direction and not a point. GL transforms it by the modelview matrix
  // current at this call, which is pass_view.
  const GLfloat position[4] = {c * eye.x + s * eye.z, eye.y + 0.5f * g, c * eye.z - s * eye.x, 0};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadow_depth_texture.get());
  // Unit 1 keeps the shadow depth for both programs below; later binds are meant for unit 0, so it
  // must be active again.
  glActiveTexture(GL_TEXTURE0);
  glm::mat4 P, V;
  shadow_light_matrices(P, V);
  // Read from right to left: world position to light view, to light clip space, to the 0..1 range
  // of the shadow texture.
  const glm::mat4 bias = bias_matrix() * P * V;
  const glm::mat4 inverse_view = glm::inverse(pass_view);
  if (p && p->base.compiled) {
    glBindTexture(GL_TEXTURE_2D, g_tex_checker);
    p->base.use(true);
    set_int(p->base, "shadow_texture", 1);
    set_int(p->base, "checker_texture", 0);
    set_mat4(p->base, "bias_depth_matrix", bias);
    set_mat4(p->base, "view_matrix_inverse", inverse_view);
    draw_floor();
    p->base.use(false);
  }
  {
    gl_push_matrix();
    gl_rotate(90, 1, 0, 0);
    // The lines lie in the plane of the floor and would flicker against it under the depth test.
    // Drawn without it and before the model, they are covered by the model where it stands in
    // front.
    const ktv_gl_enable_scope depth(GL_DEPTH_TEST, false);
    const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
    const ktv_gl_enable_scope texture(GL_TEXTURE_2D, false);
    gl_set_color(1, 1, 1, 1);
    glBegin(GL_LINES);
    for (int i = -8; i <= 8; ++i) {
      glVertex3f(static_cast<float>(i), -8, 0);
      glVertex3f(static_cast<float>(i), 8, 0);
      glVertex3f(-8, static_cast<float>(i), 0);
      glVertex3f(8, static_cast<float>(i), 0);
    }
    glEnd();
    gl_pop_matrix();
  }
  if (p && p->interactive.compiled) {
    glBindTexture(GL_TEXTURE_2D, get_raster_texture());
    p->interactive.use(true);
    set_int(p->interactive, "shadow_texture", 1);
    set_int(p->interactive, "result_texture", 0);
    set_mat4(p->interactive, "bias_depth_matrix", bias);
    set_mat4(p->interactive, "proj_matrix", texture_projector->projection_matrix());
    set_mat4(p->interactive, "view_matrix_inverse", inverse_view);
    set_float(p->interactive, "object_alpha", 1.0f);
    set_float(p->interactive, "use_texture_projector",
              current_projector_mode == KEYSTONE3D_UV_FROM_PROJECTOR ? 1.0f : 0.0f);
    model->draw(true);
    p->interactive.use(false);
  }
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  const ktv_gl_enable_scope texture(GL_TEXTURE_2D, false);
  if (current_projector_mode == KEYSTONE3D_UV_FROM_PROJECTOR && show_texture_projection_shape)
    texture_projector->draw_plane(true);
  if (show_projector_with_target) camera->draw();
}

// Layer mode 0 is the mixed output, 1 the slot's track and 2 one layer of that track; any other
// mode gives black. It only hands out textures, so render_lookup() renders the previews
// beforehand. The slot indexes facet_content unchecked and must lie below KEYSTONE3D_MAX_SLOTS.
GLuint ktv_keystone2element_3D::slot_texture(int32_t slot) {
  t_facet_slot_content& c = facet_content[slot];
  if (c.slot_render_track_layer == 0) return keystone2_mixed_output_texture();
  const ktv_wptr<ktv_track> track = slot_track(c.slot_track_index);
  if (!track) return black_placeholder();
  if (c.slot_render_track_layer == 1) return track->get_preview_texture();
  if (c.slot_render_track_layer == 2) {
    const ktv_wptr<ktv_layer> layer = slot_layer(track, c.slot_layer_index);
    return layer ? layer->get_preview_texture() : black_placeholder();
  }
  return black_placeholder();
}

// Works in two rounds over the slots: the first brings the track and layer previews up to the
// output size, the second binds them for the model's shader, which picks a slot per facet through
// the lookup texture.
void ktv_keystone2element_3D::render_lookup() {
  const auto [rw, rh] = keystone2_output_size();
  for (int32_t j = 0; j < KEYSTONE3D_MAX_SLOTS; ++j) {
    const t_facet_slot_content& c = facet_content[j];
    if (c.slot_render_track_layer == 0) continue;
    const ktv_wptr<ktv_track> track = slot_track(c.slot_track_index);
    if (!track) continue;
    if (c.slot_render_track_layer == 1) {
      track->render_preview(rw, rh);
    } else if (c.slot_render_track_layer == 2) {
      if (const ktv_wptr<ktv_layer> layer = slot_layer(track, c.slot_layer_index)) layer->render_preview(rw, rh);
    }
  }
  upload_facet_lookup();
  t_programs* p = programs();
  if (!p || !p->output.compiled) return;
  p->output.use(true);
  for (int32_t j = 0; j < KEYSTONE3D_MAX_SLOTS; ++j) {
    // Slot j uses texture unit j and the sampler named after it. The lookup takes unit 8, so
    // KEYSTONE3D_MAX_SLOTS must not exceed 8 or the last slots would collide with it.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(j));
    glBindTexture(GL_TEXTURE_2D, slot_texture(j));  // black when the slot's track or layer is missing
    set_int(p->output, "result_texture_" + std::to_string(j), j);
  }
  glActiveTexture(GL_TEXTURE0 + 8);
  glBindTexture(GL_TEXTURE_2D, lookup_texture);
  set_int(p->output, "lookup_texture", 8);
  set_int(p->output, "lookup_mode_active", view_mode == KEYSTONE3D_VIEW_FACETS ? 1 : 0);
  // Must match the real edge of the lookup texture, since the shader needs it to find a facet's
  // texel.
  set_int(p->output, "lookup_texture_edge_size", 512);
  set_float(p->output, "use_texture_projector", current_projector_mode == KEYSTONE3D_UV_FROM_PROJECTOR ? 1.0f : 0.0f);
  set_mat4(p->output, "proj_matrix", texture_projector->projection_matrix());
  set_mat4(p->output, "view_matrix_inverse", glm::inverse(pass_view));
  glActiveTexture(GL_TEXTURE0);
  model->draw(false);
  p->output.use(false);
  // Several units still hold slot pictures at this point and are cleared for the code that draws
  // next.
  gl_reset_texture_units();
}
