/*
 * Lets the operator edit a rich text together with the width it is rendered at, its background
 * colour and its opacity. Menus, toolbar and buttons end in calls on one rich text control, while
 * a typed width or opacity counts only after Enter or Apply. Commands are offered first to the
 * focused control inside the window and reach the window's own handlers only when that control
 * leaves them. Apply and closing are reported to the attached media, which acts on them; the
 * window does not destroy itself.
 */
#include "media/ktv_dialog_richtexteditor.h"

#include "media/ktv_cachedrichtext.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/cshelp.h>
#include <wx/dcclient.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextformatdlg.h>
#include <wx/richtext/richtexthtml.h>
#include <wx/richtext/richtextxml.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <functional>

namespace {

// The command being forwarded to the focused window (program-wide, GUI thread).
wxEventType g_forwarded_type = 0;
// Both values are set only while a command is being forwarded and go back to 0 right after, which
// is how ProcessEvent recognises a command that returns to it.
int g_forwarded_id = 0;

// Takes ownership of the handler: wxImage keeps it when its type is new, otherwise it is deleted
// here. That allows a call for each window opened.
void add_image_handler(wxImageHandler* handler) {
  if (!wxImage::FindHandler(handler->GetType())) {
    wxImage::AddHandler(handler);
  } else {
    delete handler;
  }
}

}  // namespace

wxString richtext_opacity_text(const wxColour& colour) {
  // Rounds to whole percent: alpha 128 gives 50.2 and shows "50 %". There are 256 alpha values but
  // only 101 texts, so alpha 127 also shows "50 %" and reads back as 128.
  return wxString::Format("%d", static_cast<int>(colour.Alpha() * 100 / 255.0 + 0.5)) + " %";
}

// Accepts the text richtext_opacity_text writes as well as a bare number: "50 %" becomes 50, then
// 127.5 + 0.5 = 128. When it returns false, alpha is left as it was.
bool richtext_parse_opacity(const wxString& text, unsigned char& alpha) {
  wxString number = text;
  number.Replace("%", "");
  number.Replace(" ", "");
  double v = 0;
  // The range is tested as "not inside" so that a NaN, for which both comparisons are false, is
  // refused too. ToCDouble expects a decimal point whatever the locale.
  if (number.empty() || !number.ToCDouble(&v) || !(v >= 0 && v <= 100)) return false;
  alpha = static_cast<unsigned char>(std::min(255.0, v / 100 * 255 + 0.5));
  return true;
}

