/*
 * Builds the tabbed media settings dialog and stores part of its settings as soon as a control
 * changes, so those are written before OK and without it. The constructor creates the controls and
 * loads the open flags, the capture size, the device list and the table of virtual senders; the
 * handlers then write to the shared configuration. The text preview reads font, colours and
 * placement again at every paint, so a handler stores first and then asks for a repaint. The
 * sender table is rebuilt from the configuration after an add or a removal, so the ticks on screen
 * have to be stored before that. Device states are kept in row order beside the list, which shows
 * them translated.
 */
#include "app/ktv_dialogmedia.h"

#include "app/ktv_dialog_livedevice_settings.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "media/ktv_cachedtext.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_pdf_cache.h"
#include "media/live/ktv_livecapture.h"
#include "platform/user_registry.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/fontdlg.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// Configuration sections. kLive serves the "virtual_senders" array, while the open flag and the
// per-device sections below spell "/media/live/" with a trailing slash.
const char* const kText = "/media/text/";
const char* const kLive = "/media/live";

// The English text is itself the lookup key, and wxWidgets returns it unchanged when the catalogue
// has no entry. Changing a label therefore also detaches it from its translation.
wxString tr(const char* text) { return wxGetTranslation(text); }

// The id matters only for a field whose changes the event table handles; the others pass wxID_ANY
// and have their value read from the control.
wxSpinCtrl* spin(wxWindow* parent, wxWindowID id, int low, int high, int value) {
  return new wxSpinCtrl(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, low, high, value);
}

// Controls of the group are created with GetStaticBox() as parent, not the page, so that they
// belong to the box that surrounds them.
wxStaticBoxSizer* group(wxWindow* page, const char* title) { return new wxStaticBoxSizer(wxVERTICAL, page, tr(title)); }

// The panel is only a child of the notebook at this point. It becomes a tab when the constructor
// calls AddPage, and the order of those calls is the tab order.
wxPanel* page(wxNotebook* book) {
  return new wxPanel(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
}

// The page holds the group, which takes all of it.
void hold_group(wxPanel* page, wxStaticBoxSizer* group) {
  // SetSizer hands the sizer, and with it the group, to the page, which deletes both; callers must
  // not delete the group.
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(group, 1, wxEXPAND | wxALL, 5);
  page->SetSizer(sizer);
}

// A page of one group holding one check box.
wxCheckBox* check_box_page(wxPanel* page, const char* title, wxWindowID id, const char* label) {
  wxStaticBoxSizer* box = group(page, title);
  auto* check = new wxCheckBox(box->GetStaticBox(), id, tr(label));
  box->Add(check, 0, wxALL, 5);
  hold_group(page, box);
  return check;
}

}  // namespace

// ---- the text preview ----

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_preview_text_wxpanel, wxPanel)
  EVT_PAINT(ktv_preview_text_wxpanel::OnPaint)
wxEND_EVENT_TABLE()
// clang-format on

ktv_preview_text_wxpanel::ktv_preview_text_wxpanel(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {}

// Returns the top left corner for a text of w by h pixels in an area of W by H. Horizontal codes
// are 0 left, 1 centre, 2 right; vertical codes are 0 top, 1 bottom, 2 centre, the order of the
// radio boxes. Any other code acts like 0. With W 400, w 100 and code 1, x is 150; an anchor of 20
// then moves it to 170.
wxPoint ktv_preview_text_wxpanel::text_place(int W, int H, int w, int h) {
  ktv_singleton_ref<ktv_configuration> config;
  const int horizontal = config->get_int(kText, "text_Halignment", 1);
  const int vertical = config->get_int(kText, "text_Valignment", 1);
  int x = 0, y = 0;
  if (horizontal == 1) x = (W - w) / 2;
  if (horizontal == 2) x = W - w;
  if (vertical == 1) y = H - h;
  if (vertical == 2) y = (H - h) / 2;
  // The anchors are added after the alignment, so they shift the aligned text rather than replace
  // its place. Negative values move it left or up, and the result may lie partly outside the area.
  x += config->get_int(kText, "text_anchorH", 0);
  y += config->get_int(kText, "text_anchorV", 0);
  return {x, y};
}

// Draws a sample that names the current default font and its size, using the same renderer class
// whose defaults the dialog edits. Nothing is cached here, so a Refresh is enough to show a
// changed setting.
void ktv_preview_text_wxpanel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(ktv_cachedtext_default_bg_colour()));
  dc.Clear();
  const wxSize panel = GetClientSize();
  const wxFont font = ktv_cachedtext_default_font();
  const std::string text = font.GetFaceName().utf8_string() + " " + std::to_string(font.GetPointSize()) + "pt";
  wxBitmap bitmap;
  wxSize size;
  {
    wxMemoryDC memory;
    int pixels = 0;
    bitmap = ktv_cachedtext::render_text_bitmap(memory, text, size, pixels);
    // The bitmap must be released from the memory DC before it is drawn elsewhere, since a bitmap
    // selected into one DC may not be used by another.
    memory.SelectObject(wxNullBitmap);
  }
  // If rendering gave no bitmap, the panel keeps just the background colour painted above.
  if (!bitmap.IsOk()) return;
  dc.DrawBitmap(bitmap, text_place(panel.x, panel.y, size.x, size.y), false);
}

