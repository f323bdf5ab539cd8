#pragma once
// A route makes the value of one widget, its source, drive the value of another, its target: every
// frame the source's update passes the source's value x through the route's function and sets the
// result, clamped to 0..1, on the target. The function is either an arithmetic expression (muParser,
// with the variables x, millis and delta and the functions ceil, mod, clamp, midi, keyboard, wii and
// dmx) or a drawn curve. Routes are widgets themselves, owned by the registry's strong reference and
// destroyed through delete_later; the route lists of the two widgets only point to them.
//
// Setting the target's value never runs the target's own routes: they run in the target's update,
// so routes in a cycle (A to B to A, or longer) evaluate each link once per frame and never recurse.
//
// A route is saved as a "Route" element inside the "InnerWidget" element of its source, or of its
// target when the source has a registry name: "Function" (the expression, a comment after "//"
// included), "from_id" and "to_id" (the reference texts of source and target: a registry name, or
// the registry id as six digits) and the curve's "SplineCurve". Mode, hold, base and range are not
// saved.
//
// An expression the parser refuses (typed, chosen or loaded) is reported with the parser's text and
// leaves the route on its last good expression. A loaded one stays in the route window's field,
// marked invalid, and is saved back as it was read until the operator replaces it.
//
// The route window ("Wire") is the route's draw: mode, the expression field with presets and
// favourites, the linear form's Base and Range with its plot, the curve, delete, reset and hold, and
// the wires to the two widgets. It shows while the route window condition holds (the Live Editor is
// the editor's active tab) and one end shows its wire.
//
// GUI thread only.

#include "controls/ktv_button.h"
#include "controls/ktv_splinecontrol.h"
#include "widgets/ktv_route_link.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The IO devices the expression functions read.
enum t_route_io_device : int32_t { ROUTE_IO_MIDI = 0, ROUTE_IO_KEYBOARD = 1, ROUTE_IO_WII = 2, ROUTE_IO_DMX = 3 };
// The last value of key (a, b) of a device; 0 when the device does not exist or the key has no
// value. The IO core installs it; without it every device function answers 0.
using t_route_io_lookup = double (*)(t_route_io_device device, int32_t a, int32_t b);
void route_set_io_lookup(t_route_io_lookup lookup);
double route_io_value(t_route_io_device device, int32_t a, int32_t b);

// Finds or creates the audio analyser's slider for channel n (registered as "/ktv/audiochannel" n);
// the audio analyser installs it. Without it, routes from such a source are skipped when loaded.
using t_route_audio_channel_maker = std::function<void(int channel)>;
void route_set_audio_channel_maker(t_route_audio_channel_maker maker);

// Whether route windows may show (the show editor installs its Live Editor tab query). Without one
// they never show.
void route_set_window_condition(std::function<bool()> condition);
bool route_window_condition();

// The favourite expressions of the route windows: the configuration section "/routeediting/",
// children "favourite" with the attribute "expression", in list order.
std::vector<std::string> route_read_favourites();

// The text as the route window's field shows it: at most 2048 characters and, with its terminating
// zero, at most capacity bytes, cut only at a UTF-8 character boundary.
std::string route_field_text(const std::string& text, size_t capacity);