bool richtext_parse_width(const wxString& text, long& width) {
  long v = 0;
  // The whole text has to be a decimal number above zero: "400px", "0" and "-5" are refused.
  // Parsing into a local keeps the caller's width untouched on failure.
  if (!text.ToLong(&v, 10) || v <= 0) return false;
  width = v;
  return true;
}

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_richtexteditor, wxFrame)
  EVT_MENU(wxID_UNDO, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU(wxID_REDO, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU(wxID_CUT, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU(wxID_COPY, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU(wxID_PASTE, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU(wxID_SELECTALL, ktv_dialog_richtexteditor::on_edit_command)
  EVT_MENU_RANGE(ktv_dialog_richtexteditor::ID_BOLD, ktv_dialog_richtexteditor::ID_LINE_SPACING_NORMAL,
                 ktv_dialog_richtexteditor::on_format_command)
  EVT_UPDATE_UI_RANGE(ktv_dialog_richtexteditor::ID_BOLD, ktv_dialog_richtexteditor::ID_UNDERLINE,
                      ktv_dialog_richtexteditor::on_update_style)
  EVT_UPDATE_UI_RANGE(ktv_dialog_richtexteditor::ID_ALIGN_LEFT, ktv_dialog_richtexteditor::ID_ALIGN_RIGHT,
                      ktv_dialog_richtexteditor::on_update_alignment)
  EVT_BUTTON(ktv_dialog_richtexteditor::ID_APPLY, ktv_dialog_richtexteditor::on_apply)
  EVT_BUTTON(ktv_dialog_richtexteditor::ID_CLOSE, ktv_dialog_richtexteditor::close_window)
  EVT_BUTTON(ktv_dialog_richtexteditor::ID_BLACK_ON_WHITE, ktv_dialog_richtexteditor::on_black_on_white)
  EVT_BUTTON(ktv_dialog_richtexteditor::ID_WHITE_ON_BLACK, ktv_dialog_richtexteditor::on_white_on_black)
  EVT_BUTTON(ktv_dialog_richtexteditor::ID_BACKGROUND, ktv_dialog_richtexteditor::on_background_colour)
  EVT_TEXT_URL(wxID_ANY, ktv_dialog_richtexteditor::on_url)
  EVT_RICHTEXT_STYLESHEET_REPLACING(wxID_ANY, ktv_dialog_richtexteditor::on_stylesheet_replacing)
  EVT_CLOSE(ktv_dialog_richtexteditor::on_close_window)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_richtexteditor::ktv_dialog_richtexteditor(wxWindow* parent, const wxString& title, wxWindowID id,
                                                     const wxPoint& position, const wxSize& size, long style)
    : wxFrame(parent, id, title, position, size, style | wxSTAY_ON_TOP, "frame") {
  // Bound before any control exists, which is why on_paint tests text_ before using it.
  Bind(wxEVT_PAINT, &ktv_dialog_richtexteditor::on_paint, this);
  install_handlers();
  create_menus();
  create_toolbar();
  create_controls();
  Bind(
      wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { apply_width_field(); }, ID_WIDTH);
  Bind(
      wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { apply_opacity_field(); }, ID_OPACITY);
  wxCommandEvent none;
  // Has to come last, because it writes to the text control and the opacity field that
  // create_controls makes. It gives a new window its black text on opaque white.
  on_black_on_white(none);
}

// The handlers go into registries shared by the whole program, so each step first checks whether
// its handler is already there; a second editor window adds nothing.
void ktv_dialog_richtexteditor::install_handlers() {
  if (!wxHelpProvider::Get()) wxHelpProvider::Set(new wxSimpleHelpProvider);
  if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_XML))
    wxRichTextBuffer::AddHandler(new wxRichTextXMLHandler("XML", "xml", wxRICHTEXT_TYPE_XML));
  if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_HTML))
    wxRichTextBuffer::AddHandler(new wxRichTextHTMLHandler("HTML", "html", wxRICHTEXT_TYPE_HTML));
  add_image_handler(new wxPNGHandler);
  add_image_handler(new wxJPEGHandler);
  add_image_handler(new wxGIFHandler);
  // The memory file system is guarded by a flag instead of a lookup, so only the first editor
  // window registers it.
  static bool memory_fs = false;
  if (!memory_fs) {
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    memory_fs = true;
  }
}

void ktv_dialog_richtexteditor::create_menus() {
  auto* edit = new wxMenu;
  edit->Append(wxID_UNDO, wxGetTranslation("&Undo\tCtrl+Z"));
  edit->Append(wxID_REDO, wxGetTranslation("&Redo\tCtrl+Y"));
  edit->AppendSeparator();
  edit->Append(wxID_CUT, wxGetTranslation("Cu&t\tCtrl+X"));
  edit->Append(wxID_COPY, wxGetTranslation("&Copy\tCtrl+C"));
  edit->Append(wxID_PASTE, wxGetTranslation("&Paste\tCtrl+V"));
  edit->AppendSeparator();
  edit->Append(wxID_SELECTALL, wxGetTranslation("Select A&ll\tCtrl+A"));

  auto* format = new wxMenu;
  // The check marks are not kept here: on_update_style and on_update_alignment set them from the
  // text at the caret or in the selection.
  format->AppendCheckItem(ID_BOLD, wxGetTranslation("&Bold\tCtrl+B"));
  format->AppendCheckItem(ID_ITALIC, wxGetTranslation("&Italic\tCtrl+I"));
  format->AppendCheckItem(ID_UNDERLINE, wxGetTranslation("&Underline\tCtrl+U"));
  format->AppendSeparator();
  format->AppendCheckItem(ID_ALIGN_LEFT, wxGetTranslation("L&eft Align"));
  format->AppendCheckItem(ID_ALIGN_RIGHT, wxGetTranslation("&Right Align"));
  format->AppendCheckItem(ID_ALIGN_CENTRE, wxGetTranslation("&Centre"));
  format->AppendSeparator();
  format->Append(ID_INDENT_MORE, wxGetTranslation("Indent &More"));
  format->Append(ID_INDENT_LESS, wxGetTranslation("Indent &Less"));
  format->AppendSeparator();
  format->Append(ID_SPACING_MORE, wxGetTranslation("Increase Paragraph &Spacing"));
  format->Append(ID_SPACING_LESS, wxGetTranslation("Decrease &Paragraph Spacing"));
  format->AppendSeparator();
  format->Append(ID_LINE_SPACING_NORMAL, wxGetTranslation("Normal Line Spacing"));
  format->Append(ID_LINE_SPACING_HALF, wxGetTranslation("1.5 Line Spacing"));
  format->Append(ID_LINE_SPACING_DOUBLE, wxGetTranslation("Double Line Spacing"));
  format->AppendSeparator();
  format->Append(ID_FONT, wxGetTranslation("&Font..."));
  format->Append(ID_PARAGRAPH, wxGetTranslation("&Paragraph..."));
  format->Append(ID_FONT_AND_PARAGRAPH, wxGetTranslation("Font and Pa&ragraph...\tShift+Ctrl+F"));

  auto* bar = new wxMenuBar;
  bar->Append(edit, wxGetTranslation("&Edit"));
  bar->Append(format, wxGetTranslation("F&ormat"));
  SetMenuBar(bar);
}

void ktv_dialog_richtexteditor::create_toolbar() {
  wxToolBar* bar = CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, "toolbar");
  bar->SetMargins(40, 4);
  // Tools reuse the ids of the menu items, so both arrive at the same handlers and a tool needs no
  // code of its own.
  const auto tool = [&](int id, const char* label, const wxArtID& art) {
    bar->AddTool(id, wxGetTranslation(label), wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(16, 16)),
                 wxEmptyString, wxITEM_NORMAL);
  };
  tool(wxID_CUT, "Cut", wxART_CUT);
  tool(wxID_COPY, "Copy", wxART_COPY);
  tool(wxID_PASTE, "Paste", wxART_PASTE);
  bar->AddSeparator();
  tool(wxID_UNDO, "Undo", wxART_UNDO);
  tool(wxID_REDO, "Redo", wxART_REDO);
  bar->AddSeparator();
  tool(ID_BOLD, "Bold", "format-text-bold");
  tool(ID_ITALIC, "Italic", "format-text-italic");
  tool(ID_UNDERLINE, "Underline", "format-text-underline");
  bar->AddSeparator();
  tool(ID_ALIGN_LEFT, "Align Left", "format-justify-left");
  tool(ID_ALIGN_CENTRE, "Centre", "format-justify-center");
  tool(ID_ALIGN_RIGHT, "Align Right", "format-justify-right");
  bar->AddSeparator();
  tool(ID_INDENT_LESS, "Indent Less", "format-indent-less");
  tool(ID_INDENT_MORE, "Indent More", "format-indent-more");
  bar->AddSeparator();
  tool(ID_FONT, "Font", "preferences-desktop-font");
  bar->Realize();
}

