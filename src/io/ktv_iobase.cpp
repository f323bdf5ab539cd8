/*
 * Carries input events from a device to the widgets mapped to them. Posting puts an event in the
 * queue of its key pair under the queue lock; iobase_process_all then has each device take the
 * oldest waiting event of every key pair and send it through that pair's mapping lines, after
 * which the device's line scripts run. Text commands join the same path through
 * iobase_simulate_event, while routes read back the last value that dispatch stored in the mapping
 * table. Devices find each other through one global list, and trigger lines of all devices share
 * one set of held widgets.
 */
#include "io/ktv_iobase.h"

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_values.h"
#include "io/ktv_io_services.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_osc.h"
#include "media/ktv_unattended_load.h"
#include "controls/ktv_route.h"
#include "widgets/ktv_widgetresolver.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>

// Order matters to lookups by name: iobase_simulate_event and the "wii" route lookup both take the
// first device that matches.
std::vector<ktv_iobase*> g_iobase_list;
ktv_iobase* g_iodmx = nullptr;
ktv_iobase* g_iomidi = nullptr;
t_io_held_widgets g_io_held_widgets;

void t_io_held_widgets::drop_dead() {
  std::erase_if(held_, [](const ktv_wptr<ktv_widget>& w) { return w.empty(); });
}

// Not const, because dead entries are swept out before the addresses are compared.
bool t_io_held_widgets::contains(const ktv_widget* widget) {
  drop_dead();
  return std::any_of(held_.begin(), held_.end(), [widget](const ktv_wptr<ktv_widget>& w) { return w.raw() == widget; });
}

// The check through contains keeps a widget in the list once, however many lines press it.
void t_io_held_widgets::insert(ktv_widget* widget) {
  if (!contains(widget)) held_.emplace_back(widget);
}

void t_io_held_widgets::erase(const ktv_widget* widget) {
  std::erase_if(held_, [widget](const ktv_wptr<ktv_widget>& w) { return w.empty() || w.raw() == widget; });
}

size_t t_io_held_widgets::size() {
  drop_dead();
  return held_.size();
}

namespace {

// "/io/base/" "maxqueue", read once per program run at the first post.
int64_t max_queue() {
  // A function-local static is initialised once even when several threads post first, and later
  // changes of the setting have no effect until the program restarts.
  static const int64_t limit = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return static_cast<int64_t>(config->get_int("/io/base/", "maxqueue", 10));
  }();
  return limit;
}

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b. The casts are needed because std::tolower is undefined for negative char values,
// which UTF-8 bytes can be.
bool equals_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The type name builds every document name: "midi" gives "settings_midimappings", the file pattern
// "*.midimappings" and the section "midimappings".
ktv_iobase::ktv_iobase(const std::string& type_name, int32_t type_id, t_io_queue_policy policy)
    : ktv_filesaveable("settings_" + type_name + "mappings", "*." + type_name + "mappings",
                       wxGetTranslation("Select a Filename").utf8_string()),
      section_name_(type_name + "mappings"),
      type_name_(type_name),
      type_id_(type_id),
      policy_(policy) {
  // Runs while only the base part of the device exists, so virtual calls made from here cannot
  // reach a derived class's overrides. The device joins the list afterwards, so a rebuild that
  // throws leaves no dangling pointer there.
  iobase_rebuild_mappings(this);
  g_iobase_list.push_back(this);
}

ktv_iobase::~ktv_iobase() {
  // Leaves the device list, so nothing reaches a destroyed device.
  g_iobase_list.erase(std::remove(g_iobase_list.begin(), g_iobase_list.end(), this), g_iobase_list.end());
  clear_mapping_table();
  {
    std::lock_guard lock(cache_lock_);
    mapping_table_.clear();
    receiver_table_.clear();
  }
  // Never both locks at once here: elsewhere the queue lock is taken before the cache lock.
  std::lock_guard queue(queue_lock_);
  event_queues_.clear();
}

