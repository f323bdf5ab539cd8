#pragma once
// The IO device base: every input device (keyboard, MIDI, DMX, Wii, timer, TUIO) turns what it
// receives into events addressed by a key pair (keyA, keyB), queues them per key pair and, once per
// frame on the GUI thread, dispatches the oldest waiting event of each key pair through the key
// pair's mapping lines to the widgets those lines address.
//
// The mapping lines live in the configuration ("/" + type name + "mappings/config" + n + "/", one
// "iomapline" element per line); the mapping table in memory is a cache rebuilt from there. The
// same element is the device's document (a mapping file).
//
// Key values are signed 32-bit; -33 in either half means "no key", a float value of -33 "no value".
//
// Threads: post_event may run on any thread (the queue lock is recursive, so a post from inside a
// dispatch re-enters it). Everything else runs on the GUI thread. Every change of the mapping table
// holds the cache lock, so is_double_precision may run on device threads; where both locks are
// held the queue lock is taken first.
#include "core/ktv_filesaveable.h"
#include "core/ktv_instancecounted.h"
#include "io/ktv_io_services.h"
#include "widgets/ktv_widget.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class ktv_widget;

constexpr int32_t IO_NO_KEY = -33;
constexpr float IO_NO_VALUE = -33.0f;

// Hears every dispatched event of a key pair (the faces of the IO programming map). A listener
// leaves the sets it joined before it goes (remove_listener), so a device never calls a deleted one.
class ktv_iokey_listener {
 public:
  virtual ~ktv_iokey_listener() = default;
  virtual void note_event(float value) = 0;
};

// The line types by the numbers a line stores in its "type" attribute; the IO dialog lists their
// names in this order. A line keeps whatever number it was given, named or not (the fixed underlying
// type holds every 32-bit number): those without a case of their own in dispatch_event (2 to 10 and
// any other) go to the widget's value animation.
enum t_ioline_type : int32_t {
  IOLINE_DO_NOTHING = 0,
  IOLINE_PASS_VALUE = 1,
  IOLINE_PASS_OPPOSITE_VALUE = 2,
  IOLINE_GO_TO = 3,
  IOLINE_GO_FOR_AND_STOP = 6,
  IOLINE_GO_FOR_AND_LOOP = 7,
  IOLINE_GO_FOR_AND_BOUNCE = 8,
  IOLINE_GO_TO_JITTERING = 9,
  IOLINE_RANDOMLY_MOVE = 10,
  IOLINE_PASS_DOUBLE_PRECISION = 11,  // as pass value; also the high byte of a 16-bit DMX pair
  IOLINE_TRIGGER_ON_PRESS = 12,
  IOLINE_TRIGGER_ON_RELEASE = 13,
};
inline constexpr int32_t IOLINE_LAST = IOLINE_TRIGGER_ON_RELEASE;

// The type of a stored "type" number, and back; numbers without a name pass through unchanged.
constexpr t_ioline_type ioline_type_of_number(int32_t number) { return static_cast<t_ioline_type>(number); }
constexpr int32_t ioline_type_number(t_ioline_type type) { return static_cast<int32_t>(type); }

// Whether a line of this type hands the event's value to the widget as it is.
inline bool ioline_passes_value(t_ioline_type type) {
  return type == IOLINE_PASS_VALUE || type == IOLINE_PASS_DOUBLE_PRECISION;
}

// One mapping line.
struct t_iomapline {
  t_ioline_type type = IOLINE_PASS_VALUE;  // or any other number the mapping gave
  double delta = 0;                        // value step or rate of the animated types; negated for decrement events
  double time = 0;                         // animation duration in milliseconds
  std::string receiver = "[no receiver]";
  int32_t keyA = IO_NO_KEY;
  int32_t keyB = IO_NO_KEY;
  std::string script;  // the line's JavaScript source, kept and written back with the line
  bool has_on_trigger = false;
  bool has_on_repeat = false;
  bool has_on_always = false;
  void* script_context = nullptr;
  uint64_t script_serial = 0;  // the context's serial number (js_context_serial)
};

// The script state of one compiled line, keyed by the line's script context.
struct t_ioscript_state {
  void* context = nullptr;
  bool repeating = false;
  bool has_on_trigger = false;
  bool has_on_repeat = false;
  bool has_on_always = false;
  int always_stops = 0;  // on_always runs stopped by the limits; off at kMaxAlwaysStops
};

struct t_iopreview_item {
  uint32_t texture = 0;
};

