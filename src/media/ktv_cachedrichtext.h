#pragma once
// ktv_cachedrichtext: rich text media (media kind 7). A formatted document, edited in the rich text
// editor window, turned into one still picture of a chosen width: the document is laid out at the
// render width in the off-screen renderer dialog, the laid-out height becomes the render height, and
// the document is drawn over the background colour into a bitmap whose RGB pixels wait until the
// next frame request uploads them into the media's texture. The picture is made once per change
// (loading, opening the editor, Apply, "settext").
//
// The document is stored as the XML text of the toolkit's rich-text control. Nothing is read from
// the media's file name: the factory makes a rich text for a ".ktvrichtext" path, for a name that
// begins with "(ktv_richtext)" (the names this media hands out) and for the create requests "New
// Richtext" (editor shown) and "New Richtext Do Not Show Dialog" (editor made but hidden; used for
// the copy a layer's clip gets of a preload's rich text).
//
// Settings ("MediaRichText") keep the text as UTF-8; text of older files that is not valid UTF-8 is
// read as Latin-1. A document that does not parse, holds an embedded picture too large to decode or
// comes with an unusable size gives "ME010: Cannot load Rich Text" and a clear picture of the
// default size; the stored text is kept as it was, so saving again loses nothing.
//
// GUI thread only: windows, rich-text controls, device contexts and the GL upload.

#include "core/ktv_instancecounted.h"
#include "gl/ktv_gl_object.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_pooled_texture.h"

#include <wx/colour.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <cstdint>
#include <string>
#include <vector>

class ktv_dialog_richtexteditor;
class ktv_dialog_richtextrenderer;
class wxRichTextBuffer;
class wxRichTextCtrl;

class ktv_cachedrichtext : public ktv_cached_media, public ktv_instancecounted<ktv_cachedrichtext> {
 public:
  ktv_cachedrichtext();
  ~ktv_cachedrichtext() override;

  void save_settings_xml(TiXmlElement* parent) override;
  void load_settings_xml(TiXmlElement* element, bool flag) override;
  // A new rich text opened through the media cache with a hidden editor, holding this media's
  // settings; none when the cache makes none. The cache owns it.
  ktv_cached_media* show_create_dialog() override;
  // "settext" and one text: a whole rich-text XML document replaces the document; any other text
  // replaces the document's text with that plain text (width and background stay). True only when
  // the picture changed.
  bool set_text(const std::vector<std::string>& arguments) override;
  t_media_type get_type() const override { return MEDIA_TYPE_RICHTEXT; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  std::pair<double, double> get_render_scale(double sx, double sy) override;
  bool is_flag_28() override { return true; }
  // Pointer state 2 opens the editor for a new text.
  void edit(double x, double y, int pointer_state) override;
  std::string get_display_name() override { return "Rich Text"; }

  // Opens the editor on this media for the translations of "New Richtext", "Edit Richtext" and "New
  // Richtext Do Not Show Dialog" (hidden) and answers the media's new name; any other mode answers
  // the current name. "(ktv_no_richtext)" when the editor cannot be made.
  std::string open_editor(const std::string& mode);
  // Makes the picture from the text, width and background; false when no picture resulted.
  bool render_bitmap();
  // From the editor: 31 the editor closes, 32 Apply.
  void on_editor_event(int kind);
  // Reports font faces the text uses that the system lacks (after loading settings only).
  void check_fonts();
  void close_renderer();

  const wxString& text() const { return text_; }
  void set_document(const wxString& text) { text_ = text; }
  int32_t render_width() const { return render_width_; }
  int32_t render_height() const { return render_height_; }
  void set_render_width(int32_t width) { render_width_ = width; }
  const wxColour& background() const { return background_; }
  void set_background(const wxColour& colour) { background_ = colour; }
  ktv_dialog_richtexteditor* editor() const { return editor_.get(); }
  ktv_dialog_richtextrenderer* renderer() const { return renderer_.get(); }
  const std::string& name() const { return name_; }
  // The pixels waiting for upload (RGB, bottom row first); empty once uploaded.
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  static void on_first_instance() {}
  static void on_last_instance() {}

 private:
  // A picture of the background alone at the default size (a document that cannot be shown).
  void render_blank();
  void take_texture(int32_t width, int32_t height);
  void upload_size_changed(int32_t width, int32_t height);

  wxWeakRef<ktv_dialog_richtexteditor> editor_;
  wxWeakRef<ktv_dialog_richtextrenderer> renderer_;
  wxString text_;
  int32_t render_width_ = 400;
  int32_t render_height_ = 300;
  wxColour background_{255, 255, 255, 255};
  std::string name_;
  std::vector<uint8_t> pixels_;
  ktv_pooled_texture pooled_texture_;  // lent by the media cache's pool
  ktv_gl_texture own_texture_;         // made here without a media cache (tests)
  unsigned int current_texture() const { return pooled_texture_ ? pooled_texture_.get() : own_texture_.get(); }
};

// The text of a background colour as the settings keep it: the colour's lower-case name when it is
// opaque and has one, else "rgb(r, g, b)", or "rgba(r, g, b, a)" with a = alpha / 255 to three
// decimals when it is not opaque.
std::string richtext_colour_text(const wxColour& colour);
// Reads those forms back (and every colour text the toolkit reads); false leaves colour unchanged.
bool richtext_parse_colour(const std::string& text, wxColour& colour);
// Loads a document into a buffer: an empty text clears it. False when the text is no rich-text XML
// document, or embeds a picture that is not a PNG, JPEG, GIF or BMP of at most 16384 pixels a side.
bool richtext_load_document(wxRichTextBuffer& buffer, const wxString& text);
// The buffer's document as rich-text XML.
wxString richtext_save_document(wxRichTextBuffer& buffer);
// The settings' text attribute: UTF-8, or Latin-1 when the bytes are not valid UTF-8.
wxString richtext_text_from_bytes(const std::string& bytes);
