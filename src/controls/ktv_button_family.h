#pragma once
// The concrete buttons owners place in their panels: icon buttons with a fixed glyph, text buttons
// whose label the operator edits or sets to a file name, the transport buttons (play, pause,
// play/pause, step, skip), the navigator's arrows and a text button that forwards IO values.
// They keep the value semantics and reports of ktv_button.
//
// GUI thread.

#include "controls/ktv_button.h"

#include <vector>

// Icon buttons: one glyph of the icon font, reported like any button.
struct ktv_triggerbutton : ktv_singlechar_textbutton {
  ktv_triggerbutton();
};
struct ktv_addbutton : ktv_singlechar_textbutton {
  ktv_addbutton();
};
struct ktv_oncebutton : ktv_singlechar_textbutton {
  ktv_oncebutton();
};
struct ktv_minimizebutton : ktv_singlechar_textbutton {
  ktv_minimizebutton();
};
struct ktv_deletebutton : ktv_singlechar_textbutton {
  ktv_deletebutton();
};
struct ktv_subtractbutton : ktv_singlechar_textbutton {
  ktv_subtractbutton();
};

// Besides a button's reports, the editable and file name buttons tell their parent LABEL_EDIT_OPENED
// and LABEL_CHANGED (t_widget_event_kind).

// A double click reports LABEL_EDIT_OPENED, asks for a new label and, when one is given, reports
// LABEL_CHANGED.
class ktv_editabletextbutton : public ktv_textbutton {
 public:
  ktv_editabletextbutton();
  void set_dialog_texts(const wxString& message, const wxString& caption);
  void on_mouse(const t_pointer_event& event) override;

  wxString dialog_message;
  wxString dialog_caption;
};

// A double click opens the file selector; a chosen path becomes the label (LABEL_CHANGED).
// Cancelling asks whether to clear the name, with No as the default, so an unattended run keeps it.
class ktv_filenamebutton : public ktv_textbutton {
 public:
  explicit ktv_filenamebutton(const wxString& file_type);
  void on_mouse(const t_pointer_event& event) override;

  wxString file_type;  // "description|pattern"
  wxString selector_message;
  wxString default_folder;
  wxString default_file;
};

// A filled shape of a transport or arrow glyph: a triangle (three points) or a rectangle (two
// corners), in GL coordinates (y upward) relative to the bbox's lower-left corner.
struct t_glyph_shape {
  bool rect = false;
  float x[3]{}, y[3]{};
  bool dark_red = false;  // the pause bars while not toggled
};

// Transport buttons draw their glyph over the button, in GL and GUI form.
class ktv_glyphbutton : public virtual ktv_button {
 public:
  void draw() override;
  bool imgui_draw(const std::string& id, const ImVec2& size) override;
  // The glyph for a bbox of width w and height h (GL form).
  virtual std::vector<t_glyph_shape> glyph(float w, float h) const = 0;
  // The glyph in the GUI inner rectangle (x0, y0, iw, ih; y downward).
  virtual std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const = 0;

 protected:
  virtual void on_gui_click() {}
};

class ktv_toggleable_playbutton_base : public ktv_glyphbutton {
 public:
  void on_mouse(const t_pointer_event& event) override;  // a release flips toggled
  void setValue(float v) override;                       // only 0 counts: flips toggled

  bool toggled = true;

 protected:
  void on_gui_click() override { toggled = !toggled; }
};

class ktv_playbutton : public virtual ktv_toggleable_playbutton_base {
 public:
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
  bool show_play_glyph = false;
};

class ktv_pausebutton : public virtual ktv_toggleable_playbutton_base {
 public:
  void setValue(float v) override;  // a value of 1 flips toggled
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};

class ktv_playpausebutton : public ktv_playbutton, public ktv_pausebutton {
 public:
  void setValue(float v) override { ktv_pausebutton::setValue(v); }
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};

struct ktv_stepfirstbutton : ktv_glyphbutton {
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};
struct ktv_stepprevbutton : ktv_glyphbutton {
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};
struct ktv_stepnextbutton : ktv_glyphbutton {
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};
struct ktv_skiptonextbutton : ktv_glyphbutton {
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float x0, float y0, float iw, float ih) const override;
};

// One triangle; its x positions are 0.25, 0.5 and 0.75 canvas units from the bbox's left edge (the
// navigator lays these buttons out one unit wide). The GUI form is the plain button.
class ktv_arrowbutton : public ktv_glyphbutton {
 public:
  bool imgui_draw(const std::string& id, const ImVec2& size) override { return ktv_button::imgui_draw(id, size); }
  std::vector<t_glyph_shape> glyph(float w, float h) const override;
  std::vector<t_glyph_shape> gui_glyph(float, float, float, float) const override { return {}; }
  int32_t direction = 0;  // 0 up, 1 down, 2 right, 3 left; others draw nothing
};

// Hands every IO value on to the parent with its raw value (kind 4).
class ktv_internalindexforwarding_textbutton : public ktv_textbutton {
 public:
  void set_value_from_io(const t_widget_io_value& v) override;
  void setValue(float v) override { set_value_from_io({v, v, 0, 0}); }
};

// The GUI form of a text button whose label is edited in place: a double click starts the edit,
// Enter takes the text, a click elsewhere drops it. True when the button was clicked.
bool imgui_inline_text_edit(ktv_textbutton& button, const std::string& id, const ImVec2& size);
// The label as it goes into the edit buffer of that many bytes: cut at a character boundary so that
// the text and its terminating zero fit.
std::string inline_edit_buffer_text(const wxString& label, size_t capacity);
