#include "imgui/ktv_imgui_backend.h"

#include "core/ktv_host.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/clipbrd.h>
#include <wx/cursor.h>
#include <wx/display.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The backend record, in io.BackendPlatformUserData from init to shut-down.
struct ImGui_ImplKTV_Data {
  wxWindow* main_window = nullptr;  // the main GL canvas
  double last_frame_time = 0;       // seconds of the frame clock at the previous frame
  float wheel = 0;                  // wheel steps since the last frame
  wxCursor cursors[ImGuiMouseCursor_COUNT];
  bool pointer_moved = false;  // a motion event arrived on a viewport frame
};

// A key event of the toolkit as the GUI takes it.
struct t_key_event {
  enum class t_kind { press, release, character } kind;
  int code;  // the toolkit's key code (press, release) or the character
  bool ctrl, shift, alt;
};

// A mouse button's press or release as the toolkit gave it.
struct t_button_event {
  bool press;
  bool second_of_double;  // a press the window system made the second of a double click
};

// Module state beside the record; GUI thread only, unguarded.
struct backend_state {
  int pointer_grace = 2;
  bool cursor_not_arrow = false;
  t_imgui_input_source input_source;
  std::function<void(int)> clipboard_command;
  std::wstring clipboard_text;  // the last text read from the clipboard
  std::string clipboard_utf8;   // its UTF-8 form, handed to ImGui until the next read
  std::vector<t_imgui_monitor> monitors;
  wxPoint desktop_origin{0, 0};
  wxSize desktop_size{0, 0};
  float scale = 1;
  // Every key press, release and typed character since the frames took the last ones, in the order
  // the toolkit gave them (see feed_key_events). Bounded: kMaxKeyEvents.
  std::deque<t_key_event> key_events;
  // Each key's state once every queued event has been applied (an auto-repeat is a press of a key
  // already down there).
  bool queued_down[512] = {};
  // Mouse presses and releases not shown to the GUI yet (a click, even a double click, can come
  // and go between two frames), per button in the order they came: each is shown as a frame of its
  // own, a press after a frame with the button up. A press carries whether the window system made
  // it the second press of a double click: the GUI would judge that by its own frame times, which
  // are long on a busy machine (its double click is lost) and short for presses that waited (two
  // clicks a second apart become one double click).
  std::deque<t_button_event> new_button_events[3];
  std::deque<t_button_event> queued_button_events[3];
  // A press dropped because too many waited: its release goes with it.
  bool drop_next_release[3] = {false, false, false};
  // The kind of press the next frame shows (none, a single press, the second of a double click).
  enum class t_shown_press { none, single, second_of_double };
  t_shown_press shown_press[3] = {t_shown_press::none, t_shown_press::none, t_shown_press::none};
  // Presses that a frame saw in the buttons' live state before their events were handled (a busy
  // loop handles the event a frame later): the event of such a press is the same press, not a
  // second one, or a single click would reach the GUI twice (a toggle pressed once would not
  // change). A press the live state showed whose event does not come within kLivePressMatch (a
  // window that sends none) is forgotten.
  int live_presses[3] = {0, 0, 0};
  std::chrono::steady_clock::time_point live_press_time[3];
};

// Presses waiting for frames: a triple click; more presses in a row are dropped, with their releases.
constexpr int kMaxQueuedPresses = 3;
// Key events waiting for frames: far more than an operator types while a slow frame is drawn. When
// full, presses and characters are dropped (releases are kept, so that no key stays down).
constexpr size_t kMaxKeyEvents = 512;
// A held key's auto-repeat presses wait only behind this many events: a key held while frames are
// slow does not go on acting for seconds after it was let go.
constexpr size_t kRepeatBacklog = 4;
constexpr std::chrono::milliseconds kLivePressMatch{1000};

backend_state& st() {
  static backend_state s;
  return s;
}

ImGui_ImplKTV_Data* backend_data() {
  return ImGui::GetCurrentContext() ? static_cast<ImGui_ImplKTV_Data*>(ImGui::GetIO().BackendPlatformUserData)
                                    : nullptr;
}

t_imgui_input_state toolkit_input_state() {
  t_imgui_input_state state;
  const wxMouseState mouse = wxGetMouseState();
  state.desktop_position = wxGetMousePosition();
  state.left = mouse.LeftIsDown();
  state.right = mouse.RightIsDown();
  state.middle = mouse.MiddleIsDown();
  state.shift = wxGetKeyState(WXK_SHIFT);
  state.ctrl = wxGetKeyState(WXK_CONTROL);
  state.alt = wxGetKeyState(WXK_ALT);
  state.enter = wxGetKeyState(WXK_RETURN);
  return state;
}

