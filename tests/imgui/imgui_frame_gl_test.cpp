// The GUI's frame on a real GL context: typed text in every script, the backend's pointer, key,
// wheel and time input, rendering into a framebuffer (windows over windows exactly as if every command
// were drawn in full), placeholders and their depths, the layout file.

#include "imgui_test_fixture.h"

#include "core/ktv_configuration.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "support/ktv_gl_readback.h"
#include "support/ktv_test_env.h"

#include <wx/event.h>
#include <wx/filename.h>

#include <sys/stat.h>

#include <cfloat>
#include <filesystem>
#include <cstring>
#include <functional>

namespace ktv::test {

void recording_placeholder::draw() {
  const t_gl_matrix m = glstate_get_matrix(GL_MODELVIEW_MATRIX);
  x1 = m[12];
  y1 = m[13] - m[5];  // the box's y2 of -1 is the window's top
  x2 = m[12] + m[0];
  y2 = m[13];
  depth = m[14];
  ++draws;
}

namespace {

wxKeyEvent char_event(wxChar unicode, int key_code) {
  wxKeyEvent event(wxEVT_CHAR);
  event.m_uniChar = unicode;
  event.m_keyCode = key_code;
  return event;
}

class imgui_frame : public imgui_gl_test {
 protected:
  // A focused text field in a window at the canvas's top left; returns its text after `frames`.
  std::string type_into_field(const std::function<void()>& typing) {
    char buffer[256] = "";
    const std::string window = "typing " + std::to_string(++fields_);
    auto body = [&] {
      ImGui::SetNextWindowPos(gui_point(0, 0));
      ImGui::SetNextWindowSize(ImVec2(200, 100));
      ImGui::Begin(window.c_str());
      if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##field", buffer, sizeof buffer);
      ImGui::End();
    };
    frame(body);
    frame(body);
    frame(body);
    typing();
    frame(body);
    frame(body);
    return buffer;
  }
  int fields_ = 0;
};

TEST_F(imgui_frame, typed_text_reaches_the_gui_in_every_script) {
  EXPECT_EQ(type_into_field([] {
              for (uint32_t code : {uint32_t('a'), 0x142u /* ł */, 0x416u /* Ж */, 0x3A9u /* Ω */, 300u, 301u})
                imgui_add_input_character(code);
            }),
            "a\xC5\x82\xD0\x96\xCE\xA9\xC4\xAC\xC4\xAD");
  // Keys that ImGui takes as key events never arrive as characters, and neither does 0.
  EXPECT_EQ(type_into_field([] {
              for (uint32_t code : {8u, 9u, 13u, 27u, 127u, 0u}) imgui_add_input_character(code);
            }),
            "");
  // From toolkit character events: a special key (arrow, key code 314) carries no character.
  EXPECT_EQ(type_into_field([] {
              wxKeyEvent letter = char_event(0x142, 0x142);
              imgui_add_input_character(letter);
              wxKeyEvent arrow = char_event(WXK_NONE, WXK_LEFT);
              imgui_add_input_character(arrow);
              wxKeyEvent tab = char_event(WXK_TAB, WXK_TAB);
              ImGui_ImplKTV_OnChar(tab);
              wxKeyEvent cyrillic = char_event(0x44F, 0x44F);
              ImGui_ImplKTV_OnChar(cyrillic);
            }),
            "\xC5\x82\xD1\x8F");
}

TEST_F(imgui_frame, the_pointer_is_known_over_gui_windows_and_unavailable_elsewhere) {
  auto body = [&] {
    ImGui::SetNextWindowPos(gui_point(10, 10));
    ImGui::SetNextWindowSize(ImVec2(100, 80));
    ImGui::Begin("pointer");
    ImGui::End();
  };
  // Outside every window, with nothing to keep it: unavailable.
  point_at(200, 200);
  frame(body);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX);
  // The canvas lets the GUI take the mouse: the position is passed, mapped from the desktop.
  point_at(50, 40);
  frame(body, true);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, gui_point(50, 40).x);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, gui_point(50, 40).y);
  // Resting over the window, the GUI keeps it without the canvas's help; buttons follow the state.
  input.left = true;
  frame(body);
  frame(body);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, gui_point(50, 40).x);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  EXPECT_TRUE(imgui_may_take_mouse());
  input.left = false;
  // Leaving every window while no item is active: unavailable after the grace frames.
  point_at(200, 200);
  for (int i = 0; i < 3; ++i) frame(body);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

