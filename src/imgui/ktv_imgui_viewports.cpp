// Viewport frames: a GUI window that does not lie wholly inside the main canvas (a panel dragged out of
// the main window, a popup that reaches past its edge) is drawn in a borderless tool frame of its own,
// placed over the window's rectangle on the desktop. The frame's GL canvas shares the program's one GL
// context; its pointer, wheel, key and character events go to the GUI like the main canvas's. The
// frames are drawn only after the main canvas has shown its frame: making the context current on
// another window in the middle of the main canvas's frame loses what that frame had drawn so far.

#include "imgui/ktv_imgui_backend.h"

#include "core/ktv_host.h"
#include "gl/ktv_gl_attributes.h"
#include "imgui/ktv_imgui.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cmath>
#include <map>

namespace {

constexpr int kUnusedFramesBeforeDestroy = 120;  // a hidden frame is kept about four seconds for reuse

class viewport_canvas : public wxGLCanvas {
 public:
  viewport_canvas(wxWindow* parent, const wxGLAttributes& attributes)
      : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "GLCanvas") {
    Bind(wxEVT_MOTION, &ImGui_ImplKTV_OnMotion);
    // Every press and release reaches the GUI as an event too (see ImGui_ImplKTV_OnMouseButtonDown).
    const auto button = [](wxMouseEvent& event) {
      ImGui_ImplKTV_OnMouseButton(event);
      event.Skip();
    };
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_RIGHT_UP,
          wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK, wxEVT_MIDDLE_UP}) {
      Bind(type, button);
    }
    Bind(wxEVT_MOUSEWHEEL, &ImGui_ImplKTV_OnMouseWheel);
    Bind(wxEVT_KEY_DOWN, &ImGui_ImplKTV_OnKeyDown);
    Bind(wxEVT_KEY_UP, &ImGui_ImplKTV_OnKeyUp);
    Bind(wxEVT_CHAR, &ImGui_ImplKTV_OnChar);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC validate(this); });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  }

  // Makes the shared context current here; false while the canvas has no window on the screen.
  bool set_current() {
    ktv_host* host = ktv_get_host();
    wxGLContext* context = host ? host->host_gl_context() : nullptr;
    if (!context || !IsShownOnScreen() || !GetXWindow()) return false;
    return SetCurrent(*context);
  }
};

struct viewport_frame {
  wxFrame* frame = nullptr;  // owned by the toolkit; destroyed through Destroy()
  viewport_canvas* canvas = nullptr;
  int unused = 0;
};

struct viewport_state {
  std::map<std::string, viewport_frame> frames;  // by window name
  std::vector<std::string> to_draw;              // the framed windows of this GUI frame
  bool hidden = false;                           // the main frame is minimised
};

viewport_state& vs() {
  static viewport_state s;
  return s;
}

wxWindow* main_canvas() { return ImGui_ImplKTV_MainWindow(); }

viewport_frame* open_frame(const std::string& name) {
  auto& frames = vs().frames;
  auto it = frames.find(name);
  if (it != frames.end()) return &it->second;
  wxWindow* canvas = main_canvas();
  wxWindow* parent = canvas ? wxGetTopLevelParent(canvas) : nullptr;
  if (!parent) return nullptr;
  viewport_frame f;
  // The window's own name is the frame's title (a task list or a window switcher shows it), without
  // the GUI's hidden "##" part.
  const std::string title = name.substr(0, name.find("##"));
  f.frame =
      new wxFrame(parent, wxID_ANY, wxString::FromUTF8(title.empty() ? std::string("KTV") : title), wxDefaultPosition,
                  wxDefaultSize, wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT, "frame");
  wxGLAttributes attributes;
  ktv_make_gl_attributes(attributes);
  f.canvas = new viewport_canvas(f.frame, attributes);
  return &frames.emplace(name, f).first->second;
}

void destroy_frame(viewport_frame& f) {
  if (f.frame) f.frame->Destroy();
  f.frame = nullptr;
  f.canvas = nullptr;
}

bool lies_inside(const ImGuiWindow* window, float x, float y, float w, float h) {
  constexpr float slack = 1;
  return window->Pos.x >= x - slack && window->Pos.y >= y - slack && window->Pos.x + window->Size.x <= x + w + slack &&
         window->Pos.y + window->Size.y <= y + h + slack;
}

