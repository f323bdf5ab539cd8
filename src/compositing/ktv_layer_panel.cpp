// The layer's user-facing side: the GUI controls, the GUI preview with its drag and scale handles,
// the preview quad, the pivots, the legacy GL drawing and pointer handling, and the legacy layout.

#include <imgui.h>
#include <imgui_internal.h>

#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_picture_widgets.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr float kRowHeight = 18;
constexpr float kPixelFieldMinWidth = 46;
constexpr float kHandlePixels = 10;
constexpr float kHandleScale = 10;
constexpr float kLegacyHandlePixels = 9;
constexpr float kZStep = 0.0001f;

double translation_of(float slider_value) { return 2.0 * slider_value - 1.0; }

}  // namespace

// Two columns as soon as ten rows no longer fit. With spacing 4 and padding 8 the limit is (4 +
// 18) * 10 + 8 = 228: a height of 227 gives two columns, 228 gives one.
int layer_panel_columns(float available_height, float item_spacing_y, float window_padding_y) {
  return available_height < (item_spacing_y + kRowHeight) * 10 + window_padding_y ? 2 : 1;
}

// Three gaps come off in each try, and two per row is the floor. A width of 200 with spacing 8
// leaves 176: 44 for each of four, which is too narrow, but 58.7 for each of three, so the result
// is 3.
int layer_pixel_fields_per_row(float control_width, float item_spacing_x) {
  for (int per_row : {4, 3}) {
    if ((control_width - 3 * item_spacing_x) / per_row >= kPixelFieldMinWidth) return per_row;
  }
  return 2;
}

// ---- preview quad ----

t_layer_preview_quad ktv_layer::get_preview_quad() {
  // Finds where the picture's four corners land, as fractions of the output, while
  // layer_transform_matrix maps the other way, from output to picture. Without a clip, media or a
  // usable media size the quad keeps its default values.
  t_layer_preview_quad q;
  const ktv_cached_media* m = clip_ ? clip_->media : nullptr;
  if (!m || m->width() <= 0 || m->height() <= 0) return q;
  const double mw = m->width(), mh = m->height();
  int Wi = 0, Hi = 0;
  compositing_render_size(Wi, Hi);
  // R is the output's aspect relative to the picture's. A 1440 x 1080 picture on 1920 x 1080 has R
  // = 1.33, so aspect mode narrows it to sx = 0.75; an R below 1 shrinks the height instead.
  const double W = Wi, H = Hi, a = W / H, R = a / (mw / mh);

  int mode = get_scale_mode();
  t_pixel_rect rect = get_pixel_rect();
  // A preset becomes a pixel rectangle. An index past the list, or an entry without exactly four
  // numbers, falls back to one-to-one, as an unparsable preset does in layer_transform_matrix.
  if (mode >= 4) {
    const auto preset = mode < static_cast<int>(scale_mode_names().size())
                            ? parse_layer_preset(scale_mode_names()[mode].utf8_string())
                            : std::nullopt;
    if (preset) {
      rect = *preset;
      mode = kScaleModePixelwise;
    } else {
      mode = kScaleModeOneToOne;
    }
  }
  double sx = 1, sy = 1;
  if (mode == kScaleModeAspect) {
    if (R > 1) {
      sx = 1 / R;
    } else {
      sy = R;
    }
  } else if (mode == kScaleModeOneToOne) {
    sx = mw / W;
    sy = mh / H;
  } else if (mode == kScaleModePixelwise) {
    sx = rect.width / W;
    sy = rect.height / H;
  }
  double cx0 = 0.5, cy0 = 0.5;
  // The rectangle's y counts down from the top, the quad's centre counts up. A rectangle 0, 0,
  // 960, 540 on 1920 x 1080 is centred at 0.25, 0.75.
  if (mode == kScaleModePixelwise) {
    cx0 = rect.x / W + sx / 2;
    cy0 = 1 - (rect.y / H + sy / 2);
  }
  double t[2];
  get_translation(t);
  const double cx = cx0 - t[0], cy = cy0 + t[1];
  const double s = get_scale(), v = get_scale_xy();
  // The factor 2 makes a v of 0.5 neutral. Other values trade width for height at equal area: v =
  // 1 doubles qx and halves qy.
  const double qx = s * 2 * v * sx, qy = s * sy / (2 * v);
  const int repeat = get_repeat_mode();
  double U = 1, V = 1;
  // Repeats are drawn as one larger quad whose texture coordinates run up to U or V. 4n + 1 is
  // odd, so one copy keeps the picture's own place: qx = 0.5 gives round(2) * 4 + 1 = 9 copies,
  // four on either side of it.
  if (repeat == 1 || repeat == 3) U = std::round(1 / qx) * 4 + 1;
  if (repeat == 2 || repeat == 3) V = std::round(1 / qy) * 4 + 1;
  const double hx = qx * U / 2, hy = qy * V / 2;
  const double theta = get_rotation_degrees() * 0.017453292;
  const double c = std::cos(theta), sn = std::sin(theta);
  const double corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
  const double uv[4][2] = {{0, V}, {U, V}, {U, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i][0], y = corners[i][1];
    // x and y are fractions of different lengths, the output's width and height. The aspect a in
    // the mixed terms makes the picture turn in pixel space; without it a rotation would skew the
    // picture.
    q.pos[i][0] = static_cast<float>(x * c - y * sn / a + cx);
    q.pos[i][1] = static_cast<float>(y * c + a * x * sn + cy);
    q.uv[i][0] = static_cast<float>(uv[i][0]);
    q.uv[i][1] = static_cast<float>(uv[i][1]);
  }
  return q;
}

