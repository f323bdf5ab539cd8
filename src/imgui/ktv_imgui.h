#pragma once
// The immediate-mode GUI (Dear ImGui) of the main canvas: its one context with the program's fonts,
// style and layout file, the per-frame start and render, and the program's own renderer of ImGui's
// draw data, which also gives every GUI window a placeholder widget so that the widget hit tests of
// the GL interface know where GUI windows cover the canvas.
//
// ImGui's coordinates are the main canvas's pixels (origin top left, y down). Everything here runs on
// the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxWindow;
class wxKeyEvent;
struct ImDrawData;
struct ImFont;

// Creates the context for the main canvas: fonts, style, layout file, platform backend. Once.
bool imgui_init(wxWindow* canvas);
// Writes the layout file, releases the placeholders and the backends, destroys the context.
void imgui_shutdown();
bool imgui_is_initialised();

// Start of the GUI frame: display size, input, time and cursor, ImGui::NewFrame. Always true.
bool ImGui_ImplKTV_NewFrame(bool keep_mouse);
// Renders the frame's GUI into the current canvas (after the widget tree and the editor).
void imgui_render();
// The program's renderer of one frame's draw data into the main canvas (placeholders, depths, clip
// rectangles), leaving out the windows that viewport frames show.
void imgui_render_draw_data(ImDrawData* draw_data);

// Where draw data goes: the rectangle (x, y, width, height) of ImGui's space fills the current GL
// target's width x height pixels.
struct t_imgui_render_target {
  float x = 0, y = 0, width = 0, height = 0;
  // Draw the placeholder widget of every drawn window (the main canvas only).
  bool placeholders = false;
  // Which windows' draw lists are drawn, by the name of their top-level window; empty: all. Lists
  // that belong to no window (the foreground list) are drawn only when placeholders is set.
  std::function<bool(const std::string& root_window_name)> include;
};
void imgui_render_draw_data_into(ImDrawData* draw_data, const t_imgui_render_target& target);

// The placeholders made so far, by window name (tests look at them).
class ktv_imgui_placeholder;
std::shared_ptr<ktv_imgui_placeholder> imgui_window_dummy(const std::string& window_name);
size_t imgui_window_dummy_count();

// Typed text: a Unicode code point. Control codes that ImGui takes as key events (Backspace, Tab,
// Enter, Escape, Delete) and 0 are dropped; every other character of any script is typed.
void imgui_add_input_character(uint32_t code);
// The same from a toolkit character event: special keys (which carry no character) are dropped.
void imgui_add_input_character(const wxKeyEvent& event);
void imgui_add_mouse_wheel(int steps);
bool imgui_wants_keyboard();

// With a name: keeps it and marks it pending (the popup opens at the next render). With null: the
// kept name once (the mark is cleared), or null when nothing is pending.
const char* imgui_pending_window_name(const char* name);

// The layout file: <settings folder>/imgui_<language>_V7.ini.
std::string imgui_ini_path();
// The language part of the layout file's name: the active locale's canonical name, else "En_US".
std::string imgui_language_code();
// Writes ImGui's settings (window places and dock layouts) to the layout file now; false on failure.
bool imgui_save_layout_file();
// Reads the layout file into ImGui (done once by imgui_init; tests read it again).
void imgui_load_layout_file();

// Pixel sizes of the GUI fonts before scaling by the main window's content scale factor.
inline constexpr float kImguiFontSizeSmall = 14;
inline constexpr float kImguiFontSizeMedium = 18;
inline constexpr float kImguiFontSizeExtraLarge = 36;
// The font file a skin font name resolves to ("monda/Monda-Bold.ttf" -> the skin's file, or the
// system's DejaVu Sans Bold when the skin lacks it); empty when neither exists.
std::string imgui_font_file(const std::string& skin_name);

// Text larger than the medium size is drawn from the large font's atlas, at the same size.
class ktv_imgui_font_scope {
 public:
  ktv_imgui_font_scope();
  ~ktv_imgui_font_scope();
  ktv_imgui_font_scope(const ktv_imgui_font_scope&) = delete;
  ktv_imgui_font_scope& operator=(const ktv_imgui_font_scope&) = delete;

 private:
  float font_size_;
  bool pushed_ = false;
};

// Whether the GUI may take the mouse this frame: a left-button drag runs in it, or nothing withholds
// the mouse and the pointer lies over one of its windows.
bool imgui_may_take_mouse();
// The pointer belongs to something else: a menu of the main window is open, no window of the
// program has the keyboard focus, or a modal dialog or a tool window of the editor's tabs is open.
// The GUI then sees no pointer at all, so no click that a menu or a dialog took reaches it.
bool imgui_mouse_withheld();
