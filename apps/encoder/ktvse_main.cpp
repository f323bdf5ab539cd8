// KTV_ENCODER: converts videos and picture sequences into frame-cache chunk files in batch.
#include "ktvse_frame.h"

#include <wx/app.h>
#include <wx/image.h>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

class ktvse_app : public wxApp {
 public:
  bool OnInit() override {
    FreeImage_Initialise();
    frame_ = new ktvse_frame;
    frame_->Show();
    return true;
  }
  int OnExit() override {
    FreeImage_DeInitialise();
    return wxApp::OnExit();
  }

 private:
  ktvse_frame* frame_ = nullptr;
};

wxIMPLEMENT_APP(ktvse_app);
