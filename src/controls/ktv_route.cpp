// The route: its parser and functions, evaluation, expressions and their linear forms, removal and
// persistence. The route window is in ktv_route_window.cpp.

#include "controls/ktv_route.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "core/ktv_muparser.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <regex>
#include <stdexcept>

static constexpr ktv_logger logger{"route"};

namespace {

// These hooks are installed by the program. Until then the device functions read 0, missing audio
// channels are not created and the window condition is false.
t_route_io_lookup g_io_lookup = nullptr;
t_route_audio_channel_maker g_audio_channel_maker;
std::function<bool()> g_window_condition;

const char* const kAudioChannelPrefix = "/ktv/audiochannel";

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// An expression function's argument as a key number: truncated toward zero, kept within int32.
int32_t key_number(double v) {
  // Converting a double outside the int32 range is undefined in C++, hence the checks before the
  // cast. -1.7 becomes -1 and 3e9 becomes 2147483647, while NaN and both infinities become 0.
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double fn_ceil(double v) { return std::ceil(v); }
// The result takes the sign of a: mod(-1, 3) is -1. A divisor of 0 gives NaN.
double fn_mod(double a, double b) { return std::fmod(a, b); }
// The upper limit is tested first, so with crossed limits clamp(5, 10, 0) is 0. A NaN value fails
// both comparisons and passes through.
double fn_clamp(double v, double lo, double hi) { return v > hi ? hi : (lo > v ? lo : v); }
double fn_midi(double a, double b) { return route_io_value(ROUTE_IO_MIDI, key_number(a), key_number(b)); }
double fn_keyboard(double a, double b) { return route_io_value(ROUTE_IO_KEYBOARD, key_number(a), key_number(b)); }
double fn_wii(double a, double b) { return route_io_value(ROUTE_IO_WII, key_number(a), key_number(b)); }
double fn_dmx(double c) { return route_io_value(ROUTE_IO_DMX, 0, key_number(c)); }

// A reference text that is a registry id ("000042"), as opposed to a registry name.
bool read_saved_id(const char* text, uint32_t& id) {
  int64_t value = 0;
  // The id has to fit 32 bits without a sign; a text such as "4294967296" is therefore treated
  // like a name.
  if (!text || !ktv::parse_whole_integer(text, value) || value < 0 || value > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  id = static_cast<uint32_t>(value);
  return true;
}

// The channel number of a source name "/ktv/audiochannel" N (decimal digits only), or -1.
int audio_channel_of(const std::string& name) {
  const size_t n = std::char_traits<char>::length(kAudioChannelPrefix);
  // At most nine digits may follow the prefix, which keeps the number within int.
  // "/ktv/audiochannel12" gives 12; the bare prefix gives -1.
  if (name.compare(0, n, kAudioChannelPrefix) != 0 || name.size() == n || name.size() > n + 9) return -1;
  int channel = 0;
  const char* first = name.data() + n;
  const char* last = name.data() + name.size();
  const auto [end, ec] = std::from_chars(first, last, channel);
  // from_chars stops at the first character that is not a digit, so end must have reached last; it
  // would also accept a minus sign, which is refused here.
  return ec == std::errc() && end == last && *first != '-' && *first != '+' ? channel : -1;
}

// "%.3f" of a 32-bit float, with the point whatever the locale.
std::string fixed3(double v) {
  // The largest 32-bit float has 39 digits before the point, so sign, point and three decimals fit
  // easily.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v), std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000");
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

double read_number(const std::string& text) {
  double v = 0;
  const char* first = text.data();
  // from_chars does not accept a leading plus sign, which the patterns in analyse_linear let
  // through. It ignores the locale, and on failure v stays 0.
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), v);
  return v;
}

// The favourites as the configuration's section holds them, in list order.
void write_favourites(const std::vector<std::string>& favourites) {
  TiXmlElement holder("routeediting");
  for (const std::string& f : favourites) {
    TiXmlElement e("favourite");
    e.SetAttribute("expression", f);
    holder.InsertEndChild(e);
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->replace_section_children("/routeediting/", holder);
}

}  // namespace

void route_set_io_lookup(t_route_io_lookup lookup) { g_io_lookup = lookup; }
double route_io_value(t_route_io_device device, int32_t a, int32_t b) {
  return g_io_lookup ? g_io_lookup(device, a, b) : 0;
}
void route_set_audio_channel_maker(t_route_audio_channel_maker maker) { g_audio_channel_maker = std::move(maker); }
void route_set_window_condition(std::function<bool()> condition) { g_window_condition = std::move(condition); }
bool route_window_condition() { return g_window_condition && g_window_condition(); }

std::vector<std::string> route_read_favourites() {
  std::vector<std::string> list;
  ktv_singleton_ref<ktv_configuration> config;
  // The loop walks pointers into this copy, so the copy has to live until the end of the function.
  const TiXmlElement section = config->get_section_copy("/routeediting/");
  for (const TiXmlElement* e = section.FirstChildElement("favourite"); e; e = e->NextSiblingElement("favourite")) {
    const char* text = e->Attribute("expression");
    if (text) list.emplace_back(text);
  }
  return list;
}

// Cuts the text to at most 2048 characters and capacity - 1 bytes without splitting a UTF-8
// character. With capacity 3, "aé" gives "a": the second character needs two bytes plus the
// terminating zero.
std::string route_field_text(const std::string& text, size_t capacity) {
  if (capacity == 0) return {};
  size_t end = 0, characters = 0;
  while (end < text.size() && characters < 2048) {
    const auto lead = static_cast<unsigned char>(text[end]);
    // The lead byte tells the length of the sequence. A stray byte counts as one character, and a
    // sequence broken off at the end of the text is shortened to the bytes that are there.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (end + length > text.size()) length = text.size() - end;
    if (end + length + 1 > capacity) break;  // the character and the terminating zero must fit
    end += length;
    ++characters;
  }
  return text.substr(0, end);
}

// ---- construction ----

const std::vector<std::string>& ktv_route::mode_texts() {
  // Translated once, on first use. The mode is stored and compared as text, so these strings must
  // not change while routes exist.
  static const std::vector<std::string> texts{translated("Expression"), translated("Curve")};
  return texts;
}

bool ktv_route::is_expression_mode() const { return mode == mode_texts()[0]; }

// Neither constructor registers the route with its ends; whoever creates it calls add_route on
// them.
ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, const ktv_wptr<ktv_widget>& t) {
  source = s;
  target = t;
  init();
}

// The target may not be loaded yet, so only its saved id and the load tag are kept; evaluate()
// looks the widget up and registers the route with it.
ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, uint32_t target_id, uint32_t load_tag)
    : saved_target_id(target_id), saved_load_tag(load_tag), loaded_from_document(true) {
  source = s;
  init();
}

