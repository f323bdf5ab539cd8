// The Timeline item's run: start, per-frame evaluation into the receivers, the stop behaviours, the
// jump reset, the pause freeze, the progress bar and the element "PlaylistItemTimeline".

#include "playlist/items/ktv_playlistitem_timeline.h"

#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/items/ktv_playlistitem_framestep.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <exception>

wxArrayString g_timeline_stop_behaviours;
wxArrayString g_timeline_loop_behaviours;

namespace {

constexpr const char* kDefaultsSection = "/windows/misc/playlistgrid/plitemdefault";
// The entry every Timeline of a column shares in a jump reset.
const std::string kResetName;
constexpr size_t kMaxLoadedReceivers = 1024;  // the number in the LS002 text below
constexpr int32_t kMaxDefaultPivots = static_cast<int32_t>(SPLINE_MAX_LOADED_PIVOTS);

// The last holder of a curve hands it to the deferred deletion (its pivots go the same way).
void release_curve(ktv_splinecontrol* curve) {
  // A registered curve may still be in use this frame, so the registry deletes it later. Without a
  // registry, or for a curve it does not know, nobody else would free it, so it is deleted at
  // once.
  if (g_widgetregistry && g_widgetregistry->is_registered(curve)) {
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(curve));
  } else {
    delete curve;
  }
}

}  // namespace

void timeline_vocabularies_init() {
  if (!g_timeline_stop_behaviours.empty()) return;
  // The texts stand in the order of t_timeline_stop_behaviour, and the loop texts in that of
  // t_curve_loop_behaviour. The index is what a show stores, so new texts belong at the end.
  for (const char* text : {"stop at last value", "jump to end", "continue to end", "go fast to end"}) {
    g_timeline_stop_behaviours.Add(text);
  }
  for (const char* text : {"keep", "repeat", "bounce"}) g_timeline_loop_behaviours.Add(text);
}

int32_t timeline_max_duration_ms() {
  static const int32_t max_ms = [] {
    ktv_singleton_ref<ktv_configuration> config;
    // Keeps the upper bound at or above the lower one, which std::clamp in
    // timeline_bounded_duration requires: a setting of 50 gives 100.
    return std::max(kTimelineMinDurationMs,
                    config->get_int("/windows/misc/playlistgrid", "max_timeline_time", 7200000));
  }();
  return max_ms;
}

int32_t timeline_bounded_duration(int64_t ms) {
  // Clamped as 64-bit and narrowed afterwards, so an oversized number ends at the maximum instead
  // of wrapping; 0 becomes 100.
  return static_cast<int32_t>(std::clamp<int64_t>(ms, kTimelineMinDurationMs, timeline_max_duration_ms()));
}

void ktv_playlistitem_timeline::on_first_instance() { timeline_vocabularies_init(); }

std::span<const t_playlistitem_field<t_playlistitem_timeline_data>> ktv_playlistitem_timeline::fields() {
  using D = t_playlistitem_timeline_data;
  // Edited in the item's own tab. A duration outside the editor's range (0 would divide the run by
  // nothing) is brought into it.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "TimelineDuration",
       .member = &D::timeline_duration,
       .read = t_playlistitem_read::leading_int,
       .bound = timeline_bounded_duration},
      {.attribute = "TimelineLoop", .member = &D::timeline_loop, .read = t_playlistitem_read::leading_int},
      {.attribute = "TimelineStopBehavior", .member = &D::stop_behaviour, .read = t_playlistitem_read::leading_int},
      {.attribute = "TimelineCurveType", .member = &D::loop_behaviour, .read = t_playlistitem_read::leading_int},
  };
  // The returned span only points at the table, which is therefore static.
  return table;
}

ktv_playlistitem_timeline::ktv_playlistitem_timeline(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_TIMELINE,
                                   t_playlistitem_frame_update::every_frame) {}

ktv_playlistitem_timeline::~ktv_playlistitem_timeline() = default;

wxString ktv_playlistitem_timeline::get_description() {
  return wxGetTranslation("This Item will run a Timeline-based Widget Animation");
}

wxString ktv_playlistitem_timeline::get_title() { return wxGetTranslation("Timeline"); }

