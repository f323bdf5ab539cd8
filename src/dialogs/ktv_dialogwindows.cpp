/*
 * Builds the settings notebook for windows, output, startup, layers, tracks and dome correction,
 * and runs the controls that react while it is open. The constructor calls one build method per
 * group of pages, sizes the dialog, and then fills in what depends on the links passed in: the
 * blend mode names and one check box per monitor. The event table leads to handlers that enable
 * fields, work out the output area from the marked monitors, browse for files or call back through
 * the links. Values are neither loaded nor stored here; they stay in the controls for the caller.
 */
#include "dialogs/ktv_dialogwindows.h"

#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_wxspinctrl.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>

namespace {

// Returns the text unchanged when the catalogue has no translation for it, so the English literals
// double as fallback.
wxString tr(const char* text) { return wxGetTranslation(text); }

// The parent window owns and deletes the text; the caller still has to add it to a sizer to get it
// placed.
wxStaticText* label(wxWindow* parent, const char* text) { return new wxStaticText(parent, wxID_ANY, tr(text)); }

// The starting value is forced into the range: with limits 1 to 10000 and the default 0, min gives
// 0 and max then gives 1. Limits of -10000 to 10000 keep the 0.
ktv_wxspinctrl* expression_spin(wxWindow* parent, int min, int max, int initial = 0) {
  return new ktv_wxspinctrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, min, max,
                            std::max(min, std::min(max, initial)), "wxSpinCtrl");
}

// A blank cell of a grid.
void blank(wxSizer* grid, int width, int height) { grid->Add(width, height); }

}  // namespace

