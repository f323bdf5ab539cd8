// The dome correction wizard: the DomePro export folder, then the projector layout on a grid, then
// the three merged maps written into "domeprojection".

#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/wizard.h>

#include <cstdio>

#include "dialogs/wx_folder_page.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "mapping/ktv_keystone2_dome.h"

namespace {

void show_message(wxWindow* parent, const std::string& message, const std::string& caption) {
  ktv_messagebox box(parent, wxString::FromUTF8(message), wxString::FromUTF8(caption), wxOK);
  box.ShowModal();
}

}  // namespace

// The first page. Its check fills the projector count and tile size, which the layout page and the
// final merge read afterwards.
class ktv_keystone2DomeProFolderPage : public wxFolderPage {
 public:
  ktv_keystone2DomeProFolderPage(wxWizard* parent, const wxString& label) : wxFolderPage(parent, label) {}
  bool TransferDataFromWindow() override {
    // The base page's own transfer must succeed before the folder is examined. Returning false
    // keeps the wizard on this page, so the layout page is reached only with a count of at least
    // 1.
    if (!wxFolderPage::TransferDataFromWindow()) return false;
    const t_dome_check c =
        keystone2_domepro_check_folder(get_path().utf8_string(), projector_count, tile_width, tile_height);
    if (!c.ok()) show_message(this, c.message, c.caption);
    return c.ok();
  }
  int projector_count = 0;
  int tile_width = 0, tile_height = 0;
};

// The second page. It shows a t_dome_layout in a grid: the handlers change the layout first and
// then redraw all cells from it, so the grid itself holds no state of its own.
class ktv_keystone2DomeProProjectorlayoutWizardPage : public wxWizardPageSimple {
 public:
  explicit ktv_keystone2DomeProProjectorlayoutWizardPage(wxWizard* parent) : wxWizardPageSimple(parent) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY,
                                "Please enter the projector layout,\nContinue when this linear layout is correct.\n"
                                "Else click first projector, then second, continue - \nDoubleclick to start over\n",
                                wxDefaultPosition, wxDefaultSize, 0, "staticText"),
               0, wxALL, 5);
    grid_ = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxSize(400, 300), wxWANTS_CHARS, "grid");
    // Starts without cells; the real size is known only once the folder page has counted the
    // projectors.
    grid_->CreateGrid(0, 0);
    grid_->SetRowLabelSize(0);
    grid_->SetColLabelSize(0);
    grid_->SetDefaultRowSize(30);
    grid_->SetDefaultColSize(40);
    grid_->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // Cell texts are output only; numbers enter through clicks.
    grid_->EnableEditing(false);
    sizer->Add(grid_, 1, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    // The event is not skipped, so the grid's own click handling does not replace the selection
    // that show_layout makes.
    grid_->Bind(wxEVT_GRID_CELL_LEFT_CLICK, [this](wxGridEvent& e) {
      layout.click(e.GetRow(), e.GetCol());
      show_layout();
    });
    // The first press of a double click arrives as a single click and may place a number; clearing
    // here removes that as well.
    grid_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent&) {
      layout.clear();
      show_layout();
    });
    // Runs each time the page appears, so going back and forward again discards clicked positions
    // and returns to the linear default. Four projectors give a 4 x 4 grid with 01 to 04 in the
    // top row.
    Bind(wxEVT_WIZARD_PAGE_SHOWN, [this](wxWizardEvent& e) {
      if (folder_page && GetPrev() == folder_page) {
        const int n = folder_page->projector_count;
        // AppendRows and AppendCols add to what is there, so a grid of another size is emptied
        // first; one of the right size is reused.
        if (grid_->GetNumberRows() != n) {
          if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
          if (grid_->GetNumberCols() > 0) grid_->DeleteCols(0, grid_->GetNumberCols());
          grid_->AppendRows(n);
          grid_->AppendCols(n);
        }
        layout.start(n);
        show_layout();
      }
      e.Skip();
    });
  }
  // Also runs on Finish, and a passed check sets the extent that the merge needs.
  bool TransferDataFromWindow() override {
    const t_dome_check c = layout.check();
    if (!c.ok()) show_message(this, c.message, c.caption);
    return c.ok();
  }

  t_dome_layout layout;
  // Not owned; set by the wizard function before the pages are shown.
  ktv_keystone2DomeProFolderPage* folder_page = nullptr;

 private:
  void show_layout() {
    for (int r = 0; r < layout.count(); ++r)
      for (int c = 0; c < layout.count(); ++c) {
        // Projector 3 shows as "03" and an empty cell as blank text, which also wipes numbers left
        // from the previous state.
        char text[8] = "";
        if (layout.cell(r, c) > 0) std::snprintf(text, sizeof text, "%02i", layout.cell(r, c));
        grid_->SetCellValue(r, c, text);
      }
    grid_->ClearSelection();
    // Row -1 marks an incomplete layout, for which nothing is highlighted.
    if (layout.select_row1 >= 0)
      grid_->SelectBlock(layout.select_row1, layout.select_column1, layout.select_row2, layout.select_column2);
  }
  wxGrid* grid_ = nullptr;
};

// Builds both pages as children of the wizard, runs it modally and writes the maps only after
// Finish. The pages hold the inputs of the merge, so they are read before the wizard is destroyed.
bool keystone2_domepro_run_wizard() {
  auto* wizard = new wxWizard(nullptr, wxID_ANY, "DomePro Auto Projection Correction Wizard", wxNullBitmap,
                              wxDefaultPosition, wxDEFAULT_DIALOG_STYLE);
  auto* folder = new ktv_keystone2DomeProFolderPage(wizard, "Select a folder for domeprojection files\n");
  auto* layout = new ktv_keystone2DomeProProjectorlayoutWizardPage(wizard);
  layout->folder_page = folder;
  wxWizardPageSimple::Chain(folder, layout);
  // Adding both pages to the sizer lets the wizard size itself to fit either of them.
  wizard->GetPageAreaSizer()->Add(folder);
  wizard->GetPageAreaSizer()->Add(layout);
  bool done = false;
  if (wizard->RunWizard(folder)) {
    // The wait cursor lasts to the end of this block, covering the merge and the writing of the
    // maps.
    wxBusyCursor busy;
    std::string reason;
    done = keystone2_domepro_write_maps(folder->get_path().utf8_string(), layout->layout, folder->tile_width,
                                        folder->tile_height, reason);
    if (!done) {
      KTV_ERROR("Dome correction import: " + reason);
      show_message(nullptr, reason + "\nThe dome correction maps were left as they were.", "Export erroneous");
    }
  } else {
    KTV_INFO("Dome correction import cancelled");
  }
  // Destroys the pages along with the wizard; folder and layout must not be used after this.
  wizard->Destroy();
  return done;
}