// A click that a menu, a dialog or another program's window took never reaches the GUI beneath:
// while a menu of the main window is open, no window of the program has the focus, or a modal
// dialog or a tool window is open, the GUI sees no pointer, even resting over its window and with
// the canvas asking it to keep the mouse. A click on a button there presses nothing; once the
// reason is gone the same click does.
TEST_F(imgui_frame, a_menu_a_dialog_or_lost_focus_withholds_every_click) {
  int presses = 0;
  auto body = [&] {
    ImGui::SetNextWindowPos(gui_point(10, 10));
    ImGui::SetNextWindowSize(ImVec2(120, 80));
    ImGui::Begin("buttons");
    if (ImGui::Button("press", ImVec2(100, 40))) ++presses;
    ImGui::End();
  };
  const auto click = [&] {
    for (bool down : {false, true, true, false, false}) {
      input.left = down;
      frame(body, imgui_may_take_mouse());
    }
  };
  point_at(50, 40);
  struct row {
    const char* reason;
    std::function<void()> set, reset;
  };
  const row rows[] = {
      {"menu open", [&] { host.menu_open = true; }, [&] { host.menu_open = false; }},
      {"no focus", [&] { host.has_focus = false; }, [&] { host.has_focus = true; }},
      {"modal dialog", [&] { host.tool_windows = {canvas()}; }, [&] { host.tool_windows.clear(); }},
  };
  for (const row& r : rows) {
    presses = 0;
    frame(body, true);
    frame(body, true);
    r.set();
    EXPECT_FALSE(imgui_may_take_mouse()) << r.reason;
    frame(body, true);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX) << r.reason;
    click();
    EXPECT_EQ(presses, 0) << r.reason;
    r.reset();
    frame(body, true);
    EXPECT_TRUE(imgui_may_take_mouse()) << r.reason;
    click();
    EXPECT_EQ(presses, 1) << r.reason;
  }
  // Files dragged in from another program, which has the focus: the GUI keeps the pointer for the
  // drop.
  host.has_focus = false;
  host.drag_over = true;
  input.left = true;
  frame(body, false);
  frame(body, false);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, gui_point(50, 40).x);
  input.left = false;
}

TEST_F(imgui_frame, keys_wheel_and_time_come_through_the_backend) {
  // The first frame runs 1/60 s; a frame at the same clock gets 1 ms.
  ImGui_ImplKTV_NewFrame(false);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 1.0f / 60);
  imgui_render();
  ImGui_ImplKTV_NewFrame(false);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 0.001f);
  imgui_render();

  // A press and its release between two frames: the next frame shows the key pressed, the one
  // after released.
  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = 'A';
  ImGui_ImplKTV_OnKeyDown(down);
  EXPECT_EQ(down.m_keyCode, 'a');  // the toolkit goes on with the lower-case letter
  wxKeyEvent up(wxEVT_KEY_UP);
  up.m_keyCode = 'A';
  ImGui_ImplKTV_OnKeyUp(up);
  bool pressed = false;
  frame([&] { pressed = ImGui::IsKeyPressed('A', false); });
  EXPECT_TRUE(pressed);
  frame([] {});
  EXPECT_FALSE(ImGui::GetIO().KeysDown['A']);
  wxKeyEvent huge(wxEVT_KEY_DOWN);
  huge.m_keyCode = 100000;  // outside the key table: nothing changes, nothing breaks
  ImGui_ImplKTV_OnKeyDown(huge);
  frame([] {});

  // Return opens dialogs, which take its release: once the live state says it is up, the GUI lets
  // it go, so it never sticks.
  wxKeyEvent enter(wxEVT_KEY_DOWN);
  enter.m_keyCode = WXK_RETURN;
  ImGui_ImplKTV_OnKeyDown(enter);
  input.enter = true;
  frame([] {});
  frame([] {});
  EXPECT_TRUE(ImGui::GetIO().KeysDown[WXK_RETURN]) << "held";
  input.enter = false;
  frame([] {});
  EXPECT_FALSE(ImGui::GetIO().KeysDown[WXK_RETURN]);

  // One wheel event is one step whatever its size; the operator's reverse setting turns it round.
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = 240;
  ImGui_ImplKTV_OnMouseWheel(wheel);
  wxMouseEvent still(wxEVT_MOUSEWHEEL);
  ImGui_ImplKTV_OnMouseWheel(still);  // rotation 0 adds nothing
  float wheel_seen = 0;
  frame([&] { wheel_seen = ImGui::GetIO().MouseWheel; });
  EXPECT_FLOAT_EQ(wheel_seen, 1.0f);
  config->set_bool("/windows/misc/", "reverse_mousewheel", true);
  ImGui_ImplKTV_OnMouseWheel(wheel);
  frame([&] { wheel_seen = ImGui::GetIO().MouseWheel; });
  EXPECT_FLOAT_EQ(wheel_seen, -1.0f);
  config->set_bool("/windows/misc/", "reverse_mousewheel", false);
}

