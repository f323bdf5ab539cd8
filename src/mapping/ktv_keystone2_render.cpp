// The surface's output render: the element pass into surface_texture (multisampled when set), the
// picture multiplied by the mask into composition_texture, then the composition copied into the
// target with the black levels drawn on top. Passes that would not change the picture are left out,
// with the same result in the target: without black levels the composition is made in the target
// itself (no copy), and with a white mask, no dome correction and no pen circle the elements are
// drawn straight into the target (the mask pass would copy them unchanged). Targets are made again
// only when the output size changes; a frame at a steady size allocates nothing.
//
// The list order alone decides which element covers which: the element pass runs without the depth
// test in both paths, so a later element is drawn over an earlier one at equal depth.

#include <GL/glew.h>

#include <algorithm>
#include <stdexcept>

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"

namespace {

// Makes or resizes a rectangle texture; true when it was (re)allocated.
void allocate_rectangle(ktv_gl_texture& texture, int w, int h, GLenum data_format) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture.ensure());
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, data_format, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound));
}

// A unit's texture target switched on for a block, the earlier state restored after.
class texture_unit_scope {
 public:
  texture_unit_scope(GLenum unit, GLenum target, GLuint texture) : unit_(unit), target_(target) {
    glActiveTexture(unit_);
    was_on_ = glIsEnabled(target_) == GL_TRUE;
    glEnable(target_);
    glBindTexture(target_, texture);
  }
  ~texture_unit_scope() {
    glActiveTexture(unit_);
    glBindTexture(target_, 0);
    if (!was_on_) glDisable(target_);
    glActiveTexture(GL_TEXTURE0);
  }
  texture_unit_scope(const texture_unit_scope&) = delete;
  texture_unit_scope& operator=(const texture_unit_scope&) = delete;

 private:
  GLenum unit_, target_;
  bool was_on_ = false;
};

// The picture handed to the mapping, published for the elements that show the mixed output.
class mixed_input_scope {
 public:
  mixed_input_scope() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    g_keystone2_mixed_input = static_cast<GLuint>(bound);
  }
  ~mixed_input_scope() { g_keystone2_mixed_input = 0; }
  mixed_input_scope(const mixed_input_scope&) = delete;
  mixed_input_scope& operator=(const mixed_input_scope&) = delete;
};

void draw_unit_square_pixels(int w, int h) {
  glBegin(GL_TRIANGLE_FAN);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(0, static_cast<float>(h));
  glVertex2f(0, 1);
  glTexCoord2f(static_cast<float>(w), static_cast<float>(h));
  glVertex2f(1, 1);
  glTexCoord2f(static_cast<float>(w), 0);
  glVertex2f(1, 0);
  glEnd();
}

}  // namespace

void ktv_keystone2::ensure_gl_objects() {
  if (!surface_framebuffer_) surface_framebuffer_ = std::make_unique<FramebufferObject>();
  if (shaders_loaded_) return;
  shaders_loaded_ = true;
  // A program without its sources would link as the fixed function and sample the picture wrongly.
  bitmask_ready_ = bitmask_shader_.load_shaders("ktv_keystone2::ktv_keystone2", "shaders/keystone_bitmask.vert",
                                                "shaders/keystone_bitmask.frag") &&
                   bitmask_shader_.get_uniform_location("TSAMP1") >= 0;
  if (!bitmask_ready_)
    KTV_ERROR("Keystone: shaders/keystone_bitmask.vert and .frag could not be used; the output is not masked");
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  multisample_samples = std::clamp(multisample_samples, 0, std::max(0, max_samples));
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/performance/", "keystone_multisampling_size", multisample_samples);
}

void ktv_keystone2::release_multisample_targets() {
  multisample_color.reset();
  multisample_depth.reset();
  if (multisample_framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, surface_framebuffer_ ? surface_framebuffer_->get_id() : 0);
    multisample_framebuffer.reset();
  }
}

