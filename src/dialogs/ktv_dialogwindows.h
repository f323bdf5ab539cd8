#pragma once
// The windows, start-up and misc settings dialog ("Windows Startup Misc"): eight pages with the
// main window's placement, the output window and its rendering size, the show loaded at start, the
// general options, the defaults of new layers, patches and tracks, and the dome projection
// correction. It builds its controls and answers clicks inside it; the main window's settings
// command fills the controls from the settings and writes them back on OK.
//
// Three controls act at once: "do(r)" moves and sizes the output window, the monitor check boxes
// fill the manual output position and size with the rectangle of the ticked monitors (the automatic
// output setup), and the wizard button runs the dome projection correction wizard. What these need
// of the application comes in through t_dialogwindows_links. GUI thread.

#include "core/ktv_system.h"

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

class ktv_wxspinctrl;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxPanel;
class wxRadioBox;
class wxRadioButton;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxSlider;
class wxSpinCtrl;
class wxStaticBoxSizer;
class wxTextCtrl;

struct t_dialogwindows_links {
  // The monitors, ordered by their left edge (list_monitors).
  std::vector<t_monitor_info> monitors;
  // The names of the layer blend modes, in the track manager's order.
  std::vector<std::string> layer_mode_names;
  // Moves the output window to the position keeping its size, then sets its client size; false
  // when there is no output window.
  std::function<bool(int x, int y, int width, int height)> place_output_window;
  // The dome projection correction wizard; false when it was cancelled or failed (it reports a
  // failure itself).
  std::function<bool()> run_dome_wizard;
};

class ktv_dialogwindows : public wxDialog {
 public:
  ktv_dialogwindows(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE,
                    t_dialogwindows_links links = {});

  // Enables the rendering-size fields exactly when "Different Rendering Size" is checked.
  virtual void update_enabled_controls(wxCommandEvent& event);
  virtual void OnDomeProjectionWizard(wxCommandEvent& event);
  virtual void OnMonitorChecked(wxCommandEvent& event);
  // Enables the main window's x, y, width and height exactly when "Specify Size and Position" is
  // chosen.
  void update_placement_controls(wxCommandEvent& event);
  void OnRememberPlacement(wxCommandEvent& event);
  void OnApplyOutputPlacement(wxCommandEvent& event);
  void OnBrowseStartupShow(wxCommandEvent& event);
  void OnBrowseDefaultClip(wxCommandEvent& event);
  void add_monitor_checkboxes();

  static constexpr int kNotebookId = 6999;
  static constexpr int kRememberId = 7000;
  static constexpr int kSpecifyId = 7001;
  static constexpr int kApplyOutputId = 7002;
  static constexpr int kRenderSizeId = 7003;
  static constexpr int kBrowseShowId = 7015;
  static constexpr int kBrowseClipId = 7016;
  static constexpr int kScaleModeId = 7017;
  static constexpr int kRepeatModeId = 7018;
  static constexpr int kDomeWizardId = 7019;
  static constexpr int kFirstMonitorId = 7999;

  wxNotebook* notebook = nullptr;
  // "Window UI"
  wxPanel* page_ui = nullptr;
  wxRadioButton* remember = nullptr;
  wxRadioButton* specify = nullptr;
  ktv_wxspinctrl* main_x = nullptr;
  ktv_wxspinctrl* main_y = nullptr;
  ktv_wxspinctrl* main_width = nullptr;
  ktv_wxspinctrl* main_height = nullptr;
  wxCheckBox* lock = nullptr;
  // "Window Output"
  wxScrolledWindow* page_output = nullptr;
  wxBoxSizer* output_sizer = nullptr;
  wxCheckBox* show_output = nullptr;
  wxCheckBox* remove_decoration = nullptr;
  wxStaticBoxSizer* monitor_group = nullptr;
  ktv_wxspinctrl* out_width = nullptr;
  ktv_wxspinctrl* out_height = nullptr;
  ktv_wxspinctrl* out_x = nullptr;
  ktv_wxspinctrl* out_y = nullptr;
  wxButton* apply_output = nullptr;
  wxCheckBox* different_rendersize = nullptr;
  ktv_wxspinctrl* render_width = nullptr;
  ktv_wxspinctrl* render_height = nullptr;
  wxCheckBox* amd_fix = nullptr;
  // "Startup Action"
  wxPanel* page_startup = nullptr;
  wxTextCtrl* startup_show = nullptr;
  wxButton* browse_show = nullptr;
  wxCheckBox* kiosk_mode = nullptr;
  // "Misc"
  wxPanel* page_misc = nullptr;
  wxTextCtrl* default_clip = nullptr;
  wxButton* browse_clip = nullptr;
  wxTextCtrl* latitude = nullptr;
  wxTextCtrl* longitude = nullptr;
  ktv_wxspinctrl* trigger_delay = nullptr;
  wxTextCtrl* daily_time = nullptr;
  wxCheckBox* show_splash = nullptr;
  wxCheckBox* tiny_cursor = nullptr;
  wxCheckBox* ask_alternative_path = nullptr;
  wxCheckBox* convert_separators = nullptr;
  wxCheckBox* use_translation = nullptr;
  wxCheckBox* reverse_wheel = nullptr;
  wxCheckBox* tutorial = nullptr;
  // "Layers"
  wxPanel* page_layers = nullptr;
  wxRadioBox* scale_mode = nullptr;
  wxRadioBox* repeat_mode = nullptr;
  wxChoice* blit_mode = nullptr;
  wxRichTextCtrl* layer_positions = nullptr;
  ktv_wxspinctrl* layer_fadein = nullptr;
  wxSlider* layer_opacity = nullptr;
  wxCheckBox* layer_affect_preload = nullptr;
  wxCheckBox* excluding_opacity = nullptr;
  wxCheckBox* clip_affect_preload = nullptr;
  // "Set"
  wxPanel* page_set = nullptr;
  ktv_wxspinctrl* patch_fadein = nullptr;
  // "Track"
  wxPanel* page_track = nullptr;
  wxCheckBox* crossfade_on_start = nullptr;
  ktv_wxspinctrl* track_count = nullptr;
  ktv_wxspinctrl* layer_count = nullptr;
  wxSpinCtrl* visible_layers = nullptr;
  // "domeprojection"
  wxPanel* page_dome = nullptr;
  wxCheckBox* dome_on_start = nullptr;
  wxButton* dome_wizard = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;

 private:
  void build_window_ui();
  void build_window_output();
  void build_startup();
  void build_misc();
  void build_layers();
  void build_set_and_track();
  void build_dome();
  // Lets the open-file dialog choose a file for the field.
  void browse(wxTextCtrl* field, const wxString& message, const wxString& file, const wxString& wildcard);

  t_dialogwindows_links links_;
  wxDECLARE_EVENT_TABLE();
};

// The label of a monitor's check box: "Mon.2(1920x1080) @ 1920/0, Scale 100%)".
std::string monitor_checkbox_label(const t_monitor_info& monitor);