void render_frame(viewport_frame& f, ImDrawData* draw_data, const ImGuiWindow* window) {
  if (!f.canvas || !f.canvas->set_current()) return;
  const wxSize size = f.canvas->GetClientSize();
  const float scale = ImGui_ImplKTV_Scale();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  t_imgui_render_target target;
  target.x = window->Pos.x;
  target.y = window->Pos.y;
  target.width = std::trunc(size.x * scale);
  target.height = std::trunc(size.y * scale);
  const std::string name = window->Name;
  target.include = [&name](const std::string& root) { return root == name; };
  imgui_render_draw_data_into(draw_data, target);
  f.canvas->SwapBuffers();
}

}  // namespace

std::vector<std::string> imgui_viewport_frames_update(ImDrawData* draw_data) {
  std::vector<std::string> framed;
  ktv_host* host = ktv_get_host();
  wxGLContext* context = host ? host->host_gl_context() : nullptr;
  wxWindow* canvas = main_canvas();
  if (!draw_data || !context || !canvas) return framed;
  float cx, cy, cw, ch;
  ImGui_ImplKTV_CanvasRect(cx, cy, cw, ch);
  if (cw <= 0 || ch <= 0) return framed;

  ImGuiContext& g = *GImGui;
  std::vector<const ImGuiWindow*> outside;
  for (const ImGuiWindow* window : g.Windows) {
    if (!window->Active || window->Hidden || (window->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    if (window->Size.x <= 0 || window->Size.y <= 0 || lies_inside(window, cx, cy, cw, ch)) continue;
    outside.push_back(window);
  }
  for (auto& [name, f] : vs().frames) ++f.unused;
  const float scale = ImGui_ImplKTV_Scale();
  for (const ImGuiWindow* window : outside) {
    viewport_frame* f = open_frame(window->Name);
    if (!f || !f->frame) continue;
    f->unused = 0;
    framed.push_back(window->Name);
    const wxPoint position = ImGui_ImplKTV_GuiToDesktop(window->Pos.x, window->Pos.y);
    const wxSize size(static_cast<int>(std::trunc(window->Size.x / scale)),
                      static_cast<int>(std::trunc(window->Size.y / scale)));
    if (f->frame->GetPosition() != position) f->frame->Move(position);
    if (f->frame->GetClientSize() != size) f->frame->SetClientSize(size);
    // Shown over the main window without taking its keyboard: the operator's keys go on reaching the
    // canvas (a raised window would be given the input focus).
    if (!vs().hidden && !f->frame->IsShown()) f->frame->ShowWithoutActivating();
  }
  for (auto it = vs().frames.begin(); it != vs().frames.end();) {
    viewport_frame& f = it->second;
    if (f.unused > 0 && f.frame && f.frame->IsShown()) f.frame->Hide();
    if (f.unused > kUnusedFramesBeforeDestroy) {
      destroy_frame(f);
      it = vs().frames.erase(it);
    } else {
      ++it;
    }
  }
  vs().to_draw = vs().hidden ? std::vector<std::string>{} : framed;
  return framed;
}

void imgui_viewport_frames_render() {
  std::vector<std::string> names;
  names.swap(vs().to_draw);
  ktv_host* host = ktv_get_host();
  wxGLContext* context = host ? host->host_gl_context() : nullptr;
  ImDrawData* draw_data = ImGui::GetCurrentContext() ? ImGui::GetDrawData() : nullptr;
  if (names.empty() || !context || !draw_data) return;
  for (const std::string& name : names) {
    auto it = vs().frames.find(name);
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    if (it != vs().frames.end() && window) render_frame(it->second, draw_data, window);
  }
  if (auto* gl_canvas = dynamic_cast<wxGLCanvas*>(main_canvas())) gl_canvas->SetCurrent(*context);
}

size_t imgui_viewport_frame_count() {
  size_t shown = 0;
  for (const auto& [name, f] : vs().frames) {
    if (f.frame && f.frame->IsShown()) ++shown;
  }
  return shown;
}

wxFrame* imgui_viewport_frame_of(const std::string& window_name) {
  auto it = vs().frames.find(window_name);
  return it == vs().frames.end() ? nullptr : it->second.frame;
}

void imgui_viewport_frames_destroy() {
  for (auto& [name, f] : vs().frames) destroy_frame(f);
  vs().frames.clear();
  vs().to_draw.clear();
  vs().hidden = false;
}

void ImGui_ImplKTV_ShowViewportWindows(bool hidden) {
  vs().hidden = hidden;
  for (auto& [name, f] : vs().frames) {
    if (!f.frame) continue;
    if (hidden) {
      f.frame->Hide();
    } else if (f.unused == 0) {
      f.frame->ShowWithoutActivating();
    }
  }
}