// ---- pivots ----

void ktv_layer::place_pivots() {
  const float bw = bbox.x2 - bbox.x1, bh = bbox.y2 - bbox.y1;
  const double hs = get_scale() / 2;
  const double tx = translation_of(translation_x_slider.getValue()),
               ty = translation_of(translation_y_slider.getValue());
  // Unlike std::clamp, this is defined for lo above hi and then gives lo; the y range below is
  // reversed like that when the box is less than 1 high.
  const auto clamp = [](double v, double lo, double hi) { return static_cast<float>(std::max(lo, std::min(v, hi))); };
  pivot_left.set_x(clamp(bw * (0.5 - tx - hs), bbox.x1, bbox.x2));
  pivot_right.set_x(clamp(bw * (0.5 - tx + hs), bbox.x1, bbox.x2));
  const float y = clamp(bh * (0.5 - ty + hs), bbox.y1 + 0.5, bbox.y2 - 0.5);
  pivot_left.set_y(y);
  pivot_right.set_y(y);
}

// The inverse of place_pivots: the handle's distance from the picture's centre over half the box
// width is the scale, and the slider holds a fifth of it. In a box 10 wide without translation, a
// handle at 7.5 gives 0.2 * 2.5 / 5 = 0.1. The handle's y has no effect.
void ktv_layer::scale_from_pivot(const ktv_pivot& pivot) {
  const double bw = bbox.x2 - bbox.x1;
  if (bw <= 0) return;
  const double tx = translation_of(translation_x_slider.getValue());
  const double x = pivot.get_position().first;
  scale_slider.setValue(static_cast<float>(0.2 * std::fabs(x - (0.5 - tx) * bw) / (0.5 * bw)));
  place_pivots();
}

void ktv_layer::layout_widgets() {
  bbox.x2 = bbox.x1 + 10;
  bbox.y2 = bbox.y1 + 10;
  for (ktv_slider_ext* s : sliders) s->set_bbox_x2(10);
  reset_button.bbox.x2 = reset_button.bbox.x1 + 10;
  mode_combo.set_bbox_x2(10);
  repeat_combo.set_bbox_x2(5);
  scale_mode_combo.set_bbox_x2(5);
  for (ktv_intcontrol* p : pixel_controls) p->bbox.x2 = p->bbox.x1 + 2.5f;
  place_pivots();
}

// ---- GUI controls ----

