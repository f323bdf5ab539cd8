/*
 * Describes the channels of a pixel matrix in one layout value and carries that value between
 * three places: the dialog's controls, a fixture and a coloured preview of the 512 channels.
 * Changes made by the user run from a control event through layout() and dmx_grabber_preview()
 * into the grid. Fixture data comes back through dmx_grabber_read_fixture() into the controls and
 * then takes the same path. The write and read functions share a convention of channel names and
 * value types, so a change to one needs the matching change in the other. The caller owns the
 * fixture and sets the pointer after construction; until then loading, saving and read_fixture()
 * do nothing.
 */
#include "mapping/ktv_dialogdmxgrabber.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"

namespace {

// The grid's shape and the size of the universe are tied together: 16 x 32 = 512, and channel i
// sits in row i / 32, column i % 32.
constexpr int kRows = 16, kColumns = 32, kChannels = kRows * kColumns;

// An unknown type counts as RGB with 3 channels, which matches the final else branch of the
// preview and the fallback name in the fixture writer.
int colour_channels(int32_t type) { return type == DMX_GRAB_RGBW ? 4 : type == DMX_GRAB_RGB_SUM ? 1 : 3; }

KTV_DMX_FixtureChannel channel(const char* name, int32_t value_type) {
  KTV_DMX_FixtureChannel c;
  c.name = name;
  c.value_type = value_type;
  return c;
}

}  // namespace

// Negative sizes count as 0, so an empty matrix has 0 channels and fits. For example, 10 x 4
// pixels with one channel before, RGB and one after give 40 * (1 + 3 + 1) = 200. The cast at the
// front makes the multiplication run in 64 bits.
int64_t t_dmx_grabber_layout::channel_count() const {
  return static_cast<int64_t>(std::max(columns, 0)) * std::max(rows, 0) *
         (std::max(before, 0) + colour_channels(grab_type) + std::max(after, 0));
}

std::vector<t_dmx_preview_cell> dmx_grabber_preview(const t_dmx_grabber_layout& layout) {
  std::vector<t_dmx_preview_cell> cells(kChannels);
  // The numbering shown is 1-based while layout.start is 0-based: start 0 marks the cell labelled
  // 1.
  for (int i = 0; i < kChannels; ++i) cells[static_cast<size_t>(i)].text = std::to_string(i + 1);
  if (!layout.fits_universe()) return cells;
  int64_t p = std::max(layout.start, 0);
  const auto put = [&](const char* text, uint8_t r, uint8_t g, uint8_t b) {
    // Positions wrap at the end of the universe. With start 511 and one RGB pixel, r lands in cell
    // 511 and g and b in cells 0 and 1.
    t_dmx_preview_cell& c = cells[static_cast<size_t>(p % kChannels)];
    c = {text, r, g, b};
    ++p;
  };
  // RGBW walks all four letters, RGB only the first three, so w has to stay last.
  const char* rgb[] = {"r", "g", "b", "w"};
  for (int64_t pixel = 0; pixel < static_cast<int64_t>(layout.columns) * layout.rows; ++pixel) {
    // The first leading channel opens the pixel with "<" and the last trailing one closes it with
    // ">". Two before and two after around RGB read < - r g b - >.
    for (int i = 0; i < layout.before; ++i) put(i == 0 ? "<" : "-", 0, 150, 0);
    if (layout.grab_type == DMX_GRAB_RGB_SUM) {
      put("s", 255, 201, 14);
    } else if (layout.grab_type == DMX_GRAB_RGBW) {
      for (const char* t : rgb) put(t, 255, 128, 64);
    } else {
      for (int i = 0; i < 3; ++i) put(rgb[i], 128, 0, 0);
    }
    for (int i = 0; i < layout.after; ++i) put(i == layout.after - 1 ? ">" : "-", 0, 100, 0);
  }
  return cells;
}