ktv_route::~ktv_route() {
  // After remove() or a detach an end may have dropped this route already, so remove_route has to
  // cope with a route it no longer holds.
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
}

void ktv_route::init() {
  set_name("expression route - doubleclick to edit formula");
  mode = mode_texts()[0];
  parser = std::make_unique<mu::Parser>();
  parser->DefineFun("ceil", fn_ceil, true);
  parser->DefineFun("mod", fn_mod, true);
  parser->DefineFun("clamp", fn_clamp, true);
  // The last argument tells muParser whether calls with constant arguments may be folded while
  // compiling. It must be false for the device functions, or midi(1, 7) would keep the value it
  // had at that moment.
  parser->DefineFun("midi", fn_midi, false);
  parser->DefineFun("keyboard", fn_keyboard, false);
  parser->DefineFun("wii", fn_wii, false);
  parser->DefineFun("dmx", fn_dmx, false);
  // The parser keeps the addresses of these members and reads them on each Eval, so evaluate()
  // only has to assign them first.
  parser->DefineVar("x", &x);
  parser->DefineVar("millis", &millis);
  parser->DefineVar("delta", &delta);
  expression = "1.0 * x";
  edit_text = expression;
  set_expression(expression);
  // Recognises the default as a product and rewrites it to "1.000 * x".
  analyse_linear();
  if (presets.empty()) {
    presets.emplace_back("1.0 * x                         // the simplest - just pass");
    presets.emplace_back("1.0 - x                         // the negative");
  }
}

// ---- expressions ----

void ktv_route::compile(const std::string& text) {
  comment.clear();
  std::string code = text;
  // Only the part before the slashes reaches the parser: "1.0 - x // the negative" compiles "1.0 -
  // x " and keeps " the negative" as the comment.
  const size_t slashes = text.find("//");
  if (slashes != std::string::npos) {
    comment = text.substr(slashes + 2);
    code = text.substr(0, slashes);
  }
  // Numbers in formulas use a point. This sets the numeric locale of the whole process, and
  // nothing here sets it back.
  if (std::locale().name() != "C") std::setlocale(LC_NUMERIC, "C");
  parser->SetExpr(code);
  // muParser parses when it first evaluates, so this call is what makes a faulty formula throw. It
  // also runs the functions in the formula once, with the current variables.
  parser->Eval();
}

