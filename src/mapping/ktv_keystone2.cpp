#include "mapping/ktv_keystone2.h"

#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

#include <algorithm>

ktv_wptr<ktv_widget> ktv_keystone2::resolve_path(t_address_elements e) {
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  if (e.size() == 1) return find_child(e[0]);
  const ktv_wptr<ktv_widget> element = find_element(e[0], e[1]);
  if (!element || e.size() == 2) return element;
  if (e[2] != "pivot") return element->find_child(e[2]);
  constexpr size_t kPosition = 4;
  const ktv_wptr<ktv_widget> pivot = find_pivot(element, e.subspan(3, std::min(kPosition, e.size() - 3)));
  if (!pivot || e.size() <= 3 + kPosition) return pivot;
  return pivot->find_child(e[3 + kPosition]);
}

void keystone_render_output(GLuint target) {
  if (target == 0) return;
  FramebufferObject framebuffer;
  framebuffer.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target);
  framebuffer.bind();
  glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  // A copy: the picture replaces what the target held.
  ktv_gl_enable_scope no_blend(GL_BLEND, false);
  ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  ktv_gl_modelview_scope modelview;
  gl_load_identity();
  draw_textured_rect_d(t_bbox(0, 0, 1, 1), 1, 1, 0, t_outline::none, t_gl_color {1, 1, 1, 1});
  framebuffer.unbind();
}