// ---- the dialog ----

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialogmedia, wxDialog)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenVideoId, ktv_dialogmedia::OnOpenVideo)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenFlashId, ktv_dialogmedia::OnOpenFlash)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenSequencesId, ktv_dialogmedia::OnOpenImageSequences)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenImagesId, ktv_dialogmedia::OnOpenImages)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenLiveId, ktv_dialogmedia::OnOpenLive)
  EVT_LIST_ITEM_ACTIVATED(ktv_dialogmedia::kLiveListId, ktv_dialogmedia::OnLiveDeviceActivated)
  EVT_CHECKBOX(ktv_dialogmedia::kOpenVirtualId, ktv_dialogmedia::on_virtual_capture)
  EVT_BUTTON(wxID_ADD, ktv_dialogmedia::OnAddVirtualSender)
  EVT_BUTTON(ktv_dialogmedia::kFontId, ktv_dialogmedia::OnFont)
  EVT_BUTTON(ktv_dialogmedia::kTextColourId, ktv_dialogmedia::OnTextColour)
  EVT_BUTTON(ktv_dialogmedia::kBackgroundColourId, ktv_dialogmedia::OnBackgroundColour)
  EVT_BUTTON(ktv_dialogmedia::kOutlineColourId, ktv_dialogmedia::OnOutlineColour)
  EVT_CHECKBOX(ktv_dialogmedia::kDrawOutlineId, ktv_dialogmedia::OnDrawOutline)
  EVT_CHECKBOX(ktv_dialogmedia::kFastOutlineId, ktv_dialogmedia::OnFastOutline)
  EVT_SPINCTRL(ktv_dialogmedia::kOutlineWidthId, ktv_dialogmedia::OnOutlineWidth)
  EVT_SPINCTRL(ktv_dialogmedia::kOffsetVerticalId, ktv_dialogmedia::OnOffsetVertical)
  EVT_RADIOBOX(ktv_dialogmedia::kAlignVerticalId, ktv_dialogmedia::OnAlignVertical)
  EVT_RADIOBOX(ktv_dialogmedia::kAlignHorizontalId, ktv_dialogmedia::OnAlignHorizontal)
  EVT_SPINCTRL(ktv_dialogmedia::kOffsetHorizontalId, ktv_dialogmedia::OnOffsetHorizontal)
  EVT_BUTTON(ktv_dialogmedia::kPdfCacheId, ktv_dialogmedia::OnOpenPdfCache)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialogmedia::ktv_dialogmedia(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                                 const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  // Replaces the title passed by the caller, which is therefore not seen.
  SetTitle(tr("Media Settings"));
  auto* main = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(this, wxID_ANY);

  // Video
  wxPanel* video = page(notebook);
  wxStaticBoxSizer* video_group = group(video, "Video Settings");
  wxWindow* vbox = video_group->GetStaticBox();
  open_video = new wxCheckBox(vbox, kOpenVideoId, tr("Open video media"));
  // Controls created with wxID_ANY have no entry in the event table above, so a change to them
  // stores nothing at that moment, unlike the open flags.
  prefer_external = new wxCheckBox(vbox, wxID_ANY, tr("Prefer external codecs(e)"));
  prefer_external->SetToolTip(
      tr("If you check this toolbox, the software will not ask \"Internal or External\" any more"));
  hardware_acceleration = new wxCheckBox(vbox, wxID_ANY, tr("Use hardware acceleration for decoding(e)"));
  // Allows 0 to 2 decoders and starts at 1.
  preloaded_decoders = spin(vbox, wxID_ANY, 0, 2, 1);
  auto* decoders_row = new wxBoxSizer(wxHORIZONTAL);
  decoders_row->Add(preloaded_decoders, 0, wxALL, 2);
  decoders_row->Add(new wxStaticText(vbox, wxID_ANY, tr("Max. preloaded decoders ( gm )")), 0,
                    wxALL | wxALIGN_CENTER_VERTICAL, 2);
  // The casts give the braced list a single element type; without them the mix of pointers to
  // different classes would not be deduced.
  for (wxWindow* w : {static_cast<wxWindow*>(open_video), static_cast<wxWindow*>(prefer_external),
                      static_cast<wxWindow*>(hardware_acceleration)}) {
    video_group->Add(w, 0, wxALL, 5);
  }
  video_group->Add(decoders_row, 0, wxALL, 3);
  hold_group(video, video_group);

  // Flash Movies
  wxPanel* flash = page(notebook);
  wxStaticBoxSizer* flash_group = group(flash, "Flash Settings");
  open_flash = new wxCheckBox(flash_group->GetStaticBox(), kOpenFlashId, tr("Open Flash Media[e]"));
  auto* scratch =
      new wxStaticBoxSizer(wxVERTICAL, flash_group->GetStaticBox(), tr("Scratchable or Script Controlled?"));
  scratch->Add(new wxStaticText(
                   scratch->GetStaticBox(), wxID_ANY,
                   tr("If swf frame count shorter \nthan this limit, let AS (ActionScript) \ncontrol flash progress")),
               0, wxALL, 5);
  flash_limit = new wxSlider(scratch->GetStaticBox(), kFlashLimitId, 10, 0, 100, wxDefaultPosition, wxDefaultSize,
                             wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS);
  scratch->Add(flash_limit, 0, wxEXPAND | wxALL, 5);
  scratch->Add(200, 20);
  flash_group->Add(open_flash, 0, wxALL, 5);
  flash_group->Add(scratch, 0, wxEXPAND | wxALL, 5);
  hold_group(flash, flash_group);

  // Image Sequence, Images
  wxPanel* sequences = page(notebook);
  open_sequences = check_box_page(sequences, "Image Sequence Settings", kOpenSequencesId, "Check for image sequences");
  wxPanel* images = page(notebook);
  open_images = check_box_page(images, "Image Settings", kOpenImagesId, "Open Images");

  // Live Devices
  wxPanel* live = page(notebook);
  wxStaticBoxSizer* live_group = group(live, "Live Capture Device Settings");
  wxWindow* lbox = live_group->GetStaticBox();
  open_live = new wxCheckBox(lbox, kOpenLiveId, tr("Open Live Capture Devices(r)(p)"));
  quick_redraw = new wxCheckBox(lbox, wxID_ANY, tr("Fast live redraw(r)"));
  quick_redraw->SetToolTip(
      tr("Redraw immediately after new live frame is captured. Warning: changes media server frame rate."));
  ndi_receive = new wxCheckBox(lbox, wxID_ANY, tr("Check for NDI streams(r)"));
  ndi_audio = new wxCheckBox(lbox, wxID_ANY, tr("NDI open audio"));
  spout_receive = new wxCheckBox(lbox, wxID_ANY, tr("Check for Spout streams(r)"));
  allow_yuv = new wxCheckBox(lbox, wxID_ANY, tr("Allow YUV Formats"));
  allow_yuv->SetToolTip(tr("Disable this if live video displays incorrect colors"));
  direct_gma = new wxCheckBox(lbox, wxID_ANY, tr("Windows: use DirectGMA when available(r)"));
  // Naming the list type lets each check box pointer convert to wxWindow*, so no casts are needed
  // here.
  for (wxWindow* w : std::initializer_list<wxWindow*>{open_live, quick_redraw, ndi_receive, ndi_audio, spout_receive,
                                                      allow_yuv, direct_gma}) {
    live_group->Add(w, 0, wxALL, 3);
  }
  live_group->Add(new wxStaticText(lbox, wxID_ANY, tr("Ignore Device: (Click to change Setting)")), 0, wxALL, 3);
  live_devices = new wxListCtrl(lbox, kLiveListId, wxDefaultPosition, wxSize(-1, 120), wxLC_REPORT | wxSUNKEN_BORDER);
  live_group->Add(live_devices, 1, wxEXPAND | wxALL, 3);
  hold_group(live, live_group);

  // Streaming
  wxPanel* streaming = page(notebook);
  wxStaticBoxSizer* stream_group = group(streaming, "Streaming and virtual output devices");
  wxWindow* sbox = stream_group->GetStaticBox();
  open_virtual = new wxCheckBox(sbox, kOpenVirtualId, tr("Start Virtual Capture and Feedback(r)"));
  auto* size_group =
      new wxStaticBoxSizer(wxHORIZONTAL, sbox, tr("Capture Size for Virtual Camera/Recording/NDI/Syphon(r)"));
  // 1280 x 720 is only the value at creation; the registry read near the end of the constructor
  // replaces it.
  capture_width = spin(size_group->GetStaticBox(), kCaptureWidthId, 1, 4096, 1280);
  capture_height = spin(size_group->GetStaticBox(), kCaptureHeightId, 1, 4096, 720);
  capture_width->SetMinSize(wxSize(120, -1));
  capture_height->SetMinSize(wxSize(120, -1));
  size_group->Add(new wxStaticText(size_group->GetStaticBox(), wxID_ANY, tr("Width")), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 3);
  size_group->Add(capture_width, 0, wxALL, 3);
  size_group->Add(new wxStaticText(size_group->GetStaticBox(), wxID_ANY, tr("Height")), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 3);
  size_group->Add(capture_height, 0, wxALL, 3);
  // Kept in a member, unlike the neighbouring groups, because the constructor later hides this
  // whole group through its sizer.
  syphon_group = new wxStaticBoxSizer(wxHORIZONTAL, sbox, tr("Syphon"));
  syphon_server = new wxCheckBox(syphon_group->GetStaticBox(), wxID_ANY, tr("Start Syphon Server(r)"));
  syphon_name = new wxTextCtrl(syphon_group->GetStaticBox(), wxID_ANY);
  syphon_group->Add(syphon_server, 0, wxALL, 3);
  syphon_group->Add(new wxStaticText(syphon_group->GetStaticBox(), wxID_ANY, tr("Server Name")), 0, wxALL, 3);
  syphon_group->Add(syphon_name, 1, wxALL, 3);
  auto* webcam_group = new wxStaticBoxSizer(wxVERTICAL, sbox, tr("Virtual Webcam"));
  pure_internal =
      new wxCheckBox(webcam_group->GetStaticBox(), wxID_ANY,
                     tr("Do not register as Windows Lumeranta_01 camera device for better performance(r)(p)"));
  pure_internal->SetToolTip(
      tr("Much faster feedback, but does not work with external applications like the Flash Media "
         "Encoder or capturing to avi in general"));
  webcam_group->Add(pure_internal, 0, wxALL, 3);
  auto* sinks_group = new wxStaticBoxSizer(wxVERTICAL, sbox, tr("Virtual Video Sinks(r)"));
  auto* sink_row = new wxBoxSizer(wxHORIZONTAL);
  const wxString addresses[] = {"/ktv/render", "/ktv/track/1", "/ktv/track/active", "/ktv/track/1/layer/1"};
  sink_address = new wxComboBox(sinks_group->GetStaticBox(), wxID_ANY, addresses[0], wxDefaultPosition, wxDefaultSize,
                                4, addresses);
  // The stock id wxID_ADD is the one the event table connects to OnAddVirtualSender, so no second
  // button of this dialog may use it.
  add_sink = new wxButton(sinks_group->GetStaticBox(), wxID_ADD);
  sink_row->Add(sink_address, 1, wxALL, 2);
  sink_row->Add(add_sink, 0, wxALL, 2);
  // The table scrolls inside this window, so many senders do not have to make the dialog taller.
  // Its rows are children of this window, not of the static box.
  sink_panel = new wxScrolledWindow(sinks_group->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxSize(-1, 120),
                                    wxVSCROLL | wxHSCROLL);
  sink_panel->SetScrollRate(10, 10);
  // Four columns: address, NDI, Spout and the remove button. build_virtual_senders_table must add
  // exactly four cells per row, or everything after it shifts sideways.
  sink_grid = new wxFlexGridSizer(4, 0, 0);
  sink_panel->SetSizer(sink_grid);
  sinks_group->Add(sink_row, 0, wxEXPAND);
  sinks_group->Add(sink_panel, 1, wxEXPAND | wxALL, 2);
  stream_group->Add(open_virtual, 0, wxALL, 3);
  stream_group->Add(size_group, 0, wxEXPAND | wxALL, 3);
  stream_group->Add(syphon_group, 0, wxEXPAND | wxALL, 3);
  stream_group->Add(webcam_group, 0, wxEXPAND | wxALL, 3);
  stream_group->Add(sinks_group, 1, wxEXPAND | wxALL, 3);
  hold_group(streaming, stream_group);

  // Supertitle Text
  wxPanel* text = page(notebook);
  preview = new ktv_preview_text_wxpanel(text, kPreviewId);
  preview->SetMinSize(wxSize(-1, FromDIP(75)));
  font = new wxButton(text, kFontId, tr("Font"));
  text_colour = new wxButton(text, kTextColourId, tr("Text Color"));
  background_colour = new wxButton(text, kBackgroundColourId, tr("Background Color (r)"));
  auto* alpha_box = new wxBoxSizer(wxVERTICAL);
  alpha_box->Add(new wxStaticText(text, wxID_ANY, tr("Background Alpha (r)")));
  background_alpha = new wxSlider(text, wxID_ANY, 255, 0, 255);
  background_alpha->SetToolTip(tr("0 = Full Transparency"));
  alpha_box->Add(background_alpha, 0, wxEXPAND);
  outline_colour = new wxButton(text, kOutlineColourId, tr("Outline Color"));
  draw_outline = new wxCheckBox(text, kDrawOutlineId, tr("Draw Outline"));
  fast_outline = new wxCheckBox(text, kFastOutlineId, tr("Fast Mode"));
  auto* outline_box = new wxBoxSizer(wxVERTICAL);
  outline_box->Add(new wxStaticText(text, wxID_ANY, tr("Outline Width (p)")));
  outline_width = spin(text, kOutlineWidthId, 0, 5, 3);
  outline_box->Add(outline_width);
  layer_position = spin(text, wxID_ANY, 1, 8, 8);
  track_position = spin(text, wxID_ANY, 1, 4, 1);
  standard_time = spin(text, wxID_ANY, 0, 100000000, 10000);
  line_spacing = spin(text, wxID_ANY, 50, 500, 110);
  const wxString anchor_tip = tr("Text anchor position in pixels.\nThis is where the text is positioned.");
  auto* vertical_box = new wxBoxSizer(wxVERTICAL);
  auto* vertical_label = new wxStaticText(text, wxID_ANY, tr("Offset Vertical"));
  vertical_label->SetToolTip(anchor_tip);
  offset_vertical = spin(text, kOffsetVerticalId, -4096, 4096, 0);
  offset_vertical->SetToolTip(tr("This is the top pixel position of the text"));
  vertical_box->Add(vertical_label);
  vertical_box->Add(offset_vertical);
  // The position of a choice is the number that OnAlignVertical stores and text_place reads: 0
  // top, 1 bottom, 2 centre. Reordering the labels would change the meaning of stored settings.
  const wxString vertical_choices[] = {tr("Top"), tr("Bottom"), tr("Center")};
  align_vertical = new wxRadioBox(text, kAlignVerticalId, tr("Alignment Vertical"), wxDefaultPosition, wxDefaultSize, 3,
                                  vertical_choices, 1, wxRA_SPECIFY_COLS);
  // Here centre is 1 and right is 2, so the numbers do not run parallel to the vertical choices,
  // where centre is 2.
  const wxString horizontal_choices[] = {tr("Left"), tr("Center"), tr("Right")};
  align_horizontal = new wxRadioBox(text, kAlignHorizontalId, tr("Alignment Horizontal"), wxDefaultPosition,
                                    wxDefaultSize, 3, horizontal_choices, 1, wxRA_SPECIFY_COLS);
  auto* horizontal_box = new wxBoxSizer(wxVERTICAL);
  auto* horizontal_label = new wxStaticText(text, wxID_ANY, tr("Offset Horizontal"));
  horizontal_label->SetToolTip(anchor_tip);
  offset_horizontal = spin(text, kOffsetHorizontalId, -4096, 4096, 0);
  offset_horizontal->SetToolTip(
      tr("This is the anchor position of the text\nRight aligned text will be right of this pixel position."));
  horizontal_box->Add(horizontal_label);
  horizontal_box->Add(offset_horizontal);
  // Six rows of four cells, filled from left to right by the 24 Add calls below. The 20 x 20
  // spacers hold empty cells; a new control has to take the place of a spacer or it pushes all
  // later ones along.
  auto* grid = new wxFlexGridSizer(6, 4, 10, 10);
  for (int c = 0; c < 4; ++c) grid->AddGrowableCol(c);
  const int right = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
  grid->Add(font);
  grid->Add(text_colour);
  grid->Add(20, 20);
  grid->Add(20, 20);
  grid->Add(background_colour);
  grid->Add(alpha_box, 0, wxEXPAND);
  grid->Add(20, 20);
  grid->Add(20, 20);
  grid->Add(outline_colour);
  grid->Add(draw_outline);
  grid->Add(fast_outline);
  grid->Add(outline_box);
  grid->Add(layer_position, 0, right);
  grid->Add(new wxStaticText(text, wxID_ANY, tr("Layer Position")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(text, wxID_ANY, tr("Track Position")), 0, right);
  grid->Add(track_position, 0, right);
  grid->Add(standard_time, 0, right);
  grid->Add(new wxStaticText(text, wxID_ANY, tr("Text Standard Time (ms)")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(text, wxID_ANY, tr("Line Spacing (%)")), 0, right);
  grid->Add(line_spacing, 0, right);
  grid->Add(vertical_box);
  grid->Add(align_vertical);
  grid->Add(align_horizontal);
  grid->Add(horizontal_box);
  auto* text_sizer = new wxBoxSizer(wxVERTICAL);
  auto* preview_row = new wxBoxSizer(wxHORIZONTAL);
  preview_row->Add(preview, 1, wxEXPAND);
  text_sizer->Add(preview_row, 2, wxEXPAND | wxALL, 5);
  text_sizer->Add(grid, 5, wxEXPAND | wxALL, 5);
  text->SetSizer(text_sizer);

  // PDF
  wxPanel* pdf = page(notebook);
  auto* pdf_sizer = new wxBoxSizer(wxVERTICAL);
  auto* pdf_row = new wxBoxSizer(wxHORIZONTAL);
  pdf_resolution = spin(pdf, wxID_ANY, 1, 600, 96);
  pdf_row->Add(new wxStaticText(pdf, wxID_ANY, tr("Rendering resolution in DPI (p)")), 0,
               wxALL | wxALIGN_CENTER_VERTICAL, 5);
  pdf_row->Add(pdf_resolution, 0, wxALL, 5);
  pdf_cache = new wxButton(pdf, kPdfCacheId, tr("Open PDF Cache Directory"));
  pdf_sizer->Add(pdf_row);
  pdf_sizer->Add(pdf_cache, 0, wxALL, 5);
  pdf->SetSizer(pdf_sizer);

  // The order of these calls sets the tab positions, whatever the order in which the pages were
  // built.
  notebook->AddPage(video, tr("Video"));
  notebook->AddPage(flash, tr("Flash Movies"));
  notebook->AddPage(sequences, tr("Image Sequence"));
  notebook->AddPage(images, tr("Images"));
  notebook->AddPage(live, tr("Live Devices"));
  notebook->AddPage(streaming, tr("Streaming"));
  notebook->AddPage(text, tr("Supertitle Text"));
  notebook->AddPage(pdf, tr("PDF"));

  ok = new wxButton(this, wxID_OK);
  cancel = new wxButton(this, wxID_CANCEL);
  ok->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  main->Add(notebook, 1, wxEXPAND | wxALL, 5);
  main->Add(buttons, 0, wxALIGN_CENTER);
  SetSizer(main);
  // A first size for centring the dialog; it is fitted again below, once the device list is filled
  // and the Syphon group is hidden.
  main->Fit(this);
  Centre(wxBOTH);

  {
    // A section without a stored flag counts as open. SetValue on a check box sends no event, so
    // loading does not run the handlers: nothing is written back, and the capture size fields are
    // not enabled or disabled until on_virtual_capture is called.
    ktv_singleton_ref<ktv_configuration> config;
    open_video->SetValue(config->get_bool("/media/avi/", "open", true));
    open_flash->SetValue(config->get_bool("/media/swf/", "open", true));
    open_sequences->SetValue(config->get_bool("/media/imagesequences/", "open", true));
    open_images->SetValue(config->get_bool("/media/images/", "open", true));
    open_live->SetValue(config->get_bool("/media/live/", "open", true));
    open_virtual->SetValue(config->get_bool("/media/virtual/", "open", true));
  }
  // The box stays visible but cannot be changed by the operator.
  direct_gma->Disable();
  // Without a global media cache the list is filled from no names, which leaves the column headers
  // and no rows.
  fill_live_devices(g_globalmediacache ? g_globalmediacache->live_device_names() : std::vector<std::string>{});
  const ktv::platform::user_registry registry;
  // The capture size comes from the user registry, not from the configuration used above. Width
  // and height fall back separately, so with only a width of 640 stored the fields show 640 x 240.
  capture_width->SetValue(registry.read_int("/media/virtual/width").value_or(320));
  capture_height->SetValue(registry.read_int("/media/virtual/height").value_or(240));
  // Hides the Syphon group with everything in it; its controls still exist and can be read or set
  // through their members.
  stream_group->Hide(syphon_group, true);
  // Hiding sizer items does not move the others, so each page is laid out again before the dialog
  // is fitted.
  for (size_t i = 0; i < notebook->GetPageCount(); ++i) notebook->GetPage(i)->Layout();
  main->Fit(this);
  refresh_preview();
  build_virtual_senders_table();
  // The text colour is also chosen in the font dialog opened by OnFont. The hidden button keeps
  // its sizer item, so the cells after it stay in their columns.
  text_colour->Hide();
}

// Rebuilds the list from the names, one row per name in the given order, and live_states_ along
// with it, so that a row number indexes both. Sizes and rate come from a configuration section
// derived from the device name, with 1280, 720 and 30 where nothing is stored. ClearAll drops the
// columns too, hence their insertion on every call.
void ktv_dialogmedia::fill_live_devices(const std::vector<std::string>& names) {
  live_devices->ClearAll();
  live_states_.clear();
  const char* headers[] = {"Device name", "State", "Size X", "Size Y", "FPS"};
  const int widths[] = {200, 80, 50, 50, 50};
  for (int c = 0; c < 5; ++c) live_devices->InsertColumn(c, headers[c]);
  ktv_singleton_ref<ktv_configuration> config;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string section = "/media/live/" + ktv_configuration::config_key_from_text(name) + "/";
    const std::string state = livecapture_get_opening_state(name) ? "known" : "unknown";
    std::string values[3] = {std::to_string(config->get_int(section, "size_w", 1280)),
                             std::to_string(config->get_int(section, "size_h", 720)),
                             std::to_string(config->get_int(section, "fps", 30))};
    const long row = live_devices->InsertItem(static_cast<long>(i), wxString::FromUTF8(name));
    // Keeps the untranslated word: later code compares it and passes it on, while the list cell
    // holds the translation.
    live_states_.push_back(state);
    live_devices->SetItem(row, 1, tr(state.c_str()));
    for (int c = 0; c < 3; ++c) {
      // The prefix test comes first, so a device named "NDI:cam" shows "(NDI Dynamic)" in all
      // three columns, whatever is stored for it. For other devices a stored 0 is shown as "-".
      if (name.rfind("NDI:", 0) == 0) values[c] = "(NDI Dynamic)";
      live_devices->SetItem(row, c + 2, values[c] == "0" ? wxString("-") : wxString::FromUTF8(values[c]));
    }
  }
  for (int c = 0; c < 5; ++c) live_devices->SetColumnWidth(c, widths[c]);
}

// The first column is the only place where the name is kept, and it is turned back into the UTF-8
// text from which the configuration section is derived. That column must therefore show the bare
// name.
std::string ktv_dialogmedia::live_device_name(size_t row) const {
  return live_devices->GetItemText(static_cast<long>(row), 0).utf8_string();
}

// Changes the stored word and the visible cell together; the row must already exist in both. The
// state is the English word, since it is translated here for display.
void ktv_dialogmedia::set_live_device_state(size_t row, const std::string& state) {
  live_states_[row] = state;
  live_devices->SetItem(static_cast<long>(row), 1, tr(state.c_str()));
}

// Stores the tick at once, so closing the dialog with Cancel does not undo it here. Skip lets
// other handlers of the same click run, after the configuration reference has ended.
void ktv_dialogmedia::store_open(const char* section, wxCommandEvent& event) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool(section, "open", event.IsChecked());
  }
  event.Skip();
}

