#pragma once
// Small GUI helpers many panels use: value editors that write back only on a change, combo item lists
// from toolkit string arrays, a help marker with a wrapped tooltip, the answer whether a widget has an
// address. GUI thread only, inside a GUI frame.

#include "core/ktv_ptr.h"

#include <imgui.h>
#include <wx/arrstr.h>

#include <cstdint>
#include <string>

class ktv_widget;
struct t_bbox;

bool imgui_drag_int(const char* label, int& value, float speed, int min, int max, const char* format = "%d");
bool imgui_slider_double(const char* label, double& value, float min, float max, const char* format = "%.3f",
                         float power = 1.0f);
bool imgui_drag_double_speed(const char* label, double& value, float speed, float min, float max,
                             const char* format = "%.3f", float power = 1.0f);
bool imgui_checkbox(const char* label, uint8_t& flag);
bool imgui_input_int(const char* label, int& value, int step = 1, int fast_step = 100, ImGuiInputTextFlags flags = 0);
void imgui_text_buffer(const char* utf8);
void imgui_tooltip_buffer(const char* utf8);

// Items for ImGui::Combo: each item's UTF-8 text and a zero byte, then two more zero bytes.
std::string imgui_combo_items(const wxArrayString& items);
std::string imgui_combo_items_from_list(const wxArrayString& items);
// ImGui item getters (data: a wxArrayString, or an array of wxString for the second).
bool imgui_combo_item_getter(void* data, int index, const char** out_text);
bool imgui_combo_item_getter_strings(void* data, int index, const char** out_text);
// The UTF-8 form of an item text, valid at least until the next frame starts.
const char* imgui_item_text(const wxString& text);
// Called at each frame start: a cache that grew past its bound starts again.
void imgui_item_text_cache_trim();

// "(?)" in disabled text; hovering it shows the text wrapped at "/windows/imgui/" "tooltip_width_px".
void imgui_help_marker(const char* text);
float imgui_tooltip_width_px();

// Moves a rectangle of main-canvas pixels into ImGui's coordinates.
void offset_by_viewport(t_bbox& box);