// The list is cleared before the folder is looked at, so a missing or unreadable folder gives an
// empty list and not the caller's old names. GetName strips the last extension only: "stage.b.xml"
// is listed as "stage.b".
void ktv_iobase::list_preset_maps(std::vector<std::string>& names) {
  names.clear();
  const std::string folder = app_relative_path("./skin/") + "io/" + type_name_ + "/";
  wxLogNull quiet;
  if (!wxDir::Exists(folder)) return;
  wxDir dir(folder);
  if (!dir.IsOpened()) return;
  wxString file;
  for (bool more = dir.GetFirst(&file, "*.xml", wxDIR_FILES); more; more = dir.GetNext(&file)) {
    const std::string name = wxFileName(file).GetName().utf8_string();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
}

std::string ktv_iobase::get_default_preset_name() { return type_name_ + "map"; }
std::vector<std::string> ktv_iobase::get_mappable_names() { return {}; }

// Looks up with find because operator[] would add an entry for each key pair asked about. A pair
// that has an entry but has had no event yet answers 0, not IO_NO_VALUE.
float ktv_iobase::get_last_value(int32_t keyA, int32_t keyB) {
  auto a = mapping_table_.find(keyA);
  if (a == mapping_table_.end()) return IO_NO_VALUE;
  auto b = a->second.find(keyB);
  return b == a->second.end() ? IO_NO_VALUE : b->second.last_value;
}

bool ktv_iobase::send(int32_t, int32_t, float) { return false; }
bool ktv_iobase::has_key_dialog() { return false; }
bool ktv_iobase::get_key_dialog_setup(std::string&, std::string&, std::pair<int, int>&, std::pair<int, int>&) {
  return false;
}
void ktv_iobase::on_before_dispatch(const t_widget_io_value&, const t_iomapline&) {}

// Creates the entry when it is missing. The reference stays valid after the lock is released,
// since a std::map never moves its elements, but only until that entry is erased.
t_iokey_entry& ktv_iobase::entry(int32_t keyA, int32_t keyB) {
  std::lock_guard lock(cache_lock_);
  return mapping_table_[keyA][keyB];
}

bool ktv_iobase::has_key(int32_t keyA, int32_t keyB) const {
  auto a = mapping_table_.find(keyA);
  return a != mapping_table_.end() && a->second.count(keyB) != 0;
}

size_t ktv_iobase::queued_events(int32_t keyA, int32_t keyB) {
  std::lock_guard lock(queue_lock_);
  auto a = event_queues_.find(keyA);
  if (a == event_queues_.end()) return 0;
  auto b = a->second.find(keyB);
  return b == a->second.end() ? 0 : b->second.size();
}

// New events enter at the front and process takes from the back, so the back is the oldest. With a
// limit of 10 and ten events waiting, the eleventh pushes out the oldest and ten remain.
void ktv_iobase::queue_event(std::deque<t_widget_io_value>& queue, const t_widget_io_value& event,
                             t_io_queue_policy policy) {
  if (policy == t_io_queue_policy::newest_value) {
    if (queue.empty()) {
      queue.push_front(event);
    } else {
      queue.front() = event;  // the waiting value is worthless now
    }
    return;
  }
  const size_t waiting = queue.size();
  if (waiting > 0) KTV_INFO("IO012: Event flooding - queued: " + std::to_string(waiting));
  // Compared as unsigned: a negative limit never drops, 0 acts like 1.
  if (waiting > 0 && static_cast<uint64_t>(waiting) >= static_cast<uint64_t>(max_queue())) queue.pop_back();
  queue.push_front(event);
}

void ktv_iobase::post_event(int32_t keyA, int32_t keyB, const t_widget_io_value& event, t_io_forward forward,
                            t_event_origin origin) {
  // Other instances of a synchronised group replay it (only while distribution is on).
  if (g_osc && forward == t_io_forward::to_group) g_osc->forward_io_event(*this, keyA, keyB, event.value, event.kind);
  // A command is queued as every_event even on a newest_value device, so two simulated steps
  // posted in the same frame both wait instead of the second replacing the first.
  const t_io_queue_policy policy = origin == t_event_origin::command ? t_io_queue_policy::every_event : policy_;
  if (policy == t_io_queue_policy::every_event) max_queue();  // read once, before the lock
  std::lock_guard lock(queue_lock_);
  queue_event(event_queues_[keyA][keyB], event, policy);
}

void ktv_iobase::post_events(int32_t keyA, const std::vector<std::pair<int32_t, t_widget_io_value>>& events) {
  if (events.empty()) return;
  if (g_osc) {
    for (const auto& [keyB, event] : events) g_osc->forward_io_event(*this, keyA, keyB, event.value, event.kind);
  }
  // As in post_event, the limit is fetched here so that the first read of the configuration does
  // not happen while the queue lock is held.
  if (policy_ == t_io_queue_policy::every_event) max_queue();
  std::lock_guard lock(queue_lock_);
  auto& row = event_queues_[keyA];
  // Ascending keys: each one's place is found from the one before.
  auto at = row.begin();
  for (const auto& [keyB, event] : events) {
    // The hint makes each insertion cheap when the keys ascend. Keys out of order would still land
    // in the right place, only more slowly. An existing queue is kept as it is.
    at = row.try_emplace(at, keyB);
    queue_event(at->second, event, policy_);
    ++at;
  }
}

void ktv_iobase::process() {
  const ktv_unattended_load_scope unattended;  // loads of mapped events ask nobody
  {
    // Held during the whole drain, so posts from other threads wait until it ends. A receiver may
    // post from inside a dispatch: map insertion leaves the iterators valid. An event for a key
    // pair further on is still taken in this pass, one for the current or an earlier pair waits
    // for the next.
    std::lock_guard lock(queue_lock_);
    for (auto& [keyA, row] : event_queues_) {
      for (auto& [keyB, queue] : row) {
        if (queue.empty()) continue;
        // Copied and removed before the dispatch, so a receiver that posts to the same key pair
        // cannot disturb it, and an event whose receiver throws is not tried again.
        const t_widget_io_value event = queue.back();
        queue.pop_back();
        dispatch_event(keyA, keyB, event);
      }
    }
  }
  // Runs each frame, with or without events, and after the queue lock is released, so scripts do
  // not hold up threads that post.
  run_line_scripts();
}

void ktv_iobase::dispatch_event(int32_t keyA, int32_t keyB, const t_widget_io_value& event) {
  if (!learn_list.empty()) {
    // The ids are taken out before any window is touched, so one event serves each waiting window
    // once and an id added meanwhile waits for the next event. The event itself still goes on to
    // its lines below.
    const std::vector<int> ids = std::move(learn_list);
    learn_list.clear();
    for (int id : ids) {
      wxWindow* window = wxWindow::FindWindowById(id);
      if (auto* text = dynamic_cast<wxTextCtrl*>(window)) {
        text->Enable(true);
        text->SetValue(wxString::FromUTF8(key_to_text(keyA, keyB)));
      } else if (auto* button = dynamic_cast<wxButton*>(window)) {
        button->SetLabel(wxGetTranslation("Learn"));
      }
    }
  }
  t_iokey_entry& key = entry(keyA, keyB);
  // Stored before the lines run, so a receiver or script that asks for the last value of this key
  // pair already gets the new one.
  key.last_event = event;
  key.last_value = event.value;
  // Most key pairs of a busy device (the channels of a DMX universe) have neither lines nor
  // listeners: their value is kept, and there is nothing more to do.
  if (key.lines.empty() && key.listeners.empty()) return;

  ktv_widgetresolver_ref resolver;
  // The lines are copied: a receiver may rebuild the table while it takes the value.
  const std::vector<t_iomapline> lines = key.lines;
  for (const t_iomapline& line : lines) {
    on_before_dispatch(event, line);
    ktv_wptr<ktv_widget> target = resolver->resolve(line.receiver);
    ktv_widget* widget = target.raw();
    if (!widget) {
      // A receiver that names nothing still runs the line's script.
      run_on_trigger(line, IO_NO_VALUE);
      continue;
    }
    // Only the animated types in the default case use this: a line delta of 0.1 becomes -0.1 for a
    // decrement event and stays 0.1 for a set or increment event.
    const double delta = event.kind == IO_VALUE_DECREMENT ? -line.delta : line.delta;
    switch (line.type) {
      case IOLINE_PASS_VALUE:
      case IOLINE_PASS_DOUBLE_PRECISION:
        widget->get_animation().freeze();
        widget->set_value_from_io(event);
        break;
      case IOLINE_TRIGGER_ON_PRESS:
      case IOLINE_TRIGGER_ON_RELEASE:
        // Two-state logic with a press above 0.5 and a release below it; exactly 0.5 changes
        // nothing. The values 1, 1, 0 fire a press line once, at the first 1, and a release line
        // once, at the 0. Both types record the held state, so repeated presses are ignored until
        // a release.
        if (g_io_held_widgets.contains(widget)) {
          if (event.value < 0.5f) {
            g_io_held_widgets.erase(widget);
            if (line.type == IOLINE_TRIGGER_ON_RELEASE) widget->setValue(0);
          }
        } else if (event.value > 0.5f) {
          g_io_held_widgets.insert(widget);
          if (line.type == IOLINE_TRIGGER_ON_PRESS) widget->setValue(0);
        }
        break;
      default:
        widget->get_animation().start(static_cast<double>(frame_clock_millis()), widget->getValue(), event.value,
                                      line.time, delta, animation_type_of_number(ioline_type_number(line.type)));
        break;
    }
    // The script may close the widget: the value is read before it runs.
    if (line.has_on_trigger) run_on_trigger(line, target ? target->getValue() : IO_NO_VALUE);
  }
  // The table may have grown while the widgets took their values; look the entry up again.
  for (ktv_iokey_listener* listener : entry(keyA, keyB).listeners) listener->note_event(event.value);
}

bool ktv_iobase::is_double_precision(int32_t keyA, int32_t keyB) {
  std::lock_guard lock(cache_lock_);
  // Both halves are packed into one cache key: keyA 1 and keyB 5 give 16777216 + 5 = 16777221. The
  // shift is done unsigned so that a large or negative keyA does not overflow a signed value.
  const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(keyA) << 24) + keyB;
  if (auto it = double_precision_cache_.find(key); it != double_precision_cache_.end()) return it->second;
  bool answer = false;
  if (auto a = mapping_table_.find(keyA); a != mapping_table_.end()) {
    if (auto b = a->second.find(keyB); b != a->second.end()) {
      answer = std::any_of(b->second.lines.begin(), b->second.lines.end(),
                           [](const t_iomapline& line) { return line.type == IOLINE_PASS_DOUBLE_PRECISION; });
    }
  }
  // A negative answer is stored too, so unmapped key pairs cost one table search and not one for
  // each event.
  double_precision_cache_[key] = answer;
  return answer;
}

