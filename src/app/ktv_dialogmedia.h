#pragma once
// The media settings dialog: how each kind of media is opened and played (video, Flash, picture
// sequences, pictures, live capture devices), the streaming outputs (virtual camera size, virtual
// video sinks), the default look of supertitle text with its preview, and PDF rendering.
//
// The five "open" boxes and "Start Virtual Capture and Feedback(r)" store their key the moment they
// change, and so do the text page's font, colours, outline, alignment and offsets; the main
// window's media settings command fills and stores the rest on OK. Adding or removing a virtual
// sink stores the list at once. GUI thread.

#include <wx/dialog.h>
#include <wx/panel.h>

#include "output/ktv_output_sharing.h"

#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxFlexGridSizer;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxRadioBox;
class wxScrolledWindow;
class wxSlider;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticBoxSizer;
class wxTextCtrl;

// The preview of the supertitle text page: the default font's name and size drawn as text media
// draw, on the default background, placed by the stored alignment and offsets.
class ktv_preview_text_wxpanel : public wxPanel {
 public:
  ktv_preview_text_wxpanel(wxWindow* parent, wxWindowID id);
  void OnPaint(wxPaintEvent& event);

  // Where a w x h text stands in a W x H panel by the stored alignment and offsets.
  static wxPoint text_place(int panel_width, int panel_height, int text_width, int text_height);

 private:
  wxDECLARE_EVENT_TABLE();
};