// A key chord or a click that begins and ends between two frames (a short tap, a scripted key) still
// acts: Ctrl+A selects the whole field, so the next character replaces it; a click presses a button.
TEST_F(imgui_frame, a_press_shorter_than_a_frame_still_acts) {
  char buffer[64] = "";
  bool clicked = false;
  ImVec2 button_centre;
  auto body = [&] {
    ImGui::SetNextWindowPos(gui_point(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("taps");
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", buffer, sizeof buffer);
    if (ImGui::Button("press", ImVec2(80, 30))) clicked = true;
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    button_centre = ImVec2((lo.x + hi.x) / 2 - gui_point(0, 0).x, (lo.y + hi.y) / 2 - gui_point(0, 0).y);
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) frame(body);
  for (uint32_t code : {uint32_t('a'), uint32_t('b'), uint32_t('c')}) imgui_add_input_character(code);
  frame(body);
  ASSERT_STREQ(buffer, "abc");
  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = 'A';
  down.m_controlDown = true;
  ImGui_ImplKTV_OnKeyDown(down);
  wxKeyEvent up(wxEVT_KEY_UP);
  up.m_keyCode = 'A';
  ImGui_ImplKTV_OnKeyUp(up);  // Ctrl is let go too before the frame: the live state says no
  frame(body);
  frame(body);
  imgui_add_input_character('x');
  frame(body);
  EXPECT_STREQ(buffer, "x") << "Ctrl+A selected the whole text";

  // The pointer over the button; the button goes down and up before the next frame.
  point_at(static_cast<int>(button_centre.x), static_cast<int>(button_centre.y));
  frame(body, true);
  ImGui_ImplKTV_OnMouseButtonDown(0, false);
  frame(body, true);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]) << "the frame sees the short press";
  frame(body, true);
  frame(body, true);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  EXPECT_TRUE(clicked) << "a click shorter than a frame presses the button";

  // Both clicks of a double click before one frame (a slow frame): each press gets a frame of its
  // own after a frame with the button up, and the GUI sees a double click exactly when the window
  // system made the second press one: however long the frames took (a busy machine), and not for
  // two clicks that only waited for the same frame.
  const auto double_click_seen = [&](bool second_of_double, int slower_by_ms) {
    bool double_clicked = false;
    const auto watch = [&] {
      body();
      double_clicked = double_clicked || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    };
    for (int i = 0; i < 40; ++i) frame(body, true);  // past the double-click time of earlier clicks
    clicked = false;
    ImGui_ImplKTV_OnMouseButtonDown(0, false);
    ImGui_ImplKTV_OnMouseButtonDown(0, second_of_double);
    std::vector<bool> shown_down;
    for (int i = 0; i < 4; ++i) {
      clock_ms += slower_by_ms;
      frame(watch, true);
      shown_down.push_back(ImGui::GetIO().MouseDown[0]);
    }
    EXPECT_EQ(shown_down, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(clicked);
    return double_clicked;
  };
  EXPECT_TRUE(double_click_seen(true, 0));
  EXPECT_TRUE(double_click_seen(true, 250)) << "slow frames keep a double click";
  EXPECT_FALSE(double_click_seen(false, 0)) << "two clicks that waited for one frame";

  // A busy loop: a frame sees the button held before the press's event is handled, which comes a
  // frame later (while the button is still held, or after it was let go). Either way it is one
  // click, not two (a toggle pressed once changes once).
  for (const bool released_before_the_event : {false, true}) {
    int clicks = 0;
    const auto count = [&] {
      clicked = false;
      body();
      if (clicked) ++clicks;
    };
    for (int i = 0; i < 40; ++i) frame(count, true);  // past the double-click time of the clicks above
    clock_ms += 1000;
    frame(count, true);
    input.left = true;
    frame(count, true);
    if (released_before_the_event) input.left = false;
    ImGui_ImplKTV_OnMouseButtonDown(0, false);
    frame(count, true);
    input.left = false;
    for (int i = 0; i < 4; ++i) frame(count, true);
    EXPECT_EQ(clicks, 1) << (released_before_the_event ? "released before its event" : "held at its event");
  }
}

// Keys typed faster than the frames (a slow frame while the operator types, a scripted entry): every
// press, release and character reaches the field in the order typed, over as many frames as it takes;
// a Return tap between two frames commits the field.
TEST_F(imgui_frame, keys_typed_between_frames_all_reach_the_field_in_order) {
  const auto key = [](int code, wxEventType type, bool ctrl = false) {
    wxKeyEvent event(type);
    event.m_keyCode = code;
    event.m_controlDown = ctrl;
    ImGui_ImplKTV_QueueKey(event);
  };
  const auto tap = [&](int code, bool ctrl = false) {
    key(code, wxEVT_KEY_DOWN, ctrl);
    key(code, wxEVT_KEY_UP, ctrl);
  };
  const auto text = [](const char* typed) {
    for (const char* c = typed; *c; ++c) imgui_add_input_character(static_cast<uint8_t>(*c));
  };
  char buffer[128] = "";
  int commits = 0;
  auto body = [&] {
    ImGui::SetNextWindowPos(gui_point(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("fast typing");
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##field", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
      ++commits;
      ImGui::SetKeyboardFocusHere(-1);  // the field stays open for the next entry
    }
    ImGui::End();
  };
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame(body);
  };
  frames(3);

  struct row {
    const char* what;
    std::function<void()> typing;
    const char* expected;
  };
  const row rows[] = {
      {"text, two BackSpaces, text",
       [&] {
         text("hello");
         tap(WXK_BACK);
         tap(WXK_BACK);
         text("p");
       },
       "help"},
      {"a key between characters",
       [&] {
         text("ab");
         tap(WXK_LEFT);
         text("X");
         tap(WXK_END);
         text("c");
       },
       "aXbc"},
      {"Ctrl+A, then text replacing it",
       [&] {
         text("old");
         tap('A', true);
         text("new");
       },
       "new"},
      {"20 BackSpaces",
       [&] {
         text("0123456789abcdefghijklmnopqrst");
         for (int i = 0; i < 20; ++i) tap(WXK_BACK);
       },
       "0123456789"},
  };
  for (const row& r : rows) {
    tap('A', true);
    tap(WXK_DELETE);
    frames(3);
    ASSERT_STREQ(buffer, "") << r.what;
    r.typing();
    frames(60);
    EXPECT_STREQ(buffer, r.expected) << r.what;
  }

  // Return pressed and let go between two frames commits the field once.
  ASSERT_EQ(commits, 0);
  tap('A', true);
  tap(WXK_DELETE);
  text("commit me");
  tap(WXK_RETURN);
  frames(10);
  EXPECT_EQ(commits, 1);
  EXPECT_STREQ(buffer, "commit me");

  // A held key's auto-repeat presses queue only behind a few events: let go, it stops acting soon.
  tap('A', true);
  tap(WXK_DELETE);
  text("0123456789abcdefghijklmnopqrstuvwxyz");
  frames(2);
  key(WXK_BACK, wxEVT_KEY_DOWN);
  for (int i = 0; i < 30; ++i) key(WXK_BACK, wxEVT_KEY_DOWN);  // auto-repeat: no release between
  key(WXK_BACK, wxEVT_KEY_UP);
  frames(60);
  const size_t left = std::strlen(buffer);
  EXPECT_GE(left, 36u - 8u) << buffer;
  EXPECT_LT(left, 36u) << "the press itself deletes";
}

TEST_F(imgui_frame, ctrl_c_on_a_viewport_runs_the_copy_command_unless_a_text_field_has_the_keys) {
  std::vector<int> commands;
  ImGui_ImplKTV_SetClipboardCommandHook([&](int key) { commands.push_back(key); });
  wxKeyEvent up(wxEVT_KEY_UP);
  up.m_keyCode = 'C';
  up.SetControlDown(true);
  frame([] {});
  ImGui_ImplKTV_OnKeyUp(up);
  EXPECT_EQ(commands, std::vector<int>{'C'});
  type_into_field([&] { ImGui_ImplKTV_OnKeyUp(up); });
  EXPECT_EQ(commands.size(), 1u);
  ImGui_ImplKTV_SetClipboardCommandHook({});
}

TEST_F(imgui_frame, a_frame_renders_into_a_framebuffer) {
  constexpr int size = 128;
  GLuint fbo = 0, color = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  const ImVec2 origin = gui_point(0, 0);
  clock_ms += 33;
  frame_clock_set(clock_ms);
  ImGui_ImplKTV_NewFrame(false);
  ImGui::SetNextWindowPos(ImVec2(origin.x + 32, origin.y + 32));
  ImGui::SetNextWindowSize(ImVec2(64, 64));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 0, 0, 1));
  ImGui::Begin("red", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
  ImGui::Text("KTV \xC5\x82");
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::Render();
  t_imgui_render_target target;
  target.x = origin.x;
  target.y = origin.y;
  target.width = size;
  target.height = size;
  imgui_render_draw_data_into(ImGui::GetDrawData(), target);

  const wxImage image = read_back_image(size, size);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &color);
  save_png(image, (wxFileName::GetTempDir() + "/ktv_imgui_frame.png").utf8_string());
  // The window's background fills its rectangle; outside it the clear colour stays.
  EXPECT_EQ(image.GetRed(80, 80), 255);
  EXPECT_EQ(image.GetBlue(80, 80), 0);
  EXPECT_EQ(image.GetBlue(10, 10), 255);
  EXPECT_EQ(image.GetRed(10, 10), 0);
  EXPECT_EQ(image.GetBlue(110, 110), 255);
  // Some text pixels were drawn in the window's first line.
  int light = 0;
  for (int x = 34; x < 94; ++x) {
    for (int y = 34; y < 54; ++y) light += image.GetGreen(x, y) > 128;
  }
  EXPECT_GT(light, 10);
}

