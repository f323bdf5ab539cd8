// The track's two generated programs, its per-frame blend pass, its preview and its tile.

#include <imgui.h>

#include <algorithm>

#include <wx/intl.h>

#include "compositing/ktv_blend_program.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_globalmediacache.h"

// Each entry keeps the slot's own index, not its place in the list: with slots 0 and 2 taken, the
// result names 0 and 2. generate_blend_shader() numbers its uniforms and texture units by slot as
// well, so the two must stay in step.
std::vector<t_blend_slot> ktv_track::occupied_slots() {
  std::vector<t_blend_slot> occupied;
  for (size_t i = 0; i < layer_slots.size(); ++i) {
    if (!layer_slots[i]) continue;
    const int mode = layer_slots[i]->get_render_mode();
    // A negative render mode goes in as 0, so the program generator gets no negative mode.
    occupied.push_back({static_cast<unsigned>(i), static_cast<unsigned>(std::max(mode, 0))});
  }
  return occupied;
}

// Which slots are taken and their render modes are fixed into the program's source. A change to
// either therefore shows only once blend_rebuild is raised and the next generate_blend_shader()
// comes through here.
void ktv_track::compile() {
  const t_shader_sources sources =
      blend_program_sources(get_layer_count(), occupied_slots(), compositing_mode_tables().layer.statements);
  compileProgram("track::compile", sources);
  blend_rebuild = false;
}

// Asks for a new output program as well, because the output mixes this track by its wipe mode.
// With an empty mode name wipe_program stays as it was, yet the mark still falls, so the attempt
// is not repeated every frame.
void ktv_track::on_change_wipemode() {
  compositing_request_output_recompile();
  const std::string name = wipe_mode_combo.get_text().utf8_string();
  // Without a wipe-mode table there is no function to call; the table's error was reported.
  if (!name.empty()) {
    wipe_program.compileProgram("ktv_track::on_change_wipemode",
                                wipe_program_sources(compositing_mode_tables().wipe.functions, name));
  }
  wipe_rebuild = false;
}

void ktv_track::release_empty_picture() { empty_texture_.reset(); }

// True means output_texture already holds the black picture and the caller can skip its blend
// pass. As soon as one slot is taken, or without a media cache to lend the texture, the kept
// picture is given back and the normal pass has to run.
bool ktv_track::show_empty_picture(int width, int height) {
  const bool empty = std::none_of(layer_slots.begin(), layer_slots.end(), [](const auto& l) { return bool(l); });
  if (!empty || !g_globalmediacache) {
    release_empty_picture();
    return false;
  }
  // Drawn only when there is no picture yet or the render size changed; on other frames the kept
  // texture is simply handed out again.
  if (!empty_texture_ || empty_width_ != width || empty_height_ != height) {
    release_empty_picture();
    // Taking a texture from the cache binds it, so the caller's binding is noted first and put
    // back afterwards.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    empty_texture_ = g_globalmediacache->lend_kept_texture(width, height, t_pool_kind::uncompressed, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    empty_width_ = width;
    empty_height_ = height;
    // What the blend program writes without layers: opaque black everywhere.
    if (!frame_buffer) frame_buffer = std::make_unique<FramebufferObject>();
    frame_buffer->bind();
    frame_buffer->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, empty_texture_.get(), 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The clear colour is global GL state; it is read and restored so that code relying on its own
    // value is not left with opaque black.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    frame_buffer->unbind();
  }
  output_texture = empty_texture_.get();
  return true;
}