void ktv_dialog_richtexteditor::create_controls() {
  const auto border = wxALL | wxALIGN_CENTER_VERTICAL;
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("Width (px)"), wxDefaultPosition, wxDefaultSize, 0,
                            "staticText"),
           0, border, 2);
  // wxTE_PROCESS_ENTER is what makes the field send the Enter event bound in the constructor. The
  // text "400" has to agree with the initial render_width_ below.
  width_field_ = new wxTextCtrl(this, ID_WIDTH, "400", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                wxDefaultValidator, "text");
  top->Add(width_field_, 0, border, 2);
  top->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("Opacity")), 0, border, 2);
  opacity_field_ = new wxTextCtrl(this, ID_OPACITY, "100", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  top->Add(opacity_field_, 0, border, 2);
  top->Add(new wxButton(this, ID_BACKGROUND, wxGetTranslation("Background Color"), wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "button"),
           0, border, 2);
  top->Add(new wxButton(this, ID_BLACK_ON_WHITE, wxGetTranslation("Black on White")), 0, border, 2);
  top->Add(new wxButton(this, ID_WHITE_ON_BLACK, wxGetTranslation("White on Black")), 0, border, 2);

  text_ = new wxRichTextCtrl(this, ID_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxVSCROLL | wxHSCROLL | wxALWAYS_SHOW_SB | wxNO_BORDER | wxWANTS_CHARS, wxDefaultValidator,
                             "text");
  text_->SetFont(wxFont(24, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, static_cast<wxFontWeight>(1000), false));
  text_->SetMinSize(wxSize(420, 320));
  render_width_ = 400;
  render_height_ = 300;

  // With proportion 0 between two stretching spacers, the text control stays at its minimum width
  // and centred however wide the window gets. set_render_width relies on this to control the width
  // through SetMinSize; wxEXPAND still lets the height follow the window.
  auto* centred = new wxBoxSizer(wxHORIZONTAL);
  centred->AddStretchSpacer(1);
  centred->Add(text_, 0, wxEXPAND | wxALL, 2);
  centred->AddStretchSpacer(1);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(centred, 1, wxEXPAND | wxALL, 2);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->AddStretchSpacer();
  apply_ = new wxButton(this, ID_APPLY, wxGetTranslation("Apply"));
  close_ = new wxButton(this, ID_CLOSE, wxGetTranslation("Close"));
  bottom->Add(apply_, 0, wxALL, 2);
  bottom->Add(close_, 0, wxALL, 2);
  bottom->AddStretchSpacer();

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 0, wxEXPAND | wxALL, 2);
  sizer->Add(middle, 1, wxEXPAND | wxALL, 2);
  sizer->Add(bottom, 0, wxEXPAND | wxALL, 2);
  SetSizer(sizer);
  Layout();
  Refresh();
}

