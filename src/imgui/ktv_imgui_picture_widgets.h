#pragma once
// Picture widgets of the program's GUI panels: a labelled colour with a palette of swatches, an
// image button that shows a texture through any quad, a filled plot, connector sockets and moving
// dashed lines.
//
// GUI thread, inside a GUI window.

#include <imgui.h>
#include <wx/string.h>

#include <vector>

// A text field for the label (Enter stores it), a colour editor (a drag in the picker reports one
// change, at release) and the palette: a click on a swatch takes its colour, a colour dropped on a
// swatch replaces it. Enter or a swatch click closes the current popup. True when the label or
// colour changed.
bool imgui_label_color_list(wxString& label, ImVec4& colour, std::vector<ImVec4>& palette);

// Corners of the image: positions as fractions of the image area (turned into screen positions in
// place by the button) and their texture coordinates.
struct t_imgui_image_quad {
  ImVec2 pos[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ImVec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
};
// The texture through the quad over an alpha checkerboard; padding below 0: the style's frame
// padding. True when pressed.
bool imgui_image_button(ImTextureID texture, const ImVec2& size, t_imgui_image_quad& quad, float frame_padding);
// The size of a picture at its aspect that fits the box.
ImVec2 imgui_fitted_size(const ImVec2& box, float picture_width, float picture_height);
// The checkerboard step of an image of that width: the least whole number of at least 10 pixels
// that cuts the width into at most 200 squares.
float imgui_image_checker_step(float width);

using t_imgui_plot_getter = float (*)(void* data, int index);
// A filled line plot: zero width is the item width, zero height the label height plus the frame
// padding; values mapped through scale_min..scale_max from the bottom. Not interactive.
void imgui_plot_area(const char* label, t_imgui_plot_getter getter, void* data, int count, int offset,
                     const char* overlay, float scale_min, float scale_max, ImVec2 graph_size);

enum : int { SOCKET_FULL = 1, SOCKET_LEFT_HALF = 2, SOCKET_RIGHT_HALF = 3 };
// A connector socket of radius 4 x scale: the disc, or its left or right half, filled; an outline.
void imgui_draw_socket(const ImVec2& centre, const float colour[4], int mode);
// 5-pixel dashes with 5-pixel gaps that move along the line (repeating every half second); nothing
// for a fully transparent colour.
void imgui_draw_dashed_line(ImDrawList* list, const ImVec2& from, const ImVec2& to, ImU32 colour, float thickness);
