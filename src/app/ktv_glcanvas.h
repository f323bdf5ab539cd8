#pragma once
// The main GL canvas: its first GL initialisation creates the engine managers and its GL shut-down
// tears them down; it draws the program's frames.

#include <wx/glcanvas.h>

#include <chrono>
#include <memory>
#include <string>

class ktv_configuration;
class ktv_globalmediacache;
class ktv_heapmanager;

class ktvGLCanvas : public wxGLCanvas {
 public:
  ktvGLCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLCanvas() override;

  // The required OpenGL extensions that the driver lacks, one per line; empty when none is missing.
  std::string check_gl_extensions();
  // Creates the engine managers (once).
  void InitGL();
  // Tears the engine down, saves the configuration store and releases it.
  void ShutdownGL();
  // Applies "/performance/" "vsync" to the shared context.
  void apply_vsync();

  bool is_initialised() const { return initialised_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void draw_frame();

  bool initialised_ = false;
  ktv_configuration* config_ = nullptr;  // the reference held from InitGL to ShutdownGL
  ktv_heapmanager* heap_ = nullptr;      // the reference held from InitGL to ShutdownGL
  std::unique_ptr<ktv_globalmediacache> media_cache_;  // g_globalmediacache, owned by the canvas
  std::chrono::steady_clock::time_point clock_start_;
  wxDECLARE_EVENT_TABLE();
};