t_imgui_input_state read_input() { return st().input_source ? st().input_source() : toolkit_input_state(); }

bool is_modifier_key(int code) {
  return code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_RAW_CONTROL ||
         code == WXK_WINDOWS_LEFT || code == WXK_WINDOWS_RIGHT || code == WXK_WINDOWS_MENU;
}

void queue_key_event(const t_key_event& event) {
  backend_state& s = st();
  const bool release = event.kind == t_key_event::t_kind::release;
  if (event.kind != t_key_event::t_kind::character) {
    if (event.code < 0 || event.code >= IM_ARRAYSIZE(s.queued_down)) return;
    if (release && !s.queued_down[event.code]) return;  // its press was never taken
    // A press of a key that is down already is its auto-repeat (the toolkit's own flag for that is
    // not set on every platform).
    if (!release && s.queued_down[event.code] && s.key_events.size() >= kRepeatBacklog) return;
  }
  if (!release && s.key_events.size() >= kMaxKeyEvents) return;
  if (event.kind != t_key_event::t_kind::character) s.queued_down[event.code] = !release;
  s.key_events.push_back(event);
}

bool key_event_waiting(int code) {
  const std::deque<t_key_event>& events = st().key_events;
  return std::any_of(events.begin(), events.end(), [code](const t_key_event& event) {
    return event.kind != t_key_event::t_kind::character && event.code == code;
  });
}

// Hands the queued key events to the GUI's frame about to start, as many as it can tell apart: the
// GUI of this version sees one state per key per frame and takes a frame's typed characters before
// its keys, so a frame takes events in order until a second key press, a release of the key pressed
// in it (or of a modifier key pressed in it), or a character after that press; the rest wait for
// the next frames. A press of a key that
// is still down (auto-repeat, or its release still waiting) is a new press all the same. Returns
// the event whose modifiers the frame shows (the press, else a character, whose frame shows no Ctrl,
// else the last event taken), or nothing.
std::optional<t_key_event> feed_key_events(ImGuiIO& io) {
  backend_state& s = st();
  std::optional<t_key_event> pressed, last, character;
  std::vector<int> modifiers_pressed;
  while (!s.key_events.empty()) {
    const t_key_event event = s.key_events.front();
    switch (event.kind) {
      case t_key_event::t_kind::character:
        if (pressed) return pressed;
        io.AddInputCharacter(static_cast<unsigned>(event.code));
        character = event;
        break;
      case t_key_event::t_kind::press:
        if (is_modifier_key(event.code)) {
          // Shift, Ctrl and Alt act as the modifiers of the other keys' events; their own state is
          // kept for what reads it (a hint counts Ctrl's releases).
          if (!io.KeysDown[event.code]) io.KeysDownDuration[event.code] = -1.0f;
          io.KeysDown[event.code] = true;
          modifiers_pressed.push_back(event.code);
          break;
        }
        // The GUI drops the characters of a frame that shows Ctrl (a shortcut's frame).
        if (pressed || (character && event.ctrl && !event.alt)) return pressed ? pressed : character;
        io.KeysDown[event.code] = true;
        io.KeysDownDuration[event.code] = -1.0f;  // the frame's start makes it "just pressed"
        pressed = event;
        break;
      case t_key_event::t_kind::release:
        if ((pressed && pressed->code == event.code) ||
            std::find(modifiers_pressed.begin(), modifiers_pressed.end(), event.code) != modifiers_pressed.end()) {
          return pressed ? pressed : character ? character : last;
        }
        io.KeysDown[event.code] = false;
        break;
    }
    last = event;
    s.key_events.pop_front();
  }
  return pressed ? pressed : character ? character : last;
}

void lowercase_letter(wxKeyEvent& event) {
  if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') event.m_keyCode += 'a' - 'A';
}

