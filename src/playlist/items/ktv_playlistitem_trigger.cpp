// The Clip Trigger item: placing its clip, the conditions on the clip, cue exits, pause, the
// remaining time, the progress bar, XML and undo. Its editor and cell texts are in
// ktv_playlistitem_trigger_editor.cpp.

#include "playlist/items/ktv_playlistitem_trigger.h"

#include "playlist/items/ktv_playlistitem_advance_base.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_number_pool.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "clips/ktv_show_services.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_kinds.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr int32_t kMaxPlacement = 99999;  // placement numbers ride in condition ids (kind + 100 x n)

// Still kinds have no moving end of their own, which decides in perform_trigger() whether a clip
// counts as ending by itself and whether its end is met two frames early. No medium counts as not
// still.
bool is_still_kind(ktv_cached_media* medium) {
  if (!medium) return false;
  const t_media_type kind = medium->get_type();
  return kind == MEDIA_TYPE_PICTURE || kind == MEDIA_TYPE_TEXT || kind == MEDIA_TYPE_RICHTEXT || kind == MEDIA_TYPE_PDF;
}

// At most limit bytes, not cutting a UTF-8 sequence.
std::string cut_utf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte, the cut would split
  // a character, so it moves back. Example: "abc" plus a two-byte character with limit 4 has a
  // continuation byte at 4 and the lead byte at 3, so "abc" remains.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

}  // namespace

// Holds every living trigger item: the constructor adds it and the destructor removes it. The set
// is created on first use, so it does not depend on the order in which static objects are set up.
std::set<ktv_playlistitem_trigger*>& g_playlistitem_triggers() {
  static std::set<ktv_playlistitem_trigger*> triggers;
  return triggers;
}

// The texts stand in the order of the mode values, and clip_trigger_mode_of() searches them for
// the way back. A value outside the range gets the nearest entry instead of reading past the
// array.
const char* clip_trigger_mode_text(int32_t mode) {
  static const char* const texts[] = {"default", "auto", "manual", "manual, end clip"};
  return texts[std::clamp(mode, int32_t{CLIP_TRIGGER_DEFAULT}, int32_t{CLIP_TRIGGER_MANUAL_END_CLIP})];
}

t_clip_trigger_mode clip_trigger_mode_of(const std::string& text) {
  for (int32_t mode = CLIP_TRIGGER_DEFAULT; mode <= CLIP_TRIGGER_MANUAL_END_CLIP; ++mode)
    if (text == clip_trigger_mode_text(mode)) return static_cast<t_clip_trigger_mode>(mode);
  return CLIP_TRIGGER_UNKNOWN;
}

// A wording that matches no mode is kept beside CLIP_TRIGGER_UNKNOWN, and text() gives it back
// unchanged, so loading and saving does not lose it.
t_clip_trigger_setting t_clip_trigger_setting::of_text(const std::string& text) {
  const t_clip_trigger_mode mode = clip_trigger_mode_of(text);
  return {mode, mode == CLIP_TRIGGER_UNKNOWN ? text : std::string()};
}

std::string t_clip_trigger_setting::text() const {
  return mode == CLIP_TRIGGER_UNKNOWN ? unknown_text : clip_trigger_mode_text(mode);
}