// Only queues the events; widgets receive them when process next drains the device. Animated and
// trigger lines cause no post themselves, since repeating their event would start or fire them
// again.
void ktv_iobase::resend_last_values() {
  for (const auto& [keyA, row] : mapping_table_) {
    for (const auto& [keyB, key] : row) {
      for (const t_iomapline& line : key.lines) {
        if (ioline_passes_value(line.type)) post_event(keyA, keyB, key.last_event);
      }
    }
  }
}

// The name is matched exactly against lower-case keys, so the caller must pass it in lower case.
void ktv_iobase::send_named(const std::string& name, double value) {
  auto it = receiver_table_.find(name);
  if (it != receiver_table_.end()) send(it->second.first, it->second.second, static_cast<float>(value));
}

void iobase_process_all() {
  for (ktv_iobase* device : g_iobase_list) {
    // A fault of one device's receivers ends only its own drain of this frame.
    try {
      device->process();
    } catch (const std::exception& e) {
      KTV_INFO_ONCE(std::string("S021: General severe fault in: io: ") + e.what());
    }
  }
}

// Turns "no value" into 0 so that callers can calculate with the result. A genuine value of -33
// therefore also reads as 0.
double iobase_get_value(ktv_iobase* device, int32_t keyA, int32_t keyB) {
  if (!device) return 0;
  const float value = device->get_last_value(keyA, keyB);
  return nearly_equal_float(value, IO_NO_VALUE) ? 0 : value;
}