void ktv_dialogmedia::OnOpenVideo(wxCommandEvent& event) { store_open("/media/avi/", event); }
void ktv_dialogmedia::OnOpenFlash(wxCommandEvent& event) { store_open("/media/swf/", event); }
void ktv_dialogmedia::OnOpenImageSequences(wxCommandEvent& event) { store_open("/media/imagesequences/", event); }
void ktv_dialogmedia::OnOpenImages(wxCommandEvent& event) { store_open("/media/images/", event); }
void ktv_dialogmedia::OnOpenLive(wxCommandEvent& event) { store_open("/media/live/", event); }

void ktv_dialogmedia::on_virtual_capture(wxCommandEvent& event) {
  // Called by the opener with a blank event too: the box decides, not the event.
  const bool on = open_virtual->GetValue();
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/media/virtual/", "open", on);
  }
  // The size can be edited only while virtual capture is on; the values in the fields are kept
  // when it is switched off.
  capture_width->Enable(on);
  capture_height->Enable(on);
  event.Skip();
}

void ktv_dialogmedia::OnOpenPdfCache(wxCommandEvent&) { open_folder_or_report(pdf_cache_folder(), "the PDF cache"); }

// Lets the operator edit one device: the current row fills a modal dialog, and on OK its size and
// rate are stored, the device is opened if asked for, and the row is updated. Cancel leaves the
// configuration and the list as they were.
void ktv_dialogmedia::OnLiveDeviceActivated(wxListEvent& event) {
  const long row = event.GetIndex();
  // The event can carry -1 when it concerns no item, and live_states_ is indexed by the row below.
  if (row < 0 || static_cast<size_t>(row) >= live_states_.size()) return;
  const std::string name = live_device_name(static_cast<size_t>(row));
  ktv_dialog_livedevice_settings settings(this, wxID_ANY, wxString());
  settings.set_device(name);
  settings.set_state(live_states_[static_cast<size_t>(row)]);
  // These are the texts as the list shows them, so they may be "-" or "(NDI Dynamic)" instead of a
  // number.
  settings.set_sizes(live_devices->GetItemText(row, 2).utf8_string(), live_devices->GetItemText(row, 3).utf8_string(),
                     live_devices->GetItemText(row, 4).utf8_string());
  settings.Layout();
  settings.Fit();
  if (settings.ShowModal() != wxID_OK) return;
  const std::string section = "/media/live/" + ktv_configuration::config_key_from_text(name) + "/";
  const int values[3] = {settings.width->GetValue(), settings.height->GetValue(), settings.fps->GetValue()};
  {
    // The values are stored, and the reference ended, before open_live runs further down.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int(section, "size_w", values[0]);
    config->set_int(section, "size_h", values[1]);
    config->set_int(section, "fps", values[2]);
  }
  // Three outcomes: a state other than "known" chosen in the dialog gives "unknown" and opens
  // nothing; "known" stays so only if open_live succeeds; a failed open or a missing media cache
  // gives "fail".
  std::string state = "unknown";
  if (settings.state() == "known") {
    state = g_globalmediacache && g_globalmediacache->open_live(name) ? "known" : "fail";
  }
  set_live_device_state(static_cast<size_t>(row), state);
  for (int c = 0; c < 3; ++c) live_devices->SetItem(row, c + 2, std::to_string(values[c]));
}