void ktv_playlistitem_timeline::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

// ---- receivers ----

std::shared_ptr<ktv_splinecontrol> ktv_playlistitem_timeline::create_curve(double value) {
  int32_t n = 2;
  {
    ktv_singleton_ref<ktv_configuration> config;
    n = config->get_int(kDefaultsSection, "timeline_default_pivots", 2);
  }
  // One pivot is a flat curve; fewer is taken as one, so a receiver never starts without a curve.
  n = std::clamp(n, 1, kMaxDefaultPivots);
  std::vector<t_spline_point> points;
  for (int32_t i = 0; i < n; ++i) {
    // Spreads the pivots evenly over the run: three stand at 0, 0.5 and 1. A lone pivot is put at
    // 0, because i / (n - 1) would divide by zero.
    const double x = n == 1 ? 0.0 : static_cast<double>(static_cast<float>(static_cast<double>(i) / (n - 1)));
    points.push_back({x, value});
  }
  std::shared_ptr<ktv_splinecontrol> curve(new ktv_splinecontrol(points), release_curve);
  curve->set_bbox_x2(5.0f);
  curve->set_name(wxGetTranslation("Spline for the timeline").utf8_string());
  curve->set_show_zoompan(false);
  curve->set_rulers(true, true);
  return curve;
}

// The widget is looked up here only for its default value and is not kept; the receiver's cache
// stays empty until resolve_receiver fills it.
t_timeline_receiver ktv_playlistitem_timeline::make_receiver(const wxString& address) {
  double value = 0.5;
  {
    ktv_widgetresolver_ref resolver;
    const ktv_wptr<ktv_widget> widget = resolver->resolve(address.utf8_string());
    if (widget) value = widget->get_default_value();
  }
  t_timeline_receiver receiver;
  receiver.address = address;
  receiver.curve = create_curve(value);
  return receiver;
}

// The pointer is borrowed from the receiver, so it must not be kept across a change of the
// receiver list. The list is never empty afterwards, which update relies on each frame.
ktv_splinecontrol* ktv_playlistitem_timeline::selected_curve() {
  if (timeline_receivers.empty()) timeline_receivers.push_back(make_receiver("/ktv/track/1"));
  if (selected_receiver < 0 || selected_receiver >= static_cast<int32_t>(timeline_receivers.size()))
    selected_receiver = 0;
  return timeline_receivers[static_cast<size_t>(selected_receiver)].curve.get();
}

ktv_wptr<ktv_widget> ktv_playlistitem_timeline::resolve_receiver(size_t i) {
  if (i >= timeline_receivers.size()) return {};
  t_timeline_receiver& receiver = timeline_receivers[i];
  // Looked up only while the cache is empty. An address that names nothing yet is tried again at
  // the next call, so a widget created during the run is still picked up.
  if (!receiver.widget) {
    ktv_widgetresolver_ref resolver;
    receiver.widget = resolver->resolve(receiver.address.utf8_string());
  }
  return receiver.widget;
}

void ktv_playlistitem_timeline::release_receiver_widget(size_t i) {
  if (i < timeline_receivers.size()) timeline_receivers[i].widget = {};
}

// Receivers without a curve are skipped as well, so an index into the result is not a receiver
// index.
std::vector<std::vector<float>> ktv_playlistitem_timeline::get_passive_plots() {
  std::vector<std::vector<float>> plots;
  for (size_t i = 0; i < timeline_receivers.size(); ++i) {
    if (static_cast<int32_t>(i) == selected_receiver || !timeline_receivers[i].curve) continue;
    plots.push_back(timeline_receivers[i].curve->get_samples());
  }
  return plots;
}

// Goes straight from curve to widget and leaves the play positions and the last_ values of the
// receivers alone. With release, each cached widget is dropped right after its write.
void ktv_playlistitem_timeline::write_values_at(double x, bool release) {
  for (size_t i = 0; i < timeline_receivers.size(); ++i) {
    if (const ktv_wptr<ktv_widget> widget = resolve_receiver(i)) {
      widget->setValue(static_cast<float>(timeline_receivers[i].curve->evaluate(x).y));
    }
    if (release) release_receiver_widget(i);
  }
}

