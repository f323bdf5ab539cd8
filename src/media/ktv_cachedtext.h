#pragma once
// Text media: a line or a few lines of text for subtitles and text cues, one frame shown for
// "/media/text/" "text_standard_time" ms, drawn on the background colour with its own alpha.
//
// Markup inside the text: ";" separates lines; apostrophes around words choose the font (a run of
// 2 italic, 3 bold, 5 bold italic lasts until a word with as many closes it; 4, 6 and 10 mark one
// word alone); "#" with six hex digits in front of a word sets the colour of that and the following
// words (without outline). The look (font, colours, spacing, alignment, outline) is program-wide,
// in the "/media/text/" settings, which the functions at the end read and write.
//
// All text media share one texture of the render size. Each draw refills it with the background and
// then uploads that media's text through a display list that is compiled at the first draw after a
// change of text; the text's pixels are freed once the list holds them.
//
// GUI thread only: rendering uses a memory device context, drawing needs the GL context.

#include "gl/ktv_gl_object.h"
#include "media/ktv_cached_media.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>

#include <functional>
#include <string>
#include <vector>

class wxMemoryDC;

class ktv_cachedtext : public ktv_cached_media {
 public:
  ktv_cachedtext();
  ~ktv_cachedtext() override;

  void save_settings_xml(TiXmlElement* parent) override;
  void load_settings_xml(TiXmlElement* element, bool flag) override;
  // The OSC form: "settext" and the text (an IO qualifier is removed by the caller); true when handled.
  bool set_text(const std::vector<std::string>& arguments) override;
  t_media_type get_type() const override { return MEDIA_TYPE_TEXT; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  bool is_flag_33() override { return false; }
  // Pointer state 2 asks for a new text ("New Subtitle").
  void edit(double x, double y, int pointer_state) override;
  std::string get_display_name() override { return text_; }

  // Sets the text (newlines become ";") and renders it again.
  void set_text_string(const std::string& text);
  const std::string& text() const { return text_; }
  // The text dialog when the caption is "New Subtitle" (translated), otherwise the current text.
  std::string ask_text(const std::string& caption);

  // Renders the text with the markup above into a bitmap selected in dc; size and pixel_count
  // receive the bitmap's size. An empty bitmap when there is no memory for it.
  static wxBitmap render_text_bitmap(wxMemoryDC& dc, const std::string& text, wxSize& size, int& pixel_count);
  static std::string newlines_to_separators(const std::string& text);
  static std::string separators_to_newlines(const std::string& text);

  // The rendered pixels (RGBA, bottom row first) until the first draw compiles them.
  int32_t text_width() const { return text_width_; }
  int32_t text_height() const { return text_height_; }
  bool has_pixels() const { return !pixels_.empty(); }

  // The text dialog: answers false on Cancel; text holds the current text on entry and the
  // entered one on OK. Tests replace it; the default shows the toolkit's text entry dialog.
  using t_text_entry = std::function<bool(const std::string& caption, std::string& text)>;
  static void set_text_entry(t_text_entry entry);

 private:
  void render();
  void drop_display_list();

  int32_t x_ = 0, y_ = 0;
  int32_t text_width_ = 0, text_height_ = 0;
  std::string text_;
  std::vector<uint8_t> pixels_;
  ktv_gl_display_list display_list_;
};

// The program-wide look of text media ("/media/text/"); the media settings dialog uses the same.
wxFont ktv_cachedtext_default_font();
void ktv_cachedtext_set_default_font(const wxFont& font);
wxColour ktv_cachedtext_default_bg_colour();
wxColour ktv_cachedtext_default_fg_colour();
wxColour ktv_cachedtext_default_outline_colour();
void ktv_cachedtext_set_default_bg_colour(const wxColour& colour);
void ktv_cachedtext_set_default_fg_colour(const wxColour& colour);
void ktv_cachedtext_set_default_outline_colour(const wxColour& colour);