// ---- virtual video sinks ----

void ktv_dialogmedia::build_virtual_senders_table() {
  std::vector<std::string> items;
  {
    ktv_singleton_ref<ktv_configuration> config;
    items = config->get_string_array(kLive, "virtual_senders");
  }
  // Passing true destroys the old widgets as well. sink_rows_ holds plain pointers to them, so it
  // is emptied at once, before anything can read it.
  sink_grid->Clear(true);
  sink_rows_.clear();
  const int centred = wxALIGN_CENTER | wxALL;
  for (const char* header : {"Widget", "NDI", "Spout"}) {
    sink_grid->Add(new wxStaticText(sink_panel, wxID_ANY, tr(header)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  }
  // Fills the fourth header cell, above the remove buttons, so that the first sender starts on a
  // new row.
  sink_grid->Add(20, 20);
  for (size_t i = 0; i < items.size(); ++i) {
    t_virtual_sender_item item;
    if (!parse_virtual_sender(items[i], item)) {
      // A malformed item sends on no channel; its address is what stands before the first ";".
      item = {};
      // Without a ";" find returns npos and the whole item becomes the address.
      item.address = items[i].substr(0, items[i].find(';'));
    }
    t_sink_widgets row;
    row.address = new wxStaticText(sink_panel, wxID_ANY, wxString::FromUTF8(item.address));
    row.ndi = new wxCheckBox(sink_panel, wxID_ANY, wxString());
    row.spout = new wxCheckBox(sink_panel, wxID_ANY, wxString());
    row.ndi->SetValue(item.ndi);
    row.spout->SetValue(item.spout);
    // The id carries the row number, which OnRemoveVirtualSender gets back by subtracting the same
    // base.
    const int id = kFirstRemoveSinkId + static_cast<int>(i);
    auto* remove = new wxBitmapButton(sink_panel, id, wxArtProvider::GetBitmap(wxART_CLOSE, wxART_BUTTON));
    // The handler is bound to the dialog, not to the button, and so outlives the rebuild; binding
    // an id twice would call it twice per click. After a table of three rows, one of two binds
    // nothing, and one of four binds only the id of row 3.
    if (static_cast<int>(i) >= bound_remove_ids_) {
      Bind(wxEVT_BUTTON, &ktv_dialogmedia::OnRemoveVirtualSender, this, id);
      bound_remove_ids_ = static_cast<int>(i) + 1;
    }
    sink_grid->Add(row.address, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    sink_grid->Add(row.ndi, 0, centred, 2);
    sink_grid->Add(row.spout, 0, centred, 2);
    sink_grid->Add(remove, 0, centred, 2);
    sink_rows_.push_back(row);
  }
  sink_grid->Layout();
  // Updates the scrollable area to the new number of rows; the visible size of the panel is not
  // touched by this.
  sink_panel->FitInside();
  if (GetSizer()) GetSizer()->Fit(this);
  Layout();
}

// Reads the senders back from the widgets, in row order, including ticks that are not stored yet.
std::vector<t_virtual_sender_item> ktv_dialogmedia::virtual_sink_rows() const {
  std::vector<t_virtual_sender_item> rows;
  for (const t_sink_widgets& row : sink_rows_) {
    t_virtual_sender_item item;
    item.address = row.address->GetLabel().utf8_string();
    item.ndi = row.ndi->GetValue();
    item.spout = row.spout->GetValue();
    rows.push_back(item);
  }
  return rows;
}

// Replaces the whole stored array by the rows on screen. It must run only after the table has been
// built, since with no rows it stores an empty list.
void ktv_dialogmedia::store_virtual_senders() {
  std::vector<std::string> items;
  for (const t_virtual_sender_item& item : virtual_sink_rows()) items.push_back(virtual_sender_text(item));
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string_array(kLive, "virtual_senders", items);
}

void ktv_dialogmedia::OnAddVirtualSender(wxCommandEvent&) {
  // Ticks on the NDI and Spout boxes are stored by no handler of their own; without this call the
  // rebuild below would reset them to the last stored values.
  store_virtual_senders();
  t_virtual_sender_item item;
  // An address cannot hold the separator.
  item.address = sink_address->GetValue().utf8_string();
  item.address.erase(std::remove(item.address.begin(), item.address.end(), ';'), item.address.end());
  {
    ktv_singleton_ref<ktv_configuration> config;
    std::vector<std::string> items = config->get_string_array(kLive, "virtual_senders");
    // The new sender goes to the end. An address that is already in the table is not looked for,
    // so it gets a second row.
    items.push_back(virtual_sender_text(item));
    config->set_string_array(kLive, "virtual_senders", items);
  }
  build_virtual_senders_table();
}

void ktv_dialogmedia::OnRemoveVirtualSender(wxCommandEvent& event) {
  const int index = event.GetId() - kFirstRemoveSinkId;
  // Ignores a second click while a removal waits. The index is a row position, and rows move up on
  // removal: with A, B and C, once B is gone index 2 no longer names C.
  if (index < 0 || static_cast<size_t>(index) >= sink_rows_.size() || remove_pending_) return;
  // The rebuild destroys the pressed button: it runs once this handler has returned.
  remove_pending_ = true;
  CallAfter([this, index] { remove_sink_later(static_cast<size_t>(index)); });
}

// Stores the rows first, which brings in pending ticks and makes positions in the array equal to
// rows on screen, so that the index erases the pressed row's sender.
void ktv_dialogmedia::remove_sink_later(size_t index) {
  remove_pending_ = false;
  store_virtual_senders();
  {
    ktv_singleton_ref<ktv_configuration> config;
    std::vector<std::string> items = config->get_string_array(kLive, "virtual_senders");
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    config->set_string_array(kLive, "virtual_senders", items);
  }
  build_virtual_senders_table();
}

// ---- supertitle text ----

void ktv_dialogmedia::refresh_preview() {
  // Only marks the panel for repainting; OnPaint reads the settings later, when the paint event
  // arrives.
  if (preview) preview->Refresh(true);
}

// Common path of the text handlers: writes one number to the text section, ends the configuration
// reference, then requests the repaint that picks the new value up.
void ktv_dialogmedia::store_text_int(const char* key, int value) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int(kText, key, value);
  }
  refresh_preview();
}

// Starts from the current default font and text colour and sets both on OK. Cancel changes
// neither. The chooser belongs to the main window, not to this dialog.
void ktv_dialogmedia::OnFont(wxCommandEvent&) {
  wxFontData data;
  data.SetInitialFont(ktv_cachedtext_default_font());
  data.SetColour(ktv_cachedtext_default_fg_colour());
  wxFontDialog chooser(ktv_host_main_window(), data);
  if (chooser.ShowModal() != wxID_OK) return;
  ktv_cachedtext_set_default_fg_colour(chooser.GetFontData().GetColour());
  ktv_cachedtext_set_default_font(chooser.GetFontData().GetChosenFont());
  refresh_preview();
}

namespace {

// Takes the getter and setter of one default colour, so the three colour buttons share it. The
// getter supplies the colour preselected in the chooser.
void choose_colour(wxColour (*current)(), void (*store)(const wxColour&)) {
  const wxColour chosen = wxGetColourFromUser(ktv_host_main_window(), current(), wxString());
  // A cancelled chooser returns an invalid colour, which must not replace the stored one.
  if (chosen.IsOk()) store(chosen);
}

}  // namespace

void ktv_dialogmedia::OnBackgroundColour(wxCommandEvent&) {
  choose_colour(ktv_cachedtext_default_bg_colour, ktv_cachedtext_set_default_bg_colour);
  refresh_preview();
}
void ktv_dialogmedia::OnTextColour(wxCommandEvent&) {
  choose_colour(ktv_cachedtext_default_fg_colour, ktv_cachedtext_set_default_fg_colour);
  refresh_preview();
}
void ktv_dialogmedia::OnOutlineColour(wxCommandEvent&) {
  choose_colour(ktv_cachedtext_default_outline_colour, ktv_cachedtext_set_default_outline_colour);
  refresh_preview();
}
// The tick is stored as the number 1 or 0 through set_int, unlike the open flags, which use
// set_bool.
void ktv_dialogmedia::OnDrawOutline(wxCommandEvent& event) {
  store_text_int("create_outline", event.IsChecked() ? 1 : 0);
}
void ktv_dialogmedia::OnFastOutline(wxCommandEvent& event) {
  store_text_int("create_outline_fast", event.IsChecked() ? 1 : 0);
}
// Stores the position of the choice, 0 to 2, which is the code text_place expects; the same holds
// for the vertical handler.
void ktv_dialogmedia::OnAlignHorizontal(wxCommandEvent& event) {
  store_text_int("text_Halignment", event.GetSelection());
}
void ktv_dialogmedia::OnAlignVertical(wxCommandEvent& event) {
  store_text_int("text_Valignment", event.GetSelection());
}
// The field allows -4096 to 4096; a negative offset moves the text up, a positive one down.
void ktv_dialogmedia::OnOffsetVertical(wxSpinEvent& event) { store_text_int("text_anchorV", event.GetPosition()); }
void ktv_dialogmedia::OnOffsetHorizontal(wxSpinEvent& event) { store_text_int("text_anchorH", event.GetPosition()); }
void ktv_dialogmedia::OnOutlineWidth(wxSpinEvent& event) { store_text_int("outline_width", event.GetPosition()); }