// ---- the run ----

bool ktv_playlistitem_timeline::playlist_paused() const {
  const ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  return playlist && playlist->is_paused();
}

void ktv_playlistitem_timeline::set_running(int64_t start_ms) {
  start_time = start_ms;
  running = true;
}

void ktv_playlistitem_timeline::stop_running() {
  start_time = 0;
  running = false;
}

void ktv_playlistitem_timeline::on_leave_cell() {
  stop_running();
  fast_end_start_ms.reset();
  finish_without_loop = false;
  for (size_t i = 0; i < timeline_receivers.size(); ++i) release_receiver_widget(i);
}

void ktv_playlistitem_timeline::action() {
  // A "go fast to end" left over from an earlier run would otherwise send update down its fast
  // branch with an old start time.
  fast_end_start_ms.reset();
  set_running(frame_clock_millis());
  finish_without_loop = false;
}

void ktv_playlistitem_timeline::finish_within(int64_t remaining_ms) {
  // With a duration of 30000 and 5000 remaining, the start moves to 25000 ms before now. The
  // finish request is made even when the start stays, so a looping run ends at its next end.
  if (remaining_ms <= timeline_duration) start_time = frame_clock_millis() + remaining_ms - timeline_duration;
  on_finish_requested();
}

// One frame of the run: finds the position from the clock, the pause or the fast end, shows it on
// the selected curve, then evaluates the receivers there. The position has to be settled before
// the receiver loop, since every curve takes its play position from the selected one.
void ktv_playlistitem_timeline::update() {
  ktv_playlistitem::update();
  const bool paused = playlist_paused();
  const int64_t now = frame_clock_millis();
  // Slides the start along with the clock during a pause, so no time passes for the run: at
  // elapsed 12000 it always lies 12000 ms before now.
  if (running && paused) start_time = now - elapsed_ms;
  ktv_splinecontrol* selected = selected_curve();
  if (!running) {
    selected->set_play_position(SPLINE_PLAY_UNSET);
    return;
  }
  const double warp = timewarp_get_speed();
  // A warp speed of zero or less counts as normal speed, which keeps the divisions below valid. At
  // speed 2 a duration of 30000 spans 15000 ms.
  const double speed = warp > 0 ? warp : 1.0;
  const double span_ms = timeline_duration / speed;
  double position = 0;
  if (paused) {
    // The editor may have moved the play position; before the first frame of the run it is unset.
    position =
        selected->play_position >= 0 ? selected->play_position : static_cast<double>(elapsed_ms) / timeline_duration;
  } else if (!fast_end_start_ms) {
    position = get_elapsed_ms() / span_ms;
    if (timeline_loop && !finish_without_loop) {
      if (position >= 1.0) {
        // Each pass starts the clock again, so a finish request ends the run at the next end.
        start_time += static_cast<int64_t>(std::floor(position) * span_ms);
        position = get_elapsed_ms() / span_ms;
      }
      position = std::fmod(position, 1.0);
    } else if (position >= 1.0) {
      // Only the flag falls here. The rest of this frame still runs with the position capped at 1,
      // so the receivers get the end value of their curves.
      running = false;
    }
  } else {
    // The position reached when the fast end began, plus one whole curve per second at normal
    // speed. Left at 12000 of 30000 the run stands at 0.4; 300 ms later it is at 0.7, and it ends
    // after 600 ms.
    position = static_cast<double>(*fast_end_start_ms - start_time) / span_ms +
               static_cast<double>(now - *fast_end_start_ms) / (1000.0 / speed);
    if (position >= 1.0) running = false;
  }
  const double p = std::min(position, 1.0);
  // A paused frame writes neither value back, so a play position moved by the editor survives.
  if (!paused) {
    selected->set_play_position(static_cast<float>(p));
    elapsed_ms = static_cast<int32_t>(std::trunc(timeline_duration * p));
  }
  const float play_position = selected->play_position;
  for (size_t i = 0; i < timeline_receivers.size(); ++i) {
    const ktv_wptr<ktv_widget> widget = resolve_receiver(i);
    if (!widget) continue;
    t_timeline_receiver& r = timeline_receivers[i];
    r.curve->set_play_position(play_position);
    const t_spline_point point = r.curve->evaluate(p);
    const float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    const float v = widget->getValue();
    // Exact comparison is intended: it asks whether the curve gives something new since the last
    // frame. In a pause neither value nor position changes unless someone edits them, so the
    // widget is left to the operator.
    const bool value_changed = y != r.last_value;
    r.last_value = y;
    const bool position_changed = x != r.last_position;
    r.last_position = x;
    // The widget no longer reads what it read after the last frame, so something else moved it:
    // left at 0.5 and now at 0.7, for instance. While that goes on, the curve does not write over
    // it.
    const bool outside = v != r.last_widget_value;
    if (outside) r.external_change = true;
    // A requested key is set once, at the present position with the widget's present value,
    // whether or not the widget is moving.
    if (r.key_requested) {
      r.curve->move_pivot_x(x, v);
      r.key_requested = false;
    }
    if (!outside) {
      // The first frame in which the widget rests again ends the outside change. Only then is a
      // pivot recorded, so one movement gives one key at its final value instead of one per frame.
      if (r.external_change) {
        if (r.auto_keyframe) r.curve->move_pivot_x(x, v);
        r.external_change = false;
      }
      if (position_changed || value_changed) {
        widget->setValue(y);
        // This also carries a play position moved in a pause into elapsed_ms: 0.5 of 30000 gives
        // 15000, from which the start time is set below.
        if (position_changed) elapsed_ms = static_cast<int32_t>(std::trunc(timeline_duration * static_cast<double>(x)));
      }
    }
    // Read back instead of taking y, because a widget may hold a slightly different value than it
    // was given; comparing with y would then look like an outside change.
    r.last_widget_value = widget->getValue();
  }
  // A position moved while paused is where the run goes on from.
  if (paused && running) start_time = now - elapsed_ms;
}

