#pragma once
// ktv_dialog_richtexteditor: the window in which the operator writes and formats the text of one rich
// text media. A rich-text control with Edit and Format menus and a tool bar, a row with the render
// width, the opacity and the background colour, and the buttons Apply and Close. Nothing done here
// reaches the media before Apply, which hands it the document, the size and the background; closing
// tells the media, which destroys the window. GUI thread only.

#include <wx/colour.h>
#include <wx/frame.h>

#include <functional>

class ktv_cachedrichtext;
class wxButton;
class wxRichTextAttr;
class wxRichTextCtrl;
class wxRichTextEvent;
class wxTextCtrl;
class wxTextUrlEvent;

class ktv_dialog_richtexteditor : public wxFrame {
 public:
  // Window ids of the program's own commands.
  enum : int {
    ID_BOLD = 100,
    ID_ITALIC = 101,
    ID_UNDERLINE = 102,
    ID_FONT = 103,
    ID_PARAGRAPH = 104,
    ID_FONT_AND_PARAGRAPH = 105,
    ID_ALIGN_LEFT = 109,
    ID_ALIGN_CENTRE = 110,
    ID_ALIGN_RIGHT = 111,
    ID_INDENT_MORE = 112,
    ID_INDENT_LESS = 113,
    ID_SPACING_MORE = 114,
    ID_SPACING_LESS = 115,
    ID_LINE_SPACING_HALF = 116,
    ID_LINE_SPACING_DOUBLE = 117,
    ID_LINE_SPACING_NORMAL = 118,
    ID_TEXT = 132,
    ID_WIDTH = 135,
    ID_BACKGROUND = 136,
    ID_OPACITY = 137,
    ID_BLACK_ON_WHITE = 138,
    ID_WHITE_ON_BLACK = 139,
    ID_APPLY = 140,
    ID_CLOSE = 141,
  };

  ktv_dialog_richtexteditor(wxWindow* parent, const wxString& title, wxWindowID id, const wxPoint& position,
                            const wxSize& size, long style = wxDEFAULT_FRAME_STYLE);

  void set_render_width(int width);
  void set_background_colour(const wxColour& colour);
  const wxColour& get_background_colour() const { return background_; }
  // The size the media renders at on Apply: the render width entered here and the laid-out height
  // of the document at that width (the control's virtual height).
  wxSize get_text_virtual_size() const;
  int render_width() const { return render_width_; }

  void set_media(ktv_cachedrichtext* media) { media_ = media; }
  ktv_cachedrichtext* media() const { return media_; }
  wxRichTextCtrl* text_control() const { return text_; }
  wxTextCtrl* width_field() const { return width_field_; }
  wxTextCtrl* opacity_field() const { return opacity_field_; }

  // Enter in the Width / Opacity field, and the first steps of Apply.
  void apply_width_field();
  void apply_opacity_field();
  void on_apply(wxCommandEvent& event);
  void on_black_on_white(wxCommandEvent& event);
  void on_white_on_black(wxCommandEvent& event);

  // The formatting commands of the Format menu on the text control.
  void indent_more();
  void indent_less();
  void spacing_more();
  void spacing_less();
  void set_line_spacing(int spacing);

  // The command being forwarded to the focused window: Edit and Format commands reach the text
  // control when it has the focus.
  bool ProcessEvent(wxEvent& event) override;

 private:
  void install_handlers();
  void create_menus();
  void create_toolbar();
  void create_controls();
  void on_paint(wxPaintEvent& event);
  void on_close_window(wxCloseEvent& event);
  void on_url(wxTextUrlEvent& event);
  void on_stylesheet_replacing(wxRichTextEvent& event);
  void on_background_colour(wxCommandEvent& event);
  void on_format_command(wxCommandEvent& event);
  void on_edit_command(wxCommandEvent& event);
  void on_update_style(wxUpdateUIEvent& event);
  void on_update_alignment(wxUpdateUIEvent& event);
  void align(int alignment);
  // Reads the one paragraph attribute at the insertion point; when change answers true, sets it on
  // the selection, or at the insertion point without one.
  void change_paragraph(long flag, const std::function<bool(wxRichTextAttr&)>& change);
  void formatting_dialog(int pages);
  void close_window(wxCommandEvent& event);

  wxRichTextCtrl* text_ = nullptr;
  wxButton* apply_ = nullptr;
  wxButton* close_ = nullptr;
  wxTextCtrl* width_field_ = nullptr;
  wxTextCtrl* opacity_field_ = nullptr;
  int render_width_ = 400, render_height_ = 300;
  wxColour background_;
  ktv_cachedrichtext* media_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};

// The text of a colour's opacity as the Opacity field shows it ("50 %").
wxString richtext_opacity_text(const wxColour& colour);
// The Opacity field's text read as an alpha value 0..255; false when it is not a number in 0..100.
bool richtext_parse_opacity(const wxString& text, unsigned char& alpha);
// The Width field's text read as a width; false when it is no base-10 number above 0.
bool richtext_parse_width(const wxString& text, long& width);