void fill_key_map(ImGuiIO& io) {
  static constexpr std::pair<ImGuiKey_, int> keys[] = {{ImGuiKey_Tab, WXK_TAB},
                                                       {ImGuiKey_LeftArrow, WXK_LEFT},
                                                       {ImGuiKey_RightArrow, WXK_RIGHT},
                                                       {ImGuiKey_UpArrow, WXK_UP},
                                                       {ImGuiKey_DownArrow, WXK_DOWN},
                                                       {ImGuiKey_PageUp, WXK_PAGEUP},
                                                       {ImGuiKey_PageDown, WXK_PAGEDOWN},
                                                       {ImGuiKey_Home, WXK_HOME},
                                                       {ImGuiKey_End, WXK_END},
                                                       {ImGuiKey_Delete, WXK_DELETE},
                                                       {ImGuiKey_Backspace, WXK_BACK},
                                                       {ImGuiKey_Space, WXK_SPACE},
                                                       {ImGuiKey_Enter, WXK_RETURN},
                                                       {ImGuiKey_KeyPadEnter, WXK_NUMPAD_ENTER},
                                                       {ImGuiKey_Escape, WXK_ESCAPE},
                                                       {ImGuiKey_A, 'A'},
                                                       {ImGuiKey_C, 'C'},
                                                       {ImGuiKey_V, 'V'},
                                                       {ImGuiKey_X, 'X'},
                                                       {ImGuiKey_Y, 'Y'},
                                                       {ImGuiKey_Z, 'Z'}};
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
}

void create_cursors(ImGui_ImplKTV_Data& data) {
  static constexpr std::pair<ImGuiMouseCursor_, wxStockCursor> cursors[] = {
      {ImGuiMouseCursor_Arrow, wxCURSOR_ARROW},         {ImGuiMouseCursor_TextInput, wxCURSOR_CHAR},
      {ImGuiMouseCursor_ResizeAll, wxCURSOR_SIZING},    {ImGuiMouseCursor_ResizeNS, wxCURSOR_SIZENS},
      {ImGuiMouseCursor_ResizeEW, wxCURSOR_SIZEWE},     {ImGuiMouseCursor_ResizeNESW, wxCURSOR_SIZENESW},
      {ImGuiMouseCursor_ResizeNWSE, wxCURSOR_SIZENWSE}, {ImGuiMouseCursor_Hand, wxCURSOR_HAND},
      {ImGuiMouseCursor_NotAllowed, wxCURSOR_NO_ENTRY}};
  for (const auto& [imgui_cursor, stock] : cursors) data.cursors[imgui_cursor] = wxCursor(stock);
}

}  // namespace

// ---- coordinates ----

float ImGui_ImplKTV_Scale() { return st().scale; }

void ImGui_ImplKTV_DesktopSize(float& width, float& height) {
  width = std::trunc(st().desktop_size.x * st().scale);
  height = std::trunc(st().desktop_size.y * st().scale);
}

void ImGui_ImplKTV_DesktopToGui(const wxPoint& desktop, float& x, float& y) {
  x = std::trunc(st().scale * static_cast<float>(desktop.x - st().desktop_origin.x));
  y = std::trunc(st().scale * static_cast<float>(desktop.y - st().desktop_origin.y));
}

wxPoint ImGui_ImplKTV_GuiToDesktop(float x, float y) {
  return {static_cast<int>(std::trunc(x / st().scale)) + st().desktop_origin.x,
          static_cast<int>(std::trunc(y / st().scale)) + st().desktop_origin.y};
}

void ImGui_ImplKTV_PointerPosition(float& x, float& y) {
  ImGui_ImplKTV_DesktopToGui(read_input().desktop_position, x, y);
}

void ImGui_ImplKTV_CanvasRect(float& x, float& y, float& w, float& h) {
  x = y = w = h = 0;
  ImGui_ImplKTV_Data* data = backend_data();
  if (!data || !data->main_window) return;
  ImGui_ImplKTV_DesktopToGui(data->main_window->ClientToScreen(wxPoint(0, 0)), x, y);
  const wxSize size = data->main_window->GetClientSize();
  w = std::trunc(size.x * st().scale);
  h = std::trunc(size.y * st().scale);
}

// ---- init and shut-down ----

wxWindow* ImGui_ImplKTV_MainWindow() {
  ImGui_ImplKTV_Data* data = backend_data();
  return data ? data->main_window : nullptr;
}