// Builds one pixel as a pattern cell and copies it for the whole matrix, so 2 x 3 pixels give six
// identical cells. With a side of 0 the fixture ends up without cells, and
// dmx_grabber_read_fixture() then refuses it.
void dmx_grabber_write_fixture(const t_dmx_grabber_layout& layout, KTV_DMX_Fixture& fixture) {
  fixture.cells.clear();
  fixture.matrix_columns = layout.columns;
  fixture.matrix_rows = layout.rows;
  fixture.dmx_start = layout.start;
  KTV_DMX_SubFixture cell;
  // Value type 0 marks a channel that carries no colour. The reader finds the colour block by
  // this, so colour channels need a type other than 0.
  for (int i = 0; i < layout.before; ++i) cell.channels.push_back(channel("pre", 0));
  if (layout.grab_type == DMX_GRAB_RGB_SUM) {
    cell.channels.push_back(channel("rgb_sum", 5));
  } else {
    // The colours get types 1 to 3 or 1 to 4, all under one name. That name is what tells RGB from
    // RGBW when the fixture is read back.
    const char* name = layout.grab_type == DMX_GRAB_RGBW ? "rgbw" : "rgb";
    for (int v = 1; v <= colour_channels(layout.grab_type); ++v) cell.channels.push_back(channel(name, v));
  }
  for (int i = 0; i < layout.after; ++i) cell.channels.push_back(channel("post", 0));
  const int64_t count = static_cast<int64_t>(std::max(layout.columns, 0)) * std::max(layout.rows, 0);
  fixture.cells.assign(static_cast<size_t>(count), cell);
}

// Looks at the first cell only and takes it as the pattern for every pixel. Types 0, 1, 2, 3, 0, 0
// give before = 1 and after = 2, with the grab type taken from the name of the first colour
// channel; a name other than "rgb_sum" or "rgbw" reads as RGB.
bool dmx_grabber_read_fixture(const KTV_DMX_Fixture& fixture, t_dmx_grabber_layout& layout) {
  if (fixture.cells.empty() || fixture.cells.front().channels.empty()) return false;
  layout.columns = fixture.matrix_columns;
  layout.rows = fixture.matrix_rows;
  layout.start = fixture.dmx_start;
  const auto& channels = fixture.cells.front().channels;
  const auto first = std::find_if(channels.begin(), channels.end(), [](const auto& c) { return c.value_type != 0; });
  // Without a colour channel, first is the end of the list and all the channels count as standing
  // before.
  layout.before = static_cast<int32_t>(first - channels.begin());
  layout.after = 0;
  if (first == channels.end()) return true;  // no colour channel: the grab type stays
  layout.after =
      static_cast<int32_t>(std::count_if(first + 1, channels.end(), [](const auto& c) { return c.value_type == 0; }));
  layout.grab_type = first->name == "rgb_sum" ? DMX_GRAB_RGB_SUM : first->name == "rgbw" ? DMX_GRAB_RGBW : DMX_GRAB_RGB;
  return true;
}

// ---- the saver ----

ktv_fixturesaver::ktv_fixturesaver(ktv_dialogdmxgrabber* dialog, KTV_DMX_Fixture* fixture)
    : ktv_filesaveable("fixture", "*.ktv_dmx_fixture", wxGetTranslation("Select a Fixture File").utf8_string()),
      dialog_(dialog),
      fixture_(fixture) {}

bool ktv_fixturesaver::save_file(const std::string& path) {
  if (!fixture_) return false;
  if (fixture_->save_file(path)) return true;
  KTV_ERROR("Could not save the fixture file " + path);
  return false;
}

bool ktv_fixturesaver::load_file(const std::string& path) {
  // The controls are refreshed only after the fixture has read its file.
  if (fixture_ && fixture_->load_file(path) && dialog_) dialog_->read_fixture();
  return true;
}

// ---- the dialog ----