// Every command of the draw data in full, each in its clip rectangle: the frame as it was drawn
// before commands were cut to what shows.
void draw_every_command_in_full(ImDrawData* data, const t_imgui_render_target& target) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(target.x, target.x + target.width, target.y + target.height, target.y, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, static_cast<int>(target.width), static_cast<int>(target.height));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const char* v = reinterpret_cast<const char*>(list->VtxBuffer.Data);
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), v + IM_OFFSETOF(ImDrawVert, pos));
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), v + IM_OFFSETOF(ImDrawVert, uv));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), v + IM_OFFSETOF(ImDrawVert, col));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const float x1 = cmd.ClipRect.x - target.x, y1 = cmd.ClipRect.y - target.y;
      const float x2 = cmd.ClipRect.z - target.x, y2 = cmd.ClipRect.w - target.y;
      if (x2 <= x1 || y2 <= y1) continue;
      glScissor(static_cast<GLint>(x1), static_cast<GLint>(target.height - y2), static_cast<GLsizei>(x2 - x1),
                static_cast<GLsizei>(y2 - y1));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.GetTexID())));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT,
                     list->IdxBuffer.Data + cmd.IdxOffset);
    }
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(imgui_frame, windows_over_windows_render_as_if_every_command_were_drawn_in_full) {
  static_assert(sizeof(ImDrawIdx) == 2);
  constexpr int size = 160;
  GLuint fbo = 0, color = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  // Panels over a background window, a child, text, a translucent window and a picture.
  const ImVec2 o = gui_point(0, 0);
  clock_ms += 33;
  frame_clock_set(clock_ms);
  ImGui_ImplKTV_NewFrame(false);
  const auto window = [&](const char* name, float x, float y, float w, float h, ImVec4 bg) {
    ImGui::SetNextWindowPos(ImVec2(o.x + x, o.y + y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
  };
  window("back", 0, 0, 160, 160, ImVec4(0.2f, 0.2f, 0.2f, 1));
  ImGui::Text("under everything");
  ImGui::End();
  window("panel", 10.5f, 20, 120, 110, ImVec4(0.1f, 0.3f, 0.1f, 1));
  ImGui::Text("panel text");
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.4f, 0.1f, 0.1f, 1));
  ImGui::BeginChild("child", ImVec2(80, 50), true);
  ImGui::Button("button");
  ImGui::Image(ImGui::GetIO().Fonts->TexID, ImVec2(40, 20));
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::End();
  window("glass", 60, 60, 90, 90, ImVec4(0.2f, 0.2f, 0.8f, 0.5f));
  ImGui::Text("over the child");
  ImGui::End();
  window("top", 100, 5, 50, 40, ImVec4(0.9f, 0.9f, 0.9f, 1));
  ImGui::End();
  ImGui::Render();
  t_imgui_render_target target;
  target.x = o.x;
  target.y = o.y;
  target.width = size;
  target.height = size;

  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw_every_command_in_full(ImGui::GetDrawData(), target);
  const wxImage full = read_back_image(size, size);
  glClear(GL_COLOR_BUFFER_BIT);
  imgui_render_draw_data_into(ImGui::GetDrawData(), target);
  const wxImage cut = read_back_image(size, size);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &color);
  ASSERT_TRUE(full.IsOk() && cut.IsOk());
  int differing = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      differing += full.GetRed(x, y) != cut.GetRed(x, y) || full.GetGreen(x, y) != cut.GetGreen(x, y) ||
                   full.GetBlue(x, y) != cut.GetBlue(x, y);
  if (differing) {
    save_png(full, (wxFileName::GetTempDir() + "/ktv_imgui_full.png").utf8_string());
    save_png(cut, (wxFileName::GetTempDir() + "/ktv_imgui_cut.png").utf8_string());
  }
  EXPECT_EQ(differing, 0);
  // The frame is not trivially the same: the panels and the glass are there.
  EXPECT_NE(full.GetRed(20, 20), full.GetRed(70, 120));
}