bool ImGui_ImplKTV_InitPlatform(wxWindow* main_window) {
  ImGuiIO& io = ImGui::GetIO();
  fill_key_map(io);
  io.GetClipboardTextFn = ImGui_ImplKTV_GetClipboardText;
  io.SetClipboardTextFn = ImGui_ImplKTV_SetClipboardText;
  io.ClipboardUserData = nullptr;

  auto* data = IM_NEW(ImGui_ImplKTV_Data)();
  io.BackendPlatformUserData = data;
  io.BackendPlatformName = "imgui_impl_wxwidgets_vvv";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
  data->main_window = main_window;
  create_cursors(*data);

  st().scale = main_window_scale_factor();
  // Nothing typed or pressed for an earlier context reaches this one.
  backend_state& s = st();
  s.key_events.clear();
  std::fill(std::begin(s.queued_down), std::end(s.queued_down), false);
  for (int b = 0; b < 3; ++b) {
    s.new_button_events[b].clear();
    s.queued_button_events[b].clear();
    s.drop_next_release[b] = false;
    s.shown_press[b] = backend_state::t_shown_press::none;
    s.live_presses[b] = 0;
  }
  st().pointer_grace = 2;
  st().cursor_not_arrow = false;
  ImGui_ImplKTV_UpdateMonitors();
  return true;
}

void ImGui_ImplKTV_ShutdownPlatform() {
  imgui_viewport_frames_destroy();
  ImGuiIO& io = ImGui::GetIO();
  auto* data = backend_data();
  io.BackendPlatformName = nullptr;
  io.BackendPlatformUserData = nullptr;
  if (data) IM_DELETE(data);
}

// ---- monitors ----

void ImGui_ImplKTV_UpdateMonitors() {
  auto& s = st();
  s.monitors.clear();
  wxRect desktop;
  const unsigned count = wxDisplay::GetCount();
  for (unsigned i = 0; i < count; ++i) {
    wxDisplay display(i);
    const wxRect area = display.GetGeometry();
    desktop = i == 0 ? area : desktop.Union(area);
  }
  if (desktop.IsEmpty()) desktop = wxRect(0, 0, 1920, 1080);
  s.desktop_origin = desktop.GetTopLeft();
  s.desktop_size = desktop.GetSize();
  for (unsigned i = 0; i < count; ++i) {
    wxDisplay display(i);
    const wxRect area = display.GetGeometry();
    const wxRect work = display.GetClientArea();
    // Position and size are both scaled, so the rectangles stay where the monitors are.
    t_imgui_monitor m;
    ImGui_ImplKTV_DesktopToGui(area.GetTopLeft(), m.x, m.y);
    m.width = std::trunc(area.width * s.scale);
    m.height = std::trunc(area.height * s.scale);
    ImGui_ImplKTV_DesktopToGui(work.GetTopLeft(), m.work_x, m.work_y);
    m.work_width = std::trunc(work.width * s.scale);
    m.work_height = std::trunc(work.height * s.scale);
    s.monitors.push_back(m);
  }
}

const std::vector<t_imgui_monitor>& ImGui_ImplKTV_Monitors() { return st().monitors; }

// ---- per-frame input ----