ktv_dialogdmxgrabber::ktv_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  // Every number field shares this range check from 0 to max and the same handler, so any step
  // redraws the preview.
  const auto spin = [this](int window_id, int max) {
    auto* s = new wxSpinCtrl(this, window_id, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, max, 0);
    s->Bind(wxEVT_SPINCTRL, &ktv_dialogdmxgrabber::OnSpin, this);
    return s;
  };
  size_x_ = spin(7000, 100);
  size_y_ = spin(7003, 100);
  start_ = spin(7006, 511);
  auto* load = new wxButton(this, 7009, wxGetTranslation("Load Fixture"));
  auto* save = new wxButton(this, 7012, wxGetTranslation("Save Fixture"));
  before_ = spin(7015, 100);
  wxArrayString types;
  // The order has to follow t_dmx_grab_type, because the selection index is used directly as the
  // grab type in both directions.
  for (const char* t : {"RGB", "RGBW", "RGB Sum"}) types.Add(wxGetTranslation(t));
  grab_type_ = new wxChoice(this, 7018, wxDefaultPosition, wxDefaultSize, types);
  after_ = spin(7021, 100);
  load->Bind(wxEVT_BUTTON, &ktv_dialogdmxgrabber::OnLoadFixture, this);
  save->Bind(wxEVT_BUTTON, &ktv_dialogdmxgrabber::OnSaveFixture, this);
  grab_type_->Bind(wxEVT_CHOICE, &ktv_dialogdmxgrabber::OnGrabTypeChanged, this);
  SetTitle(wxGetTranslation("DMX Grabber"));
  SetSize(1034, 680);
  grab_type_->SetSelection(0);

  grid_ = new wxGrid(this, wxID_ANY);
  grid_->CreateGrid(kRows, kColumns);
  grid_->EnableEditing(false);
  grid_->EnableDragRowSize(false);
  grid_->EnableDragColSize(false);
  grid_->SetRowLabelSize(0);
  grid_->SetColLabelSize(0);
  // The true argument resizes the rows that CreateGrid has already made, not just later ones.
  grid_->SetDefaultRowSize(20, true);
  grid_->SetDefaultColSize(20, true);
  grid_->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid_->SetGridLineColour(wxColour(16, 16, 16));

  auto* top = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Grabber Pixel Size and DMX Channel"));
  auto* top_grid = new wxFlexGridSizer(3, 5, 5);
  top_grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("Size in Pixels ( X / Y )")));
  top_grid->Add(size_x_);
  top_grid->Add(size_y_);
  top_grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("DMX Start Channel")));
  top_grid->Add(start_);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(load);
  buttons->Add(save);
  top_grid->Add(buttons);
  top->Add(top_grid, 0, wxALL, 15);
  auto* middle = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Fixture DMX Layout"));
  auto* middle_grid = new wxFlexGridSizer(3, 5, 5);
  middle_grid->Add(before_);
  middle_grid->Add(grab_type_);
  middle_grid->Add(after_);
  middle_grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("DMX channels before RGB")));
  middle_grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("Grab Type")));
  middle_grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("DMX channels after RGB")));
  middle->Add(middle_grid, 0, wxALL, 25);
  auto* preview = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("DMX Preview"));
  preview->Add(grid_, 1, wxEXPAND);
  auto* ok_cancel = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK);
  ok->SetDefault();
  ok_cancel->Add(ok, 0, wxALL, 5);
  ok_cancel->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
  // This handler runs before wxDialog's own OK handling and can therefore hold the dialog open.
  Bind(wxEVT_BUTTON, &ktv_dialogdmxgrabber::OnOk, this, wxID_OK);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 2, wxEXPAND | wxALL, 5);
  column->Add(middle, 2, wxEXPAND | wxALL, 5);
  column->Add(preview, 3, wxEXPAND | wxALL, 5);
  column->Add(ok_cancel, 0, wxALIGN_CENTER);
  SetSizer(column);
  Layout();
  CentreOnParent();
  // Needs the grid and all the controls to exist. They still hold zeros here, so the plain
  // numbering is drawn.
  update_preview();
}

t_dmx_grabber_layout ktv_dialogdmxgrabber::layout() const {
  t_dmx_grabber_layout l;
  l.columns = size_x_->GetValue();
  l.rows = size_y_->GetValue();
  l.start = start_->GetValue();
  l.before = before_->GetValue();
  l.after = after_->GetValue();
  // A choice without a selection returns -1, which is taken as RGB.
  l.grab_type = std::max(grab_type_->GetSelection(), 0);
  return l;
}

