#pragma once
// ktv_dialogdmxgrabber: the modal dialog in which the operator lays out the DMX grabber's matrix
// fixture: pixels across and down, the start channel, and the channels of one pixel (channels
// before and after the colour channels, and the colours as "RGB", "RGBW" or "RGB Sum"), with a
// 16 x 32 preview of the universe. It edits the grabber's fixture in place: "Load Fixture" and
// "Save Fixture" act on it at once, OK writes the controls into it.
//
// A layout of more than one universe (512 channels) is warned about once when a change makes it
// so, and OK refuses it. A fixture file that cannot be written is reported.
//
// ktv_fixturesaver: the fixture as a document of its own ("*.ktv_dmx_fixture").
//
// GUI thread only.

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ktv_filesaveable.h"
#include "protocols/ktv_dmx_fixture.h"

class wxSpinCtrl;
class wxChoice;
class wxGrid;
class wxSpinEvent;
class wxCommandEvent;

// The channels of one pixel: colour channels 3 ("RGB"), 4 ("RGBW") or 1 ("RGB Sum").
enum t_dmx_grab_type : int32_t { DMX_GRAB_RGB = 0, DMX_GRAB_RGBW = 1, DMX_GRAB_RGB_SUM = 2 };

struct t_dmx_grabber_layout {
  int32_t columns = 0, rows = 0, start = 0, before = 0, after = 0;
  int32_t grab_type = DMX_GRAB_RGB;
  // X x Y x (B + C + A).
  int64_t channel_count() const;
  bool fits_universe() const { return channel_count() <= 512; }
};

// One cell of the preview: its text and background.
struct t_dmx_preview_cell {
  std::string text;
  uint8_t r = 250, g = 250, b = 250;
};

// The 512 cells of the preview (channel index order); a layout past one universe shows the plain
// numbering only.
std::vector<t_dmx_preview_cell> dmx_grabber_preview(const t_dmx_grabber_layout& layout);
// The layout written into the fixture: matrix size, start and X x Y cells of the pixel's channels;
// its descriptions stay.
void dmx_grabber_write_fixture(const t_dmx_grabber_layout& layout, KTV_DMX_Fixture& fixture);
// The layout a fixture shows; false, layout unchanged, when its first cell has no channels.
bool dmx_grabber_read_fixture(const KTV_DMX_Fixture& fixture, t_dmx_grabber_layout& layout);

class ktv_dialogdmxgrabber;

class ktv_fixturesaver : public ktv_filesaveable {
 public:
  ktv_fixturesaver(ktv_dialogdmxgrabber* dialog, KTV_DMX_Fixture* fixture);
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;

 private:
  ktv_dialogdmxgrabber* dialog_;
  KTV_DMX_Fixture* fixture_;
};

class ktv_dialogdmxgrabber : public wxDialog {
 public:
  ktv_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  void read_fixture();
  void write_fixture();
  void update_preview();
  t_dmx_grabber_layout layout() const;
  void set_start_channel(int32_t start);
  int32_t start_channel() const;

  KTV_DMX_Fixture* fixture = nullptr;  // not owned

 private:
  void OnSpin(wxSpinEvent& event);
  void OnLoadFixture(wxCommandEvent& event);
  void OnSaveFixture(wxCommandEvent& event);
  void OnGrabTypeChanged(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

  wxSpinCtrl* size_x_ = nullptr;
  wxSpinCtrl* size_y_ = nullptr;
  wxSpinCtrl* start_ = nullptr;
  wxSpinCtrl* before_ = nullptr;
  wxSpinCtrl* after_ = nullptr;
  wxChoice* grab_type_ = nullptr;
  wxGrid* grid_ = nullptr;
  bool warned_ = false;  // the layout was past one universe at the last update
};