void ImGui_ImplKTV_UpdateInput(bool keep_mouse) {
  ImGui_ImplKTV_Data* data = backend_data();
  if (!data) return;
  ImGuiIO& io = ImGui::GetIO();
  bool any_down_before = false;
  for (bool down : io.MouseDown) any_down_before = any_down_before || down;

  const t_imgui_input_state input = read_input();
  const bool held[3] = {input.left, input.right, input.middle};
  const auto now = std::chrono::steady_clock::now();
  for (int b = 0; b < 3; ++b) {
    backend_state& s = st();
    // The events since the last frame, emptied in place: its storage stays for the next ones.
    std::deque<t_button_event>& fresh = s.new_button_events[b];
    std::deque<t_button_event>& queued = s.queued_button_events[b];
    if (s.live_presses[b] > 0 && now - s.live_press_time[b] > kLivePressMatch) s.live_presses[b] = 0;
    // A press a frame already took from the live state goes, with the release right after it (the
    // live state shows that release too).
    for (auto it = fresh.begin(); it != fresh.end() && s.live_presses[b] > 0;) {
      if (!it->press) {
        ++it;
        continue;
      }
      it = fresh.erase(it);
      if (it != fresh.end() && !it->press) it = fresh.erase(it);
      --s.live_presses[b];
    }
    for (const t_button_event& event : fresh) {
      if (event.press) {
        const auto presses =
            std::count_if(queued.begin(), queued.end(), [](const t_button_event& e) { return e.press; });
        s.drop_next_release[b] = presses >= kMaxQueuedPresses;
        if (!s.drop_next_release[b]) queued.push_back(event);
      } else if (s.drop_next_release[b]) {
        s.drop_next_release[b] = false;
      } else {
        queued.push_back(event);
      }
    }
    fresh.clear();
    // A release of a button that is up already changes nothing: the next event shows instead.
    while (!queued.empty() && !queued.front().press && !io.MouseDown[b]) queued.pop_front();
    s.shown_press[b] = backend_state::t_shown_press::none;
    if (!queued.empty() && io.MouseDown[b]) {
      // The release, or the release between two presses.
      io.MouseDown[b] = false;
      if (!queued.front().press) queued.pop_front();
    } else if (!queued.empty()) {
      io.MouseDown[b] = true;
      s.shown_press[b] = queued.front().second_of_double ? backend_state::t_shown_press::second_of_double
                                                         : backend_state::t_shown_press::single;
      queued.pop_front();
    } else {
      if (held[b] && !io.MouseDown[b]) {
        s.live_presses[b] = std::min(s.live_presses[b] + 1, kMaxQueuedPresses);
        s.live_press_time[b] = now;
      }
      io.MouseDown[b] = held[b];
    }
  }

  float x, y;
  ImGui_ImplKTV_DesktopToGui(input.desktop_position, x, y);
  bool keep = false;
  if (data->pointer_moved || ImGui::IsAnyItemActive() || ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow)) {
    if (x == io.MousePos.x && y == io.MousePos.y) {
      keep = true;
    } else {
      st().pointer_grace = data->pointer_moved ? 2 : st().pointer_grace - 1;
      keep = st().pointer_grace > 0;
    }
    data->pointer_moved = false;
  }
  bool file_drag = false;
  if (any_down_before) {
    if (ktv_host* host = ktv_get_host()) file_drag = host->host_drag_over();
  }
  // Files dragged in from another program keep the pointer, though that program has the focus.
  const bool withheld = imgui_mouse_withheld() && !file_drag;
  if (withheld || (!keep && !keep_mouse && !file_drag)) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  } else {
    io.MousePos = ImVec2(x, y);
  }

  const bool return_was_down = io.KeysDown[WXK_RETURN];
  const std::optional<t_key_event> shown = feed_key_events(io);
  // The modifiers the keys were typed with; without key events, the ones held now (a Ctrl+click).
  io.KeyShift = shown ? shown->shift : input.shift;
  io.KeyAlt = shown ? shown->alt : input.alt;
  io.KeyCtrl = shown ? shown->ctrl : input.ctrl;
  // Return opens dialogs, which take its release: once up in the live state, with no event of it
  // waiting, it is let go, so it never sticks.
  if (return_was_down && !input.enter && io.KeysDownDuration[WXK_RETURN] >= 0 && !key_event_waiting(WXK_RETURN)) {
    io.KeysDown[WXK_RETURN] = false;
    st().queued_down[WXK_RETURN] = false;
  }

  io.MouseWheel = data->wheel;
  data->wheel = 0;
}

void ImGui_ImplKTV_UpdateTimeAndCursor() {
  ImGui_ImplKTV_Data* data = backend_data();
  if (!data) return;
  ImGuiIO& io = ImGui::GetIO();
  const double now = g_frame_clock.millis_exact.load() * 0.001;
  double delta = data->last_frame_time > 0 ? now - data->last_frame_time : 1.0 / 60.0;
  if (delta <= 0) delta = 0.001;
  io.DeltaTime = static_cast<float>(delta);
  data->last_frame_time = now;
  // A press shown from its event is a double click exactly when the window system said so: the
  // GUI compares the frame time of the press (this frame's) with that of the click before.
  const double frame_time = ImGui::GetTime() + io.DeltaTime;
  for (int b = 0; b < 3; ++b) {
    switch (st().shown_press[b]) {
      case backend_state::t_shown_press::second_of_double:
        io.MouseClickedTime[b] = frame_time;
        break;
      case backend_state::t_shown_press::single:
        io.MouseClickedTime[b] = -1e30;
        break;
      case backend_state::t_shown_press::none:
        break;
    }
    st().shown_press[b] = backend_state::t_shown_press::none;
  }

  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
  const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
  if (io.MouseDrawCursor || wanted == ImGuiMouseCursor_None) return;
  if (wanted == ImGuiMouseCursor_Arrow && !st().cursor_not_arrow) return;
  st().cursor_not_arrow = wanted != ImGuiMouseCursor_Arrow;
  if (data->main_window) data->main_window->SetCursor(data->cursors[wanted]);
}