void ktv_dialogdmxgrabber::set_start_channel(int32_t start) { start_->SetValue(std::clamp(start, 0, 511)); }
int32_t ktv_dialogdmxgrabber::start_channel() const { return start_->GetValue(); }

void ktv_dialogdmxgrabber::update_preview() {
  const t_dmx_grabber_layout l = layout();
  const std::vector<t_dmx_preview_cell> cells = dmx_grabber_preview(l);
  // Batching holds back repainting until all 512 cells are set. It ends before the message box
  // opens, so the grid already shows the new state behind it.
  grid_->BeginBatch();
  for (int i = 0; i < kChannels; ++i) {
    const t_dmx_preview_cell& c = cells[static_cast<size_t>(i)];
    grid_->SetCellValue(i / kColumns, i % kColumns, wxString::FromUTF8(c.text));
    grid_->SetCellBackgroundColour(i / kColumns, i % kColumns, wxColour(c.r, c.g, c.b));
    grid_->SetCellTextColour(i / kColumns, i % kColumns, wxColour(200, 200, 200));
  }
  grid_->EndBatch();
  // Warned once when a change takes the layout past one universe, not on every step beyond.
  const bool too_large = !l.fits_universe();
  if (too_large && !warned_) {
    ktv_messagebox box(this, "Warning: sum greater than one Universe", "Grabber exceeded", wxOK | wxICON_ERROR);
    box.ShowModal();
  }
  // Cleared as soon as a layout fits again, which arms the warning for the next time the limit is
  // passed.
  warned_ = too_large;
}

void ktv_dialogdmxgrabber::read_fixture() {
  if (!fixture) return;
  // Starting from the current controls keeps the chosen grab type when the fixture has no colour
  // channel.
  t_dmx_grabber_layout l = layout();
  if (!dmx_grabber_read_fixture(*fixture, l)) return;
  // Values are cut to the ranges of the spin controls, so a fixture 150 pixels wide shows as 100.
  size_x_->SetValue(std::clamp(l.columns, 0, 100));
  size_y_->SetValue(std::clamp(l.rows, 0, 100));
  start_->SetValue(std::clamp(l.start, 0, 511));
  before_->SetValue(std::clamp(l.before, 0, 100));
  after_->SetValue(std::clamp(l.after, 0, 100));
  grab_type_->SetSelection(l.grab_type);
  // Setting the controls from code raises no spin or choice event, so the preview has to be
  // redrawn explicitly.
  update_preview();
}

void ktv_dialogdmxgrabber::write_fixture() {
  if (fixture) dmx_grabber_write_fixture(layout(), *fixture);
}

void ktv_dialogdmxgrabber::OnSpin(wxSpinEvent&) { update_preview(); }
void ktv_dialogdmxgrabber::OnGrabTypeChanged(wxCommandEvent&) { update_preview(); }

void ktv_dialogdmxgrabber::OnLoadFixture(wxCommandEvent&) {
  if (!fixture) return;
  ktv_fixturesaver saver(this, fixture);
  // The saver's reading always succeeds once a file was chosen; the controls then show the fixture.
  if (saver.load(false)) {
    read_fixture();
    // read_fixture() returns before its own redraw when the first cell has no channels; this call
    // covers that case.
    update_preview();
  }
}

void ktv_dialogdmxgrabber::OnSaveFixture(wxCommandEvent&) {
  if (!fixture) return;
  // The saver writes the fixture object, not the controls, so they have to be copied first. The
  // fixture keeps these values even if no file is written afterwards.
  write_fixture();
  ktv_fixturesaver saver(this, fixture);
  saver.save_as();
}

void ktv_dialogdmxgrabber::OnOk(wxCommandEvent& event) {
  // A layout past one universe cannot be driven: the dialog stays open.
  if (!layout().fits_universe()) {
    ktv_messagebox box(this, "Warning: sum greater than one Universe", "Grabber exceeded", wxOK | wxICON_ERROR);
    box.ShowModal();
    return;
  }
  // Skipping passes the event on to wxDialog, which closes the dialog with OK.
  event.Skip();
}