// A refused text has already replaced the formula in the parser and the comment; compiling the
// stored expression brings both back, so the route goes on working with its last good formula.
void ktv_route::restore_expression() {
  try {
    compile(expression);
  } catch (...) {
    // The stored expression was accepted before; it compiles again.
    logger.debug_caught("compiling the stored expression " + expression);
  }
}

void ktv_route::report_refused(const std::string& text, const std::string& message, bool operator_message) {
  error_text = "Error:\n" + message;
  const std::string line = "V010: Route formula not accepted: \"" + text + "\": " + message;
  if (operator_message) {
    KTV_ERROR(line);
  } else {
    KTV_DEBUG(line);
  }
}

// Replaces expression and field text together, but only after the text has compiled. On failure
// both keep their former content, as does expression_valid, and the caller decides what to do with
// the refused text.
bool ktv_route::set_expression(const std::string& text) {
  try {
    compile(text);
    expression = text;
    edit_text = expression;
    expression_valid = true;
    error_text.clear();
    refused_function.clear();
  } catch (const mu::Parser::exception_type& e) {
    report_refused(text, e.GetMsg(), true);
    restore_expression();
    return false;
  } catch (...) {
    logger.caught("compiling the expression " + text);
    restore_expression();
    return false;
  }
  return true;
}

// Meant for text still being edited: unlike set_expression it leaves edit_text alone, and a
// failure marks the field invalid while the parser returns to the last good formula.
bool ktv_route::try_expression(const std::string& text, bool operator_message) {
  refused_function.clear();  // the field was edited: a refused loaded text is replaced
  try {
    compile(text);
    expression = text;
    expression_valid = true;
    error_text.clear();
    return true;
  } catch (const mu::Parser::exception_type& e) {
    report_refused(text, e.GetMsg(), operator_message);
  } catch (...) {
    logger.caught("compiling the expression " + text);
  }
  restore_expression();
  expression_valid = false;
  return false;
}

// Finds formulas of the form base + range * x, or a part of it, and takes the two numbers out. The
// whole text without its comment must match: "0.2 - 0.5*x" gives base 0.2 and range -0.5, while "x
// * 2" and "1e3 * x" count as not linear.
void ktv_route::analyse_linear() {
  static const std::string number = "([-+]?[0-9]*\\.?[0-9]+)";
  static const std::regex full(number + " *([-+]) *" + number + " *\\* *x");
  static const std::regex product(number + " *\\* *x");
  static const std::regex sum(number + " *[+] *x");
  static const std::regex difference(number + " *[-] *x");
  std::string text = expression;
  const size_t slashes = text.find("//");
  if (slashes != std::string::npos) text.resize(slashes);
  text = trimmed(text);
  std::smatch m;
  if (std::regex_match(text, m, full)) {
    base = read_number(m[1]);
    // The operator's sign moves into the range, so the rewritten text always has a plus: "0.200 +
    // -0.500 * x". That text matches the same pattern again with the same result.
    range = read_number(m[3]) * (m[2] == "-" ? -1 : 1);
    rewrite_linear(LINEAR_FULL);
  } else if (std::regex_match(text, m, product)) {
    base = 0;
    range = read_number(m[1]);
    rewrite_linear(LINEAR_PRODUCT);
  } else if (std::regex_match(text, m, sum)) {
    base = read_number(m[1]);
    range = 1;
    rewrite_linear(LINEAR_SUM);
  } else if (std::regex_match(text, m, difference)) {
    base = read_number(m[1]);
    range = -1;
    rewrite_linear(LINEAR_DIFFERENCE);
  } else {
    // base and range keep their earlier values here, so they mean something only while is_linear
    // is true.
    is_linear = false;
  }
}

void ktv_route::rewrite_linear(t_linear_form form) {
  switch (form) {
    case LINEAR_FULL:
      edit_text = fixed3(base) + " + " + fixed3(range) + " * x";
      break;
    case LINEAR_PRODUCT:
      edit_text = fixed3(range) + " * x";
      break;
    case LINEAR_SUM:
      edit_text = fixed3(base) + " + x";
      break;
    case LINEAR_DIFFERENCE:
      edit_text = fixed3(base) + " - x";
      break;
  }
  // An accepted rewrite becomes the expression itself, so a linear formula is stored with three
  // decimals and without its trailing comment.
  if (try_expression(edit_text)) {
    edit_text = expression;
    is_linear = true;
  } else {
    is_linear = false;
  }
}