// The mapping table's value for one key pair.
struct t_iokey_entry {
  std::vector<t_iomapline> lines;
  std::set<ktv_iokey_listener*> listeners;
  std::vector<t_iopreview_item> preview_items;
  float last_value = 0;
  t_widget_io_value last_event{};
  int32_t keyA = 0;
  int32_t keyB = 0;
};

// What a device's queue keeps of a key pair's events while they wait for a frame. Devices whose
// events are events (a key pressed, a note, a timer's tick) keep each one, up to "/io/base/"
// "maxqueue", and dispatch one a frame; devices whose events carry a state (a DMX channel's level, a
// touch's position) keep only the newest: a newer level makes the older one worthless, so a key pair
// never waits longer than a frame, whatever the sender's rate.
enum class t_io_queue_policy { every_event, newest_value };

class ktv_iobase : public ktv_filesaveable, public ktv_instancecounted<ktv_iobase> {
 public:
  using key_table = std::map<int32_t, std::map<int32_t, t_iokey_entry>>;

  ktv_iobase(const std::string& type_name, int32_t type_id, t_io_queue_policy policy = t_io_queue_policy::every_event);
  ~ktv_iobase() override;

  // Documents: the current mapping element as a file, and back (IO011 on a bad file).
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;
  // The "*.xml" names of "./skin/io/<type name>/", without folder and extension, each once.
  virtual void list_preset_maps(std::vector<std::string>& names);
  virtual std::string get_default_preset_name();
  virtual std::vector<std::string> get_mappable_names();
  // The key pair's last value; -33 when the table has no entry for it.
  virtual float get_last_value(int32_t keyA, int32_t keyB);
  virtual bool send(int32_t keyA, int32_t keyB, float value);
  virtual bool has_key_dialog();
  virtual bool get_key_dialog_setup(std::string& label_a, std::string& label_b, std::pair<int, int>& range_a,
                                    std::pair<int, int>& range_b);
  // Drains one event per key pair, in key order, and dispatches it.
  virtual void process();
  virtual void on_before_dispatch(const t_widget_io_value& event, const t_iomapline& line);
  virtual std::string get_display_name() = 0;
  virtual std::string key_to_text(int32_t keyA, int32_t keyB) = 0;
  virtual void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) = 0;
  // Replaces the lines by the "iomapline" children of the element, de-duplicated, and rebuilds.
  virtual void apply_copycontainer(const TiXmlElement& element);

  // Queue and dispatch.
  // A simulated event (an IO command of a cue, a kiosk entry, "/ktv/io/simulate") is a step somebody
  // wrote down, not a sample of a state: it waits as each event does, whatever the device's policy.
  enum class t_event_origin { device, command };
  void post_event(int32_t keyA, int32_t keyB, const t_widget_io_value& event,
                  t_io_forward forward = t_io_forward::to_group, t_event_origin origin = t_event_origin::device);
  // The events of one keyA, in ascending keyB, as post_event would post them one by one, under one
  // taking of the queue lock (the changed channels of a DMX universe).
  void post_events(int32_t keyA, const std::vector<std::pair<int32_t, t_widget_io_value>>& events);
  void dispatch_event(int32_t keyA, int32_t keyB, const t_widget_io_value& event);
  bool is_double_precision(int32_t keyA, int32_t keyB);
  bool is_double_precision_low_byte(int32_t keyA, int32_t keyB) { return is_double_precision(keyA, keyB - 1); }
  void resend_last_values();
  // Sends the value to the key pair mapped to the (lower-case) receiver address; nothing when none.
  void send_named(const std::string& name, double value);

  // Mapping table.
  void clear_mapping_table();
  void remove_key_mappings(int32_t keyA, int32_t keyB);
  bool has_key(int32_t keyA, int32_t keyB) const;
  bool is_mapped(int32_t keyA, int32_t keyB);
  void add_listener(ktv_iokey_listener* listener, int32_t keyA, int32_t keyB);
  // Takes the listener out of the key pair's set (nothing when it is not there).
  void remove_listener(ktv_iokey_listener* listener, int32_t keyA, int32_t keyB);
  std::vector<t_iopreview_item> collect_preview_textures(std::vector<t_iopreview_item>& out, ktv_widget* facet_widget,
                                                         int32_t keyA, int32_t keyB);
  // Scripts (ktv_iobase_scripts.cpp): every line with a script gets a context of its own in the
  // one script heap; its top level runs once here, its entry functions from dispatch and process.
  void compile_line_script(t_iomapline& line);
  void remove_script_state(t_iomapline& line);
  // Builds the heap anew (its old contexts are never run again) and compiles every device's lines.
  static void js_global_recreate_and_setup_ktv_object();
  // Makes ktv.javascript_last_error the text (through the engine, never as source text).
  static void js_set_errortext(void* context, const std::string& text);
  // Runs the repeating on_repeat and every on_always of the device's lines (each frame).
  void run_line_scripts();
  const std::map<void*, t_ioscript_state>& script_states() const { return script_states_; }
  // An on_always stopped this many times by the limits is off until its line compiles again.
  static constexpr int kMaxAlwaysStops = 3;

  const std::string& type_name() const { return type_name_; }
  const std::string& section_name() const { return section_name_; }
  int32_t type_id() const { return type_id_; }
  const key_table& mapping_table() const { return mapping_table_; }
  // Window ids waiting for the next event (the IO dialog's learn buttons and their text fields).
  std::vector<int> learn_list;
  // Events waiting for the key pair (tests and the status display).
  size_t queued_events(int32_t keyA, int32_t keyB);

  // The first device builds the script heap, the last one destroys it.
  static void on_first_instance();
  static void on_last_instance();

 private:
  friend void iobase_rebuild_mappings(ktv_iobase* device);
  t_iokey_entry& entry(int32_t keyA, int32_t keyB);
  // Appends the lines of the elements to the table, in their order (the table was cleared).
  void rebuild_lines(std::span<const TiXmlElement* const> elements);
  // Stores copies of the line elements as the device's mapping element and rebuilds the table from
  // them.
  void replace_lines(std::span<const TiXmlElement* const> lines);
  // Puts the event into the key pair's queue by the device's policy; the queue lock is held.
  void queue_event(std::deque<t_widget_io_value>& queue, const t_widget_io_value& event, t_io_queue_policy policy);
  void run_on_trigger(const t_iomapline& line, double value);
  void drop_script(void* context);

  std::map<void*, t_ioscript_state> script_states_;

  std::recursive_mutex cache_lock_;
  std::map<int32_t, bool> double_precision_cache_;
  std::map<int32_t, std::map<int32_t, bool>> mapped_cache_;
  std::string section_name_;
  std::string type_name_;
  int32_t type_id_;
  t_io_queue_policy policy_;
  key_table mapping_table_;
  // The lower-case receiver of each line and the key pair of its last line.
  std::map<std::string, std::pair<int32_t, int32_t>> receiver_table_;
  std::map<int32_t, std::map<int32_t, std::deque<t_widget_io_value>>> event_queues_;
  std::recursive_mutex queue_lock_;
};