// Gives the focused control the first chance at a command. With the cursor in the width field,
// Ctrl+C copies from that field; only when the focused control leaves the command unhandled does
// on_edit_command apply it to the rich text.
bool ktv_dialog_richtexteditor::ProcessEvent(wxEvent& event) {
  // wxEVT_CHILD_FOCUS counts as a command event in wxWidgets, so it needs its own test to be kept
  // out of the forwarding.
  if (!event.IsCommandEvent() || event.GetEventType() == wxEVT_CHILD_FOCUS) return wxFrame::ProcessEvent(event);
  // wxWidgets passes an unhandled command up to the parent window, so a forwarded one comes back
  // here. Answering false ends that round trip; without it, this window and the focused control
  // would call each other without end.
  if (event.GetId() == g_forwarded_id || event.GetEventType() == g_forwarded_type) return false;
  g_forwarded_type = event.GetEventType();
  g_forwarded_id = event.GetId();
  wxWindow* focus = wxWindow::FindFocus();
  // Goes through the event handler rather than the window itself, so handlers pushed onto the
  // control take part. A focus outside this window is not offered the command.
  if (focus && focus != this && IsDescendant(focus) && focus->GetEventHandler()->ProcessEvent(event)) {
    g_forwarded_type = 0;
    g_forwarded_id = 0;
    return true;
  }
  // Cleared before the window's own handlers run, because one of them may open a dialog, and
  // events arriving meanwhile would otherwise be taken for the forwarded command.
  g_forwarded_type = 0;
  g_forwarded_id = 0;
  return wxFrame::ProcessEvent(event);
}

void ktv_dialog_richtexteditor::on_edit_command(wxCommandEvent& event) {
  switch (event.GetId()) {
    case wxID_UNDO:
      text_->Undo();
      break;
    case wxID_REDO:
      text_->Redo();
      break;
    case wxID_CUT:
      text_->Cut();
      break;
    case wxID_COPY:
      text_->Copy();
      break;
    case wxID_PASTE:
      text_->Paste();
      break;
    case wxID_SELECTALL:
      text_->SelectAll();
      break;
    default:
      event.Skip();
      break;
  }
}

