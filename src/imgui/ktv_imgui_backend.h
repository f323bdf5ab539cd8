#pragma once
// The GUI's platform backend on wxWidgets: it feeds ImGui the pointer, keys, typed text, time and
// wheel, sets the mouse cursor, gives it the clipboard, keeps the monitor list, and hosts GUI windows
// that float outside the main canvas in borderless tool frames of their own (viewport frames).
//
// ImGui's coordinates are the desktop's, as if all monitors were one display: a desktop position p
// maps to trunc(scale x (p - desktop origin)), scale being the main window's content scale. The main
// canvas shows the part of that space it covers; its top-left corner there is the main viewport's
// work position (imgui_viewport_work_pos).
// GUI thread only.

#include <wx/gdicmn.h>

#include <functional>
#include <string>
#include <vector>

class wxWindow;
class wxFrame;
class wxMouseEvent;
class wxKeyEvent;
struct ImDrawData;

// The pointer, modifier and Return key state the backend reads once per frame.
struct t_imgui_input_state {
  wxPoint desktop_position;  // toolkit pixels
  bool left = false, right = false, middle = false;
  bool shift = false, ctrl = false, alt = false;
  bool enter = false;  // the live state of the Return key
};
using t_imgui_input_source = std::function<t_imgui_input_state()>;

// A monitor in ImGui's coordinates (position and size both scaled).
struct t_imgui_monitor {
  float x = 0, y = 0, width = 0, height = 0;
  float work_x = 0, work_y = 0, work_width = 0, work_height = 0;
};

bool ImGui_ImplKTV_InitPlatform(wxWindow* main_window);
// The main canvas given to InitPlatform; null outside init and shut-down.
wxWindow* ImGui_ImplKTV_MainWindow();
void ImGui_ImplKTV_ShutdownPlatform();
// Input half of the frame start (before the renderer's new frame).
void ImGui_ImplKTV_UpdateInput(bool keep_mouse);
// Time and cursor half of the frame start (just before ImGui::NewFrame).
void ImGui_ImplKTV_UpdateTimeAndCursor();
// One wheel step by the sign of step (reversed when "reverse_mousewheel" is on); the new total.
float ImGui_ImplKTV_AddMouseWheel(int step);
// Hides (true) or shows again every viewport frame; the main frame calls it when it is minimised.
void ImGui_ImplKTV_ShowViewportWindows(bool hidden);
const char* ImGui_ImplKTV_GetClipboardText(void* user_data);
void ImGui_ImplKTV_SetClipboardText(void* user_data, const char* text);
void ImGui_ImplKTV_UpdateMonitors();
const std::vector<t_imgui_monitor>& ImGui_ImplKTV_Monitors();

// Toolkit event handlers. The viewport frames' canvases are bound to them; canvas input and tests
// call them with the main canvas's events.
void ImGui_ImplKTV_OnMotion(wxMouseEvent& event);
void ImGui_ImplKTV_OnMouseWheel(wxMouseEvent& event);
void ImGui_ImplKTV_OnKeyDown(wxKeyEvent& event);
void ImGui_ImplKTV_OnKeyUp(wxKeyEvent& event);
void ImGui_ImplKTV_OnChar(wxKeyEvent& event);
// A key press or release of the toolkit (its key-down or key-up event), and a typed character: each
// waits in one queue, in the order they came, for the frames that show them to the GUI. Every press reaches the GUI,
// also one let go before a frame started (a short tap, a scripted key) and one of many typed while a slow frame was
// drawn; each frame takes as many as the GUI can tell apart, the others follow in the next frames.
void ImGui_ImplKTV_QueueKey(const wxKeyEvent& event);
void ImGui_ImplKTV_QueueCharacter(unsigned code);
// A mouse button (0 left, 1 right, 2 middle) went down or up. Presses and releases wait, per
// button in the order they came, for the frames that show them, one a frame: a press let go before
// a frame started is seen pressed in one frame and released in the next. second_of_double: the
// window system made the press the second of a double click (its double-click event); the GUI sees
// a double click exactly then.
void ImGui_ImplKTV_OnMouseButtonDown(int button, bool second_of_double);
void ImGui_ImplKTV_OnMouseButtonUp(int button);
// The GUI's number of the event's button (0 left, 1 right, 2 middle), -1 for another one.
int ImGui_ImplKTV_ButtonOf(const wxMouseEvent& event);
// A press, double click or release of the toolkit, handed to the two above.
void ImGui_ImplKTV_OnMouseButton(const wxMouseEvent& event);

// The whole desktop in ImGui's coordinates (ImGui's display size).
void ImGui_ImplKTV_DesktopSize(float& width, float& height);

// Where the per-frame pointer and key state comes from; an empty source restores the toolkit's
// live state (wxGetMouseState, wxGetKeyState). Tests install their own.
void ImGui_ImplKTV_SetInputSource(t_imgui_input_source source);
// Ctrl+C, Ctrl+V and Ctrl+X released over a viewport frame while the GUI does not want the keyboard
// run the main frame's copy, paste and cut commands through this hook (key code 'C', 'V' or 'X').
void ImGui_ImplKTV_SetClipboardCommandHook(std::function<void(int key_code)> hook);

float ImGui_ImplKTV_Scale();
// Maps a desktop position into ImGui's coordinates and back.
void ImGui_ImplKTV_DesktopToGui(const wxPoint& desktop, float& x, float& y);
wxPoint ImGui_ImplKTV_GuiToDesktop(float x, float y);
// The pointer's position in ImGui's coordinates, from the input source.
void ImGui_ImplKTV_PointerPosition(float& x, float& y);
// The main canvas's rectangle in ImGui's coordinates.
void ImGui_ImplKTV_CanvasRect(float& x, float& y, float& w, float& h);

// ---- viewport frames (GUI windows outside the main canvas) ----

// After ImGui::Render: every visible top-level GUI window that does not lie wholly inside the main
// canvas gets a borderless tool frame of its own at its place on the desktop (a GL canvas that shares
// the one GL context); frames of windows back inside the canvas are closed. Returns the names of the
// windows given frames, which the main canvas then leaves out.
std::vector<std::string> imgui_viewport_frames_update(ImDrawData* draw_data);
// After the main canvas has swapped its buffers: draws this GUI frame's windows into their frames,
// then makes the context current on the main canvas again.
void imgui_viewport_frames_render();
size_t imgui_viewport_frame_count();
wxFrame* imgui_viewport_frame_of(const std::string& window_name);
// Destroys every viewport frame (shut-down).
void imgui_viewport_frames_destroy();