std::span<const t_playlistitem_field<t_playlistitem_trigger_data>> ktv_playlistitem_trigger::fields() {
  using D = t_playlistitem_trigger_data;
  constexpr t_playlistitem_read number = t_playlistitem_read::leading_int;
  // Edited in the item's own tab; the layer and track mirror the preload and are not stored.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "PreloadTriggerTextOrMedia", .member = &D::PreloadTriggerTextOrMedia},
      {.attribute = "PreloadIndex", .member = &D::PreloadIndex, .read = number},
      {.attribute = "PreloadIndexString", .member = &D::PreloadIndexString},
      {.attribute = "PreloadTitleTextString", .member = &D::PreloadTitleTextString},
      {.attribute = "ClipPlayMode", .member = &D::ClipPlayMode},
      {.attribute = "ClipTriggerMode",
       .member = t_playlistitem_text_codec<D>{
           [](const D& d) { return d.ClipTriggerMode.text(); },
           [](D& d, const std::string& text) { d.ClipTriggerMode = t_clip_trigger_setting::of_text(text); }}},
      {.attribute = "RepeatPlayback", .member = &D::RepeatPlayback, .read = number},
      {.attribute = "ClearOnEnd", .member = &D::ClearOnEnd, .read = number},
      {.attribute = "StartDelay", .member = &D::StartDelay, .read = number},
      {.attribute = "FadeInTime", .member = &D::FadeInTime, .read = number},
      {.attribute = "FadeOutTime", .member = &D::FadeOutTime, .read = number},
      {.attribute = "RehearsalInTime", .member = &D::RehearsalInTime, .read = number},
      {.attribute = "RehearsalOutTime", .member = &D::RehearsalOutTime, .read = number},
  };
  return table;
}