namespace {

// The expression functions of routes read the last values of these devices.
double route_device_value(t_route_io_device device, int32_t a, int32_t b) {
  switch (device) {
    case ROUTE_IO_MIDI:
      return iobase_get_value(g_iomidi, a, b);
    case ROUTE_IO_KEYBOARD:
      return iobase_get_value(g_iokeyboard, a, b);
    case ROUTE_IO_DMX:
      return iobase_get_value(g_iodmx, a, b);
    case ROUTE_IO_WII:
      for (ktv_iobase* d : g_iobase_list)
        if (d->type_name() == "wii") return iobase_get_value(d, a, b);
      return 0;
  }
  return 0;
}
// The initialiser exists for its side effect: it registers the lookup during static
// initialisation, and the comma operator supplies the true that is stored.
const bool g_route_lookup_installed = (route_set_io_lookup(&route_device_value), true);

}  // namespace

// The channel is truncated, not rounded (7.9 addresses channel 7), and keyA is fixed at 0. Without
// a device the answer is false.
bool io_send_dmx(double channel, double value) {
  return g_iodmx && g_iodmx->send(0, static_cast<int32_t>(channel), static_cast<float>(value));
}

bool io_send_midi(double a, double b, double, double value) {
  return g_iomidi && g_iomidi->send(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<float>(value));
}