bool ktv_layer::imgui_draw_controls(bool hide_copy_button) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool two_columns = layer_panel_columns(avail.y, style.ItemSpacing.y, style.WindowPadding.y) == 2;
  const float w = avail.x * (two_columns ? 0.25f : 0.5f);
  bool changed = false;
  if (two_columns) ImGui::Columns(2, "LayerWidgets", false);
  if (!hide_copy_button && !affects_preload())
    changed |= copy_to_preload_button.imgui_draw("button_copy_to_preload", ImVec2(-1, -1));
  // With |= the draw call runs even when changed is already true; a short-circuiting || would
  // leave out the remaining widgets in that frame.
  for (ktv_slider_ext* s : sliders) changed |= s->imgui_draw("slider", ImVec2(-1, -1));
  if (two_columns) ImGui::NextColumn();
  const std::pair<ktv_combo*, std::string> combos[] = {
      {&mode_combo, wxGetTranslation("Render Mode").utf8_string() + "##1240"},
      {&repeat_combo, wxGetTranslation("Repeat").utf8_string() + "##1245"},
      {&scale_mode_combo, wxGetTranslation("Scale Mode").utf8_string() + "##1250"},
  };
  for (const auto& [combo, label] : combos) {
    ImGui::PushItemWidth(w);
    const int before = combo->get_selection();
    combo->imgui_draw(label, ImVec2(w, 0));
    ImGui::PopItemWidth();
    if (combo->get_selection() != before) {
      changed = true;
      if (combo == &mode_combo) mark_track_for_recompile();
    }
  }
  if (get_scale_mode() == kScaleModePixelwise) {
    // style refers to the live style, so the two lines below already see the halved gap. With w =
    // 200 and a gap of 8 halved to 4, (200 - 12) / 4 = 47 allows four fields, where the full gap
    // would allow three.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x / 2, style.ItemSpacing.y));
    const int per_row = layer_pixel_fields_per_row(w, style.ItemSpacing.x);
    const float field = (w - 3 * style.ItemSpacing.x) / static_cast<float>(per_row);
    for (size_t i = 0; i < pixel_controls.size(); ++i) {
      if (i % per_row != 0) ImGui::SameLine();
      ImGui::PushItemWidth(field);
      const int32_t before = pixel_controls[i]->get_value();
      pixel_controls[i]->imgui_draw(pixel_controls[i]->get_name(), ImVec2(field, 0));
      ImGui::PopItemWidth();
      changed |= pixel_controls[i]->get_value() != before;
    }
    ImGui::PopStyleVar();
  }
  changed |= reset_button.imgui_draw("button_reset", ImVec2(w, 0));
  if (two_columns) ImGui::Columns(1);
  return changed;
}

bool ktv_layer::imgui_delete_button(const ImVec2& size) {
  // The button reports its click to the layer, which fades out and goes (its child event).
  return delete_button.imgui_draw("delete layer" + std::to_string(id), size);
}

// ---- GUI preview ----

bool ktv_layer::has_preview_picture() const {
  // A clip whose texture is the shared black or transparent one counts as having no picture.
  // draw() makes the same test.
  const GLuint texture = clip_ ? clip_->clip_texture : 0;
  return clip_ && clip_->media && texture != 0 && texture != g_tex_black && texture != g_tex_transparent;
}

bool ktv_layer::imgui_preview_image(const ImVec2& size, float frame_padding) {
  const GLuint texture = bind_clip_texture();
  const t_layer_preview_quad q = get_preview_quad();
  t_imgui_image_quad quad;
  for (int i = 0; i < 4; ++i) {
    quad.pos[i] = ImVec2(q.pos[i][0], q.pos[i][1]);
    quad.uv[i] = ImVec2(q.uv[i][0], q.uv[i][1]);
  }
  return imgui_image_button(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), size, quad, frame_padding);
}

// Centres the picture in the box: a fitted size of 400 x 225 in a 400 x 400 box starts 87.5 below
// the cursor. The image must stay the last item submitted, because imgui_draw_pivots reads its
// rectangle back from ImGui.
bool ktv_layer::imgui_preview_in_box(const ImVec2& box, float frame_padding) {
  int W = 0, H = 0;
  compositing_render_size(W, H);
  const ImVec2 size = imgui_fitted_size(box, static_cast<float>(W), static_cast<float>(H));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + (box.x - size.x) / 2, at.y + (box.y - size.y) / 2));
  return imgui_preview_image(size, frame_padding);
}

// Draws the scale handles, then the picture, which is dragged to move the layer and double-clicked
// to reset it. Edits go straight to the sliders; the return value is false in every case and tells
// nothing about them.
bool ktv_layer::imgui_draw_pivots(const std::string& prefix) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                       !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
  if (!ImGui::GetCurrentContext()->CurrentWindow->SkipItems) {
    if (pivot_right.draw_imgui_handle(prefix + "imgui_pivot_rt", hovered, kHandlePixels, kHandleScale)) {
      scale_from_pivot(pivot_right);
    } else if (pivot_left.draw_imgui_handle(prefix + "imgui_pivot_lt", hovered, kHandlePixels, kHandleScale)) {
      scale_from_pivot(pivot_left);
    }
  }
  if (has_preview_picture()) {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    imgui_preview_in_box(region, -1);
    const ImVec2 image_at = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    // The spare room beside the picture: two bars above and below it, or left and right of it.
    const bool full_width = size.x >= region.x - 0.5f;
    // The size of one bar, used for both because the picture is centred. A 400 x 225 picture in a
    // 400 x 400 region leaves bars of 400 x 87.5.
    const ImVec2 bar_a = full_width ? ImVec2(region.x, image_at.y - at.y) : ImVec2(image_at.x - at.x, region.y);
    const bool image_hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 bar = IM_COL32(63, 63, 63, 204);
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    const ImVec2 first_end(at.x + bar_a.x, at.y + bar_a.y);
    const ImVec2 second_start = full_width ? ImVec2(at.x, image_at.y + size.y) : ImVec2(image_at.x + size.x, at.y);
    const ImVec2 second_end(second_start.x + bar_a.x, second_start.y + bar_a.y);
    if (bar_a.x > 0 && bar_a.y > 0) {
      draw->AddRectFilled(at, first_end, bar);
      draw->AddRect(at, first_end, border);
      draw->AddRectFilled(second_start, second_end, bar);
      draw->AddRect(second_start, second_end, border);
    }
    if (image_hovered) {
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        apply_default_settings();
      } else if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // A threshold of 0 reports movement from the first pixel on. The delta is zero in the
        // frame of the press, when the start values are taken.
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
        if (d.x == 0 && d.y == 0) {
          preview_drag_start[0] = translation_x_slider.getValue();
          preview_drag_start[1] = translation_y_slider.getValue();
        }
        // The slider's range covers two preview widths of translation, hence the 0.5. A drag of
        // 100 to the right at a width of 400 lowers the slider by 0.125, a translation of 0.25,
        // which is 100 pixels again.
        translation_x_slider.setValue(std::clamp(preview_drag_start[0] - d.x / size.x * 0.5f, 0.0f, 1.0f));
        translation_y_slider.setValue(std::clamp(preview_drag_start[1] + d.y / size.y * 0.5f, 0.0f, 1.0f));
        place_pivots();
      }
    }
  }
  ImGui::PopStyleVar(3);
  return false;
}