// Every device, in construction order; devices are never removed.
extern std::vector<ktv_iobase*> g_iobase_list;
// The DMX and MIDI devices; null while they do not exist.
extern ktv_iobase* g_iodmx;
extern ktv_iobase* g_iomidi;
// The widgets held pressed by trigger lines (types 12 and 13), one set for all devices, so two key
// pairs on one widget share its held state. GUI thread only. The widgets are held by weak pointers:
// a widget that dies leaves the set, and a new widget at its address starts released.
class t_io_held_widgets {
 public:
  bool contains(const ktv_widget* widget);
  void insert(ktv_widget* widget);
  void erase(const ktv_widget* widget);
  void clear() { held_.clear(); }
  size_t size();

 private:
  void drop_dead();
  std::vector<ktv_wptr<ktv_widget>> held_;
};
extern t_io_held_widgets g_io_held_widgets;

void iobase_process_all();
double iobase_get_value(ktv_iobase* device, int32_t keyA, int32_t keyB);
bool io_send_dmx(double channel, double value);
bool io_send_midi(double a, double b, double ignored, double value);

// Mapping documents.
std::string iobase_mappings_section_path(ktv_iobase* device);
TiXmlElement iobase_get_mappings_xml(ktv_iobase* device);
void iobase_set_mappings_xml(ktv_iobase* device, TiXmlElement element);
void iobase_rebuild_mappings(ktv_iobase* device);
void iobase_rebuild_all_mappings();
std::string iobase_script_encode(const std::string& text);
std::string iobase_script_decode(const std::string& text);

// Event texts: "keyboard (f5) 1", "midi 0/7 0.5 Increment"; numbers use "." whatever the locale.
void iobase_simulate_event(const std::string& text, t_io_forward forward = t_io_forward::to_group);