// The event table sends the whole id range from ID_BOLD to ID_LINE_SPACING_NORMAL here, so an id
// placed in that range without a case is passed on by Skip. Indents, spacing and line spacing go
// through change_paragraph, the dialogs through formatting_dialog.
void ktv_dialog_richtexteditor::on_format_command(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_BOLD:
      text_->ApplyBoldToSelection();
      break;
    case ID_ITALIC:
      text_->ApplyItalicToSelection();
      break;
    case ID_UNDERLINE:
      text_->ApplyUnderlineToSelection();
      break;
    case ID_ALIGN_LEFT:
      align(wxTEXT_ALIGNMENT_LEFT);
      break;
    case ID_ALIGN_CENTRE:
      align(wxTEXT_ALIGNMENT_CENTRE);
      break;
    case ID_ALIGN_RIGHT:
      align(wxTEXT_ALIGNMENT_RIGHT);
      break;
    case ID_INDENT_MORE:
      indent_more();
      break;
    case ID_INDENT_LESS:
      indent_less();
      break;
    case ID_SPACING_MORE:
      spacing_more();
      break;
    case ID_SPACING_LESS:
      spacing_less();
      break;
    case ID_LINE_SPACING_NORMAL:
      set_line_spacing(0);
      break;
    case ID_LINE_SPACING_HALF:
      // Line spacing counts in tenths of a line: 15 is one and a half, 20 is double. The 0 used
      // for normal adds no extra space.
      set_line_spacing(15);
      break;
    case ID_LINE_SPACING_DOUBLE:
      set_line_spacing(20);
      break;
    case ID_FONT:
      formatting_dialog(wxRICHTEXT_FORMAT_FONT);
      break;
    case ID_PARAGRAPH:
      formatting_dialog(wxRICHTEXT_FORMAT_INDENTS_SPACING | wxRICHTEXT_FORMAT_TABS | wxRICHTEXT_FORMAT_BULLETS);
      break;
    case ID_FONT_AND_PARAGRAPH:
      formatting_dialog(wxRICHTEXT_FORMAT_FONT | wxRICHTEXT_FORMAT_INDENTS_SPACING | wxRICHTEXT_FORMAT_TABS |
                        wxRICHTEXT_FORMAT_BULLETS);
      break;
    default:
      event.Skip();
      break;
  }
}

// wxWidgets asks for these states again and again while the program is idle, so the marks follow
// the caret and no command has to update them. The calls should therefore stay cheap.
void ktv_dialog_richtexteditor::on_update_style(wxUpdateUIEvent& event) {
  switch (event.GetId()) {
    case ID_BOLD:
      event.Check(text_->IsSelectionBold());
      break;
    case ID_ITALIC:
      event.Check(text_->IsSelectionItalics());
      break;
    case ID_UNDERLINE:
      event.Check(text_->IsSelectionUnderlined());
      break;
    default:
      break;
  }
}