// ---- legacy drawing and pointer handling ----

void ktv_layer::draw() {
  // Render-mode changes that came without an event (IO, XML) take effect here.
  if (mode_combo.get_selection() != last_render_mode) {
    last_render_mode = mode_combo.get_selection();
    mark_track_for_recompile();
  }
  const GLuint texture = clip_ ? clip_->clip_texture : 0;
  if (clip_ && clip_->media && texture != 0 && texture != g_tex_black && texture != g_tex_transparent) {
    // The layer's transform goes on the texture matrix. Pushes and pops pair up on both stacks,
    // and the block must end in modelview mode for the drawing that follows it.
    gl_matrix_mode_texture();
    gl_push_matrix();
    apply_scale_preset();
    gl_load_matrix(get_transform_matrix());
    gl_matrix_mode_modelview();
    gl_push_matrix();
    bind_clip_texture();
    draw_textured_rect_transformed(texture, clip_->media->width(), clip_->media->height(), get_screen_rect(),
                                   t_outline{});
    gl_pop_matrix();
    gl_matrix_mode_texture();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
  }
  gl_set_color(0.3f, 0.3f, 0.35f, 1);
  ktv_widget::draw();
  // Each part is drawn one small z step on from the last, so they don't compete at equal depth.
  // The final call takes all three steps back.
  gl_translate(0, 0, kZStep);
  gl_set_color(0.8f, 0.8f, 0.8f, 1);
  bbox.draw_outline();
  gl_translate(0, 0, kZStep);
  gl_set_color(1.0f, 0.6f, 0.1f, 1);
  pivot_right.draw_handle(kLegacyHandlePixels, kLegacyHandlePixels, true);
  gl_translate(0, 0, kZStep);
  gl_set_color(0.1f, 0.6f, 1.0f, 1);
  pivot_left.draw_handle(kLegacyHandlePixels, kLegacyHandlePixels, true);
  gl_translate(0, 0, -3 * kZStep);
}

void ktv_layer::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  switch (event.code) {
    case POINTER_PRESS:
      // Drags are worked out from these press values and not from the previous event, so a drag
      // past the slider's end and back again returns to the value it had before.
      drag_start[0] = event.x;
      drag_start[1] = event.y;
      drag_start[2] = translation_x_slider.getValue();
      drag_start[3] = translation_y_slider.getValue();
      break;
    case POINTER_DRAG: {
      const t_bbox r = get_screen_rect();
      const double w = std::max(1.0f, r.x2 - r.x1), h = std::max(1.0f, r.y2 - r.y1);
      translation_x_slider.setValue(
          static_cast<float>(std::clamp(drag_start[2] - (event.x - drag_start[0]) / w * 0.5, 0.0, 1.0)));
      translation_y_slider.setValue(
          static_cast<float>(std::clamp(drag_start[3] - (event.y - drag_start[1]) / h * 0.5, 0.0, 1.0)));
      place_pivots();
      break;
    }
    case POINTER_RELEASE:
      if (g_widgetregistry && g_widgetregistry->hover_widget) drop_widget(g_widgetregistry->hover_widget, 0);
      break;
    case POINTER_DOUBLE_CLICK:
      apply_default_settings();
      break;
    default:
      break;
  }
}
