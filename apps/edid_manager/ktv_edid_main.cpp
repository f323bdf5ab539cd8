// KTV_EDID_MGR: lists the graphics cards with their connectors and displays, saves their EDIDs and
// saves and restores the display configuration.
//
//   ktv_edid_mgr [--drm-root DIR]   DIR: the kernel's DRM folder (default /sys/class/drm)
#include "ktv_edframe.h"

#include "core/ktv_log.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/intl.h>

class ktv_edid_app : public wxApp {
 public:
  void OnInitCmdLine(wxCmdLineParser& parser) override {
    wxApp::OnInitCmdLine(parser);
    parser.AddOption("", "drm-root", "the folder of the kernel's DRM files (default /sys/class/drm)");
  }
  bool OnCmdLineParsed(wxCmdLineParser& parser) override {
    wxString root;
    if (parser.Found("drm-root", &root)) drm_root_ = std::string(root.utf8_str());
    return wxApp::OnCmdLineParsed(parser);
  }
  bool OnInit() override {
    // Notices go to the terminal; the operator sees what matters in message boxes.
    delete wxLog::SetActiveTarget(new ktv_terminal_log);
    if (!wxApp::OnInit()) return false;
    locale_.Init(wxLANGUAGE_DEFAULT);
    locale_.AddCatalog("ktv_edid_mgr_app");
    wxInitAllImageHandlers();
    frame_ = new ktv_edframe(nullptr, drm_root_);
    frame_->Show();
    return true;
  }

 private:
  wxLocale locale_;
  ktv_edframe* frame_ = nullptr;
  std::string drm_root_ = "/sys/class/drm";
};

wxIMPLEMENT_APP(ktv_edid_app);
