// KTV_ENCODER: converts videos and picture sequences into frame-cache chunk files in batch.
#include "ktvse_frame.h"

#include "core/ktv_log.h"

#include <wx/app.h>
#include <wx/image.h>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

class ktvse_app : public wxApp {
 public:
  bool OnInit() override {
    // Notices and errors go to the terminal; the operator sees a job's failure in its row and, with
    // "Show Errors", in a box.
    delete wxLog::SetActiveTarget(new ktv_terminal_log);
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