float ImGui_ImplKTV_AddMouseWheel(int step) {
  ImGui_ImplKTV_Data* data = backend_data();
  if (!data) return 0;
  bool reversed;
  {
    ktv_singleton_ref<ktv_configuration> config;
    reversed = config->get_bool("/windows/misc/", "reverse_mousewheel", false);
  }
  float delta = step > 0 ? 1.0f : -1.0f;
  if (reversed) delta = -delta;
  data->wheel += delta;
  return data->wheel;
}

void ImGui_ImplKTV_SetInputSource(t_imgui_input_source source) { st().input_source = std::move(source); }

void ImGui_ImplKTV_SetClipboardCommandHook(std::function<void(int)> hook) { st().clipboard_command = std::move(hook); }

// ---- clipboard ----

const char* ImGui_ImplKTV_GetClipboardText(void*) {
  auto& s = st();
  if (wxTheClipboard->Open()) {
    if (wxTheClipboard->IsSupported(wxDF_TEXT)) {
      wxTextDataObject text;
      if (wxTheClipboard->GetData(text)) s.clipboard_text = text.GetText().ToStdWstring();
    }
    wxTheClipboard->Close();
  }
  s.clipboard_utf8 = wxString(s.clipboard_text).utf8_string();
  return s.clipboard_utf8.c_str();
}

void ImGui_ImplKTV_SetClipboardText(void*, const char* text) {
  if (!text || !wxTheClipboard->Open()) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));  // the clipboard owns it
  wxTheClipboard->Close();
}

// ---- toolkit events ----

void ImGui_ImplKTV_OnMotion(wxMouseEvent& event) {
  if (ImGui_ImplKTV_Data* data = backend_data()) data->pointer_moved = true;
  event.Skip();
}

void ImGui_ImplKTV_OnMouseWheel(wxMouseEvent& event) {
  const int rotation = event.GetWheelRotation();
  if (rotation != 0 && event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL) ImGui_ImplKTV_AddMouseWheel(rotation);
}

void ImGui_ImplKTV_OnMouseButtonDown(int button, bool second_of_double) {
  if (backend_data() && button >= 0 && button < 3) st().new_button_events[button].push_back({true, second_of_double});
}

void ImGui_ImplKTV_OnMouseButtonUp(int button) {
  if (backend_data() && button >= 0 && button < 3) st().new_button_events[button].push_back({false, false});
}

int ImGui_ImplKTV_ButtonOf(const wxMouseEvent& event) {
  switch (event.GetButton()) {
    case wxMOUSE_BTN_LEFT:
      return 0;
    case wxMOUSE_BTN_RIGHT:
      return 1;
    case wxMOUSE_BTN_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

void ImGui_ImplKTV_OnMouseButton(const wxMouseEvent& event) {
  const int button = ImGui_ImplKTV_ButtonOf(event);
  if (event.ButtonDown() || event.ButtonDClick()) {
    ImGui_ImplKTV_OnMouseButtonDown(button, event.ButtonDClick());
  } else if (event.ButtonUp()) {
    ImGui_ImplKTV_OnMouseButtonUp(button);
  }
}

void ImGui_ImplKTV_OnKeyDown(wxKeyEvent& event) {
  if (!backend_data()) return;
  ImGui_ImplKTV_QueueKey(event);
  lowercase_letter(event);
  event.Skip();
}

void ImGui_ImplKTV_OnKeyUp(wxKeyEvent& event) {
  if (!backend_data()) return;
  const int code = event.GetKeyCode();
  ImGui_ImplKTV_QueueKey(event);
  const bool ctrl = read_input().ctrl || event.ControlDown();
  if (!ImGui::GetIO().WantCaptureKeyboard && ctrl && (code == 'C' || code == 'V' || code == 'X')) {
    if (st().clipboard_command) st().clipboard_command(code);
    return;
  }
  lowercase_letter(event);
}

void ImGui_ImplKTV_OnChar(wxKeyEvent& event) {
  if (backend_data()) imgui_add_input_character(event);
}

void ImGui_ImplKTV_QueueKey(const wxKeyEvent& event) {
  if (!backend_data()) return;
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP) return;
  const t_key_event::t_kind kind = type == wxEVT_KEY_DOWN ? t_key_event::t_kind::press : t_key_event::t_kind::release;
  queue_key_event({kind, event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown()});
}

void ImGui_ImplKTV_QueueCharacter(unsigned code) {
  // Control characters come with their key presses, which the GUI takes as keys.
  if (!backend_data() || code < 0x20 || code == 0x7F) return;
  queue_key_event({t_key_event::t_kind::character, static_cast<int>(code), false, false, false});
}