TEST_F(imgui_frame, each_window_gets_a_placeholder_over_its_rectangle_stacked_by_draw_order) {
  const ImVec2 origin = gui_point(0, 0);
  auto body = [&] {
    for (int i = 0; i < 3; ++i) {
      ImGui::SetNextWindowPos(ImVec2(origin.x + 10 + 60 * i, origin.y + 20 + 10 * i));
      ImGui::SetNextWindowSize(ImVec2(50, 40));
      ImGui::Begin(("w" + std::to_string(i)).c_str(), nullptr, ImGuiWindowFlags_NoTitleBar);
      ImGui::End();
    }
  };
  frame(body);
  frame(body);
  ASSERT_EQ(link.made.size(), imgui_window_dummy_count());
  // Making a placeholder keeps the active widget: saved before, restored after.
  ASSERT_GE(link.calls.size(), 3u);
  EXPECT_EQ(link.calls[0], "get_active");
  EXPECT_EQ(link.calls[1], "make");
  EXPECT_EQ(link.calls[2], "set_active");
  float previous_depth = 0;
  for (int i = 0; i < 3; ++i) {
    auto dummy = std::static_pointer_cast<recording_placeholder>(imgui_window_dummy("w" + std::to_string(i)));
    ASSERT_TRUE(dummy);
    EXPECT_FLOAT_EQ(dummy->x1, 10 + 60 * i);
    EXPECT_FLOAT_EQ(dummy->y1, 20 + 10 * i);
    EXPECT_FLOAT_EQ(dummy->x2, 60 + 60 * i);
    EXPECT_FLOAT_EQ(dummy->y2, 60 + 10 * i);
    EXPECT_GT(dummy->depth, previous_depth);
    if (i > 0) {
      EXPECT_NEAR(dummy->depth - previous_depth, 0.0001, 1e-5);
    }
    previous_depth = dummy->depth;
  }
  // Nothing of GL's mirrored state is left changed by the render.
  EXPECT_TRUE(gl_is_enabled(GL_DEPTH_TEST) == static_cast<bool>(glIsEnabled(GL_DEPTH_TEST)));
  EXPECT_TRUE(gl_is_enabled(GL_BLEND) == static_cast<bool>(glIsEnabled(GL_BLEND)));
}