void ktv_route::add_favourite(std::vector<std::string> favourites) {
  favourites.push_back(expression);
  write_favourites(favourites);
}

void ktv_route::remove_favourite(std::vector<std::string> favourites, size_t index) {
  if (index >= favourites.size()) return;
  favourites.erase(favourites.begin() + static_cast<std::ptrdiff_t>(index));
  write_favourites(favourites);
}

void ktv_route::reset() {
  if (is_expression_mode()) {
    // Works in two stages. If the field differs from the accepted expression, the first reset
    // returns to that expression; if they are equal, it goes back to the default formula.
    edit_text = edit_text != expression ? expression : std::string("1.0 * x");
    try_expression(edit_text);
    analyse_linear();
  } else {
    // Five points on the diagonal make the curve pass x through unchanged.
    curve().set_curve({{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}, SPLINE_LOOP_KEEP);
  }
}

void ktv_route::remove() {
  if (target) target->remove_route(this);
  if (source) source->remove_route(this);
  // Deletion is left to the registry, so the object still exists when the calling code returns to
  // it.
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

// ---- evaluation ----

void ktv_route::evaluate() {
  if (!target) {
    // The lookup is repeated on each evaluation until it succeeds; from then on the target knows
    // the route through add_route.
    if (g_widgetregistry) target = g_widgetregistry->find_loaded_widget(saved_target_id, saved_load_tag);
    if (!target) return;  // idle until the target is loaded
    target->add_route(this, true);
  }
  if (!source) throw std::runtime_error("Null pointer");
  x = source.raw()->value;
  millis = g_frame_clock.millis_exact.load();
  double a = 0;
  static const std::string& expression_mode = mode_texts()[0];
  if (mode == expression_mode) {
    try {
      a = parser->Eval();
    } catch (const mu::Parser::exception_type& e) {
      // The target keeps its last value when the formula fails, and neither delta nor previous_x
      // moves on.
      KTV_DEBUG("expression error: " + e.GetMsg());
      return;
    } catch (...) {
      logger.caught("evaluating the expression " + expression);
      return;
    }
    // delta sums only the rises of x: going from 0.2 to 0.5, 0.1 and 0.4 adds 0.3, nothing and
    // 0.3. It is updated after Eval, so the formula sees the rises up to the previous evaluation.
    if (x > previous_x) delta += x - previous_x;
    previous_x = x;
  } else {
    ktv_splinecontrol& c = curve();
    c.set_play_position(static_cast<float>(x));
    a = c.evaluate_y(x);
  }
  // Holding stops only the output; delta and the curve's play position have already followed the
  // source.
  if (hold) return;
  // A widget value lies between 0 and 1, so a result of 1.3 is sent as 1 and -0.2 as 0.
  const double clamped = a > 1 ? 1 : (a < 0 ? 0 : a);  // NaN passes; setValue stores it as 0
  if (!target) throw std::runtime_error("Null pointer");
  target.raw()->setValue(static_cast<float>(clamped));
}

// ---- removal ----

void ktv_route::detach_from_source() {
  // Only the source is told now. The target is left by the destructor, once the registry deletes
  // the route.
  if (source) source->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach_from_target() {
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach() {
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

// ---- persistence ----

void ktv_route::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element("Route");
  xml_attr_write_string(element, "Function", refused_function.empty() ? expression : refused_function);
  if (source) xml_attr_write_string(element, "from_id", source->get_ref_id());
  // A loaded route whose target has not been looked up yet still names it; one whose target is
  // missing keeps the id it was loaded with, so saving never loses the route.
  ktv_wptr<ktv_widget> to = target;
  if (!to && g_widgetregistry) to = g_widgetregistry->find_loaded_widget(saved_target_id, saved_load_tag);
  if (to) {
    xml_attr_write_string(element, "to_id", to->get_ref_id());
  } else if (loaded_from_document) {
    xml_attr_write_string(element, "to_id", widget_id_text(saved_target_id));
  }
  // A curve in use is saved from its live state. One that was loaded but never needed is copied as
  // it was read, without building the control. With neither, curve() creates a default one, which
  // the route then keeps.
  if (curve_) {
    curve_->save_xml(&element);
  } else if (stored_curve_ && stored_curve_->FirstChildElement("SplineCurve")) {
    element.InsertEndChild(*stored_curve_->FirstChildElement("SplineCurve"));
  } else {
    curve().save_xml(&element);
  }
  parent->InsertEndChild(element);
}

void ktv_route::load_curve(const TiXmlElement& element, uint32_t tag) {
  // An existing control is reloaded at once; otherwise the element is only kept, and curve()
  // builds the control when it is first needed.
  if (curve_) {
    curve_->load_xml(&element, tag);
    curve_->rebuild_curve();
    return;
  }
  stored_curve_.reset();
  if (const TiXmlElement* saved = element.FirstChildElement("SplineCurve")) {
    // The control's load_xml is given the element that contains the curve, as in the branch above,
    // so the copy is wrapped in a "Route" element of its own.
    stored_curve_ = std::make_unique<TiXmlElement>("Route");
    stored_curve_->InsertEndChild(*saved);
    stored_curve_tag_ = tag;
  }
}

ktv_splinecontrol& ktv_route::curve() {
  if (!curve_) {
    curve_ = std::make_unique<ktv_splinecontrol>();
    if (stored_curve_) {
      curve_->load_xml(stored_curve_.get(), stored_curve_tag_);
      curve_->rebuild_curve();
      // From here on the control holds the curve, and saving no longer looks at the stored
      // element.
      stored_curve_.reset();
    }
  }
  return *curve_;
}

namespace {

// Routes are made and loaded through the widget base, which installs nothing of its own: this file
// gives it the route's factory before main.
const bool g_factory_installed = [] {
  widget_set_route_factory({[](ktv_widget& source, const ktv_wptr<ktv_widget>& target) -> ktv_route_link* {
                              return new ktv_route(ktv_wptr<ktv_widget>(&source), target);
                            },
                            [](const TiXmlElement& element, ktv_widget& w, uint32_t load_tag) -> ktv_route_link* {
                              return ktv_route::load_xml_route(element, w, load_tag);
                            }});
  return true;
}();

}  // namespace

// The form of from_id decides which end w is: a numeric id means w is the source, a name means w
// is the target. Returns null, with no route created, when the named end cannot be found or is w
// itself as source.
ktv_route* ktv_route::load_xml_route(const TiXmlElement& e, ktv_widget& w, uint32_t tag) {
  if (!g_widgetregistry) return nullptr;
  const ktv_wptr<ktv_widget> self(&w);
  const char* from_text = e.Attribute("from_id");
  const char* to_text = e.Attribute("to_id");
  ktv_route* route = nullptr;
  uint32_t from_id = 0;
  if (read_saved_id(from_text, from_id)) {
    // Saved with its source w (an unnamed widget: its reference is its id, which may be 000000).
    uint32_t to_id = 0;
    if (read_saved_id(to_text, to_id)) {
      // The target may come later in the document, so it is not looked up here; evaluate() does
      // that.
      route = new ktv_route(self, to_id, tag);
    } else {
      const ktv_wptr<ktv_widget> named = to_text ? g_widgetregistry->find_by_name(to_text) : ktv_wptr<ktv_widget>();
      if (!named) return nullptr;
      route = new ktv_route(self, named);
      named->add_route(route, true);
    }
    // The second argument of add_route is false at the source and true at the target.
    w.add_route(route, false);
  } else {
    // Saved with its target w; the source is a named widget that exists outside the document. The
    // copy a named source keeps in its own element names the source itself and is left to the copy
    // in its target's element.
    ktv_wptr<ktv_widget> from = from_text ? g_widgetregistry->find_by_name(from_text) : ktv_wptr<ktv_widget>();
    if (!from && from_text) {
      const int channel = audio_channel_of(from_text);
      if (channel >= 0 && g_audio_channel_maker) {
        // The maker is expected to register a widget under this name, so the lookup is repeated;
        // if it still finds nothing, the route is skipped below.
        g_audio_channel_maker(channel);
        from = g_widgetregistry->find_by_name(from_text);
      } else if (channel >= 0) {
        KTV_INFO(std::string("A route from the audio channel \"") + from_text +
                 "\" is skipped: there is no audio analyser to provide it");
      }
    }
    if (!from || from.raw() == &w) return nullptr;
    route = new ktv_route(from, self);
    w.add_route(route, true);
    from->add_route(route, false);
  }
  std::string function;
  // Without a "Function" attribute the route keeps the default formula from init().
  if (xml_attr_read_string(e, "Function", function) && !route->set_expression(function)) {
    // The refused text stays in the field and in the document until the operator replaces it.
    route->edit_text = function;
    route->expression_valid = false;
    route->refused_function = function;
  }
  route->load_curve(e, tag);
  g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(route));
  return route;
}