class ktv_dialogmedia : public wxDialog {
 public:
  ktv_dialogmedia(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

  // The text page's handlers: each stores its key at once and repaints the preview.
  virtual void OnFont(wxCommandEvent& event);
  virtual void OnBackgroundColour(wxCommandEvent& event);
  virtual void OnTextColour(wxCommandEvent& event);
  virtual void OnOutlineColour(wxCommandEvent& event);
  virtual void OnDrawOutline(wxCommandEvent& event);
  virtual void OnAlignHorizontal(wxCommandEvent& event);
  virtual void OnAlignVertical(wxCommandEvent& event);
  virtual void OnOffsetVertical(wxSpinEvent& event);
  virtual void OnOffsetHorizontal(wxSpinEvent& event);
  virtual void OnOutlineWidth(wxSpinEvent& event);
  virtual void OnFastOutline(wxCommandEvent& event);

  void OnOpenVideo(wxCommandEvent& event);
  void OnOpenFlash(wxCommandEvent& event);
  void OnOpenImageSequences(wxCommandEvent& event);
  void OnOpenImages(wxCommandEvent& event);
  void OnOpenLive(wxCommandEvent& event);
  // Stores "/media/virtual/" "open" and enables the capture size fields only while it is checked.
  void on_virtual_capture(wxCommandEvent& event);
  void OnOpenPdfCache(wxCommandEvent& event);
  void OnLiveDeviceActivated(wxListEvent& event);
  void OnAddVirtualSender(wxCommandEvent& event);
  void OnRemoveVirtualSender(wxCommandEvent& event);

  // (Re)builds the sink table from the stored list.
  void build_virtual_senders_table();
  // Stores the table's rows as "/media/live" "virtual_senders", replacing the list whole.
  void store_virtual_senders();
  // The table's rows as shown.
  std::vector<t_virtual_sender_item> virtual_sink_rows() const;
  void refresh_preview();

  // The live device list: the device name and the stored state word ("known", "unknown",
  // "fail") of each row; the state cell shows the word translated.
  size_t live_device_count() const { return live_states_.size(); }
  std::string live_device_name(size_t row) const;
  const std::string& live_device_state(size_t row) const { return live_states_[row]; }
  // Sets a row's state word and its cell.
  void set_live_device_state(size_t row, const std::string& state);
  // Builds the rows from the device names (the media cache's list when the dialog is built).
  void fill_live_devices(const std::vector<std::string>& names);

  static constexpr int kOpenVideoId = 6999;
  static constexpr int kOpenFlashId = 7000;
  static constexpr int kFlashLimitId = 7001;
  static constexpr int kOpenSequencesId = 7002;
  static constexpr int kOpenImagesId = 7003;
  static constexpr int kOpenLiveId = 7004;
  static constexpr int kLiveListId = 7005;
  static constexpr int kOpenVirtualId = 7006;
  static constexpr int kCaptureWidthId = 7007;
  static constexpr int kCaptureHeightId = 7008;
  static constexpr int kPreviewId = 7009;
  static constexpr int kFontId = 7010;
  static constexpr int kTextColourId = 7011;
  static constexpr int kBackgroundColourId = 7012;
  static constexpr int kOutlineColourId = 7013;
  static constexpr int kDrawOutlineId = 7014;
  static constexpr int kFastOutlineId = 7015;
  static constexpr int kOutlineWidthId = 7016;
  static constexpr int kOffsetVerticalId = 7017;
  static constexpr int kAlignVerticalId = 7018;
  static constexpr int kAlignHorizontalId = 7019;
  static constexpr int kOffsetHorizontalId = 7020;
  static constexpr int kPdfCacheId = 7021;
  static constexpr int kFirstRemoveSinkId = 7999;

  wxNotebook* notebook = nullptr;
  // Video
  wxCheckBox* open_video = nullptr;
  wxCheckBox* prefer_external = nullptr;
  wxCheckBox* hardware_acceleration = nullptr;
  wxSpinCtrl* preloaded_decoders = nullptr;
  // Flash Movies
  wxCheckBox* open_flash = nullptr;
  wxSlider* flash_limit = nullptr;
  // Image Sequence, Images
  wxCheckBox* open_sequences = nullptr;
  wxCheckBox* open_images = nullptr;
  // Live Devices
  wxCheckBox* open_live = nullptr;
  wxCheckBox* quick_redraw = nullptr;
  wxCheckBox* ndi_receive = nullptr;
  wxCheckBox* ndi_audio = nullptr;
  wxCheckBox* spout_receive = nullptr;
  wxCheckBox* allow_yuv = nullptr;
  wxCheckBox* direct_gma = nullptr;
  wxListCtrl* live_devices = nullptr;
  // Streaming
  wxCheckBox* open_virtual = nullptr;
  wxSpinCtrl* capture_width = nullptr;
  wxSpinCtrl* capture_height = nullptr;
  wxStaticBoxSizer* syphon_group = nullptr;
  wxCheckBox* syphon_server = nullptr;
  wxTextCtrl* syphon_name = nullptr;
  wxCheckBox* pure_internal = nullptr;
  wxComboBox* sink_address = nullptr;
  wxButton* add_sink = nullptr;
  wxScrolledWindow* sink_panel = nullptr;
  wxFlexGridSizer* sink_grid = nullptr;
  // Supertitle Text
  ktv_preview_text_wxpanel* preview = nullptr;
  wxButton* font = nullptr;
  wxButton* text_colour = nullptr;
  wxButton* background_colour = nullptr;
  wxSlider* background_alpha = nullptr;
  wxButton* outline_colour = nullptr;
  wxCheckBox* draw_outline = nullptr;
  wxCheckBox* fast_outline = nullptr;
  wxSpinCtrl* outline_width = nullptr;
  wxSpinCtrl* layer_position = nullptr;
  wxSpinCtrl* track_position = nullptr;
  wxSpinCtrl* standard_time = nullptr;
  wxSpinCtrl* line_spacing = nullptr;
  wxSpinCtrl* offset_vertical = nullptr;
  wxRadioBox* align_vertical = nullptr;
  wxRadioBox* align_horizontal = nullptr;
  wxSpinCtrl* offset_horizontal = nullptr;
  // PDF
  wxSpinCtrl* pdf_resolution = nullptr;
  wxButton* pdf_cache = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;

 private:
  void store_open(const char* section, wxCommandEvent& event);
  void store_text_int(const char* key, int value);
  void remove_sink_later(size_t index);

  std::vector<std::string> live_states_;
  struct t_sink_widgets {
    wxWindow* address;
    wxCheckBox* ndi;
    wxCheckBox* spout;
  };
  std::vector<t_sink_widgets> sink_rows_;
  bool remove_pending_ = false;
  int bound_remove_ids_ = 0;  // the remove buttons' identifiers bound so far, from the first

  wxDECLARE_EVENT_TABLE();
};