// Index 0 is shown as monitor 1. The size is multiplied by the scale and cut to whole numbers, so
// 1920 by 1080 at a scale of 1.25 reads "2400x1350" with "Scale 125". The position is printed
// unscaled, and the percentage comes from scale_x alone. The result is UTF-8 text, which
// add_monitor_checkboxes converts for wxWidgets.
std::string monitor_checkbox_label(const t_monitor_info& m) {
  return "Mon." + std::to_string(static_cast<unsigned>(m.index + 1)) + "(" +
         std::to_string(static_cast<int>(m.width * m.scale_x)) + "x" +
         std::to_string(static_cast<int>(m.height * m.scale_y)) + ") @ " + std::to_string(m.x) + "/" +
         std::to_string(m.y) + ", " + "Scale " + std::to_string(static_cast<int>(m.scale_x * 100)) + "%)";
}

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialogwindows, wxDialog)
  EVT_RADIOBUTTON(ktv_dialogwindows::kRememberId, ktv_dialogwindows::OnRememberPlacement)
  EVT_RADIOBUTTON(ktv_dialogwindows::kSpecifyId, ktv_dialogwindows::update_placement_controls)
  EVT_BUTTON(ktv_dialogwindows::kApplyOutputId, ktv_dialogwindows::OnApplyOutputPlacement)
  EVT_CHECKBOX(ktv_dialogwindows::kRenderSizeId, ktv_dialogwindows::update_enabled_controls)
  EVT_BUTTON(ktv_dialogwindows::kBrowseShowId, ktv_dialogwindows::OnBrowseStartupShow)
  EVT_BUTTON(ktv_dialogwindows::kBrowseClipId, ktv_dialogwindows::OnBrowseDefaultClip)
  EVT_BUTTON(ktv_dialogwindows::kDomeWizardId, ktv_dialogwindows::OnDomeProjectionWizard)
  EVT_CHECKBOX(wxID_ANY, ktv_dialogwindows::OnMonitorChecked)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialogwindows::ktv_dialogwindows(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                                     const wxSize& size, long style, t_dialogwindows_links links)
    : wxDialog(parent, id, title, position, size, style), links_(std::move(links)) {
  SetTitle(tr("Windows Startup Misc"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(this, kNotebookId);
  column->Add(notebook, 1, wxEXPAND | wxALL, 5);
  // The order of these calls is the order of the tabs. They need the notebook to exist, and the
  // code further down needs the controls they create.
  build_window_ui();
  build_window_output();
  build_startup();
  build_misc();
  build_layers();
  build_set_and_track();
  build_dome();

  ok = new wxButton(this, wxID_OK, tr("OK"));
  cancel = new wxButton(this, wxID_CANCEL, tr("Cancel"));
  ok->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  SetSizer(column);
  // Fitting before the monitor boxes are added keeps the dialog's size independent of the number
  // of monitors; the output page scrolls instead.
  column->Fit(this);
  Layout();
  Centre(wxBOTH);

  blit_mode->Clear();
  // The choice lists the names in the order of the link's list, so a selection index is also an
  // index into layer_mode_names.
  for (const std::string& name : links_.layer_mode_names) blit_mode->Append(wxString::FromUTF8(name));
  // With wxWANTS_CHARS the editor receives keys such as Tab and Enter, which the dialog would
  // otherwise use for moving between controls and for its default button.
  layer_positions->SetWindowStyleFlag(layer_positions->GetWindowStyleFlag() | wxWANTS_CHARS);
  // Needs monitor_group and page_output, both created by build_window_output.
  add_monitor_checkboxes();
}

void ktv_dialogwindows::build_window_ui() {
  page_ui = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  // wxRB_GROUP starts a new group, and the next radio button joins it. Another group must not be
  // started between the two, or both could be selected at once.
  remember = new wxRadioButton(page_ui, kRememberId, tr("Remember Last Position And Size"), wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP);
  specify = new wxRadioButton(page_ui, kSpecifyId, tr("Specify Size and Position"));
  // The four fields are created enabled; update_placement_controls turns them off while "Remember"
  // is selected.
  main_x = expression_spin(page_ui, 0, 10000);
  main_y = expression_spin(page_ui, 0, 10000);
  main_width = expression_spin(page_ui, 0, 10000);
  main_height = expression_spin(page_ui, 0, 10000);
  lock = new wxCheckBox(page_ui, wxID_ANY, tr("Lock"));

  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(remember, 0, wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(specify, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(main_x, 0, wxALL, 5);
  row->Add(label(page_ui, "X"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(label(page_ui, "Y"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(main_y, 0, wxALL, 5);
  row->Add(label(page_ui, "Width"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(main_width, 0, wxALL, 5);
  row->Add(label(page_ui, "Height"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(main_height, 0, wxALL, 5);
  row->Add(lock, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  page->Add(row);
  page_ui->SetSizer(page);
  notebook->AddPage(page_ui, tr("Window UI"));
}

void ktv_dialogwindows::build_window_output() {
  page_output = new wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxTAB_TRAVERSAL | wxHSCROLL | wxVSCROLL);
  page_output->SetScrollRate(10, 10);
  wxWindow* p = page_output;
  show_output = new wxCheckBox(p, wxID_ANY, tr("Open Output Window"));
  remove_decoration = new wxCheckBox(p, wxID_ANY, tr("Remove Window Decoration(r)"));
  // The group stays empty here. add_monitor_checkboxes fills it at the end of the constructor, and
  // its boxes use this static box as parent.
  monitor_group = new wxStaticBoxSizer(wxVERTICAL, p, tr("Automatic output setup: mark output monitors"));
  auto* manual = new wxStaticBoxSizer(wxVERTICAL, p, tr("Manual output setup: enter position and size"));
  wxWindow* m = manual->GetStaticBox();
  // Sizes start at 1 so that the output can never be given an empty area, while positions may be
  // negative, because a monitor left of or above the primary one has negative coordinates.
  out_width = expression_spin(m, 1, 10000);
  out_height = expression_spin(m, 1, 10000);
  out_x = expression_spin(m, -10000, 10000);
  out_y = expression_spin(m, -10000, 10000);
  apply_output = new wxButton(m, kApplyOutputId, tr("do(r)"));
  apply_output->SetMinSize(wxSize(70, -1));
  // Has an id of its own so that the event table sends it to update_enabled_controls; a box with
  // wxID_ANY would end up in OnMonitorChecked.
  different_rendersize = new wxCheckBox(m, kRenderSizeId, tr("Different Rendering Size"));
  different_rendersize->SetToolTip(
      tr("Rendering size can be different than output size \n( eg. lower for performance reaons )"));
  render_width = expression_spin(m, 1, 10000);
  render_height = expression_spin(m, 1, 10000);
  amd_fix = new wxCheckBox(m, wxID_ANY, tr("Fullscreen fix for AMD"));
  amd_fix->SetToolTip(tr(
      "When the output window size and the monitor area exactly match, AMD goes into a game - mode that reduces "
      "latency but disturbs fluent playback. This setting adds silenty a single pixel on the left side of the output "
      "window area."));

  output_sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(show_output, 0, wxALL, 5);
  top->Add(remove_decoration, 0, wxALL, 5);
  output_sizer->Add(top);
  output_sizer->Add(monitor_group, 1, wxEXPAND | wxALL, 5);
  // Seven rows of three cells, and the calls below add exactly 21 items. The grid fills row by
  // row, so the blanks are needed to keep captions in the first column; a new control should
  // replace a blank, or come with a full row and a higher row count.
  auto* grid = new wxFlexGridSizer(7, 3, 0, 0);
  // The first row is made of spacers only, and they give each column a minimum width of 120.
  for (int i = 0; i < 3; ++i) blank(grid, 120, 20);
  grid->Add(label(m, "Size"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(out_width, 0, wxALL, 5);
  grid->Add(out_height, 0, wxALL, 5);
  grid->Add(label(m, "Position"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(out_x, 0, wxALL, 5);
  grid->Add(out_y, 0, wxALL, 5);
  blank(grid, 0, 0);
  blank(grid, 0, 0);
  // Two blanks before it put the button in the third column, below the fields it applies.
  grid->Add(apply_output, 0, wxALL, 5);
  grid->Add(different_rendersize, 0, wxALL, 5);
  blank(grid, 0, 0);
  blank(grid, 0, 0);
  grid->Add(label(m, "Size"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(render_width, 0, wxALL, 5);
  grid->Add(render_height, 0, wxALL, 5);
  grid->Add(amd_fix, 0, wxALL, 5);
  blank(grid, 0, 0);
  blank(grid, 0, 0);
  manual->Add(grid);
  output_sizer->Add(manual, 0, wxEXPAND | wxALL, 5);
  page_output->SetSizer(output_sizer);
  notebook->AddPage(page_output, tr("Window Output"));
}

void ktv_dialogwindows::build_startup() {
  page_startup = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, page_startup, tr("On Start, load Showfile .."));
  wxWindow* g = group->GetStaticBox();
  startup_show = new wxTextCtrl(g, wxID_ANY);
  browse_show = new wxButton(g, kBrowseShowId, "...");
  kiosk_mode = new wxCheckBox(
      g, wxID_ANY,
      tr("Go show mode: raise output window, disable screensaver,\nmove+hide mouse cursor, go kiosk mode"));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Proportion 1 gives the spare width to the path field, while the browse button keeps its own
  // size. The field stays editable, so a path can be typed as well as picked.
  row->Add(startup_show, 1, wxEXPAND | wxALL, 5);
  row->Add(browse_show, 0, wxALL, 5);
  group->Add(row, 0, wxEXPAND);
  group->Add(kiosk_mode, 0, wxALL, 5);
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(group, 0, wxEXPAND | wxALL, 5);
  page_startup->SetSizer(page);
  notebook->AddPage(page_startup, tr("Startup Action"));
}

void ktv_dialogwindows::build_misc() {
  page_misc = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxWindow* p = page_misc;
  auto* clip_group = new wxStaticBoxSizer(wxHORIZONTAL, p, tr("Default Clip"));
  default_clip = new wxTextCtrl(clip_group->GetStaticBox(), wxID_ANY);
  browse_clip = new wxButton(clip_group->GetStaticBox(), kBrowseClipId, "...");
  auto* place_group = new wxStaticBoxSizer(wxHORIZONTAL, p, tr("System location ( needed for sunrise calculation )"));
  wxWindow* pg = place_group->GetStaticBox();
  auto* latitude_label = label(pg, "Latitude ( Berlin: +52.5 )");
  // Latitude and longitude are plain text fields, so nothing here limits or checks what is typed;
  // the reader of the values has to parse them.
  latitude = new wxTextCtrl(pg, wxID_ANY);
  auto* longitude_label = label(pg, "Longitude ( Berlin: +13.5 )");
  longitude = new wxTextCtrl(pg, wxID_ANY);
  auto* delay_label = label(pg, "Trigger delay into night");
  // The value counts minutes and may be up to three hours in either direction. By the tooltip, 30
  // means half an hour before sunrise and half an hour after sunset.
  trigger_delay = expression_spin(pg, -180, 180);
  trigger_delay->SetToolTip(
      tr("If you set '30' here, the trigger will be 30 minutes before sunrise and 30 minutes after sunset"));
  auto* timer_group = new wxStaticBoxSizer(wxHORIZONTAL, p, tr("Timer settings"));
  auto* daily_label = label(timer_group->GetStaticBox(), "'Daily' event triggers at");
  daily_time = new wxTextCtrl(timer_group->GetStaticBox(), wxID_ANY);
  daily_time->SetToolTip(tr("Enter a time, eg. '12:00' here, an the trigger will happen at this time"));
  show_splash = new wxCheckBox(p, wxID_ANY, tr("Show Splash"));
  tiny_cursor = new wxCheckBox(p, wxID_ANY, tr("Show tiny cursor in output window(r)"));
  ask_alternative_path = new wxCheckBox(p, wxID_ANY, tr("Prompt for replacement path when files are not found"));
  convert_separators = new wxCheckBox(p, wxID_ANY, tr("MacOS, Linux: convert Windows Media Paths ( \\ -> / )"));
  use_translation = new wxCheckBox(p, wxID_ANY, tr("Use translation(r)"));
  reverse_wheel = new wxCheckBox(p, wxID_ANY, tr("Reverse Mousewheel ( e.g. for Tablets )"));
  reverse_wheel->SetToolTip(tr("Reverse Mouse Wheel Direction for e.g. Layer Sliders"));
  tutorial = new wxCheckBox(p, wxID_ANY, tr("Tiny tutorial on startup"));

  auto* page = new wxBoxSizer(wxVERTICAL);
  clip_group->Add(default_clip, 1, wxEXPAND | wxALL, 5);
  clip_group->Add(browse_clip, 0, wxALL, 5);
  page->Add(clip_group, 0, wxEXPAND | wxALL, 5);
  // The element type is spelled out because the list mixes label, text and spin control pointers.
  // The order gives the row: each caption directly before its field.
  for (wxWindow* w : std::initializer_list<wxWindow*>{latitude_label, latitude, longitude_label, longitude, delay_label,
                                                      trigger_delay}) {
    place_group->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
  page->Add(place_group, 0, wxEXPAND | wxALL, 5);
  timer_group->Add(daily_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  timer_group->Add(daily_time, 0, wxALL, 5);
  page->Add(timer_group, 0, wxEXPAND | wxALL, 5);
  page->Add(new wxStaticLine(p), 0, wxEXPAND | wxALL, 5);
  // One column with a free row count, so another check box only has to join the list below. The
  // list's order is the order on screen.
  auto* checks = new wxFlexGridSizer(1);
  for (wxCheckBox* c :
       {show_splash, tiny_cursor, ask_alternative_path, convert_separators, use_translation, reverse_wheel, tutorial}) {
    checks->Add(c, 0, wxALL, 5);
  }
  page->Add(checks);
  page_misc->SetSizer(page);
  notebook->AddPage(page_misc, tr("Misc"));
}

void ktv_dialogwindows::build_layers() {
  page_layers = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxWindow* p = page_layers;
  // The order of these entries fixes the selection indexes 0 to 3 for scale mode, and likewise for
  // repeat mode in the next array. Moving an entry changes the meaning of an index the caller sets
  // or reads.
  const wxString scales[] = {tr("Fill"), tr("Aspect"), tr("1:1"), tr("Pixelwise")};
  const wxString repeats[] = {tr("No rep"), tr("X rep"), tr("Y rep"), tr("XY rep")};
  // One column is specified, so the four buttons stand below each other.
  scale_mode = new wxRadioBox(p, kScaleModeId, tr("Layer Scale Mode"), wxDefaultPosition, wxDefaultSize, 4, scales, 1,
                              wxRA_SPECIFY_COLS);
  repeat_mode = new wxRadioBox(p, kRepeatModeId, tr("Layer Repeat Mode"), wxDefaultPosition, wxDefaultSize, 4, repeats,
                               1, wxRA_SPECIFY_COLS);
  auto* blit_group = new wxStaticBoxSizer(wxVERTICAL, p, tr("Layer Default Blit Mode(r)"));
  // Created empty, since the mode names come from the links; the constructor fills it after all
  // pages exist.
  blit_mode = new wxChoice(blit_group->GetStaticBox(), wxID_ANY);
  auto* positions_group = new wxStaticBoxSizer(wxVERTICAL, p, tr("Predefined Positions ( PosX,PosY,SizeX,SizeY )(r)"));
  layer_positions = new wxRichTextCtrl(positions_group->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxSize(260, 90), wxRE_MULTILINE);
  auto* fadein_label = label(p, "Layer fade in time (ms)");
  layer_fadein = expression_spin(p, 0, 100000);
  auto* opacity_label = label(p, "Layer opacity default value");
  // Opacity is handled as a whole percentage from 0 to 100 and starts fully opaque.
  layer_opacity = new wxSlider(p, wxID_ANY, 100, 0, 100, wxDefaultPosition, wxSize(200, -1),
                               wxSL_HORIZONTAL | wxSL_VALUE_LABEL | wxSL_MIN_MAX_LABELS);
  layer_affect_preload = new wxCheckBox(p, wxID_ANY, tr("Layer moves affect preload(r)"));
  excluding_opacity = new wxCheckBox(p, wxID_ANY, tr("Excluding opacity"));
  clip_affect_preload = new wxCheckBox(p, wxID_ANY, tr("Clip changes affect preload"));

  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(scale_mode, 0, wxALL, 5);
  row->Add(repeat_mode, 0, wxALL, 5);
  blit_group->Add(blit_mode, 0, wxEXPAND | wxALL, 5);
  row->Add(blit_group, 1, wxEXPAND | wxALL, 5);
  positions_group->Add(layer_positions, 1, wxEXPAND | wxALL, 5);
  row->Add(positions_group, 1, wxEXPAND | wxALL, 5);
  page->Add(row, 0, wxEXPAND);
  // Two columns filled in pairs: two rows of caption and control, then the check boxes side by
  // side. The blank at the end completes the fourth row.
  auto* grid = new wxFlexGridSizer(2);
  grid->Add(fadein_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(layer_fadein, 0, wxALL, 5);
  grid->Add(opacity_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(layer_opacity, 0, wxALL, 5);
  grid->Add(layer_affect_preload, 0, wxALL, 5);
  grid->Add(excluding_opacity, 0, wxALL, 5);
  grid->Add(clip_affect_preload, 0, wxALL, 5);
  blank(grid, 200, 20);
  page->Add(grid);
  page_layers->SetSizer(page);
  notebook->AddPage(page_layers, tr("Layers"));
}

// Builds two pages, "Set" with its single fade time and "Track", because both are small. Their
// tabs follow each other in this order.
void ktv_dialogwindows::build_set_and_track() {
  page_set = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* set_label = label(page_set, "Default patch fade in time (ms)");
  patch_fadein = expression_spin(page_set, 0, 100000);
  auto* set_row = new wxBoxSizer(wxHORIZONTAL);
  set_row->Add(set_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  set_row->Add(patch_fadein, 0, wxALL, 5);
  page_set->SetSizer(set_row);
  notebook->AddPage(page_set, tr("Set"));

  page_track = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxWindow* p = page_track;
  crossfade_on_start = new wxCheckBox(p, wxID_ANY, tr("Activate crossfade on start"));
  auto* tracks_label = label(p, "Default track count (r)");
  // Zero tracks is allowed, whereas each track has at least one layer: the next field runs from 1
  // to 16.
  track_count = expression_spin(p, 0, 4);
  auto* layers_label = label(p, "Layers per track (r)");
  layer_count = expression_spin(p, 1, 16, 1);
  auto* visible_label = label(p, "Visible Layers\nin Layermanager");
  // A plain spin control, unlike its neighbours made by expression_spin. It cannot go below 8,
  // even when fewer layers per track are set.
  visible_layers = new wxSpinCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, 8, 16, 8);
  auto* grid = new wxFlexGridSizer(4);
  grid->Add(crossfade_on_start, 0, wxALL, 5);
  // Cells are filled from left to right in four columns, so three blanks finish the row and move
  // the next caption to a new line. The two blanks after the track count do the same for a row
  // that already has two cells.
  for (int i = 0; i < 3; ++i) blank(grid, 20, 20);
  grid->Add(tracks_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(track_count, 0, wxALL, 5);
  for (int i = 0; i < 2; ++i) blank(grid, 20, 20);
  grid->Add(layers_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(layer_count, 0, wxALL, 5);
  grid->Add(visible_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(visible_layers, 0, wxALL, 5);
  page_track->SetSizer(grid);
  notebook->AddPage(page_track, tr("Track"));
}

void ktv_dialogwindows::build_dome() {
  page_dome = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  // Besides being a setting, this box is read by OnDomeProjectionWizard to decide whether to show
  // the restart notice.
  dome_on_start = new wxCheckBox(page_dome, wxID_ANY, tr("Activate domeprojection Correction"));
  dome_wizard = new wxButton(page_dome, kDomeWizardId, tr("domeprojection Correction Wizard ..."));
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(dome_on_start, 0, wxALL, 5);
  page->Add(dome_wizard, 0, wxALL, 5);
  page_dome->SetSizer(page);
  notebook->AddPage(page_dome, tr("domeprojection"));
}

void ktv_dialogwindows::add_monitor_checkboxes() {
  for (const t_monitor_info& monitor : links_.monitors) {
    // The id is the link between a box and its monitor: OnMonitorChecked looks the box up with the
    // same sum. Each index therefore has to be unique, and both places must change together.
    auto* box = new wxCheckBox(monitor_group->GetStaticBox(), kFirstMonitorId + monitor.index,
                               wxString::FromUTF8(monitor_checkbox_label(monitor)));
    monitor_group->Add(box, 1, wxALL, 5);
  }
  page_output->Layout();
  // Layout places the new boxes; FitInside then updates the scrollable area, without which the
  // scroll bars would still go by the size from before the boxes were added.
  page_output->FitInside();
}

// Makes the position and size fields editable only while "Specify" is selected; the "Lock" box is
// left alone. Setting a radio button from code sends no event, so after such a change the fields
// follow only if this method is called.
void ktv_dialogwindows::update_placement_controls(wxCommandEvent& event) {
  const bool specified = specify->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{main_x, main_y, main_width, main_height}) w->Enable(specified);
  event.Skip();
}

// Can share the other handler because that one reads the state of "Specify": selecting one button
// of the group has already cleared the other.
void ktv_dialogwindows::OnRememberPlacement(wxCommandEvent& event) { update_placement_controls(event); }

// Enables the rendering size only while it may differ from the output size. Like the placement
// handler it reads the control and not the event, so it can be called directly after the box is
// set from code.
void ktv_dialogwindows::update_enabled_controls(wxCommandEvent&) {
  const bool different = different_rendersize->GetValue();
  render_width->Enable(different);
  render_height->Enable(different);
}

// Turns the marked monitors into one output rectangle. It recomputes from the state of all monitor
// boxes on every click, so the result does not depend on the order in which they were marked.
void ktv_dialogwindows::OnMonitorChecked(wxCommandEvent& event) {
  // The last row of the event table catches check box clicks from the whole dialog that no earlier
  // row took, so ids below the monitor range are turned away here.
  if (event.GetId() < kFirstMonitorId) return;
  wxRect united;
  for (const t_monitor_info& monitor : links_.monitors) {
    auto* box = dynamic_cast<wxCheckBox*>(FindWindow(kFirstMonitorId + monitor.index));
    // The cast yields null when no window has the id or it is not a check box, and such a monitor
    // is skipped just like an unmarked one.
    if (!box || !box->GetValue()) continue;
    const wxRect area(monitor.x, monitor.y, monitor.width, monitor.height);
    // The first non-empty area has to replace the empty start rectangle. From then on each area
    // extends it: 1920x1080 at 0/0 and 1280x1024 at 1920/0 give 3200x1080 at 0/0. The result is
    // the bounding box, so it also covers any gap between the marked monitors.
    if (united.width == 0 || united.height == 0) {
      united = area;
    } else if (area.width != 0 && area.height != 0) {
      united.Union(area);
    }
  }
  // With no usable monitor marked, the output window is switched off, but the manual fields and
  // the decoration box keep their last values.
  if (united.width == 0 || united.height == 0) {
    show_output->SetValue(false);
    return;
  }
  show_output->SetValue(true);
  remove_decoration->SetValue(true);
  // These calls only fill the manual fields. The output window itself is moved from here only
  // through OnApplyOutputPlacement.
  out_x->SetValue(united.x);
  out_y->SetValue(united.y);
  out_width->SetValue(united.width);
  out_height->SetValue(united.height);
}

// Places the output window right away with the values in the fields, without closing the dialog.
// The callback takes x and y before width and height, although the page shows the size first. If
// the caller supplied no callback, the click does nothing.
void ktv_dialogwindows::OnApplyOutputPlacement(wxCommandEvent&) {
  if (links_.place_output_window) {
    links_.place_output_window(out_x->GetValue(), out_y->GetValue(), out_width->GetValue(), out_height->GetValue());
  }
}

// Shared by both browse buttons. The field changes only after OK with a non-empty path, so
// cancelling keeps what was there.
void ktv_dialogwindows::browse(wxTextCtrl* field, const wxString& message, const wxString& file,
                               const wxString& wildcard) {
  wxFileDialog dialog(this, message, wxEmptyString, file, wildcard, wxFD_OPEN);
  if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) field->SetValue(dialog.GetPath());
}

void ktv_dialogwindows::OnBrowseStartupShow(wxCommandEvent&) {
  // In the wildcard, the part before the bar is the text shown to the user and the part after it
  // holds the patterns, separated by a semicolon. A new extension has to go into both.
  browse(startup_show, "Startup Showfile", wxEmptyString,
         "KTV and KTVShowfile files (*.ktv;*.ktvshowfile)|*.ktv;*.ktvshowfile");
}

// Offers files of every type: the first "*.*" is the initial file name, the second the filter.
void ktv_dialogwindows::OnBrowseDefaultClip(wxCommandEvent&) { browse(default_clip, "Default Clip", "*.*", "*.*"); }

void ktv_dialogwindows::OnDomeProjectionWizard(wxCommandEvent&) {
  // A failure is reported to the operator; the dialog stays open either way.
  try {
    // An empty callback must be caught before the call. This case only writes a log line and shows
    // no message box.
    if (!links_.run_dome_wizard) {
      KTV_INFO("The dome projection correction wizard is not available in this program");
      return;
    }
    links_.run_dome_wizard();
    // Reached only when the wizard returned without an exception. The notice about restarting
    // matters only if the correction is switched on, so it depends on the box as it stands after
    // the wizard.
    if (dome_on_start->GetValue()) {
      ktv_messagebox box(nullptr, tr("Restart to activate correction.\nSet Render Size to full Warpmap Size."),
                         tr("Restart to activate correction"), wxOK);
      box.ShowModal();
    }
  } catch (const std::exception& e) {
    // The same text goes to the log and to the message box. Catching the exception here keeps it
    // from leaving the event handler and ending up in the wxWidgets event loop.
    const std::string text = std::string("The dome projection correction wizard failed: ") + e.what();
    KTV_ERROR(text);
    ktv_messagebox box(nullptr, wxString::FromUTF8(text), tr("Error"), wxOK);
    box.ShowModal();
  }
}