class ktv_route : public virtual ktv_button, public ktv_route_link {
 public:
  ktv_route(const ktv_wptr<ktv_widget>& source, const ktv_wptr<ktv_widget>& target);
  // A loaded route: the target is found by its saved id and the load's tag at the first evaluation.
  ktv_route(const ktv_wptr<ktv_widget>& source, uint32_t saved_target_id, uint32_t saved_load_tag);
  ~ktv_route() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_ROUTE; }
  void draw() override;  // the route window

  // One evaluation, from the source's update.
  void evaluate() override;

  // Expressions. compile throws the parser's error; set_expression reports one (the route keeps its
  // expression); try_expression marks the route invalid and goes on with the stored expression.
  void compile(const std::string& text);
  bool set_expression(const std::string& text);
  // A refused text is an operator message when asked (a chosen preset), else a developer notice (typing).
  bool try_expression(const std::string& text, bool operator_message = false);
  // The message of the last refused expression, empty after an accepted one.
  const std::string& get_error_text() const { return error_text; }

  // The linear forms n + m * x, m * x, n + x, n - x: analyse_linear recognises one and rewrites the
  // expression canonically ("%.3f" numbers); rewrite_linear writes base and range into a form.
  enum t_linear_form : int32_t { LINEAR_FULL = 0, LINEAR_PRODUCT = 1, LINEAR_SUM = 2, LINEAR_DIFFERENCE = 3 };
  void analyse_linear();
  void rewrite_linear(t_linear_form form);

  // Favourites: the list with the current expression appended, or without the entry at index, is
  // stored in "/routeediting/".
  void add_favourite(std::vector<std::string> favourites);
  void remove_favourite(std::vector<std::string> favourites, size_t index);

  // The reset button: an edited text goes back to the expression, else to "1.0 * x"; a curve becomes
  // the diagonal through five points.
  void reset();
  // The delete button: both ends forget the route, which is queued for deletion.
  void remove();

  // The route window and its parts, inside the GUI frame.
  void draw_window(bool& open);
  void draw_expression_editor(float padding, float width);
  void draw_wire(bool visible, const t_bbox& source_rect, const t_bbox& target_rect);

  // Removal: the named end (or both) forgets the route, which is queued for deletion.
  void detach_from_source() override;
  void detach_from_target() override;
  void detach();

  // Appends the "Route" element to the parent.
  void save_xml(TiXmlNode* parent) override;
  // The curve of a "Route" element, then the curve is rebuilt.
  void load_curve(const TiXmlElement& element, uint32_t load_tag);
  // Makes the route of a "Route" element found in the "InnerWidget" element of widget w, loaded
  // with the load tag: a numeric "from_id" means the route was saved with its source w, and its
  // target is found by its saved "to_id" under the tag (or by its registry name) at the first
  // evaluation; otherwise "from_id" is the registry name of the source and w is the target. A source
  // named "/ktv/audiochannel" followed by a channel number is made by the audio analyser when it is
  // missing. An element whose other end cannot be found is skipped. Answers the route, or null.
  static ktv_route* load_xml_route(const TiXmlElement& element, ktv_widget& w, uint32_t load_tag);

  // The mode texts (translated "Expression" and "Curve").
  static const std::vector<std::string>& mode_texts();
  bool is_expression_mode() const;

  uint32_t saved_target_id = 0;
  uint32_t saved_load_tag = 0;
  bool loaded_from_document = false;  // made by a load: saved_target_id names its target
  std::string expression;             // as accepted by the parser, with its comment
  std::string comment;                // after "//" of the last text given to the parser
  std::string edit_text;              // shown and edited in the route window
  bool expression_valid = true;
  double millis = 0, delta = 0, previous_x = 0;  // x, mode, hold, source and target: the link's
  double base = 0, range = 1;
  // The curve of curve mode, made on first use: a loaded route keeps its saved curve element until
  // then and writes it back unchanged.
  ktv_splinecontrol& curve();
  bool is_linear = true;
  std::vector<std::string> presets;

 private:
  void init();
  // Gives the parser the stored expression again.
  void restore_expression();
  void report_refused(const std::string& text, const std::string& message, bool operator_message);

  std::unique_ptr<ktv_splinecontrol> curve_;
  std::unique_ptr<TiXmlElement> stored_curve_;  // a "Route" element holding the saved "SplineCurve"
  uint32_t stored_curve_tag_ = 0;
  std::string error_text;
  // A loaded function the parser refused; saved back as it was until the field is edited.
  std::string refused_function;
};

// The route behind a widget's route-list entry; throws "Null pointer" for an empty entry.
inline ktv_route* route_of(const ktv_wptr<ktv_route_link>& link) { return dynamic_cast<ktv_route*>(link.get()); }