void ktv_dialog_richtexteditor::on_update_alignment(wxUpdateUIEvent& event) {
  switch (event.GetId()) {
    case ID_ALIGN_LEFT:
      event.Check(text_->IsSelectionAligned(wxTEXT_ALIGNMENT_LEFT));
      break;
    case ID_ALIGN_CENTRE:
      event.Check(text_->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
      break;
    case ID_ALIGN_RIGHT:
      event.Check(text_->IsSelectionAligned(wxTEXT_ALIGNMENT_RIGHT));
      break;
    default:
      break;
  }
}

void ktv_dialog_richtexteditor::align(int alignment) {
  text_->ApplyAlignmentToSelection(static_cast<wxTextAttrAlignment>(alignment));
}

// Reads the style at the insertion point, lets change alter it and writes the result over the
// selection, or at the caret without one. A selection thus gets a single value: with indents of 0
// and 200 and the insertion point in the first paragraph, "Indent More" sets both to 100.
void ktv_dialog_richtexteditor::change_paragraph(long flag, const std::function<bool(wxRichTextAttr&)>& change) {
  wxRichTextAttr attr;
  attr.SetFlags(flag);
  const long at = text_->GetInsertionPoint();
  if (!text_->GetStyle(at, attr)) return;
  const wxRichTextRange range = text_->HasSelection() ? text_->GetSelectionRange() : wxRichTextRange(at, at);
  // change answers false when there is nothing to alter; the text then stays untouched and no undo
  // step is made.
  if (!change(attr)) return;
  // GetStyle may have filled in more than was asked for. Narrowing the flags again keeps the font
  // and colours found at the caret from being written over the whole range.
  attr.SetFlags(flag);
  text_->SetStyle(range, attr);
}

void ktv_dialog_richtexteditor::indent_more() {
  change_paragraph(wxTEXT_ATTR_LEFT_INDENT, [](wxRichTextAttr& a) {
    // Indents are in tenths of a millimetre, so a step is one centimetre. The second argument, 0,
    // gives the following lines of a paragraph the same indent as its first.
    a.SetLeftIndent(a.GetLeftIndent() + 100, 0);
    return true;
  });
}

void ktv_dialog_richtexteditor::indent_less() {
  change_paragraph(wxTEXT_ATTR_LEFT_INDENT, [](wxRichTextAttr& a) {
    if (a.GetLeftIndent() <= 0) return false;
    // A rest smaller than a step goes to zero: 60 becomes 0, not -40.
    a.SetLeftIndent(std::max<long>(0, a.GetLeftIndent() - 100), 0);
    return true;
  });
}

void ktv_dialog_richtexteditor::spacing_more() {
  change_paragraph(wxTEXT_ATTR_PARA_SPACING_AFTER, [](wxRichTextAttr& a) {
    a.SetParagraphSpacingAfter(a.GetParagraphSpacingAfter() + 20);
    return true;
  });
}

void ktv_dialog_richtexteditor::spacing_less() {
  change_paragraph(wxTEXT_ATTR_PARA_SPACING_AFTER, [](wxRichTextAttr& a) {
    // Unlike the indent, a spacing below one step is left alone: 50 goes to 30, then 10, and stays
    // there.
    if (a.GetParagraphSpacingAfter() < 20) return false;
    a.SetParagraphSpacingAfter(a.GetParagraphSpacingAfter() - 20);
    return true;
  });
}

void ktv_dialog_richtexteditor::set_line_spacing(int spacing) {
  change_paragraph(wxTEXT_ATTR_LINE_SPACING, [spacing](wxRichTextAttr& a) {
    a.SetLineSpacing(spacing);
    return true;
  });
}

// Shows the chosen pages and applies the result to the selection, or to the whole text when
// nothing is selected. The start values come from that range, except for the font page alone
// without a selection, which starts from the style that newly typed text would get.
void ktv_dialog_richtexteditor::formatting_dialog(int pages) {
  const bool selected = text_->HasSelection();
  const wxRichTextRange range =
      selected ? text_->GetSelectionRange() : wxRichTextRange(0, text_->GetLastPosition() + 1);
  wxRichTextFormattingDialog dialog(pages, this, wxGetTranslation("Formatting"));
  const bool font_only = pages == wxRICHTEXT_FORMAT_FONT;
  if (!font_only || selected) {
    dialog.GetStyle(text_, range);
  } else {
    dialog.SetAttributes(text_->GetDefaultStyleEx());
  }
  if (dialog.ShowModal() != wxID_OK) return;
  if (font_only) {
    // CHARACTERS_ONLY keeps the paragraphs' alignment, indents and spacing as they are when only a
    // font was chosen. Making the font the default style as well lets text typed next use it.
    dialog.ApplyStyle(
        text_, range,
        wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE | wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
    text_->SetDefaultStyle(dialog.GetAttributes());
  } else {
    dialog.ApplyStyle(text_, range, wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE);
  }
}

// Keeps the text area itself at the given width by adding the scrollbar to the control. With a
// scrollbar of 15 and a width of 400, the control gets 415 and the window needs 430 plus its
// border. render_width_ holds the bare 400, the width get_text_virtual_size answers.
void ktv_dialog_richtexteditor::set_render_width(int width) {
  render_width_ = width;
  const int d = text_->HasScrollbar(wxVERTICAL) ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) : 0;
  text_->SetMinSize(wxSize(width + d, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) + 10));
  // GetMetric answers -1 for a metric the platform does not know, hence the max with 0.
  const int e = std::max(0, wxSystemSettings::GetMetric(wxSYS_BORDER_X, this)) + 2 * d + width;
  SetMinSize(wxSize(std::max(700, e), 300));
  // The window is widened when the text would not fit but is not made narrower again for a smaller
  // width.
  if (GetSize().GetWidth() < e) SetSize(wxSize(e, GetSize().GetHeight()));
  // ChangeValue sends no text event, unlike SetValue, so updating the field from code does not
  // look like typing.
  width_field_->ChangeValue(wxString::Format("%d", width));
  GetSizer()->Layout();
  Layout();
  Refresh();
}

// The one place that changes the background: the stored colour, the opacity field and the control
// have to agree, so callers pass a complete colour including its alpha. background_ is what later
// changes take the missing parts from.
void ktv_dialog_richtexteditor::set_background_colour(const wxColour& colour) {
  background_ = colour;
  opacity_field_->ChangeValue(richtext_opacity_text(colour));
  text_->SetBackgroundColour(colour);
  text_->Refresh();
}

wxSize ktv_dialog_richtexteditor::get_text_virtual_size() const {
  // The width is the chosen one, not the control's, which may include a scrollbar; the height
  // follows the text and is at least 1, so an empty text still has an area.
  return wxSize(render_width_, std::max(1, text_->GetVirtualSize().GetHeight()));
}

