/*
 * Draws sliders, knobs and meters on ImGui's internal item and slider functions, and holds the
 * arithmetic for time code, levels and pointer angles that they and other widgets use. A widget
 * reserves its rectangle, takes the press, lets the drag change the caller's value, and paints
 * afterwards, so the picture already shows this frame's edit. The general sliders and the pie knob
 * share one behaviour with Ctrl+wheel steps and a hint whose count is common to them all. Where a
 * style variable sets the grab size, it is pushed just around the slider call and popped before
 * painting.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_value_widgets.h"

#include "imgui/ktv_imgui_helpers.h"

#include <imgui_internal.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Counts releases of the key kLegacyCtrlKey over an idle, hovered fine-step widget. It stops at
// kHintLimit, and from then on the tooltip stays away until the count is reset.
int g_hint_count = 0;
constexpr int kHintLimit = 3;
constexpr int kLegacyCtrlKey = 308;

// The share of the whole range that one wheel notch moves the value, with Ctrl and with
// Shift+Ctrl. Which of the two is the finer one depends on the widget that passes them.
struct fine_step_shares {
  float ctrl, shift_ctrl;
};

// A click on the hovered frame, or the navigation's activation, makes the item active and takes the
// navigation keys along its axis. Whether the frame is hovered.
bool activate_on_click(const ImRect& frame, ImGuiID id, bool vertical) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  const bool hovered = ImGui::ItemHoverable(frame, id);
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left, id);
  if (clicked || g.NavActivateId == id) {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    // Set after SetActiveID, which clears the mask. Without it the arrow keys along the slider's
    // axis would move the focus to another item instead of being left to the slider.
    g.ActiveIdUsingNavDirMask |=
        vertical ? (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down) : (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
  }
  return hovered;
}

// Activation, SliderBehavior with the fine-step change rule, Ctrl+wheel steps and the hint.
bool fine_step_behavior(const ImRect& frame, ImGuiID id, float* value, float min, float max, const char* format,
                        ImGuiSliderFlags flags, fine_step_shares shares, bool vertical, ImRect* grab) {
  ImGuiContext& g = *GImGui;
  ImGuiIO& io = g.IO;
  const bool hovered = activate_on_click(frame, id, vertical);
  bool changed = false;
  if (ImGui::SliderBehavior(frame, id, ImGuiDataType_Float, value, &min, &max, format ? format : "%.3f", flags, grab)) {
    // SliderBehavior has already written the value; this only decides whether the change is
    // reported. A press counts once the mouse has moved or the button has been down for 0.1 s, and
    // nothing is reported while Shift is held.
    const bool held_or_dragged = ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.1f) || io.MouseDownDuration[0] >= 0.1f;
    if (!io.KeyShift && held_or_dragged) changed = true;
  }
  if (hovered && g.ActiveId == 0) {
    // One notch moves by range times share, whatever the wheel's speed: on 0..10 with a share of
    // 0.001 the step is 0.01. Only the sign of the wheel is used.
    if (io.KeyCtrl && io.MouseWheel != 0) {
      const float share = io.KeyShift ? shares.shift_ctrl : shares.ctrl;
      *value += (io.MouseWheel > 0 ? 1.0f : -1.0f) * (max - min) * share;
      changed = true;
      ImGui::MarkItemEdited(id);
    } else if (!io.KeyCtrl && ImGui::IsKeyReleased(kLegacyCtrlKey) && g_hint_count < kHintLimit) {
      ++g_hint_count;
    }
    // The hint needs a second of hovering, and it disappears while Ctrl is down, when the user is
    // already doing what it explains.
    if (g_hint_count < kHintLimit && g.HoveredId == id && g.HoveredIdTimer > 1.0f && !io.KeyCtrl) {
      imgui_tooltip_buffer(
          wxGetTranslation("Use Ctrl / Shift+Ctrl for the keyboard and mouse wheel editing").utf8_string().c_str());
    }
  }
  return changed;
}

ImU32 frame_colour(ImGuiID id, bool hovered) {
  ImGuiContext& g = *GImGui;
  return ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                            : hovered        ? ImGuiCol_FrameBgHovered
                                             : ImGuiCol_FrameBg);
}

void value_text_at_top(const ImRect& frame, const char* format, float value) {
  char text[64];
  // ImFormatString returns the length really written, at most 63 here, so the end pointer stays
  // inside the buffer even when a long format is cut off.
  const char* end = text + ImFormatString(text, IM_ARRAYSIZE(text), format ? format : "%.3f", value);
  const ImVec2 size = ImGui::CalcTextSize(text, end);
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddText(
      ImVec2(frame.Min.x + (frame.GetWidth() - size.x) * 0.5f, frame.Min.y + style.FramePadding.y),
      ImGui::GetColorU32(ImGuiCol_Text), text, end);
}

// Where a value lies between min and max, 0..1 (0 for an empty range).
float value_fraction(float value, float min, float max) {
  // The test guards the division: an empty range, and a reversed one too, gives 0. Otherwise 30 in
  // 20..60 gives 0.25, and values outside the range stop at 0 or 1.
  return max > min ? std::clamp((value - min) / (max - min), 0.0f, 1.0f) : 0.0f;
}

// A pie sector for the fraction t of a disc, clockwise from 12 o'clock.
void value_sector(ImDrawList* list, const ImVec2& centre, float radius, float t, ImU32 colour) {
  // Builds one wedge from the centre along the arc. Zero segments draw nothing, which is the case
  // for fractions below 1/96, where 48 * t rounds to 0.
  auto sector = [&](float from, float to, int segments) {
    if (segments <= 0) return;
    list->PathLineTo(centre);
    list->PathArcTo(centre, radius, from, to, segments);
    list->PathFillConvex(colour);
  };
  const float top = -IM_PI * 0.5f;
  // PathFillConvex handles convex shapes only, and a sector over half a disc is not convex, so
  // larger ones are drawn as a half disc plus the rest. Screen y points down, so growing angles
  // run clockwise. For t = 0.25 the arc ends at angle 0, 3 o'clock, with 12 segments; for 0.75 a
  // half disc is followed by an arc from 6 to 9 o'clock.
  if (t <= 0.5f) {
    sector(top, (2 * t - 0.5f) * IM_PI, static_cast<int>(std::lround(48 * t)));
  } else {
    sector(top, IM_PI * 0.5f, 24);
    sector(IM_PI * 0.5f, (2 * t - 0.5f) * IM_PI, static_cast<int>(std::lround(48 * (t - 0.5f))));
  }
}

void label_right_of(const ImRect& frame, const char* label) {
  const char* end = ImGui::FindRenderedTextEnd(label);
  // A label that starts with ## has no visible part and serves as an ID only.
  if (end == label) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, frame.Min.y + style.FramePadding.y), label, end);
}

}  // namespace

int imgui_fine_step_hint_count() { return g_hint_count; }
void imgui_fine_step_hint_reset() { g_hint_count = 0; }

bool imgui_widget_slider(const char* label, const ImVec2& size, float* value, float min, float max, const char* format,
                         ImGuiSliderFlags flags, bool level_style) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + size);
  // The item includes the label so that the layout leaves room for it, but the press and the drag
  // use the frame alone.
  const ImRect item(frame.Min, frame.Max + ImVec2(label_size.x > 0 ? style.ItemInnerSpacing.x + label_size.x : 0, 0));
  ImGui::ItemSize(item, style.FramePadding.y);
  if (!ImGui::ItemAdd(item, id)) return false;
  // A grab of one pixel lets its upper edge stand for the value; the level style then fills from
  // there down to the bottom of the frame.
  if (level_style) ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 1);
  ImRect grab;
  const bool changed = fine_step_behavior(frame, id, value, min, max, format, flags | ImGuiSliderFlags_Vertical,
                                          {0.01f, 0.001f}, true, &grab);
  if (level_style) ImGui::PopStyleVar();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::RenderNavHighlight(frame, id);
  ImGui::RenderFrame(frame.Min, frame.Max, frame_colour(id, hovered), true, style.FrameRounding);
  const ImU32 grab_colour =
      ImGui::GetColorU32(GImGui->ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab);
  // SliderBehavior leaves the grab empty when the frame has no room for it, and then no handle is
  // drawn.
  if (grab.Max.y > grab.Min.y) {
    if (level_style) {
      window->DrawList->AddRectFilled(ImVec2(grab.Min.x, grab.Min.y), ImVec2(grab.Max.x, frame.Max.y), grab_colour,
                                      style.GrabRounding);
    } else {
      window->DrawList->AddRectFilled(grab.Min, grab.Max, grab_colour, style.GrabRounding);
    }
  }
  value_text_at_top(frame, format, *value);
  label_right_of(frame, label);
  return changed;
}

bool imgui_slider_float(const char* label, float* value, float min, float max, const char* format,
                        ImGuiSliderFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  const ImGuiID id = window->GetID(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const float w = ImGui::CalcItemWidth();
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + ImVec2(w, label_size.y + style.FramePadding.y * 2));
  const ImRect item(frame.Min, frame.Max + ImVec2(label_size.x > 0 ? style.ItemInnerSpacing.x + label_size.x : 0, 0));
  ImGui::ItemSize(item, style.FramePadding.y);
  // The frame is given separately as the navigation rectangle, and Inputable lets Tab stop here
  // and open the text entry below.
  if (!ImGui::ItemAdd(item, id, &frame, ImGuiItemFlags_Inputable)) return false;
  const char* shown_format = format ? format : "%.3f";
  // Ctrl+click, Tab or navigation: the GUI's text entry.
  const bool hovered = ImGui::ItemHoverable(frame, id);
  bool temp_input = ImGui::TempInputIsActive(id);
  if (!temp_input && !(flags & ImGuiSliderFlags_NoInput)) {
    // Tabbing into the item is noted by ItemAdd in the last item's status, so it has to be read
    // before another item is submitted.
    const bool focus_requested = (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0;
    const bool ctrl_clicked = hovered && g.IO.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left, id);
    if (focus_requested || ctrl_clicked || g.NavActivateInputId == id) {
      ImGui::SetActiveID(id, window);
      ImGui::FocusWindow(window);
      temp_input = true;
    }
  }
  // While text is being entered, ImGui's own input field takes the place of the slider, and the
  // function returns before dragging, wheel steps or slider drawing.
  if (temp_input) {
    // Typed numbers are limited only with AlwaysClamp: on a 0..10 slider without that flag, a
    // typed 12 stays 12.
    const bool clamp = (flags & ImGuiSliderFlags_AlwaysClamp) != 0;
    return ImGui::TempInputScalar(frame, id, label, ImGuiDataType_Float, value, shown_format, clamp ? &min : nullptr,
                                  clamp ? &max : nullptr);
  }
  ImRect grab;
  // The shares are the other way round from imgui_widget_slider: here Ctrl is the finer step. On
  // 0..10 a notch moves 0.01 with Ctrl and 0.1 with Shift+Ctrl.
  const bool changed =
      fine_step_behavior(frame, id, value, min, max, shown_format, flags, {0.001f, 0.01f}, false, &grab);
  ImGui::RenderNavHighlight(frame, id);
  ImGui::RenderFrame(frame.Min, frame.Max, frame_colour(id, hovered), true, style.FrameRounding);
  if (grab.Max.x > grab.Min.x)
    window->DrawList->AddRectFilled(
        grab.Min, grab.Max, ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab),
        style.GrabRounding);
  char text[64];
  const char* end = text + ImFormatString(text, IM_ARRAYSIZE(text), shown_format, *value);
  ImGui::RenderTextClipped(frame.Min, frame.Max, text, end, nullptr, ImVec2(0.5f, 0.5f));
  label_right_of(frame, label);
  return changed;
}

bool imgui_knob_slider(const char* label, float radius, float* value, float min, float max, const char* format,
                       ImGuiSliderFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  // The knob is a disc, but the whole square around it takes the press, corners included.
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + ImVec2(radius * 2, radius * 2));
  const ImRect item(frame.Min, frame.Max + ImVec2(label_size.x > 0 ? style.ItemInnerSpacing.x + label_size.x : 0, 0));
  ImGui::ItemSize(item, style.FramePadding.y);
  if (!ImGui::ItemAdd(item, id)) return false;
  // The knob draws no handle, but SliderBehavior writes the grab rectangle through the pointer, so
  // it must be given one.
  ImRect grab;
  const bool changed = fine_step_behavior(frame, id, value, min, max, format, flags | ImGuiSliderFlags_Vertical,
                                          {0.001f, 0.01f}, true, &grab);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = window->DrawList;
  const ImVec2 centre = frame.GetCenter();
  list->AddCircleFilled(centre, radius, frame_colour(id, hovered), 48);
  list->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 48, 1);
  // The sector shows the linear position in the range, even when the flags make the drag itself
  // logarithmic.
  value_sector(list, centre, radius, value_fraction(*value, min, max),
               ImGui::GetColorU32(GImGui->ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab));
  value_text_at_top(frame, format, *value);
  label_right_of(frame, label);
  return changed;
}

t_timecode_fields timecode_fields_from_fraction(float fraction, int64_t frames, double frame_ms) {
  t_timecode_fields f;
  if (frames <= 0 || frame_ms <= 0) return f;
  // Rounded to whole milliseconds first, because the fraction is a float and may lie just below
  // the intended time. All fields are then cut from this one integer, so they agree with each
  // other.
  const int64_t ms = std::llround(frame_ms * static_cast<double>(fraction) * static_cast<double>(frames));
  f.hh = static_cast<int32_t>(ms / 3600000);
  f.mm = static_cast<int32_t>(ms / 60000 - 60 * static_cast<int64_t>(f.hh));
  // The whole minutes, hours included, are taken off the whole seconds. 93840 ms gives 93 - 60 =
  // 33 seconds after 1 minute, and with 40 ms frames the remaining 840 ms are frame 21.
  f.ss = static_cast<int32_t>(ms / 1000 - 60 * (ms / 60000));
  f.ff = static_cast<int32_t>(std::floor(static_cast<double>(ms % 1000) / frame_ms));
  return f;
}

float timecode_fraction_from_fields(const t_timecode_fields& f, int64_t frames, double frame_ms) {
  if (frames <= 0 || frame_ms <= 0) return 0;
  // The frame's start is rounded up to match the rounding down in timecode_fields_from_fraction.
  // At 30 fps frame 1 starts at 33.33 ms: 34 ms reads back as frame 1, while 33 ms would read back
  // as frame 0. Fields above their usual limit simply add up.
  const double ms = static_cast<double>(f.hh) * 3600000 + static_cast<double>(f.mm) * 60000 +
                    static_cast<double>(f.ss) * 1000 + std::ceil(f.ff * frame_ms);
  // A time past the end becomes the end: 5 s in 100 frames of 40 ms is 5000 / 4000, clamped to 1.
  return static_cast<float>(std::clamp(ms / (static_cast<double>(frames) * frame_ms), 0.0, 1.0));
}

float level_peak_hold(float peak, float level) {
  // An overload puts the peak above full scale, at 1.1, so that it takes about 25 calls to fall
  // back to 1. The fall is per call, not per second, so it depends on how often the caller draws.
  if (level >= 1) return 1.1f;
  return level > peak ? level : peak - 0.004f;
}

float level_tick_fraction(float db, float max) {
  if (max <= 0) return -1;
  // Measured from the top of the scale, 0, to the bottom, 1, on a square-root scale. With max 1, 0
  // dB gives 0 and -12 dB about 0.5. With max 2, 0 dB gives about 0.29. Ticks louder than max come
  // out negative, as does the -1 for an unusable max, and the caller skips both.
  return 1 - std::sqrt(std::pow(10.0f, db / 20) / max);
}

bool imgui_level_slider(const char* label, const ImVec2& size, float* value, float level, float* peak, float min,
                        float max) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  const float u = ImGui::GetFrameHeight() / 18;
  const ImGuiID id = window->GetID(label);
  // The left margin holds the dB scale and the strip at the right the meter. A negative level
  // means no meter, and the item is then narrower by the strip. All sizes scale with the frame
  // height through u.
  const float margin = 16 * u, strip = level >= 0 ? 6 * u : 0;
  const ImVec2 at = window->DC.CursorPos;
  const ImRect frame(at + ImVec2(margin, 0), at + ImVec2(margin, 0) + size);
  const ImRect item(at, frame.Max + ImVec2(strip, 0));
  ImGui::ItemSize(item, style.FramePadding.y);
  if (!ImGui::ItemAdd(item, id)) return false;
  const bool hovered = activate_on_click(frame, id, true);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 22 * u);
  ImRect grab;
  bool changed = false;
  if (ImGui::SliderBehavior(frame, id, ImGuiDataType_Float, value, &min, &max, "%.3f",
                            ImGuiSliderFlags_Vertical | ImGuiSliderFlags_Logarithmic, &grab)) {
    // The same reporting rule as in fine_step_behavior but without its Shift exception: a short
    // click that does not move the mouse moves the handle and returns false.
    changed = ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.1f) || g.IO.MouseDownDuration[0] >= 0.1f;
  }
  ImGui::PopStyleVar();
  ImDrawList* list = window->DrawList;
  const float half_h = grab.GetHeight() * 0.5f;
  const ImRect track(frame.Min + ImVec2(0, half_h), frame.Max - ImVec2(0, half_h));  // the grab stays inside
  list->AddRectFilled(track.Min, track.Max, frame_colour(id, hovered), style.FrameRounding);
  if (level >= 0) {
    const ImRect meter(ImVec2(frame.Max.x, frame.Min.y), ImVec2(frame.Max.x + strip, frame.Max.y));
    list->AddRectFilled(meter.Min, meter.Max, IM_COL32(20, 20, 20, 255));
    const float h = meter.GetHeight();
    if (level != 0) {
      // The square root gives quiet levels more height: a level of 0.25 lights half of the meter,
      // and 1 or more lights all of it.
      const float lit = std::sqrt(std::clamp(level, 0.0f, 1.0f)) * h;
      list->AddRectFilled(ImVec2(meter.Min.x, meter.Max.y - lit), meter.Max, IM_COL32(0, 255, 255, 255));
    }
    const ImVec2 top_square_max(meter.Max.x, meter.Min.y + strip);
    // With a peak store the overload square outlasts the overload and fades; without one it is lit
    // only in frames where the level is 1 or more.
    if (peak) {
      *peak = level_peak_hold(*peak, level);
      if (*peak >= 1) {
        // Full red while the held peak is at least 1.025, then fading until it reaches 1. From
        // 1.1, at 0.004 a frame, that is about 19 frames of full red and 6 of fading. The yellow
        // line, pinned to the top meanwhile, fades in as the red fades out.
        const float red = std::clamp((*peak - 1) * 40, 0.0f, 1.0f);
        list->AddRectFilled(meter.Min, top_square_max, ImGui::GetColorU32(ImVec4(1, 0, 0, red)));
        const float y = meter.Max.y - std::sqrt(std::min(*peak, 1.0f)) * h;
        list->AddLine(ImVec2(meter.Min.x, y), ImVec2(meter.Max.x, y), ImGui::GetColorU32(ImVec4(1, 1, 0, 1 - red)));
      } else {
        // In silence the held peak keeps falling below 0, so it is limited here before the square
        // root.
        const float y = meter.Max.y - std::sqrt(std::max(*peak, 0.0f)) * h;
        list->AddLine(ImVec2(meter.Min.x, y), ImVec2(meter.Max.x, y), ImGui::GetColorU32(ImVec4(1, 1, 0, 1)));
      }
    } else if (level >= 1) {
      list->AddRectFilled(meter.Min, top_square_max, IM_COL32(255, 0, 0, 255));
    }
  }
  if (grab.Max.y > grab.Min.y) {
    list->AddRectFilled(grab.Min, grab.Max, IM_COL32(100, 100, 100, 255), 2 * u);
    const float gh = grab.GetHeight();
    for (float f : {0.2f, 0.45f, 0.5f, 0.78f}) {
      const float y = grab.Min.y + f * gh;
      list->AddLine(ImVec2(grab.Min.x, y), ImVec2(grab.Max.x, y), IM_COL32(150, 150, 150, 255));
    }
  }
  // The dB scale, smaller than the other text.
  const float scale_before = window->FontWindowScale;
  // The font scale belongs to the window, not to this widget: it is put back after the scale is
  // drawn, or the text that follows in the window would stay small.
  ImGui::SetWindowFontScale(g.IO.FontGlobalScale * 0.7f);
  const ImU32 scale_colour = ImGui::GetColorU32(ImVec4(0.65f, 0.65f, 0.65f, 1));
  list->AddText(ImVec2(at.x, track.Max.y - ImGui::GetTextLineHeight()), scale_colour, "-inf-");
  for (float db : {6.0f, 0.0f, -6.0f, -12.0f, -18.0f, -30.0f}) {
    const float f = level_tick_fraction(db, max);
    // Drops the ticks outside the slider's range, such as +6 dB when max is 1.
    if (f < 0 || f > 1) continue;
    char text[16];
    ImFormatString(text, sizeof text, "%.0f-", db);
    list->AddText(ImVec2(at.x, track.Min.y + f * track.GetHeight() - ImGui::GetTextLineHeight() * 0.5f), scale_colour,
                  text);
  }
  ImGui::SetWindowFontScale(scale_before);
  return changed;
}

namespace {

// An item of that size at the cursor whose value follows a vertical drag (grab of 1 pixel), every
// move reported.
struct vertical_drag_item {
  // While added is false the item was skipped or clipped, and the caller must return without
  // drawing, as the frame may not even be set.
  bool added = false, hovered = false, changed = false;
  ImGuiID id = 0;
  ImRect frame;
};
vertical_drag_item vertical_drag(const char* label, const ImVec2& size, float* value, float min, float max) {
  vertical_drag_item item;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return item;
  item.id = window->GetID(label);
  item.frame = ImRect(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(item.frame, ImGui::GetStyle().FramePadding.y);
  if (!ImGui::ItemAdd(item.frame, item.id)) return item;
  item.added = true;
  item.hovered = activate_on_click(item.frame, item.id, true);
  // With a grab of one pixel nearly the whole height of the item is travel for the value.
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 1);
  ImRect grab;
  item.changed = ImGui::SliderBehavior(item.frame, item.id, ImGuiDataType_Float, value, &min, &max, "%.3f",
                                       ImGuiSliderFlags_Vertical, &grab);
  ImGui::PopStyleVar();
  return item;
}

}  // namespace

// Expects a value in 0..1 and does not know the slider's range. 0 gives 1.4 pi, just left of the
// top, 0.5 gives 0.5 pi, straight down, and 1 gives -0.4 pi, just right of the top. The pointer
// thus sweeps 324 degrees and leaves a gap of 36 at the top.
float knob_pointer_angle(float value) { return (0.95f - 0.9f * value) * 2 * IM_PI - IM_PI * 0.5f; }

bool imgui_knob_pointer(const char* label, float radius, float* value, float min, float max) {
  const vertical_drag_item item = vertical_drag(label, ImVec2(radius * 2, radius * 2), value, min, max);
  if (!item.added) return false;
  const ImGuiID id = item.id;
  const ImRect& frame = item.frame;
  const bool hovered = item.hovered, changed = item.changed;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  const ImVec2 centre = frame.GetCenter();
  list->AddCircleFilled(centre, radius, frame_colour(id, hovered), 48);
  list->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 48, 1);
  const float angle = knob_pointer_angle(*value), length = 0.3f * frame.GetWidth();
  list->AddLine(centre, centre + ImVec2(std::cos(angle), std::sin(angle)) * length, IM_COL32(255, 0, 0, 255), 2);
  return changed;
}

float center_bar_half_width(float value, float min, float max, float frame_width) {
  const float range = std::fabs(max - min);
  // An empty range would divide by zero. Otherwise the value is taken relative to 0, not to min:
  // 0.5 on 0..1 in a frame 40 wide gives 10, a bar of 20 around the middle.
  if (range == 0) return 0;
  return value / range * frame_width * 0.5f;
}

bool imgui_center_bar_slider(const char* label, const ImVec2& size, float* value, float min, float max) {
  const vertical_drag_item item = vertical_drag(label, size, value, min, max);
  if (!item.added) return false;
  const ImGuiID id = item.id;
  const ImRect& frame = item.frame;
  const bool hovered = item.hovered, changed = item.changed;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::RenderNavHighlight(frame, id);
  ImGui::RenderFrame(frame.Min, frame.Max, frame_colour(id, hovered), true, ImGui::GetStyle().FrameRounding);
  const float half = center_bar_half_width(*value, min, max, frame.GetWidth());
  const float mid = frame.GetCenter().x;
  // The drag is vertical but the bar grows sideways from the middle. A value of 0 or below draws
  // no bar.
  if (half > 0)
    window->DrawList->AddRectFilled(
        ImVec2(mid - half, frame.Min.y), ImVec2(mid + half, frame.Max.y),
        ImGui::GetColorU32(GImGui->ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab));
  return changed;
}

bool imgui_analyzer_slider(const char* label, const ImVec2& size, float* value, float* sensitivity, float level) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiID id = window->GetID(label);
  // The sensitivity handle has an ID of its own, so the active ID tells which of the two is being
  // dragged, although both lie in one item.
  const ImGuiID sense_id = window->GetID((std::string(label) + "_senseinility").c_str());
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + size);
  const ImRect right_half(ImVec2(frame.GetCenter().x, frame.Min.y), frame.Max);
  ImGui::ItemSize(frame, g.Style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id)) return false;
  // The right half belongs to the sensitivity handle, the rest to the value.
  const bool on_handle = ImGui::IsMouseHoveringRect(right_half.Min, right_half.Max);
  const bool sense_hovered = on_handle && ImGui::ItemHoverable(right_half, sense_id);
  const bool hovered = !on_handle && ImGui::ItemHoverable(frame, id);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && (hovered || sense_hovered)) {
    const ImGuiID which = sense_hovered ? sense_id : id;
    ImGui::SetActiveID(which, window);
    ImGui::SetFocusID(which, window);
    ImGui::FocusWindow(window);
  }
  // The grab is nearly as tall as the frame is wide, and at least 1 in a very narrow frame. Both
  // sliders run with this size, so their handles travel over the same scale.
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, std::max(frame.GetWidth() - 4, 1.0f));
  const float zero = 0, one = 1;
  ImRect grab, sense_grab;
  // SliderBehavior moves a value only while its ID is the active one, so at most one of the two
  // calls changes something in a frame.
  const bool changed = ImGui::SliderBehavior(frame, id, ImGuiDataType_Float, value, &zero, &one, "%.3f",
                                             ImGuiSliderFlags_Vertical, &grab);
  if (changed) ImGui::MarkItemEdited(id);
  // A changed sensitivity is not part of the return value; the caller sees it in the variable
  // itself and in the item's edited mark.
  if (ImGui::SliderBehavior(right_half, sense_id, ImGuiDataType_Float, sensitivity, &zero, &one, "%.3f",
                            ImGuiSliderFlags_Vertical, &sense_grab))
    ImGui::MarkItemEdited(sense_id);
  ImGui::PopStyleVar();
  ImDrawList* list = window->DrawList;
  const float lit = std::clamp(level, 0.0f, 1.0f) * frame.GetHeight();
  list->AddRectFilled(frame.Min, ImVec2(frame.Max.x, frame.Max.y - lit), frame_colour(id, hovered));
  if (lit > 0) list->AddRectFilled(ImVec2(frame.Min.x, frame.Max.y - lit), frame.Max, IM_COL32(255, 225, 0, 255));
  if (grab.Max.y > grab.Min.y)
    list->AddRectFilled(grab.Min, grab.Max,
                        ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab),
                        g.Style.GrabRounding);
  const bool sense_lit = sense_hovered || g.ActiveId == sense_id;
  const ImU32 grey = sense_lit ? IM_COL32(179, 179, 179, 255) : IM_COL32(116, 116, 116, 255);
  const float y = sense_grab.GetCenter().y;
  list->AddRectFilled(ImVec2(frame.Max.x - 3, y - 1.5f), ImVec2(frame.Max.x, y + 1.5f), grey);
  list->AddTriangleFilled(ImVec2(frame.Max.x - 3, y - 4), ImVec2(frame.Max.x - 3, y + 4), ImVec2(frame.Max.x - 8, y),
                          grey);
  return changed;
}

bool imgui_value_circle(const char* label, float radius, float* value, float min, float max, const char* format) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiID id = window->GetID(label);
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + ImVec2(radius * 2, radius * 2));
  ImGui::ItemSize(frame, g.Style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id)) return false;
  // Taken before the press is handled, because the return value compares the active state before
  // and after.
  const bool was_active = g.ActiveId == id;
  const bool hovered = activate_on_click(frame, id, true);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 1);
  ImRect grab;
  if (ImGui::SliderBehavior(frame, id, ImGuiDataType_Float, value, &min, &max, format ? format : "%.3f",
                            ImGuiSliderFlags_Vertical, &grab))
    ImGui::MarkItemEdited(id);
  ImGui::PopStyleVar();
  ImDrawList* list = window->DrawList;
  const ImVec2 centre = frame.GetCenter();
  list->AddCircleFilled(centre, radius, frame_colour(id, hovered), 48);
  value_sector(list, centre, radius, value_fraction(*value, min, max),
               ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab));
  list->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 48, 1);
  char text[64];
  const char* end = text + ImFormatString(text, IM_ARRAYSIZE(text), format ? format : "%.3f", *value);
  const ImVec2 text_size = ImGui::CalcTextSize(text, end);
  list->AddText(centre - text_size * 0.5f, ImGui::GetColorU32(ImGuiCol_Text), text, end);
  // True only in the frame in which the circle becomes active, so a caller can select what it
  // stands for. Changes of the value are signalled by the edited mark instead.
  return !was_active && g.ActiveId == id;
}

bool imgui_band_control(const char* label, const ImVec2& size, float* width, float* sensitivity, float value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  const ImGuiID id = window->GetID(label);
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(frame, g.Style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id)) return false;
  const bool hovered = activate_on_click(frame, id, true);
  bool changed = false;
  // The sensitivity follows the vertical drag from where it was when the press began (a press alone
  // changes nothing, so the same drag can move the band sideways).
  ImGuiStorage* storage = window->DC.StateStorage;
  // Remembered in the window's storage under the item's ID, since the drag lasts over many frames
  // and the function keeps no state.
  if (g.ActiveId == id && g.ActiveIdIsJustActivated) storage->SetFloat(id, *sensitivity);
  if (g.ActiveId == id) {
    // There is no SliderBehavior here to end the drag, so the item gives up the active ID itself
    // once the button is up.
    if (!io.MouseDown[ImGuiMouseButton_Left]) {
      ImGui::ClearActiveID();
    } else if (!io.KeyShift && frame.GetHeight() > 0) {
      // Worked out from the start of the press each frame, so rounding does not add up. In a frame
      // 100 high, a drag 25 upwards has a delta of -25 and adds 0.25. Shift pauses this, and on
      // its release the whole distance since the press counts.
      const float start = storage->GetFloat(id, *sensitivity);
      const float s =
          std::clamp(start - ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0).y / frame.GetHeight(), 0.0f, 1.0f);
      if (s != *sensitivity) {
        *sensitivity = s;
        changed = true;
      }
    }
  }
  // The wheel sets the band's width, by 0.005 a notch or 0.02 with Ctrl, and only while no item is
  // active, so it cannot interfere with a drag.
  if (hovered && g.ActiveId == 0 && io.MouseWheel != 0 && !io.KeyShift) {
    const float step = io.KeyCtrl ? 0.02f : 0.005f;
    *width = std::clamp(*width + (io.MouseWheel > 0 ? step : -step), 0.0f, 1.0f);
    changed = true;
  }
  if (changed) ImGui::MarkItemEdited(id);
  if (hovered && g.ActiveId == 0) ImGui::SetTooltip("width %.3f  sensitivity %.2f", *width, *sensitivity);

  ImDrawList* list = window->DrawList;
  list->AddRectFilled(frame.Min, frame.Max, frame_colour(id, hovered));
  const float lit = std::clamp(value, 0.0f, 1.0f) * frame.GetHeight();
  if (lit > 0) list->AddRectFilled(ImVec2(frame.Min.x, frame.Max.y - lit), frame.Max, IM_COL32(255, 225, 0, 255));
  const bool sense_lit = hovered || g.ActiveId == id;
  const ImU32 grey = sense_lit ? IM_COL32(179, 179, 179, 255) : IM_COL32(116, 116, 116, 255);
  // The sensitivity line is drawn after the yellow fill and stays visible across it; the fill
  // reaching the line means the value has reached the sensitivity.
  const float y = frame.Max.y - std::clamp(*sensitivity, 0.0f, 1.0f) * frame.GetHeight();
  list->AddRectFilled(ImVec2(frame.Min.x, y - 1.5f), ImVec2(frame.Max.x, y + 1.5f), grey);
  list->AddTriangleFilled(ImVec2(frame.Max.x, y - 4), ImVec2(frame.Max.x, y + 4), ImVec2(frame.Max.x - 5, y), grey);
  return changed;
}
