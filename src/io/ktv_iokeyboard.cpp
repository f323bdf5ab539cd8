/*
 * Turns key events into value posts for key pairs and converts those pairs to texts and back. The
 * constructor fills one table of key names, which key_to_text searches by code and text_to_key by
 * name, so a named pair survives the trip both ways. handle_event drops events that must not post,
 * reads its repeat window on first use, then posts only when a pair's value differs from the one
 * it remembers.
 */
#include "io/ktv_iokeyboard.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_values.h"

ktv_iokeyboard* g_iokeyboard = nullptr;

namespace {

// The names of key codes 300 to 392 in code order; the empty one has no name.
const char* const kNamedCodes[] = {
    "(start)",      "(lbutton)",   "(rbutton)",  "(cancel)",      "(mbutton)",  "(clear)",        "(shift)",
    "(alt)",        "(control)",   "(menu)",     "(pause)",       "(capital)",  "(end)",          "(home)",
    "(left)",       "(up)",        "(right)",    "(down)",        "(select)",   "(print)",        "(execute)",
    "(snapshot)",   "(insert)",    "(help)",     "(num0)",        "(num1)",     "(num2)",         "(num3)",
    "(num4)",       "(num5)",      "",           "(num7)",        "(num8)",     "(num9)",         "(multiply)",
    "(add)",        "(separator)", "(subtract)", "(decimal)",     "(divide)",   "(f1)",           "(f2)",
    "(f3)",         "(f4)",        "(f5)",       "(f6)",          "(f7)",       "(f8)",           "(f9)",
    "(f10)",        "(f11)",       "(f12)",      "(f13)",         "(f14)",      "(f15)",          "(f16)",
    "(f17)",        "(f18)",       "(f19)",      "(f20)",         "(f21)",      "(f22)",          "(f23)",
    "(f24)",        "(num)",       "(scroll)",   "(pgup)",        "(pgdown)",   "(numspace)",     "(numtab)",
    "(numenter)",   "(numf1)",     "(numf2)",    "(numf3)",       "(numf4)",    "(numhome)",      "(numleft)",
    "(numup)",      "(numright)",  "(numdown)",  "(numpgup)",     "(numgdown)", "(numend)",       "(numbegin)",
    "(numinsert)",  "(numdelete)", "(numequal)", "(nummultiply)", "(numadd)",   "(numseparator)", "(numsubtract)",
    "(numdecimal)", "(numdivide)"};
static_assert(sizeof kNamedCodes / sizeof kNamedCodes[0] == 93);

constexpr int32_t kShiftCode = 306;
constexpr int32_t kControlCode = 308;

}  // namespace

// The printable names are keyed by their own codes and the rest by their place in kNamedCodes,
// counted from 300: "(f5)" stands at index 44 and gets 344.
ktv_iokeyboard::ktv_iokeyboard() : ktv_iobase("keyboard", 2) {
  key_names_ = {{"(back)", 8}, {"(tab)", 9}, {"(return)", 13}, {"(esc)", 27}, {"(space)", 32}, {"(delete)", 127}};
  for (int32_t i = 0; i < 93; ++i) {
    if (*kNamedCodes[i]) key_names_[kNamedCodes[i]] = 300 + i;
  }
  receive_all_events();
}

ktv_iokeyboard::~ktv_iokeyboard() {
  key_names_.clear();
  key_states_.clear();
  release();
  // Undoes the receive_all_events() of the constructor.
  stop_receiving_all_events();
}

// The names come in the map's text order, not in the order of their codes.
std::vector<std::string> ktv_iokeyboard::get_mappable_names() {
  std::vector<std::string> names;
  for (const auto& [name, code] : key_names_) names.push_back(name);
  return names;
}

// keyA 3 with keyB 344 gives "(shift+)(ctrl+)(f5)". Only a pair with both halves unset reads
// "--/--".
std::string ktv_iokeyboard::key_to_text(int32_t keyA, int32_t keyB) {
  if (keyA == IO_NO_KEY && keyB == IO_NO_KEY) return "--/--";
  std::string text;
  if (keyA & 1) text += "(shift+)";
  if (keyA & 2) text += "(ctrl+)";
  for (const auto& [name, code] : key_names_) {
    if (code == keyB) return text + name;
  }
  // A code without a name is its character, written as UTF-8.
  const wxString character(static_cast<wxUniChar>(static_cast<uint32_t>(keyB) & 0x10FFFF));
  return text + character.utf8_string();
}

// Reads "(shift+)(ctrl+)(f5)" as keyA 1, then 3, and looks up the remaining "(f5)" as 344. Each
// marker is cut off at the first closing bracket, so markers are expected in front and in the
// order key_to_text writes them.
void ktv_iokeyboard::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  keyA = 0;
  std::string rest = text;
  for (const auto& [marker, bit] : {std::pair<const char*, int32_t>{"(shift+)", 1}, {"(ctrl+)", 2}}) {
    if (rest.find(marker) != std::string::npos) {
      keyA |= bit;
      const size_t close = rest.find(')');
      rest = rest.substr(close + 1);
    }
  }
  if (auto it = key_names_.find(rest); it != key_names_.end()) {
    keyB = it->second;
    return;
  }
  // Without a name, only the first character counts: "A" gives 65. Text that does not decode as
  // UTF-8 falls back to its first byte, and empty text gives 0.
  const wxString wide = wxString::FromUTF8(rest);
  keyB = wide.empty() ? (rest.empty() ? 0 : static_cast<unsigned char>(rest[0]))
                      : static_cast<int32_t>(wide[0].GetValue());
}

t_eventreceiver_event_result ktv_iokeyboard::handle_event(ktv_wxkeyevent event) {
  int32_t code = event.GetKeyCode();
  // Shift and Ctrl act only as bits in keyA and post nothing alone. Character events are dropped
  // because the down and up events already cover the key.
  if (event.kind == ktv_wxkeyevent::KEY_CHAR || code == kShiftCode || code == kControlCode) return EVENT_CONSUMED;
  // In kiosk mode (the editor's one state) no key posts.
  if (g_kiosk_mode) return EVENT_CONSUMED;
  {
    ktv_singleton_ref<ktv_configuration> config;
    // The setting is read once per device object, so a later change does not reach this one.
    // Setting the previous time here keeps the first event from counting as one after a long
    // pause.
    if (!window_read_) {
      window_read_ = true;
      repeat_window_ms_ = config->get_int("/io/keyboard/", "keyboard_successive_press_ignore_ms", 500);
      previous_event_ms_ = frame_clock_millis();
    }
  }
  // Letters come as their upper-case codes, as the key codes of the toolkit name them.
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  const int32_t keyA = (event.ShiftDown() ? 1 : 0) | (event.ControlDown() ? 2 : 0);
  const int64_t now = frame_clock_millis();
  // Any key's event renews the window, and a longer pause forgets the states of all keys at once.
  // With 500 ms, events 500 ms apart keep the states and 501 ms clears them.
  if (now - previous_event_ms_ > repeat_window_ms_) key_states_.clear();
  previous_event_ms_ = now;

  const float value = event.kind == ktv_wxkeyevent::KEY_DOWN ? 1.0f : 0.0f;
  // States are kept per modifier combination, so a key with Shift and the same key without it are
  // tracked apart.
  auto& row = key_states_[keyA];
  if (auto it = row.find(code); it != row.end() && nearly_equal_float(it->second, value)) return EVENT_CONSUMED;
  row[code] = value;
  post_event(keyA, code, t_widget_io_value{value, value, IO_VALUE_SET, type_id()});
  return EVENT_CONSUMED;
}