// Applies the stop behaviour when the cue is left. "Continue to end", like an unknown stored
// number, takes the default branch and changes nothing: update carries the run on to its end, and
// a looping run goes on until a finish is requested or it is stopped.
void ktv_playlistitem_timeline::post_action() {
  switch (stop_behaviour) {
    case TIMELINE_STOP_AT_LAST_VALUE: {
      // Taken before stop_running clears it. The play position alone would not do: an idle update
      // unsets it on the selected curve only, so the others may still hold one from an earlier
      // run.
      const bool was_running = running;
      stop_running();
      for (size_t i = 0; i < timeline_receivers.size(); ++i) {
        const float at = timeline_receivers[i].curve->play_position;
        // Only a run that reached a position has a last value; an idle item writes nothing.
        if (was_running && at >= 0) {
          if (const ktv_wptr<ktv_widget> widget = resolve_receiver(i)) {
            widget->setValue(static_cast<float>(timeline_receivers[i].curve->evaluate(std::min(at, 1.0f)).y));
          }
        }
        release_receiver_widget(i);
      }
      break;
    }
    case TIMELINE_JUMP_TO_END:
      for (t_timeline_receiver& r : timeline_receivers) r.curve->set_play_position(1.0f);
      stop_running();
      // Set by hand because update returns early once the run has stopped; the progress bar then
      // shows full.
      elapsed_ms = timeline_duration;
      write_values_at(1.0, true);
      break;
    case TIMELINE_GO_FAST_TO_END:
      // Only marks the moment; the run stays on and update covers the rest of the curve. For an
      // item that is not running this has no effect, and action clears it.
      fast_end_start_ms = frame_clock_millis();
      break;
    default:
      break;
  }
}