// "midi 0/7 0.5 Increment" splits into device, key text, value and kind. The last two are
// optional: a missing value is 0, and a missing or unrecognised kind is a plain set. Any other
// part that cannot be read logs an error and posts nothing.
void iobase_simulate_event(const std::string& text, t_io_forward forward) {
  const std::vector<std::string> tokens = iobase_event_tokens(text);
  if (tokens.size() < 2) {
    KTV_ERROR("simulate event: not enough arguments");
    return;
  }
  double value = 0;
  if (tokens.size() > 2 && !ktv::parse_whole_double(tokens[2], value)) {
    KTV_ERROR("simulate event: cannot read value");
    return;
  }
  int32_t kind = IO_VALUE_SET;
  if (tokens.size() > 3) {
    if (equals_nocase(tokens[3], "Increment")) kind = IO_VALUE_INCREMENT;
    if (equals_nocase(tokens[3], "Decrement")) kind = IO_VALUE_DECREMENT;
  }
  ktv_iobase* device = nullptr;
  for (ktv_iobase* candidate : g_iobase_list) {
    if (equals_nocase(candidate->type_name(), tokens[0])) {
      device = candidate;
      break;
    }
  }
  if (!device) {
    KTV_ERROR("simulate event: cannot read receiver " + tokens[0]);
    return;
  }
  // Preset to "no key" so that a text_to_key that leaves its outputs untouched is recognised as a
  // failure below.
  int32_t keyA = IO_NO_KEY;
  int32_t keyB = IO_NO_KEY;
  device->text_to_key(tokens[1], keyA, keyB);
  if (keyA == IO_NO_KEY || keyB == IO_NO_KEY) {
    KTV_ERROR("simulate event: cannot read event, copy/paste from I/O panel");
    return;
  }
  const float v = static_cast<float>(value);
  device->post_event(keyA, keyB, t_widget_io_value{v, v, kind, device->type_id()}, forward,
                     ktv_iobase::t_event_origin::command);
}