void ktv_dialog_richtexteditor::apply_width_field() {
  long width = 0;
  // An unchanged width skips the new layout. The limit, 1048576, also keeps the value within an
  // int for the cast below. A refused entry stays in the field as typed.
  if (richtext_parse_width(width_field_->GetValue(), width) && width != render_width_ && width <= 1 << 20)
    set_render_width(static_cast<int>(width));
}

void ktv_dialog_richtexteditor::apply_opacity_field() {
  unsigned char alpha = 0;
  // Only the alpha changes. Entering "50" sets it to 128, and the field is then rewritten as "50
  // %".
  if (richtext_parse_opacity(opacity_field_->GetValue(), alpha))
    set_background_colour(wxColour(background_.Red(), background_.Green(), background_.Blue(), alpha));
}

void ktv_dialog_richtexteditor::on_apply(wxCommandEvent&) {
  if (!media_) return;
  // Width and opacity may have been typed without Enter, so both fields are taken over before the
  // media is told; otherwise it would be notified with the old values still in place.
  apply_opacity_field();
  apply_width_field();
  media_->on_editor_event(32);
}

// The attribute holds nothing but a text colour, so fonts and paragraph styles survive. The
// recolouring is one undo step; the background is a property of the control, and Undo does not
// bring it back.
void ktv_dialog_richtexteditor::on_black_on_white(wxCommandEvent&) {
  wxRichTextAttr attr;
  attr.SetTextColour(wxColour(0, 0, 0, 255));
  text_->SetStyle(&text_->GetBuffer(), attr, wxRICHTEXT_SETSTYLE_WITH_UNDO);
  set_background_colour(wxColour(255, 255, 255, 255));
}

void ktv_dialog_richtexteditor::on_white_on_black(wxCommandEvent&) {
  wxRichTextAttr attr;
  attr.SetTextColour(wxColour(255, 255, 255, 255));
  text_->SetStyle(&text_->GetBuffer(), attr, wxRICHTEXT_SETSTYLE_WITH_UNDO);
  set_background_colour(wxColour(0, 0, 0, 255));
}

void ktv_dialog_richtexteditor::on_background_colour(wxCommandEvent&) {
  wxColourData data;
  data.SetChooseFull(true);
  // Fills the sixteen custom colours with greys from 0 to 240 in steps of 16.
  for (int i = 0; i < 16; ++i) data.SetCustomColour(i, wxColour(16 * i, 16 * i, 16 * i, 255));
  data.SetColour(text_->GetBackgroundColour());
  wxColourDialog dialog(this, &data);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxColour chosen = dialog.GetColourData().GetColour();
  // Takes only red, green and blue from the dialog and keeps the opacity set in the window.
  set_background_colour(wxColour(chosen.Red(), chosen.Green(), chosen.Blue(), background_.Alpha()));
}

// Raises the close event rather than acting itself, so the button and the title bar's close box
// take the same way through on_close_window.
void ktv_dialog_richtexteditor::close_window(wxCommandEvent&) { Close(true); }

// The event is not skipped on purpose: the default handling of a wxFrame would destroy the window.
// The code 31 tells the media about closing, as 32 does about Apply.
void ktv_dialog_richtexteditor::on_close_window(wxCloseEvent&) {
  // The media destroys the window; without one the window stays.
  if (media_) media_->on_editor_event(31);
}

void ktv_dialog_richtexteditor::on_paint(wxPaintEvent&) {
  // A paint handler has to create a wxPaintDC even when it draws little, since on some platforms
  // the area otherwise stays marked for repainting and paint events keep coming.
  wxPaintDC dc(this);
  dc.Clear();
  // A text control the operator emptied starts again from an empty buffer: what the deleted text
  // left behind (its paragraphs' styles) does not carry over into the next text typed.
  if (text_ && text_->IsEmpty()) {
    text_->SetValue(wxString());
    text_->Clear();
  }
}

void ktv_dialog_richtexteditor::on_url(wxTextUrlEvent& event) {
  // A click on a link shows its address in a message box; nothing is opened.
  wxMessageBox(event.GetString(), wxGetTranslation("Message"), wxOK | wxCENTRE, this);
}

// The veto makes the control keep its current style sheet when something, such as loaded text,
// would bring in another.
void ktv_dialog_richtexteditor::on_stylesheet_replacing(wxRichTextEvent& event) { event.Veto(); }