void ktv_track::generate_blend_shader() {
  // Both rebuilds come before the early return below, so a track without layers still gets its
  // wipe program, which the output needs for the black picture too.
  if (blend_rebuild) compile();
  if (wipe_rebuild) on_change_wipemode();

  int W = 0, H = 0;
  compositing_render_size(W, H);
  if (show_empty_picture(W, H)) return;
  // Saved here because the pass sets the viewport to the render size; it is restored once the 2D
  // scope has closed.
  const std::array<float, 4> viewport = gl_get_viewport();
  {
    ktv_gl_2d_scope scope;
    // The target first: taking a texture from the pool binds it, which must not displace a layer's.
    if (g_globalmediacache) {
      output_texture = g_globalmediacache->get_pooled_texture(W, H, t_pool_owner::frame_temporary,
                                                              t_pool_kind::uncompressed, GL_RGBA8);
    } else {
      // Without a media cache the track keeps a texture of its own.
      gl_ensure_rgba_texture(own_texture_, own_width_, own_height_, W, H);
      output_texture = own_texture_.get();
    }
    // glUniform calls act on the program in use, so the program has to be current before the loop
    // sets the layers' values.
    use(true);
    for (size_t i = 0; i < layer_slots.size(); ++i) {
      ktv_layer* layer = layer_slots[i].raw();
      if (!layer) continue;
      const std::string n = std::to_string(i);
      // The unit must be selected before get_transform_matrix(), which binds the clip's texture on
      // whichever unit is active.
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glUniform1i(get_uniform_location("L" + n), static_cast<GLint>(i));
      layer->apply_scale_preset();
      const t_layer_matrix m = layer->get_transform_matrix();  // binds the clip texture on unit i
      glUniformMatrix4fv(get_uniform_location("tex_mat[" + n + "]"), 1, GL_FALSE, m.data());
      glUniform1f(get_uniform_location("opacityL" + n), layer->get_opacity());
      // Repeat modes: 0 none, 1 X, 2 Y, 3 both; a repeated axis samples beyond the picture.
      const int repeat = layer->get_repeat_mode();
      // A bound of 1 keeps that axis inside the picture, 0 lets it repeat: mode 1 gives (0, 1),
      // mode 2 gives (1, 0), mode 3 gives (0, 0).
      glUniform2f(get_uniform_location("boundL" + n), repeat == 1 || repeat == 3 ? 0.0f : 1.0f,
                  repeat == 2 || repeat == 3 ? 0.0f : 1.0f);
    }
    glActiveTexture(GL_TEXTURE0);

    if (!frame_buffer) frame_buffer = std::make_unique<FramebufferObject>();
    frame_buffer->bind();
    frame_buffer->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output_texture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl_set_viewport_i(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    gl_matrix_mode_projection();
    gl_load_identity();
    // Projection and quad both run from 0 to 1, so the quad covers the whole target whatever the
    // render size.
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    gl_set_color(0, 0, 0, 1);
    // The program writes every pixel; whatever blending the caller left on must not mix it in.
    const bool blending = gl_set_enabled(GL_BLEND, false);
    draw_textured_quad(1, t_bbox{0, 0, 1, 1}, t_bbox{0, 0, 1, 1});
    gl_set_enabled(GL_BLEND, blending);
    frame_buffer->unbind();
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  use(false);
  // Unbinds just the units whose slots are taken, from the top down, so no layer's texture stays
  // bound for later drawing.
  for (size_t i = layer_slots.size(); i-- > 0;) {
    if (!layer_slots[i]) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

// ---- preview ----

void ktv_track::render_preview(int width, int height) {
  render_texture_to_preview(output_texture, width, height, true);
}

// Calls come in pairs: true selects the wipe program with the track's picture on unit 0 and the
// fader as its opacity, false drops both again.
void ktv_track::bind_preview_uniforms(bool on) {
  if (on) {
    wipe_program.use(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, output_texture);
    glUniform1i(wipe_program.get_uniform_location("track_texture"), 0);
    glUniform1f(wipe_program.get_uniform_location("opacity"), get_fader_value());
  } else {
    wipe_program.use(false);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

// ---- the tile in the track manager window ----

bool ktv_track::imgui_draw(const std::string& label, const ImVec2& size) {
  const bool active = g_trackmanager && g_trackmanager->is_active_track(*this);
  // The pushed colour and the child window are closed at the end even when BeginChild() returns
  // false; ImGui needs both calls matched.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, active ? ImVec4(0.3f, 0, 0, 1) : ImVec4(0.25f, 0.25f, 0.25f, 1));
  const std::string title = wxGetTranslation(wxString::FromUTF8(label)).utf8_string();
  const bool visible =
      ImGui::BeginChild(title.c_str(), size, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (visible) {
    if (ImGui::IsWindowFocused() && g_trackmanager) g_trackmanager->set_active_track(*this);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float f = ImGui::GetFrameHeight() + style.FramePadding.y;
    int W = 0, H = 0;
    compositing_render_size(W, H);
    // The picture gets the width left beside the fader column, and its height follows the render
    // size: 320 wide at 1920 x 1080 gives 180.
    const float pw = ImGui::GetContentRegionAvail().x - f - style.ItemSpacing.x;
    const float ph = pw * static_cast<float>(H) / static_cast<float>(W);
    if (pw > 0 && ph > 0) {
      // Centred in the tile as it stands (a size of 0 or less fills the rest of the window), never
      // above its top.
      const float tile_height = ImGui::GetWindowSize().y;
      ImGui::SetCursorPosY(std::max(style.WindowPadding.y, (tile_height - ph - 18 - style.ItemSpacing.y) * 0.5f));
      if (fader.imgui_slider("##slider_track_fade", ImVec2(f, ph), false)) setValue(fader.getValue());
      ImGui::SameLine();
      const ImVec2 at = ImGui::GetCursorPos();
      // The vertical texture coordinates are swapped because GL stores the bottom row first, while
      // ImGui draws from the top.
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(output_texture)), ImVec2(pw, ph), ImVec2(0, 1),
                   ImVec2(1, 0));
      // Moves back over the picture so that the invisible button covers it and gives drag and drop
      // an item to work on.
      ImGui::SetCursorPos(at);
      ImGui::InvisibleButton(label.c_str(), ImVec2(pw, ph));
      imgui_drag_drop({}, 0, false);
      // The value is compared before and after drawing, so the manager hears of the crossfade only
      // when the user changed it.
      const float before = crossfade_choice.getValue();
      crossfade_choice.imgui_draw("##fade", ImVec2(-1, -1));
      if (crossfade_choice.getValue() != before && g_trackmanager)
        g_trackmanager->set_crossfade(*this, static_cast<int>(crossfade_choice.getValue()) != 0);
      ImGui::SameLine();
      ImGui::PushItemWidth(pw);
      // Only marks the change; the next generate_blend_shader() builds the program and requests
      // the output's.
      if (wipe_mode_combo.imgui_draw("##wipe_modes", ImVec2(-1, -1))) wipe_rebuild = true;
      ImGui::PopItemWidth();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  return visible;
}
