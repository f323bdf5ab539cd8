/*
 * Draws immediate-mode ImGui widgets that handle input and report it in the same call, with the
 * edited values held by the caller. Those that are items of their own reserve their space first
 * and stop early when the window skips items or the item is clipped; the socket and the dashed
 * line only add shapes to a draw list. The define has to precede the first include of imgui.h,
 * which then supplies the ImVec2 arithmetic used throughout.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_picture_widgets.h"

#include "gl/ktv_glstate.h"

#include <imgui_internal.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

// Returns true when Enter confirms the text, when a colour edit is finished or when a swatch is
// clicked. Enter and a swatch also close the enclosing popup. colour itself already changes during
// a drag, before true is returned.
bool imgui_label_color_list(wxString& label, ImVec4& colour, std::vector<ImVec4>& palette) {
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const float scale = main_window_scale_factor();
  bool changed = false;
  ImGui::PushItemWidth(150 * scale);
  char text[2048];
  const std::string utf8 = label.utf8_string();
  const size_t n = std::min(utf8.size(), sizeof text - 1);
  // The buffer is refilled from label on each call; while the field is being edited ImGui keeps
  // its own copy of the text, so typing is not lost. At most 2047 bytes are taken over.
  std::memcpy(text, utf8.data(), n);
  text[n] = 0;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  if (ImGui::InputText(translated("Item Label").c_str(), text, sizeof text,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
    label = wxString::FromUTF8(text);
    changed = true;
    ImGui::CloseCurrentPopup();
  }
  // A drag in the picker is one edit, reported once the button is up.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The flag has to outlive the frame, so it sits in the window's state storage under this id.
  const ImGuiID pending = ImGui::GetID("##colour_pending");
  const std::string colour_label = translated("Color") + "##label_colour";
  if (ImGui::ColorEdit4(colour_label.c_str(), &colour.x,
                        ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_PickerHueBar))
    storage->SetBool(pending, true);
  // An edit made without the mouse passes this test in the same frame and is reported at once.
  if (storage->GetBool(pending) && !ImGui::IsAnyMouseDown()) {
    storage->SetBool(pending, false);
    changed = true;
  }
  ImGui::PopItemWidth();
  // The swatches are placed by absolute position, so the cursor is saved here and put back after
  // them for whatever the caller draws next.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const float side = 20 * scale, pitch = 20 * scale + 5 * scale;
  const ImVec2 origin = start + ImVec2(162 * scale, -132 * scale);
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  for (size_t i = 0; i < palette.size(); ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "##col_%zu", i);
    // Two columns, filled row by row. Example at scale 1 with start (100, 300): origin is (262,
    // 168), and swatch 5 lands in column 1, row 2, at (287, 218).
    ImGui::SetCursorScreenPos(origin + ImVec2(static_cast<float>(i % 2) * pitch, static_cast<float>(i / 2) * pitch));
    ImGui::PushStyleColor(ImGuiCol_Button, palette[i]);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette[i]);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette[i]);
    if (ImGui::Button(id, ImVec2(side, side))) {
      colour = palette[i];
      changed = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopStyleColor(3);
    // The drop target belongs to the last item, so this has to follow the button directly. A
    // dropped colour replaces the palette entry in place; the return value does not report it.
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(IMGUI_PAYLOAD_TYPE_COLOR_4F)) {
        if (payload->DataSize == static_cast<int>(sizeof(float) * 4))
          std::memcpy(&palette[i].x, payload->Data, sizeof(float) * 4);
      }
      ImGui::EndDragDropTarget();
    }
  }
  ImGui::PopStyleColor();
  ImGui::SetCursorScreenPos(after);
  return changed;
}

// Grows the squares with the width so that a wide picture has about 200 columns at most: 4000
// gives 20, 1000 stays at 10. The negated test also catches NaN.
float imgui_image_checker_step(float width) {
  if (!(width > 0)) return 10;
  return std::max(10.0f, std::ceil(width / 200));
}

ImVec2 imgui_fitted_size(const ImVec2& box, float picture_width, float picture_height) {
  if (!(picture_width > 0) || !(picture_height > 0) || !(box.x > 0) || !(box.y > 0)) return box;
  // The smaller ratio makes both sides fit, and small pictures are enlarged. Example: 1920 x 1080
  // in a 400 x 400 box gives 400 x 225.
  const float scale = std::min(box.x / picture_width, box.y / picture_height);
  return ImVec2(picture_width * scale, picture_height * scale);
}

// quad.pos comes in as fractions of the image area and is overwritten with screen positions, so
// the caller has to fill it anew for each call. When the item is skipped or clipped it stays as it
// was.
bool imgui_image_button(ImTextureID texture, const ImVec2& size, t_imgui_image_quad& quad, float frame_padding) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The id derives from the texture, so two buttons with the same texture in one id scope need a
  // PushID of their own around them.
  ImGui::PushID(texture);
  const ImGuiID id = window->GetID("#image");
  ImGui::PopID();
  const ImVec2 padding = frame_padding < 0 ? style.FramePadding : ImVec2(frame_padding, frame_padding);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size + padding * 2);
  const ImRect image(bb.Min + padding, bb.Min + padding + size);
  // Space is reserved before the clipping test, so the layout stays the same when the button is
  // scrolled out of view.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const ImU32 frame_colour = ImGui::GetColorU32(ImVec4(0.2f, 0.2f, 0.2f, 0.76f));
  ImGui::RenderNavHighlight(bb, id);
  ImGui::RenderFrame(bb.Min, bb.Max, frame_colour, true, ImMin(style.FrameRounding, ImMin(padding.x, padding.y)));
  ImGui::RenderColorRectWithAlphaCheckerboard(window->DrawList, image.Min, image.Max, frame_colour,
                                              imgui_image_checker_step(size.x), ImVec2(0, 0));
  // Example: image.Min (10, 20), size (200, 100) and p (0.5, 1) give (110, 120).
  for (ImVec2& p : quad.pos) p = image.Min + p * size;
  window->DrawList->AddImageQuad(texture, quad.pos[0], quad.pos[1], quad.pos[2], quad.pos[3], quad.uv[0], quad.uv[1],
                                 quad.uv[2], quad.uv[3], IM_COL32_WHITE);
  return pressed;
}

void imgui_plot_area(const char* label, t_imgui_plot_getter getter, void* data, int count, int offset,
                     const char* overlay, float scale_min, float scale_max, ImVec2 graph_size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  if (graph_size.x == 0) graph_size.x = ImGui::CalcItemWidth();
  if (graph_size.y == 0) graph_size.y = label_size.y + style.FramePadding.y * 2;
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + graph_size);
  const ImRect inner(frame.Min + style.FramePadding, frame.Max - style.FramePadding);
  // The label adds to the item's width only if it has visible text; a label that starts with ##
  // takes no room.
  const ImRect total(frame.Min, frame.Max + ImVec2(label_size.x > 0 ? style.ItemInnerSpacing.x + label_size.x : 0, 0));
  ImGui::ItemSize(total, style.FramePadding.y);
  if (!ImGui::ItemAdd(total, 0, &frame)) return;
  ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
  if (count >= 2 && getter) {
    // No more points than the frame has pixels across: 1000 samples in 300 pixels are drawn in 299
    // steps, and the samples between are passed over.
    const int steps = std::min(static_cast<int>(frame.GetWidth()), count) - 1;
    const float range = scale_max - scale_min;
    auto sample = [&](int step) {
      const float t = steps > 0 ? static_cast<float>(step) / static_cast<float>(steps) : 0.0f;
      const int index =
          ((static_cast<int>(std::lround(t * static_cast<float>(count - 1))) + offset + 1) % count + count) % count;
      // The data is read as a ring with offset at the newest sample, so drawing starts one after
      // it. Example: count 100 and offset 30 run from index 31 round to 30. The second modulo
      // brings a negative offset into range.
      const float v = getter(data, index);
      const float y = range != 0 ? std::clamp((v - scale_min) / range, 0.0f, 1.0f) : 0.0f;
      return ImVec2(ImLerp(inner.Min.x, inner.Max.x, t), ImLerp(inner.Max.y, inner.Min.y, y));
    };
    const ImU32 fill = IM_COL32(0, 123, 195, 255), line = IM_COL32(180, 255, 246, 255);
    ImVec2 a = sample(0);
    for (int s = 1; s <= steps; ++s) {
      const ImVec2 b = sample(s);
      window->DrawList->AddQuadFilled(ImVec2(a.x, inner.Max.y), a, b, ImVec2(b.x, inner.Max.y), fill);
      window->DrawList->AddLine(a, b, line, 1);
      a = b;
    }
  }
  if (overlay)
    ImGui::RenderTextClipped(ImVec2(frame.Min.x, frame.Min.y + style.FramePadding.y), frame.Max, overlay, nullptr,
                             nullptr, ImVec2(0.5f, 0.0f));
  if (label_size.x > 0) ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, inner.Min.y), label);
}

void imgui_draw_socket(const ImVec2& centre, const float colour[4], int mode) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float r = 4 * main_window_scale_factor();
  const ImU32 c = ImGui::GetColorU32(ImVec4(colour[0], colour[1], colour[2], colour[3]));
  if (mode == SOCKET_FULL) {
    list->AddCircleFilled(centre, r, c, 12);
  } else if (mode == SOCKET_LEFT_HALF || mode == SOCKET_RIGHT_HALF) {
    // Screen y points down, so an angle of pi/2 is the bottom: from there half a turn passes the
    // left side, and from -pi/2 it passes the right.
    const float from = mode == SOCKET_LEFT_HALF ? IM_PI * 0.5f : -IM_PI * 0.5f;
    list->PathArcTo(centre, r, from, from + IM_PI, 12);
    list->PathFillConvex(c);
  }
  list->AddCircle(centre, r, c, 12, 1);
}

void imgui_draw_dashed_line(ImDrawList* list, const ImVec2& from, const ImVec2& to, ImU32 colour, float thickness) {
  if ((colour & IM_COL32_A_MASK) == 0) return;
  const ImVec2 d = to - from;
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // Dash and gap are one unit each, about 5 pixels, stretched so that whole units fill the line:
  // length 52 gives 10 units of 5.2. Lines under 5 pixels are not drawn.
  const int n = static_cast<int>(length / 5);
  if (n <= 0) return;
  const ImVec2 step = d / static_cast<float>(n);
  // The dashes move towards to by 4 units a second. Wrapping at 2, one dash plus one gap, makes
  // the jump back invisible.
  const float shift = std::fmod(static_cast<float>(ImGui::GetTime()) * 4, 2.0f);
  for (int i = -2; i < n; i += 2) {  // from -2: the dash that the shift moves in at the start
    // Clamping cuts the dashes at both ends. With shift 1.5 the dash at -2 covers 0 to 0.5; with
    // shift 0 it shrinks to nothing and is skipped.
    const float a = std::clamp(static_cast<float>(i) + shift, 0.0f, static_cast<float>(n));
    const float b = std::clamp(static_cast<float>(i + 1) + shift, 0.0f, static_cast<float>(n));
    if (b > a) list->AddLine(from + step * a, from + step * b, colour, thickness);
  }
}