TEST_F(imgui_frame, registry_names_follow_the_windows_and_popups_open_once) {
  imgui_window_registry_add("never drawn", {});
  frame([] {});
  EXPECT_EQ(imgui_window_registry_size(), 1u);  // a fresh name waits for its window one frame
  frame([] {});
  EXPECT_EQ(imgui_window_registry_size(), 0u);

  EXPECT_EQ(imgui_pending_window_name(nullptr), nullptr);
  imgui_pending_window_name("element popup");
  EXPECT_STREQ(imgui_pending_window_name(nullptr), "element popup");
  EXPECT_EQ(imgui_pending_window_name(nullptr), nullptr);
  imgui_pending_window_name("element popup");
  bool opened = false;
  frame([] {});  // the render opens the pending popup
  frame([&] {
    if (ImGui::BeginPopup("element popup")) {
      opened = true;
      ImGui::EndPopup();
    }
  });
  EXPECT_TRUE(opened);
}

TEST_F(imgui_frame, the_layout_file_is_named_for_the_language_and_helpers_write_their_defaults) {
  EXPECT_EQ(imgui_ini_path(), ktv_configuration::config_directory() + "/imgui_En_US_V7.ini");
  frame([] {
    ImGui::Begin("saved");
    ImGui::End();
  });
  ASSERT_TRUE(imgui_save_layout_file());
  EXPECT_TRUE(wxFileName::FileExists(wxString::FromUTF8(imgui_ini_path())));

  wxArrayString items;
  items.Add("a");
  items.Add("bc");
  EXPECT_EQ(imgui_combo_items(items), std::string("a\0bc\0\0\0", 7));
  const char* text = nullptr;
  EXPECT_TRUE(imgui_combo_item_getter(&items, 1, &text));
  EXPECT_STREQ(text, "bc");
  EXPECT_FLOAT_EQ(imgui_tooltip_width_px(), 300);
  EXPECT_EQ(config->get_int("/windows/imgui/", "tooltip_width_px", -1), 300);
}

