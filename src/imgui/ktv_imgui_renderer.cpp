// The program's renderer of ImGui's draw data on the fixed-function pipeline. Every draw list gets a
// slightly larger depth than the one before, and the window that owns it gets a placeholder widget
// drawn at that depth over the window's rectangle, so that the GL widget tree's hit tests see GUI
// windows stacked in their draw order. Each command is drawn only where a later solid rectangle does
// not paint over it anyway (ktv_imgui_occlusion).

#include "imgui/ktv_imgui.h"

#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_backend.h"
#include "imgui/ktv_imgui_occlusion.h"
#include "imgui/ktv_imgui_widget_link.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <exception>
#include <string_view>
#include <map>

namespace {

// Placeholders by window name; entries of windows that ImGui no longer knows are dropped at prune.
// Looked up by the draw list's owner name as it is (no string made for it every frame).
using t_dummy_map = std::map<std::string, std::shared_ptr<ktv_imgui_placeholder>, std::less<>>;
t_dummy_map& dummies() {
  static t_dummy_map map;
  return map;
}

// The top-level window a draw list belongs to; null for lists that no window owns.
ImGuiWindow* root_window_of(const ImDrawList* list) {
  if (!list->_OwnerName) return nullptr;
  ImGuiWindow* window = ImGui::FindWindowByName(list->_OwnerName);
  return window ? window->RootWindow : nullptr;
}

void setup_render_state(const ImDrawData* draw_data, const t_imgui_render_target& target, int fb_width, int fb_height) {
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glShadeModel(GL_SMOOTH);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl_set_viewport_i(0, 0, fb_width, fb_height);
  (void)draw_data;
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(target.x, target.x + target.width, target.y + target.height, target.y, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
}

void draw_placeholder(const char* name, const ImGuiWindow* window, const t_imgui_render_target& target, float depth) {
  ktv_imgui_widget_link* link = imgui_widget_link();
  if (!link) return;
  auto& map = dummies();
  auto it = map.find(std::string_view(name));
  if (it == map.end()) {
    // Making a widget may take the pointer's active widget; the window's placeholder must not.
    ktv_wptr<ktv_widget> active = link->get_active_widget();
    std::shared_ptr<ktv_imgui_placeholder> dummy = link->make_window_placeholder();
    link->set_active_widget(active);
    if (!dummy) return;
    it = map.emplace(name, std::move(dummy)).first;
  }
  const float work_x = target.x, work_y = target.y;
  const float x = std::trunc(std::max(0.0f, window->Pos.x - work_x));
  const float y = std::trunc(std::max(0.0f, window->Pos.y - work_y));
  const float w = std::trunc(window->Size.x), h = std::trunc(window->Size.y);
  ktv_gl_projection_scope projection;
  gl_load_identity();
  gl_ortho(0, target.width, target.height, 0, -1, 1);
  ktv_gl_modelview_scope modelview;
  gl_load_identity();
  gl_translate(x, y + h, depth);
  gl_scale(w, h, 1);
  gl_set_color(0, 0, 0, 0);
  it->second->draw();
}

}  // namespace

std::shared_ptr<ktv_imgui_placeholder> imgui_window_dummy(const std::string& window_name) {
  auto it = dummies().find(window_name);
  return it == dummies().end() ? nullptr : it->second;
}

size_t imgui_window_dummy_count() { return dummies().size(); }

void imgui_window_dummies_clear() { dummies().clear(); }

void imgui_window_dummies_prune() {
  for (auto it = dummies().begin(); it != dummies().end();) {
    it = ImGui::FindWindowByName(it->first.c_str()) ? std::next(it) : dummies().erase(it);
  }
}

void imgui_render_draw_data_into(ImDrawData* draw_data, const t_imgui_render_target& target) {
  if (!draw_data) return;
  const int fb_width = static_cast<int>(target.width * draw_data->FramebufferScale.x);
  const int fb_height = static_cast<int>(target.height * draw_data->FramebufferScale.y);
  if (fb_width <= 0 || fb_height <= 0) return;

  // State the mirror does not keep is saved and restored here; the rest goes through the mirror.
  GLint texture = 0, polygon_mode[2] = {GL_FILL, GL_FILL}, shade_model = GL_SMOOTH, env_mode = GL_MODULATE;
  GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_POLYGON_MODE, polygon_mode);
  glGetIntegerv(GL_SHADE_MODEL, &shade_model);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha);
  const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
  const std::array<float, 4> viewport = gl_get_viewport();
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  {
    ktv_gl_projection_scope projection;
    ktv_gl_modelview_scope modelview;
    ktv_gl_scissor_scope scissor;
    ktv_gl_enable_scope blend(GL_BLEND, true), cull(GL_CULL_FACE, false), depth_test(GL_DEPTH_TEST, false),
        lighting(GL_LIGHTING, false), material(GL_COLOR_MATERIAL, false);
    gl_enable_scissor();
    setup_render_state(draw_data, target, fb_width, fb_height);

    const t_gui_frame_geometry geometry{ImVec2(target.x, target.y), draw_data->FramebufferScale, fb_height};
    const auto drawn = [&](int n) {
      if (!target.include) return true;
      ImGuiWindow* root = root_window_of(draw_data->CmdLists[n]);
      return root ? target.include(root->Name) : target.placeholders;
    };
    // GUI thread only; the buffers stay from frame to frame.
    static ktv_imgui_occlusion occlusion;
    const ImGuiIO& io = ImGui::GetIO();
    occlusion.build(*draw_data, geometry, io.Fonts->TexID, io.Fonts->TexUvWhitePixel, drawn);
    float depth = 0.51f;
    for (int n = 0; n < draw_data->CmdListsCount; ++n) {
      const ImDrawList* list = draw_data->CmdLists[n];
      if (!drawn(n)) continue;
      depth += 0.0001f;
      const ImDrawVert* vertices = list->VtxBuffer.Data;
      const ImDrawIdx* indices = list->IdxBuffer.Data;
      glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert),
                      reinterpret_cast<const char*>(vertices) + IM_OFFSETOF(ImDrawVert, pos));
      glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert),
                        reinterpret_cast<const char*>(vertices) + IM_OFFSETOF(ImDrawVert, uv));
      glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert),
                     reinterpret_cast<const char*>(vertices) + IM_OFFSETOF(ImDrawVert, col));

      if (target.placeholders && list->_OwnerName) {
        ImGuiWindow* window = ImGui::FindWindowByName(list->_OwnerName);
        if (window && !window->Hidden) draw_placeholder(list->_OwnerName, window, target, depth);
      }

      for (int c = 0; c < list->CmdBuffer.Size; ++c) {
        const ImDrawCmd& cmd = list->CmdBuffer[c];
        if (cmd.UserCallback) {
          if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
            setup_render_state(draw_data, target, fb_width, fb_height);
          } else {
            try {
              cmd.UserCallback(list, &cmd);
            } catch (const std::exception& e) {
              // A drawing callback that fails does not stop the frame.
              KTV_INFO_ONCE(std::string("GUI renderer: a drawing callback: ") + e.what());
            }
          }
          depth += 0.01f;
          continue;
        }
        int count = 0;
        const t_gui_pixel_rect* parts = occlusion.parts(n, c, count);
        if (count == 0) continue;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.GetTexID())));
        for (int k = 0; k < count; ++k) {
          const t_gui_pixel_rect& r = parts[k];
          gl_set_scissor(
              {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)});
          glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                         sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices + cmd.IdxOffset);
        }
      }
    }
  }
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  if (!texture_2d) glDisable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT, static_cast<GLenum>(polygon_mode[0]));
  glPolygonMode(GL_BACK, static_cast<GLenum>(polygon_mode[1]));
  glShadeModel(static_cast<GLenum>(shade_model));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env_mode);
  glBlendFuncSeparate(blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha);
  gl_set_viewport_i(static_cast<int>(viewport[0]), static_cast<int>(viewport[1]), static_cast<int>(viewport[2]),
                    static_cast<int>(viewport[3]));
  gl_matrix_mode_modelview();
}