// Brings the widgets to the state a jump to the row calls for. On a jump to row 10, a timeline in
// row 12 writes its curves' values at 0 and one in row 4 those at 1. The names set is shared by
// the items visited, so the outcome depends on the order of the visits.
void ktv_playlistitem_timeline::reset_running_state(int32_t row, std::set<std::string>& names) {
  ktv_playlistitem::reset_running_state(row, names);
  // An earlier visited timeline has already written its end values; writing here would replace
  // them, so this one only stops.
  if (names.count(kResetName)) {
    running = false;
    return;
  }
  if (position.row >= row) {
    elapsed_ms = 0;
    write_values_at(0.0, false);
  } else {
    elapsed_ms = timeline_duration;
    bool wrote = false;
    for (size_t i = 0; i < timeline_receivers.size(); ++i) {
      if (const ktv_wptr<ktv_widget> widget = resolve_receiver(i)) {
        widget->setValue(static_cast<float>(timeline_receivers[i].curve->evaluate(1.0).y));
        wrote = true;
      }
    }
    // Entered only after a real write: a timeline whose addresses all name nothing leaves the
    // place to the next one.
    if (wrote) names.insert(kResetName);
  }
  for (size_t i = 0; i < timeline_receivers.size(); ++i) release_receiver_widget(i);
  running = false;
}

// The run itself needs nothing here, as update asks the playlist for the pause each frame; only
// the clips of the column have to be told.
void ktv_playlistitem_timeline::on_pause_changed(bool paused) {
  for (const ktv_wptr<ktv_clip>& clip : playlistitem_column_clips(container, position.column)) {
    if (clip) clip->set_paused(paused);
  }
}

void ktv_playlistitem_timeline::draw_progress() {
  if (timeline_duration <= 0 || !ImGui::GetCurrentContext()) return;
  const float f = static_cast<float>(elapsed_ms) / static_cast<float>(timeline_duration);
  // Draws nothing at the start of the run. Otherwise the bar fills the bottom fifth of the cell
  // from the left: 7500 of 30000 covers a quarter of the width.
  if (!(f > 0)) return;
  const t_bbox& b = get_bbox();
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(b.x1, b.y2 - 0.2f * (b.y2 - b.y1)),
                                            ImVec2(b.x1 + (b.x2 - b.x1) * std::min(1.0f, f), b.y2),
                                            IM_COL32(255, 255, 0, 255));
}

// ---- the element ----

void ktv_playlistitem_timeline::write_more(TiXmlElement& element) {
  for (const t_timeline_receiver& r : timeline_receivers) {
    TiXmlElement receiver("TimelineReceiverElement");
    if (r.curve) {
      TiXmlElement spline("TimelineSpline");
      // Filled before it is inserted, since TinyXML's InsertEndChild adds a copy; later changes to
      // the local element would not reach the document. The receiver element follows the same
      // order.
      r.curve->save_xml(&spline);
      receiver.InsertEndChild(spline);
    }
    xml_attr_write_string(receiver, "TimelineReceiver", r.address.utf8_string());
    element.InsertEndChild(receiver);
  }
}

void ktv_playlistitem_timeline::read_more(const TiXmlElement& element, uint32_t load_tag) {
  timeline_receivers.clear();
  const auto load_receiver = [&](const TiXmlElement& e) {
    std::string address;
    xml_attr_read_string(e, "TimelineReceiver", address);
    // Starts from the flat default curve, so a receiver stored without a "TimelineSpline" still
    // has one to evaluate.
    t_timeline_receiver r = make_receiver(wxString::FromUTF8(address));
    if (const TiXmlElement* spline = e.FirstChildElement("TimelineSpline")) {
      r.curve->load_xml(spline, load_tag);
      r.curve->rebuild_curve();
    }
    timeline_receivers.push_back(std::move(r));
  };
  // An element that names a receiver itself holds that one alone.
  std::string single;
  if (xml_attr_read_string(element, "TimelineReceiver", single) && !single.empty()) {
    load_receiver(element);
    return;
  }
  for (const TiXmlElement* e = element.FirstChildElement("TimelineReceiverElement"); e;
       e = e->NextSiblingElement("TimelineReceiverElement")) {
    // Tested before loading, so exactly 1024 receivers load without a message and the next element
    // logs the error once and ends the loop.
    if (timeline_receivers.size() == kMaxLoadedReceivers) {
      KTV_ERROR("LS002: A timeline holds more than 1024 receivers; the rest are not loaded.");
      break;
    }
    load_receiver(*e);
  }
}