// The base class is told to record no first undo step, because the preload number and the colour
// are set only in this body. The constructor pushes that step itself at its end.
ktv_playlistitem_trigger::ktv_playlistitem_trigger(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_TRIGGER, t_playlistitem_frame_update::every_frame,
                                   t_playlistitem_first_step::none) {
  for (const char* kind : {"media", "text"}) kind_items.Add(kind);
  for (const char* mode : {"loop", "oneshot", "bounce", "jitter", "random", "stop"}) playmode_items.Add(mode);
  for (int32_t mode = CLIP_TRIGGER_DEFAULT; mode <= CLIP_TRIGGER_MANUAL_END_CLIP; ++mode)
    triggermode_items.Add(clip_trigger_mode_text(mode));
  // Entry 0 leaves the choice open, so entry n stands for layer n. Without a layer manager the
  // list holds this entry alone; the track list is built the same way.
  layer_items.Add(wxGetTranslation("First Free"));
  const int layers = g_layermanager ? g_layermanager->get_layer_count() : 0;
  for (int n = 1; n <= layers; ++n) layer_items.Add(wxGetTranslation("Layer") + wxString::Format(" %u", n));
  track_items.Add(wxGetTranslation("Active Track"));
  const int tracks = g_trackmanager ? g_trackmanager->get_track_count() : 0;
  for (int n = 1; n <= tracks; ++n) track_items.Add(wxGetTranslation("Track") + wxString::Format(" %u", n));

  g_playlistitem_triggers().insert(this);
  // Preload numbers count from 1 and rows from 0, so the item in row 4 starts with preload 5.
  // get_preload() takes the 1 off again.
  PreloadIndex = position.row + 1;
  // The kind's own colour; the first step holds it and the preload number of the row.
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

ktv_playlistitem_trigger::~ktv_playlistitem_trigger() { g_playlistitem_triggers().erase(this); }

// ---- what the grid asks ----

int32_t ktv_playlistitem_trigger::get_preload_index() const { return is_media() ? PreloadIndex : 0; }

// Returns false and leaves both outputs untouched if there is no medium or its size is not
// positive.
bool ktv_playlistitem_trigger::get_media_frame_size(int32_t& width, int32_t& height) const {
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  ktv_cached_media* medium = preload ? preload->get_media() : nullptr;
  if (!medium || medium->width() <= 0 || medium->height() <= 0) return false;
  width = medium->width();
  height = medium->height();
  return true;
}

// Makes the clip's end play the next cue. The condition sits on the clip and reports to this item,
// where on_child_event() answers TRIGGER_COND_NEXT_CUE with play_func(false).
void ktv_playlistitem_trigger::add_clip_end_condition() {
  const ktv_wptr<ktv_clip> clip = get_layer_clip();
  // One wait per item: a second Play while the clip's end is awaited adds nothing.
  if (!clip || clip->has_condition(TRIGGER_COND_NEXT_CUE, this)) return;
  // The next cue starts early enough for the fade: FadeOutTime 500 gives
  // "(position_as_ms)>=(end_as_ms - 500)". Without a fade the lead is two frames.
  const std::string lead = FadeOutTime > 0 ? std::to_string(FadeOutTime) : std::string("one_frame_in_ms*2");
  clip->add_condition("(position_as_ms)>=(end_as_ms - " + lead + ")", ktv_wptr<ktv_widget>(this), TRIGGER_COND_NEXT_CUE,
                      true);
}

// ---- helpers ----

ktv_wptr<ktv_clip> ktv_playlistitem_trigger::get_layer_clip() const {
  ktv_layer* l = layer.raw();
  return l ? l->get_clip() : ktv_wptr<ktv_clip>();
}

ktv_wptr<ktv_preloadclip> ktv_playlistitem_trigger::get_preload() const {
  return show_services() ? show_services()->get_preload_clip(PreloadIndex - 1) : ktv_wptr<ktv_preloadclip>();
}

// Returns the medium only when it exists and is unavailable; a text item or an empty preload gives
// null, as nothing is missing there.
ktv_cached_media* ktv_playlistitem_trigger::get_missing_media() const {
  if (!is_media()) return nullptr;
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  ktv_cached_media* medium = preload ? preload->get_media() : nullptr;
  return medium && medium->is_unavailable() ? medium : nullptr;
}

// If the item holds a number list, one of its numbers becomes PreloadIndex. An empty list, or one
// without a usable number, leaves the index as it was. It has to run before get_preload(), which
// reads the index.
void ktv_playlistitem_trigger::pick_preload_index() {
  if (PreloadIndexString.empty() || number_pool_items(PreloadIndexString).empty()) return;
  PreloadIndex = number_list_pick(PreloadIndexString);
}

// Finds the layer a fired condition was meant for. Placement 0 and the present number mean the
// current layer, an older number is looked up, and a forgotten one gives a null layer that callers
// must expect.
ktv_wptr<ktv_layer> ktv_playlistitem_trigger::placement_layer(int32_t placement) const {
  if (placement == 0 || placement == placement_) return layer;
  const auto it = placements_.find(placement);
  return it != placements_.end() ? it->second : ktv_wptr<ktv_layer>();
}

void ktv_playlistitem_trigger::fade_out(const ktv_wptr<ktv_layer>& target) {
  ktv_layer* l = target.raw();
  if (!l) return;
  // The fade starts from the opacity the layer has now, so one that begins during a fade-in does
  // not jump.
  l->opacity_slider.get_animation().start(static_cast<double>(frame_clock_millis()), l->get_opacity(), 0, FadeOutTime,
                                          0, ANIMATION_RAMP);
}

// Takes a layer off the output and first gives its clip back the key points that rehearsal
// replaced. The clip has to be fetched and restored before remove_layer().
void ktv_playlistitem_trigger::clear_layer(const ktv_wptr<ktv_layer>& target) {
  ktv_layer* l = target.raw();
  if (!l) return;
  const ktv_wptr<ktv_clip> clip = l->get_clip();
  constexpr float kEpsilon = 1.1920929e-7f;
  // A saved value of -33 in either key point means there is nothing to put back.
  if (clip && std::fabs(saved_keyin + 33.0f) > kEpsilon && std::fabs(saved_keyout + 33.0f) > kEpsilon) {
    clip->set_keyin(saved_keyin);
    clip->set_keyout(saved_keyout);
  }
  if (g_trackmanager) g_trackmanager->remove_layer(target);
}

// ---- running ----

void ktv_playlistitem_trigger::action() {
  // Without a delay the clip is placed at once. Otherwise the item waits on a time condition of
  // its own, and on_child_event() calls perform_trigger() when TRIGGER_COND_START fires.
  if (StartDelay == 0) {
    perform_trigger();
    return;
  }
  add_condition(widget_condition_millis_after(frame_clock_millis() + StartDelay), ktv_wptr<ktv_widget>(this),
                TRIGGER_COND_START, true);
}

// Places the clip and arranges its end. A media item triggers its preload and a text item builds a
// clip from its string; from there both share one path: report the layer to the container, number
// the placement, apply rehearsal points and play mode, start the fade-in and add the end
// conditions. Each early return leaves the later steps undone.
void ktv_playlistitem_trigger::perform_trigger() {
  const ktv_wptr<ktv_widget> self(this);
  float fade_target = 1.0f;
  ktv_cached_media* source = nullptr;
  if (is_media()) {
    pick_preload_index();
    const ktv_wptr<ktv_preloadclip> preload = get_preload();
    if (!preload || !preload->get_media()) return;
    set_layer(preload->trigger(0, 0));
    fade_target = preload->get_layer_opacity();
    source = preload->get_media();
  } else {
    auto* medium = g_globalmediacache
                       ? dynamic_cast<ktv_cachedtext*>(g_globalmediacache->open("(ktv_text)", false, false))
                       : nullptr;
    if (!medium) return;
    medium->set_text_string(PreloadTitleTextString);
    const ktv_wptr<ktv_clip> clip = compositing_liveeditor_add_file(medium);
    if (!clip) return;
    // Layer 7 and track 0 serve when the configuration has no entry. The inner block ends the
    // configuration reference before the clip is placed.
    int32_t text_layer = 7, text_track = 0;
    {
      ktv_singleton_ref<ktv_configuration> config;
      text_layer = config->get_int("/media/text/", "text_layer_pos", 7);
      text_track = config->get_int("/media/text/", "text_track_pos", 0);
    }
    set_layer(g_trackmanager ? g_trackmanager->place_clip(clip, text_track, text_layer) : ktv_wptr<ktv_layer>());
    // A text clip that found no layer is released here, since no layer holds it. The shared check
    // below then reports the failure.
    if (!layer) compositing_release_unshown_clip(clip);
    source = clip->get_media();
  }
  if (!layer) {
    KTV_ERROR("Playlist warning: cannot create layer, layer place probably already taken");
    if (container) container->clear_column_clips(position.column);
    return;
  }
  if (container) container->set_running_trigger(ktv_wptr<ktv_playlistitem>(this), layer);
  // A new placement number; the placements whose layers are gone are forgotten.
  for (auto it = placements_.begin(); it != placements_.end();) it = it->second ? std::next(it) : placements_.erase(it);
  // Numbers run from 1 to 99999 and then start at 1 again, so 0 is never given out and can stand
  // for no particular placement. This must come before the condition ids below are made, as they
  // carry the number.
  placement_ = placement_ % kMaxPlacement + 1;
  placements_[placement_] = layer;

  const ktv_wptr<ktv_clip> clip = get_layer_clip();
  if (!clip) return;
  const ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  // Rehearsal plays only the chosen section. The clip's own key points are saved before they are
  // overwritten, so that clear_layer() can restore them.
  if (playlist && playlist->is_rehearsal_mode()) {
    saved_keyin = clip->get_keyin();
    saved_keyout = clip->get_keyout();
    clip->set_keyin_ms(RehearsalInTime);
    clip->set_keyout_ms(RehearsalOutTime);
  }
  clip->set_playmode_name(ClipPlayMode);
  if (ClipPlayMode == "stop") clip->set_speed(0);
  ktv_layer* l = layer.raw();
  // Opacity goes to 0 before the ramp starts, so the clip does not show at an earlier opacity
  // first. The ramp ends at the preload's layer opacity, or at 1 for a text.
  l->opacity_slider.setValue(0);
  l->opacity_slider.get_animation().start(static_cast<double>(frame_clock_millis()), 0, 0, FadeInTime, fade_target,
                                          ANIMATION_RAMP);

  const bool repeating = clip_trigger_mode_repeats(ClipTriggerMode.mode);
  // This looks just at the cell directly below: an empty one counts as the last row even if items
  // follow further down.
  const bool last_row = !container || !container->get_item({position.column, position.row + 1});
  // "Clear on end" clears a clip that ends by itself (a moving picture played once) also when a
  // later cue of the column could clear it: otherwise its last frame would stay on the output until
  // then. A still picture or a text has no end of its own and stays until a later cue.
  const bool ends_by_itself = ClipPlayMode == "oneshot" && !is_still_kind(source);
  // With an item below, no repeating mode and no clip to clear at its own end, no end condition is
  // added. The clip then stays until post_action() deals with it.
  if (!last_row && !repeating && !(ClearOnEnd && ends_by_itself)) return;
  std::string end = "end_as_ms";
  // The factor counts the first run too: RepeatPlayback 2 gives "end_as_ms*3".
  if (repeating) end += "*" + std::to_string(RepeatPlayback + 1);
  const std::string lead = is_still_kind(source) ? std::string() : std::string("- one_frame_in_ms*2");
  // For a moving clip with two repeats and a fade of 500 this reads
  // "(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)-500". The fade thus begins 500 ms before
  // the point at which the clear condition below fires. A still medium has no two-frame lead.
  clip->add_condition("(progress_as_ms)>=(" + end + lead + ")-" + std::to_string(FadeOutTime), self,
                      condition_id(TRIGGER_COND_CLIP_END), true);
  if (ClearOnEnd) {
    clip->add_condition("(progress_as_ms)>=(" + end + lead + ")", self, condition_id(TRIGGER_COND_CLEAR), true);
  }
}

// Receives the conditions set on the item and its clips. Ids made by condition_id() carry the
// placement, so a condition left from an earlier clip acts on that clip's layer and not on the
// present one.
void ktv_playlistitem_trigger::on_child_event(const t_widget_event& event) {
  if (event.kind != t_widget_event_kind::CONDITION_FIRED) {
    ktv_playlistitem::on_child_event(event);
    return;
  }
  // The id is taken apart again: kind + 300 gives placement 3 and the kind as the remainder. An id
  // below 100 has placement 0, which is treated as the present one.
  const int32_t id = event.child();
  const int32_t placement = id / 100;
  // An item that left its cell (replaced, cleared, removed with its row) keeps its undo record and
  // nothing else: the conditions still waiting on its clips neither fade, clear nor play a row.
  // Put back by an undo, it acts on them again.
  if (!in_grid) return;
  switch (id % 100) {
    case TRIGGER_COND_CLIP_END: {
      const ktv_wptr<ktv_layer> target = placement_layer(placement);
      // If the layer or its clip is already gone, nothing fades and no next cue is scheduled
      // either.
      if (!target || !target->get_clip()) break;
      fade_out(target);
      // Only the present clip moves the show on; an older one just fades.
      if (ClipTriggerMode.mode == CLIP_TRIGGER_AUTO && (placement == 0 || placement == placement_) && container &&
          container->get_playlist()) {
        container->get_playlist()->schedule_play(container);
      }
      break;
    }
    case TRIGGER_COND_CLEAR:
      // The present clip is cleared through on_reset(); an older one loses just its own layer, so
      // the clip now showing is left alone.
      if (placement == 0 || placement == placement_) {
        on_reset();
      } else {
        clear_layer(placement_layer(placement));
      }
      break;
    case TRIGGER_COND_NEXT_CUE:
      if (container) container->play_func(false);
      break;
    case TRIGGER_COND_START:
      perform_trigger();
      break;
    default:
      ktv_playlistitem::on_child_event(event);
  }
}

void ktv_playlistitem_trigger::on_reset() {
  if (!layer) return;
  clear_layer(layer);
}

// Decides whether the clip leaves now that the container's current cue has changed. If the current
// cell of the column is a trigger, the clip fades and is cleared. If it is empty or another kind,
// the rows below decide: a trigger found first keeps the clip until that one plays; otherwise it
// goes too.
void ktv_playlistitem_trigger::post_action() {
  const ktv_wptr<ktv_clip> clip = get_layer_clip();
  if (!clip || !container) return;
  const ktv_wptr<ktv_playlistitem> played = container->get_item({position.column, container->get_current_cue()});
  if (!played || played->type != PLAYLISTITEM_TRIGGER) {
    bool ended = false;
    for (int32_t r = position.row + 1; r < container->get_row_count() && !ended; ++r) {
      ktv_playlistitem* below = container->get_item({position.column, r}).raw();
      if (!below) continue;
      if (below->type == PLAYLISTITEM_TRIGGER) {
        wxLogDebug("pl2: item %i,%i skip remove, wait for next trigger to be current", position.column, position.row);
        return;
      }
      if (below->type == PLAYLISTITEM_COND_TIME || below->type == PLAYLISTITEM_COND_DATE) {
        if (const auto* condition = dynamic_cast<const ktv_playlistitem_advance_base*>(below)) {
          const int32_t target = condition->compute_target_row();
          // A time or date item that leads back to this row or above ends the search, as triggers
          // beneath it are not looked at. Example: for an item in row 2, a target of row 0 ends
          // the search and the clip fades, while a target of row 7 lets it go on. A target of -33
          // is passed over.
          if (target != -33 && target <= position.row) ended = true;
        }
      }
    }
    wxLogDebug("pl2: item %i,%i gap but no next trigger to be current", position.column, position.row);
  }
  if (layer && FadeOutTime > 0) fade_out(layer);
  // The clear waits until the fade has run its time; with FadeOutTime 0 it is due at once. Without
  // ClearOnEnd the layer stays in place, faded or not.
  if (ClearOnEnd) {
    clip->add_condition(widget_condition_millis_after(frame_clock_millis() + FadeOutTime), ktv_wptr<ktv_widget>(this),
                        condition_id(TRIGGER_COND_CLEAR), true);
  }
}

// Fits the rehearsal section to the preload's length when the item is selected. Undo is suspended,
// so this adjustment does not become a step of its own. A length of 0 leaves both values alone.
void ktv_playlistitem_trigger::on_selected() {
  ktv_undo_suspend_scope suspended;
  if (const ktv_wptr<ktv_preloadclip> preload = get_preload()) {
    const float length = preload->get_length_ms_at_speed();
    if (length != 0) {
      const int32_t l = static_cast<int32_t>(length);
      int32_t in = RehearsalInTime, out = RehearsalOutTime;
      // Both values at -33 mean no section was chosen yet, so it becomes the whole clip, from 0 to
      // its length.
      if (in == -33 && out == -33) {
        out = l;
        in = 0;
      }
      // The start is bounded first because it is the lower limit for the end. With a length of
      // 10000, a section of 12000 to 15000 becomes 10000 to 10000. The std::max calls keep each
      // upper limit from falling below its lower one, which std::clamp requires.
      RehearsalInTime = std::clamp(in, 0, std::max(l, 0));
      RehearsalOutTime = std::clamp(out, RehearsalInTime, std::max(l, RehearsalInTime));
    }
  }
  if (trigger_preload_links().set_active_preload) trigger_preload_links().set_active_preload(-33);
}

// Readies the decoders before the row plays. The number is picked first, since it determines which
// preload is meant.
void ktv_playlistitem_trigger::prepare_play() {
  pick_preload_index();
  const ktv_wptr<ktv_preloadclip> preload = get_preload();
  if (preload && preload->get_media()) preload->get_media()->preload_decoders();
}

void ktv_playlistitem_trigger::on_pause_changed(bool paused) {
  if (const ktv_wptr<ktv_clip> clip = get_layer_clip()) clip->set_paused(paused);
}

int32_t ktv_playlistitem_trigger::get_remaining_ms() {
  // A placed clip reports its own remaining time. Before that, the full preload length plus the
  // start delay is given, and 0 if there is no preload.
  if (const ktv_wptr<ktv_clip> clip = get_layer_clip()) return static_cast<int32_t>(clip->get_remaining_ms());
  if (const ktv_wptr<ktv_preloadclip> preload = get_preload()) {
    return static_cast<int32_t>(preload->get_length_ms_at_speed() + static_cast<float>(StartDelay));
  }
  return 0;
}

void ktv_playlistitem_trigger::convert_to_subtitle() {
  PreloadTriggerTextOrMedia = "text";
  trigger_subtitle_popup_requested() = true;
}

// Draws over the item's cell: a yellow bar along the bottom fifth for the clip's position or, with
// no clip placed, a strip at the left edge for an FFmpeg medium, green once it has decoders and
// dark red before.
void ktv_playlistitem_trigger::draw_progress() {
  const t_bbox& box = get_bbox();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  double p = 0;
  if (const ktv_wptr<ktv_clip> clip = get_layer_clip()) {
    p = clip->get_position();
  } else if (const ktv_wptr<ktv_preloadclip> preload = get_preload()) {
    ktv_cached_media* medium = preload->get_media();
    if (medium && medium->get_type() == MEDIA_TYPE_FFMPEG) {
      const ImU32 colour = medium->get_decoder_count() > 0 ? ImGui::GetColorU32(ImVec4(0, 1, 0, 1))
                                                           : ImGui::GetColorU32(ImVec4(0.6f, 0, 0, 1));
      draw->AddRectFilled(ImVec2(box.x1, box.y1), ImVec2(box.x1 + 0.1f * (box.y2 - box.y1), box.y2), colour);
    }
  }
  // While the start delay runs, the bar stands at a tenth of the width, so a waiting item can be
  // told from an idle one.
  if (conditions) {
    for (const t_widget_condition& c : *conditions) {
      if (c.id == TRIGGER_COND_START) p = 0.1;
    }
  }
  if (p > 0) {
    // The share is capped at 1, so the bar cannot run past the cell's right edge.
    draw->AddRectFilled(ImVec2(box.x1, box.y2 - 0.2f * (box.y2 - box.y1)),
                        ImVec2(box.x1 + (box.x2 - box.x1) * static_cast<float>(std::min(p, 1.0)), box.y2),
                        ImGui::GetColorU32(ImVec4(1, 1, 0, 1)));
  }
}

// ---- XML and undo ----

void ktv_playlistitem_trigger::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (element) {
    ktv_playlistitem_with_fields::load_xml(element, load_tag);
  } else {
    // Without an element no values are read, but the number pick and the first undo step are still
    // needed.
    after_load();
  }
}

void ktv_playlistitem_trigger::read_more(const TiXmlElement& /*element*/, uint32_t /*load_tag*/) {
  // A number list longer than its editor field holds comes from elsewhere: cut to the field.
  PreloadIndexString = cut_utf8(std::move(PreloadIndexString), kTriggerTextLimit);
  // The editor's range: a count from elsewhere never overflows the end condition's factor.
  RepeatPlayback = std::clamp(RepeatPlayback, 0, kMaxRepeatPlayback);
}

// The number is picked before the state is pushed, so the recorded step holds the index picked
// here.
void ktv_playlistitem_trigger::after_load() {
  pick_preload_index();
  // The loaded values are where the item's first undo goes back to, not the constructor's defaults.
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

// The layer position belongs to the preload and not to the stored fields, so after an undo or redo
// the item's value has to be handed to the preload again.
void ktv_playlistitem_trigger::on_state_restored() {
  if (const ktv_wptr<ktv_preloadclip> preload = get_preload()) preload->set_layer_position(trigger_layer);
}
