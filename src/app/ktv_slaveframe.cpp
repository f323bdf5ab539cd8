/*
 * Passes focus, size changes and key events of a top-level frame on to the canvas given through
 * set_canvas, and turns an ordinary close into hiding the window. Every forwarding step tests
 * canvas_ first, because events can arrive before a canvas is set.
 */
#include "app/ktv_slaveframe.h"

#include "app/ktv_glslavecanvas.h"
#include "core/ktv_configuration.h"

// clang-format off
wxBEGIN_EVENT_TABLE(ktvSlaveframe, wxFrame)
  EVT_SIZE(ktvSlaveframe::OnSize)
  EVT_CLOSE(ktvSlaveframe::OnClose)
  EVT_ERASE_BACKGROUND(ktvSlaveframe::OnEraseBackground)
  EVT_KEY_DOWN(ktvSlaveframe::OnKeyDown)
  EVT_KEY_UP(ktvSlaveframe::OnKeyUp)
wxEND_EVENT_TABLE()
// clang-format on

ktvSlaveframe::ktvSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                             const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, position, size, style, name) {}

ktvSlaveframe::~ktvSlaveframe() = default;

void ktvSlaveframe::SetFocus() {
  if (canvas_) canvas_->SetFocus();
}

void ktvSlaveframe::OnSize(wxSizeEvent& event) {
  if (canvas_) canvas_->SetSize(GetClientSize());
  event.Skip();
}

void ktvSlaveframe::OnClose(wxCloseEvent& event) {
  {
    // Cleared before the window hides, because the frame loop shows or hides it from this setting
    // and would otherwise bring it back.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/windows/out/", "showoutwin", false);
  }
  if (event.CanVeto()) {
    event.Veto();
    Hide();
  }
}

// Handling the event without Skip keeps the toolkit from filling the background, which would
// flicker under the canvas.
void ktvSlaveframe::OnEraseBackground(wxEraseEvent&) {}

// Keys that reach the frame itself (its canvas does not have the focus) take the canvas's way.
void ktvSlaveframe::OnKeyDown(wxKeyEvent& event) {
  if (canvas_) canvas_->OnKeyDown(event);
}

void ktvSlaveframe::OnKeyUp(wxKeyEvent& event) {
  if (canvas_) canvas_->OnKeyUp(event);
}