void ktv_keystone2::prepare_output_targets() {
  const auto [w, h] = keystone2_output_size();
  if (surface_texture && w == output_w_ && h == output_h_) return;
  allocate_rectangle(surface_texture, w, h, GL_RGBA);
  output_w_ = w;
  output_h_ = h;
  multisample_failed_ = false;
  if (bitmask.raster.empty()) bitmask.fit_to_output();
  if (multisample_samples <= 0) return;
  release_multisample_targets();
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, multisample_framebuffer.create());
  glBindRenderbuffer(GL_RENDERBUFFER, multisample_color.create());
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisample_samples, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, multisample_depth.create());
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisample_samples, GL_DEPTH_COMPONENT, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, multisample_color.get());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, multisample_depth.get());
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  // Drain the errors of a refused storage request, so that they are not blamed on later calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (status == GL_FRAMEBUFFER_COMPLETE) return;
  // Drawing into an incomplete framebuffer would give a black output: the plain path is used until
  // the output size changes.
  multisample_failed_ = true;
  release_multisample_targets();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (!multisample_failure_logged_) {
    multisample_failure_logged_ = true;
    KTV_ERROR("Keystone multisampling with " + std::to_string(multisample_samples) +
              " samples is not available here (framebuffer incomplete); the output is drawn without it");
  }
}

void ktv_keystone2::draw_output_elements() {
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    if (e->type == KEYSTONE2_BLACKLEVEL || !output_visible_types.count(e->type)) continue;
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    glEnable(GL_TEXTURE_2D);
    gl_matrix_mode_texture();
    gl_push_matrix();
    gl_matrix_mode_modelview();
    e->bind_output_texture();
    e->draw_output_mesh();
    gl_matrix_mode_texture();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
    if (!texturing) glDisable(GL_TEXTURE_2D);
  }
}

bool ktv_keystone2::dome_projection_on() {
  if (dome_enabled_ < 0) {
    ktv_singleton_ref<ktv_configuration> config;
    dome_enabled_ = config->get_bool("/windows/domeprojection/", "open_on_start", false) ? 1 : 0;
  }
  return dome_enabled_ != 0;
}

bool ktv_keystone2::draws_output_black_levels() const {
  if (!output_visible_types.count(KEYSTONE2_BLACKLEVEL)) return false;
  return std::any_of(elements.begin(), elements.end(),
                     [](const auto& e) { return e && e->type == KEYSTONE2_BLACKLEVEL; });
}

ktv_keystone2::t_output_route ktv_keystone2::output_route() {
  // The black levels read the composition.
  if (draws_output_black_levels()) return OUTPUT_ROUTE_ALL_PASSES;
  // A white mask over the whole output (the mask element always spans it) multiplies nothing.
  const ktv_wptr<ktv_keystone2element> mask_element = bitmask.get_element();
  const GLuint mask = bitmask.get_mask_texture();
  if (bitmask_ready_ && mask != 0 && mask_element && bitmask.mask_texture_is_white() && !dome_projection_on() &&
      !bitmask_panel_open) {
    return OUTPUT_ROUTE_ELEMENTS_INTO_TARGET;
  }
  return OUTPUT_ROUTE_COMPOSITION_INTO_TARGET;
}

GLuint ktv_keystone2::apply_dome_projection(int width, int height) {
  if (!dome_projection_on()) return surface_texture.get();
  if (!dome_texture || dome_w_ != width || dome_h_ != height) {
    allocate_rectangle(dome_texture, width, height, GL_BGRA);
    dome_w_ = width;
    dome_h_ = height;
  }
  surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, dome_texture.get());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  render_domepro_correction(width, height);
  return dome_texture.get();
}