TEST_F(imgui_frame, a_layout_file_that_is_no_bounded_regular_file_is_kept_aside) {
  const std::string path = imgui_ini_path();
  const std::string outside = ktv::test::fresh_folder("layout-outside") + "/layout.ini";
  ktv::test::write_file(outside, "[Window][elsewhere]\nPos=1,1\n");
  struct {
    const char* what;
    std::function<void()> make;
  } rows[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [&] { std::filesystem::create_directory(path); }},
      {"oversize", [&] { ktv::test::write_file(path, std::string(5u << 20, '[')); }},
      {"a link out of the folder", [&] { std::filesystem::create_symlink(outside, path); }},
  };
  for (const auto& row : rows) {
    for (const auto& entry : std::filesystem::directory_iterator(ktv_configuration::config_directory())) {
      std::filesystem::remove_all(entry.path());
    }
    row.make();
    imgui_load_layout_file();  // returns at once, also for a FIFO without a writer
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ktv_configuration::config_directory())) {
      if (entry.path().filename().string().find("_V7.ini.damaged-") != std::string::npos) ++kept;
    }
    EXPECT_EQ(kept, 1) << row.what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << row.what;
    EXPECT_TRUE(imgui_save_layout_file()) << row.what << ": the next save writes a new file";
  }
  EXPECT_EQ(ktv::test::read_file(outside), "[Window][elsewhere]\nPos=1,1\n");
}

}  // namespace
}  // namespace ktv::test