void ktv_keystone2::compose_bitmask(GLuint source) {
  const ktv_wptr<ktv_keystone2element> mask_element = bitmask.get_element();
  if (!mask_element) throw std::runtime_error("Null pointer");
  const GLuint mask = bitmask.get_mask_texture();
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  if (!bitmask_ready_ || mask == 0) {
    // The picture alone (no program, or no mask raster), its rectangle texture addressed in pixels
    // as the mask element's texture coordinates are.
    const texture_unit_scope picture(GL_TEXTURE0, GL_TEXTURE_RECTANGLE, source);
    gl_matrix_mode_texture();
    gl_push_matrix();
    gl_load_identity();
    gl_scale(static_cast<float>(output_w_) / static_cast<float>(std::max(bitmask.get_width(), 1)),
             static_cast<float>(output_h_) / static_cast<float>(std::max(bitmask.get_height(), 1)), 1);
    gl_matrix_mode_modelview();
    mask_element->draw_output_mesh();
    gl_matrix_mode_texture();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
  } else {
    const texture_unit_scope picture(GL_TEXTURE0, GL_TEXTURE_RECTANGLE, source);
    const texture_unit_scope mask_unit(GL_TEXTURE1, GL_TEXTURE_RECTANGLE, mask);
    ktv_glsl_use_scope program(bitmask_shader_);
    program.set_int("TSAMP0", 0).set_int("TSAMP1", 1);
    glActiveTexture(GL_TEXTURE0);
    mask_element->draw_output_mesh();
  }
  if (bitmask_panel_open) bitmask.draw_pen_circle(true);
}

void ktv_keystone2::finish_output(GLuint target, GLuint composition, int w, int h) {
  surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  {
    const ktv_gl_enable_scope no_blend(GL_BLEND, false);
    const texture_unit_scope picture(GL_TEXTURE0, GL_TEXTURE_RECTANGLE, composition);
    gl_set_color(1, 1, 1, 1);
    draw_unit_square_pixels(w, h);
  }
  if (!output_visible_types.count(KEYSTONE2_BLACKLEVEL)) return;
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    if (e->type != KEYSTONE2_BLACKLEVEL) continue;
    const texture_unit_scope picture(GL_TEXTURE0, GL_TEXTURE_RECTANGLE, composition);
    const texture_unit_scope own(GL_TEXTURE1, GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    e->bind_output_texture();
    glActiveTexture(GL_TEXTURE0);
    e->draw_output_mesh();
  }
}

void ktv_keystone2::render_output(GLuint target) {
  if (target == 0) return;
  const mixed_input_scope input;
  // The surface's update renders the sources while the Keystone tab is shown; otherwise the
  // elements whose picture is their own render are brought up to date here.
  if (!sources_rendered_)
    for (const auto& e : elements)
      if (e) e->render_own_picture();
  sources_rendered_ = false;
  ensure_gl_objects();
  prepare_output_targets();
  const int w = output_w_, h = output_h_;
  glUseProgram(0);
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  ktv_gl_modelview_scope modelview;
  gl_load_identity();
  gl_set_viewport_i(0, 0, w, h);
  const t_output_route route = output_route();

  // The element pass.
  surface_framebuffer_->bind();
  if (route == OUTPUT_ROUTE_ELEMENTS_INTO_TARGET) {
    surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
  } else {
    surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, surface_texture.get());
  }
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_set_color(1, 1, 1, 1);
  if (!multisampling_active()) {
    draw_output_elements();
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, multisample_framebuffer.get());
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const ktv_gl_enable_scope multisample(GL_MULTISAMPLE, true);
    const ktv_gl_enable_scope coverage(GL_SAMPLE_ALPHA_TO_COVERAGE, true);
    draw_output_elements();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisample_framebuffer.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface_framebuffer_->get_id());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, surface_framebuffer_->get_id());
  }
  if (route == OUTPUT_ROUTE_ELEMENTS_INTO_TARGET) {
    surface_framebuffer_->unbind();
    return;
  }

  const GLuint source = apply_dome_projection(w, h);

  // The composition: in a texture of its own when the black levels read it, else the target itself.
  if (route == OUTPUT_ROUTE_COMPOSITION_INTO_TARGET) {
    surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
  } else {
    if (!composition_texture || composition_w_ != w || composition_h_ != h) {
      allocate_rectangle(composition_texture, w, h, GL_BGRA);
      composition_w_ = w;
      composition_h_ = h;
    }
    surface_framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, composition_texture.get());
  }
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  compose_bitmask(source);

  if (route == OUTPUT_ROUTE_ALL_PASSES) finish_output(target, composition_texture.get(), w, h);
  surface_framebuffer_->unbind();
}
