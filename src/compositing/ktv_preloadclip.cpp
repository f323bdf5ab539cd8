/*
 * Holds a clip ready in a numbered place and puts it on a layer when asked. Button events, OSC
 * commands and drops on a layer lead to place(), which checks the target track, makes a copy of
 * the clip and hands it to the track manager through place_on_layer(). The new layer then takes
 * its settings from a layer template that the preload owns. current_layer_ remembers the layer
 * that stop() will end, while copies started by "Add" run on their own. In fixture mode the track
 * and layer follow from the place's index, and the opacity slider starts and stops the clip. Work
 * that concerns the whole bank goes out through a set of hooks, and an unset hook is skipped.
 */
#include "compositing/ktv_preloadclip.h"

#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "clips/ktv_liveeditor_window.h"
#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "imgui/ktv_imgui_helpers.h"
#include "clips/ktv_show_services.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_widget_input.h"

#include <imgui.h>
#include "widgets/ktv_widgetregistry.h"

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <stdexcept>

static constexpr ktv_logger logger{"preload clip"};

namespace {

// The hooks are made on first use, so they exist whichever caller comes first, and all preloads
// share this one set.
t_preload_bank_hooks& bank_hooks() {
  static t_preload_bank_hooks hooks;
  return hooks;
}

void invalidate_bank_names() {
  if (bank_hooks().invalidate_bank_names) bank_hooks().invalidate_bank_names();
}

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// Placement entries count from 1 with 0 as "active track" or "first free layer"; the track manager
// counts from 0 and takes a marker for that choice. Entry 3 becomes 2, entry 0 becomes
// KTV_MARKER_ACTIVE.
int trigger_number(int n) { return n == 0 ? KTV_MARKER_ACTIVE : n - 1; }

}  // namespace

void preloadclip_set_bank_hooks(t_preload_bank_hooks hooks) { bank_hooks() = std::move(hooks); }

void ktv_preloadclip::invalidate_names() { invalidate_bank_names(); }

// False both when the hook is unset and when the hook itself returns false.
bool ktv_preloadclip::bank_hooks_import_patch(const TiXmlElement& patch, unsigned index) {
  return bank_hooks().import_patch_clips && bank_hooks().import_patch_clips(patch, index);
}

void ktv_preloadclip::bank_hooks_open_media_files(const std::vector<std::string>& files, unsigned index) {
  if (bank_hooks().open_media_files) bank_hooks().open_media_files(files, index);
}

void ktv_preloadclip::bank_hooks_find_free_place() {
  if (bank_hooks().find_free_place) bank_hooks().find_free_place();
}

void ktv_preloadclip::bank_hooks_swap(ktv_preloadclip& target, ktv_preloadclip& source, bool update_playlist) {
  if (bank_hooks().swap_preloads) bank_hooks().swap_preloads(target, source, update_playlist);
}

// ---- placement lists ----

const wxArrayString& ktv_preloadclip::track_list() {
  // Built once, on the first call, with the track count of that moment. The track manager has to
  // exist by then, or the list holds "Active Track" alone for the rest of the run. The combos are
  // given the address of this list, so it must outlive them.
  static const wxArrayString list = [] {
    wxArrayString l;
    l.Add(wxGetTranslation("Active Track"));
    const int tracks = g_trackmanager ? g_trackmanager->get_track_count() : 0;
    for (int i = 1; i <= tracks; ++i) l.Add(wxGetTranslation("Track") + " " + std::to_string(i));
    return l;
  }();
  return list;
}

const wxArrayString& ktv_preloadclip::layer_list() {
  // Built once like the track list, so the layer manager has to exist before the first preload is
  // constructed. Entry 0 is "First Free", which makes the entry number equal to the layer number
  // shown.
  static const wxArrayString list = [] {
    wxArrayString l;
    l.Add(wxGetTranslation("First Free"));
    const int layers = g_layermanager ? g_layermanager->get_layer_count() : 0;
    for (int i = 1; i <= layers; ++i) l.Add(wxGetTranslation("Layer") + " " + std::to_string(i));
    return l;
  }();
  return list;
}

// ---- construction ----

ktv_preloadclip::ktv_preloadclip(unsigned index, bool) : index_(index) {
  const wxArrayString& tracks = track_list();
  const wxArrayString& layers = layer_list();
  // True when references to this object are already counted while the constructor runs. Only then
  // are the combos made and the fixture placement applied, which is why the other methods test the
  // combos before they use them.
  const bool held = strong_count() > 0;
  if (held) {
    track_combo = std::make_unique<ktv_combo>();
    layer_combo = std::make_unique<ktv_combo>();
    track_combo->set_elements(&tracks);
    track_combo->set_visible_rows(static_cast<int64_t>(tracks.size()));
    layer_combo->set_elements(&layers);
    layer_combo->set_visible_rows(static_cast<int64_t>(layers.size()));
  }
  const ktv_wptr<ktv_widget> me = held ? ktv_wptr<ktv_widget>(this) : ktv_wptr<ktv_widget>();
  adopt_child("Add", add_button, PRELOAD_CHILD_ADD);
  adopt_child("Once", once_button, PRELOAD_CHILD_ONCE);
  adopt_child("Trigger", trigger_button, PRELOAD_CHILD_TRIGGER);
  adopt_child("Flipflop", flipflop_button, PRELOAD_CHILD_FLIPFLOP);
  adopt_child("Tracknumber", tracknumber_input, PRELOAD_CHILD_TRACKNUMBER);
  adopt_child("Layernumber", layernumber_input, PRELOAD_CHILD_LAYERNUMBER);
  if (held) name_button.set_parent(me, PRELOAD_CHILD_NAME);
  if (held) {
    adopt_child(translated("Place this Preload on Track .."), *track_combo, KTV_MARKER_ACTIVE);
    adopt_child(translated("Place this Preload on Layer .."), *layer_combo, KTV_MARKER_ACTIVE);
  }
  set_index(index);
  preview_countdown = 10;
  release_preview_texture();
  {
    ktv_singleton_ref<ktv_configuration> config;
    fixture_mode_ = config->get_bool("/io/", "translate_active_to_fixture_mode", false);
  }
  // The arguments match what apply_placement works out for itself in fixture mode; the call is
  // there to bring the combos to the fixed place.
  if (fixture_mode_ && held) apply_placement(fixture_track_entry(), fixture_layer_entry());
}

// The layer template is made when it is first asked for: a bank holds thousands of places that are
// never used, and a template is the larger part of a place. A template not made yet is a fresh one.
void ktv_preloadclip::make_layer_template(std::unique_ptr<ktv_layer>& out) {
  // Set up before it is the own template, as when it was made with the preload.
  auto made = std::make_unique<ktv_layer>();
  made->set_clip(ktv_wptr<ktv_clip>(this));
  made->set_preload(self());
  made->set_name("");
  // The opacity is set to 0 before the slider gets its parent, so this first value is not reported
  // to the preload as a fixture change.
  if (fixture_mode_) {
    made->opacity_slider.setValue(0);
    made->opacity_slider.set_parent(ktv_wptr<ktv_widget>(this), PRELOAD_CHILD_FIXTURE);
  }
  out = std::move(made);
}

// Unlinks the template from the preload and its clip before destroying it, so neither link is left
// in place while the layer goes.
void ktv_preloadclip::drop_layer_template(std::unique_ptr<ktv_layer>& t) {
  if (!t) return;
  t->set_preload({});
  t->set_clip({});
  t.reset();
}

// Writes the default values of the chosen layer properties, taken from a throwaway template.
// layer_template_ is neither made nor changed by this. Only the first group is read, and without
// groups or counted references the element comes back empty.
TiXmlElement ktv_preloadclip::fresh_layer_properties(const std::vector<t_preload_property_group>& groups) {
  TiXmlElement layer("Layer");
  if (strong_count() == 0) return layer;
  std::unique_ptr<ktv_layer> fresh;
  make_layer_template(fresh);
  if (!groups.empty()) {
    for (const t_preload_property_entry& e : groups[0].entries)
      if (e.chosen) fresh->save_child_xml(e.name, &layer);
  }
  drop_layer_template(fresh);
  return layer;
}

ktv_preloadclip::~ktv_preloadclip() {
  // The template shows the preload: it lets go of it before the clip part goes.
  if (layer_template_) {
    mark_deleting();
    layer_template_->set_preload({});
    layer_template_->set_clip({});
  }
  end_sync();
}

ktv_wptr<ktv_preloadclip> ktv_preloadclip::self() { return ktv_wptr<ktv_preloadclip>(this); }

// Names count from 1 while the index counts from 0: index 0 registers "/ktv/preload/1/Add". The
// index is stored even when nothing holds the object, but the buttons are then left unnamed.
void ktv_preloadclip::set_index(unsigned index) {
  index_ = index;
  if (strong_count() == 0) return;
  const std::string stem = "/ktv/preload/" + std::to_string(index + 1) + "/";
  add_button.set_registry_name(stem + "Add");
  once_button.set_registry_name(stem + "Once");
  trigger_button.set_registry_name(stem + "Trigger");
  flipflop_button.set_registry_name(stem + "Flipflop");
}

int ktv_preloadclip::layers_per_track() const { return g_layermanager ? g_layermanager->get_layer_count() : 0; }

// Places fill a track layer by layer before the next track begins. With 10 layers, index 23 gives
// layer entry 23 % 10 + 1 = 4 and track entry 23 / 10 + 1 = 3. Without layers the entry is 0,
// which also avoids a division by zero.
int ktv_preloadclip::fixture_layer_entry() const {
  const unsigned l = static_cast<unsigned>(layers_per_track());
  return l == 0 ? 0 : static_cast<int>(index_ % l + 1);
}

int ktv_preloadclip::fixture_track_entry() const {
  const unsigned l = static_cast<unsigned>(layers_per_track());
  return l == 0 ? 0 : static_cast<int>(index_ / l + 1);
}

// In fixture mode the caller's entries are replaced, so no caller can move the preload away from
// the place its index gives it.
void ktv_preloadclip::apply_placement(int track_entry, int layer_entry) {
  if (fixture_mode_) {
    track_entry = fixture_track_entry();
    layer_entry = fixture_layer_entry();
  }
  if (track_combo) track_combo->set_selection(track_entry);
  if (layer_combo) layer_combo->set_selection(layer_entry);
}

void ktv_preloadclip::set_layer_position(int n) {
  if (layer_combo) layer_combo->set_selection(fixture_mode_ ? fixture_layer_entry() : n);
}

void ktv_preloadclip::set_track_position(int n) {
  if (track_combo) track_combo->set_selection(fixture_mode_ ? fixture_track_entry() : n);
}

// The layer now playing, or the template while the preload is idle; a caller that changes settings
// therefore reaches whichever of the two is in effect.
ktv_wptr<ktv_layer> ktv_preloadclip::get_layer() { return current_layer_ ? current_layer_ : get_layer_template(); }

// Makes the template on demand. The result is empty when there is none yet and nothing holds the
// preload, since a template needs handles to it.
ktv_wptr<ktv_layer> ktv_preloadclip::get_layer_template() {
  if (!layer_template_ && strong_count() > 0) make_layer_template(layer_template_);
  if (!layer_template_) return {};
  return ktv_wptr<ktv_layer>(layer_template_.get());
}

// Unlike get_layer_template this makes nothing, so looking through a bank with it leaves unused
// places small.
ktv_wptr<ktv_layer> ktv_preloadclip::get_made_layer_template() {
  return layer_template_ ? ktv_wptr<ktv_layer>(layer_template_.get()) : ktv_wptr<ktv_layer>();
}

// The pointer stays good as long as layer_template_ holds the layer, and it can be null. A call
// may create the template.
ktv_layer* ktv_preloadclip::tmpl() {
  const ktv_wptr<ktv_layer> own = get_layer_template();
  return own.raw();
}

// ---- placing ----

ktv_wptr<ktv_layer> ktv_preloadclip::trigger(int track, int layer) {
  // In ADD mode place() leaves current_layer_ alone, so it is set here. When nothing could be
  // placed it becomes empty and the preload counts as idle.
  current_layer_ = place(PRELOAD_TRIGGER_ADD, track, layer);
  refresh_gain_state();
  return current_layer_;
}

// Goes through the same event as the button on screen, so the test for a running preload applies:
// pressed while playing, it places nothing and returns the layer already there.
ktv_wptr<ktv_layer> ktv_preloadclip::press_trigger() {
  on_child_event({static_cast<float>(PRELOAD_CHILD_TRIGGER), 0, 0, t_widget_event_kind::BUTTON_SET});
  return current_layer_;
}

// Entry numbers count from 1, and 0 leaves the choice to the preload's own track or layer
// position. Empty when there is no media, no track manager, no such track, no free slot or no
// copy.
ktv_wptr<ktv_layer> ktv_preloadclip::place(t_preload_trigger_mode mode, int track, int layer) {
  if (!get_media() || !g_trackmanager) return {};
  // The free-layer test looks at the track the clip goes to: the one named, else the active one.
  const int track_entry = track != 0 ? track : get_track_position();
  const ktv_wptr<ktv_track> target =
      track_entry == 0 ? g_trackmanager->get_active_track() : g_trackmanager->get_track(track_entry - 1);
  if (!target) return {};
  // The filled slots are counted before a copy is made. A full track refuses the clip even when a
  // layer is named.
  unsigned used = 0;
  for (const ktv_wptr<ktv_layer>& l : target->layer_slots) used += l ? 1 : 0;
  if (used >= target->get_layer_count()) return {};
  ktv_wptr<ktv_clip> copy = make_stage_copy();
  if (!copy) return {};
  const ktv_wptr<ktv_layer> result = place_on_layer(copy, track, layer);
  // An added copy does not become the current layer, so a later stop() still ends the one started
  // before it. In the other modes a failed placing leaves current_layer_ empty.
  if (mode != PRELOAD_TRIGGER_ADD) current_layer_ = result;
  if (result) name_missing_source();
  refresh_gain_state();
  return result;
}

void ktv_preloadclip::name_missing_source() {
  const ktv_cached_media* media = get_media();
  if (!media || !media->is_unavailable()) return;
  // However it was started (its buttons, IO, OSC, a cue), the operator learns which source is gone.
  const std::string text = "ME036: Preload " + std::to_string(index_ + 1) +
                           " plays its placeholder: " + media->get_filename() + " (" + media->unavailable_reason() +
                           ")";
  KTV_INFO(text);
  if (ktv_host* host = ktv_get_host()) host->host_show_notice(text);
}

ktv_cached_media* ktv_preloadclip::media_for_stage_copy() {
  // A media that must not be shared (rich text): the layer's clip shows a duplicate of its own.
  ktv_cached_media* media = get_media();
  if (media && media->is_flag_28())
    if (ktv_cached_media* own = media->show_create_dialog()) return own;
  // Reached for media that may be shared, and also when no duplicate came back; the copy then
  // shows the preload's own media.
  return media;
}

// Tries three sources in turn: the compositing service, the Live Editor window, and last a clip
// made here. Whichever gives the copy, its media and start position are settled the same way
// below.
ktv_wptr<ktv_clip> ktv_preloadclip::make_stage_copy() {
  ktv_wptr<ktv_clip> copy = compositing_liveeditor_add_copy(*this);
  if (!copy && g_liveeditor_window) copy = g_liveeditor_window->add_copy(ktv_wptr<ktv_clip>(this), true);
  if (!copy) {
    // Without a Live Editor the copy belongs to the layer that shows it.
    auto* clip = new ktv_clip;
    clip->delete_with_last_layer = true;
    clip->copy_settings_from(*this, true);
    copy = ktv_wptr<ktv_clip>(clip);
  }
  ktv_cached_media* media = media_for_stage_copy();
  // The copy may already show this media; setting it again is skipped then. A duplicate from
  // media_for_stage_copy differs from the preload's media and is put in here.
  if (copy->get_media() != media) copy->set_media(media, true);
  // Comes after the media is set, so the key-in is applied to the media the copy will really show.
  copy->rewind_to_keyin();
  return copy;
}

ktv_wptr<ktv_layer> ktv_preloadclip::place_on_layer(const ktv_wptr<ktv_clip>& clip, int track, int layer) {
  // Two steps settle a 0: first the preload's own position replaces it, then trigger_number turns
  // a position that is itself 0 into the marker. Track 2 with layer 0 and an own layer position of
  // 3 ends as track index 1 and layer index 2.
  if (track == 0) track = get_track_position();
  if (layer == 0) layer = get_layer_position();
  ktv_wptr<ktv_layer> result;
  if (g_trackmanager) {
    // A layer number past the track's slots places nothing.
    try {
      result = g_trackmanager->place_clip(clip, trigger_number(track), trigger_number(layer));
    } catch (const std::out_of_range&) {
      logger.debug_caught("placing its copy");
      result.reset();
    }
  }
  if (result) {
    // The template's settings go in before the opacity slider gets the preload as its parent
    // below, so copying an opacity does not reach the preload as a fixture change.
    if (ktv_layer* t = tmpl()) result->copy_settings_from(*t);
    result->set_preload(self());
    // From here moving the placed layer's opacity to 0 stops the preload. Fixture layers get no
    // fade-in, as their opacity is driven from outside; otherwise only a layer above stack
    // position 0 fades in.
    if (fixture_mode_) {
      result->opacity_slider.set_parent(ktv_wptr<ktv_widget>(this), PRELOAD_CHILD_FIXTURE);
    } else if (result->position_in_stack > 0) {
      result->fade_in(KTV_MARKER_ACTIVE);
    }
  } else if (clip && clip.raw() != this) {
    if (g_liveeditor_window) {
      g_liveeditor_window->remove_clip(clip);
    } else {
      compositing_release_unshown_clip(clip);
    }
  }
  return result;
}

void ktv_preloadclip::stop() {
  if (current_layer_) {
    // The track manager does the removal when there is one; otherwise the layer's track does it
    // directly.
    if (g_trackmanager) {
      g_trackmanager->remove_clip_from_track(current_layer_->get_track(), current_layer_);
    } else if (const ktv_wptr<ktv_track> track = current_layer_->get_track()) {
      track->remove_layer(current_layer_);
    }
    // The preload is idle from here, even while the removed layer waits for its deletion.
    current_layer_.reset();
  }
  refresh_gain_state();
  // Set quietly: with the slider still reporting, the value 0 would come back as a fixture event
  // and call stop() again.
  if (fixture_mode_) quiet_opacity([&](ktv_layer& t) { t.opacity_slider.setValue(0); });
}

// Runs a change on the template while its opacity slider has no parent, so the preload does not
// start or stop because of it. Afterwards the earlier parent and index are restored; a slider that
// had no parent gets the preload in fixture mode.
void ktv_preloadclip::quiet_opacity(const std::function<void(ktv_layer&)>& change) {
  ktv_layer* t = tmpl();
  if (!t) return;
  ktv_slider_ext& slider = t->opacity_slider;
  // Kept as a copy, because set_parent below overwrites the slider's own field.
  const ktv_wptr<ktv_widget> receiver = slider.parent;
  const int32_t index = slider.parent_index;
  slider.set_parent({}, KTV_MARKER_ACTIVE);
  change(*t);
  if (receiver) {
    slider.set_parent(receiver, index);
  } else if (fixture_mode_ && strong_count() > 0) {
    slider.set_parent(ktv_wptr<ktv_widget>(this), PRELOAD_CHILD_FIXTURE);
  }
}

void ktv_preloadclip::copy_layer_settings_from(ktv_layer& layer) {
  // get_layer() hands out the template while the preload is idle, so a caller can pass the
  // template itself; there is nothing to copy then.
  if (&layer == tmpl()) return;
  quiet_opacity([&](ktv_layer& t) { t.copy_settings_from(layer); });
}

float ktv_preloadclip::get_layer_opacity() {
  ktv_layer* t = tmpl();
  // Without a template the preload counts as fully opaque.
  return t ? t->get_opacity() : 1.0f;
}

void ktv_preloadclip::set_layer_opacity(float opacity) {
  quiet_opacity([&](ktv_layer& t) { t.opacity_slider.setValue(opacity); });
}

void ktv_preloadclip::copy_clip_settings_from(ktv_clip& clip) {
  if (&clip != this) copy_settings_from(clip, false);
}

// ---- controls ----

void ktv_preloadclip::add_once_end(const ktv_wptr<ktv_layer>& layer) {
  const ktv_wptr<ktv_clip> shown = layer->get_clip();
  if (!shown) return;
  // The copies whose layers are gone are forgotten; their conditions went with their clips.
  std::erase_if(once_layers_, [](const auto& entry) { return !entry.second; });
  // Runs from 1 to kMaxOnceNumber and then starts at 1 again. It is never 0, because 0 would give
  // the plain PRELOAD_CHILD_ONCE_END index, which stops the current layer instead of a numbered
  // one.
  once_number_ = once_number_ % kMaxOnceNumber + 1;
  once_layers_[once_number_] = layer;
  // When the clip reaches its end the condition reports to the preload under an index that carries
  // the number. Copy 3 reports as 48 + 300 = 348, and on_child_event gets 3 back from 348 / 100.
  shown->add_condition("(progress_as_ms)>=(end_as_ms)", ktv_wptr<ktv_widget>(this),
                       PRELOAD_CHILD_ONCE_END + 100 * once_number_, true);
}

void ktv_preloadclip::end_once(int32_t number) {
  // An unknown number is ignored: its copy has already ended or was forgotten in add_once_end.
  const auto it = once_layers_.find(number);
  if (it == once_layers_.end()) return;
  // The handle is copied first, since erasing the entry destroys the one stored in the map.
  const ktv_wptr<ktv_layer> layer = it->second;
  once_layers_.erase(it);
  if (!layer) return;
  // The copy's own layer ends: a trigger since may have made another layer the current one, which
  // plays on.
  if (layer.raw() == current_layer_.raw()) {
    // stop() also clears current_layer_ and refreshes the gain state, which removing the layer
    // alone would not do.
    stop();
    return;
  }
  if (g_trackmanager) {
    g_trackmanager->remove_clip_from_track(layer->get_track(), layer);
  } else if (const ktv_wptr<ktv_track> track = layer->get_track()) {
    track->remove_layer(layer);
  }
}

void ktv_preloadclip::on_child_event(const t_widget_event& event) {
  const int child = event.child();
  const t_widget_event_kind kind = event.kind;
  // The end of a "Once" copy carries the copy's number: child index 48 + 100 x number.
  if (child > 100 && child % 100 == PRELOAD_CHILD_ONCE_END) {
    end_once(child / 100);
    return;
  }
  switch (child) {
    case PRELOAD_CHILD_ADD:
      // There is no test for a running preload here: each click puts one more copy on a layer
      // until the track is full.
      if (button_event_is_click(kind)) place(PRELOAD_TRIGGER_ADD, 0, 0);
      return;
    case PRELOAD_CHILD_ONCE:
      if (button_event_is_click(kind) && !is_playing()) {
        place(PRELOAD_TRIGGER_ONCE, 0, 0);
        // place() has just set current_layer_, and it is empty when nothing could be placed. Only
        // this button adds the end condition; the other uses of PRELOAD_TRIGGER_ONCE play on until
        // they are stopped.
        if (current_layer_) add_once_end(current_layer_);
      }
      return;
    case PRELOAD_CHILD_TRIGGER:
      // Press and release arrive as separate events: the press starts the clip unless it is
      // already playing, the release stops it.
      if (button_event_is_press(kind) && !is_playing()) place(PRELOAD_TRIGGER_TRIGGER, 0, 0);
      if (button_event_is_click(kind)) stop();
      return;
    case PRELOAD_CHILD_FLIPFLOP:
      if (!button_event_is_click(kind)) return;
      if (is_playing()) {
        stop();
      } else {
        place(PRELOAD_TRIGGER_ONCE, 0, 0);
      }
      return;
    case PRELOAD_CHILD_ONCE_END:
      stop();
      return;
    case PRELOAD_CHILD_NAME:
      if (kind == t_widget_event_kind::LABEL_CHANGED) invalidate_bank_names();
      return;
    case PRELOAD_CHILD_TRACKNUMBER:
      if (kind == t_widget_event_kind::VALUE_CHANGED)
        set_track_position(static_cast<int>(tracknumber_input.last_io_value.raw_value));
      return;
    case PRELOAD_CHILD_LAYERNUMBER:
      if (kind == t_widget_event_kind::VALUE_CHANGED)
        set_layer_position(static_cast<int>(layernumber_input.last_io_value.raw_value));
      return;
    case PRELOAD_CHILD_FIXTURE:
      // The opacity acts as a switch. At about 0 the preload stops; a value such as 0.4 starts it
      // when idle and changes nothing when it is already playing. Outside fixture mode the event
      // has no effect.
      if (kind != t_widget_event_kind::VALUE_CHANGED || !fixture_mode_) return;
      if (nearly_equal_float(event.value, 0)) {
        stop();
      } else if (event.value > 0 && !is_playing()) {
        place(PRELOAD_TRIGGER_TRIGGER, 0, 0);
      }
      return;
    default:
      ktv_clip::on_child_event(event);
  }
}

bool ktv_preloadclip::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // A message that carries an id has it first.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString()) {
    const std::string command = it->AsStringUnchecked();
    if (command == "play") {
      // Starts like the flipflop button, without an end condition. A "play" while playing, or a
      // "stop" while idle, changes nothing but still counts as handled.
      if (!is_playing()) place(PRELOAD_TRIGGER_ONCE, 0, 0);
      return true;
    }
    if (command == "stop") {
      if (is_playing()) stop();
      return true;
    }
  }
  // Any other command, or a message whose first argument is not text, is left to the clip.
  return ktv_clip::handle_command(message, id_string);
}

bool ktv_preloadclip::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) {
  if (!onto || onto.raw() == static_cast<ktv_widget*>(this)) return false;
  switch (onto->get_type()) {
    case WIDGET_TYPE_LAYERMANAGER:
    case WIDGET_TYPE_LAYER:
      // Index 0 leaves the layer to the preload's own position. Any other index counts from 0 and
      // becomes an entry counting from 1, so 2 is passed as layer 3.
      trigger(0, index == 0 ? 0 : static_cast<int>(index) + 1);
      break;
    case WIDGET_TYPE_PRELOADCLIP:
      // Only notes at the target where the drop came from; nothing is copied or swapped at this
      // point.
      if (auto* other = dynamic_cast<ktv_preloadclip*>(onto.raw())) other->drop_source_ = self();
      break;
    case WIDGET_TYPE_PRELOADBUTTON:
      if (const ktv_wptr<ktv_widget> owner = onto->get_owner()) {
        if (auto* other = dynamic_cast<ktv_preloadclip*>(owner.raw())) copy_to(ktv_wptr<ktv_preloadclip>(other));
      }
      break;
    default:
      break;
  }
  // Other widgets count as handled too, so on_mouse does not pass the release on to the parent.
  return true;
}

void ktv_preloadclip::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  // A release over another widget is a drop and ends here. A release over the preload itself is
  // refused by drop_widget and reaches the parent as an ordinary event.
  if (event.code == POINTER_RELEASE && g_widgetregistry && g_widgetregistry->hover_widget &&
      drop_widget(g_widgetregistry->hover_widget, 0))
    return;
  if (parent)
    parent->on_child_event({static_cast<float>(parent_index), 0, 0, widget_event_kind_of_pointer(event.code)});
}

// ---- media ----

void ktv_preloadclip::set_media(ktv_cached_media* m, bool rewind) {
  ktv_cached_media* old = get_media();
  bool own_name = false;
  // A text that differs from the old media's display name was given by hand and is kept. This has
  // to be read before the new media is set, as the old name is the only thing to compare with.
  // Without old media the new name is used.
  if (old) own_name = name_button.get_text().utf8_string() != old->get_display_name();
  const bool changed = m != old;
  if (changed) {
    preview_countdown = 10;
    release_preview_texture();
  }
  ktv_clip::set_media(m, rewind);
  // The template shows the preload: like a layer given a new clip, it takes the new media's
  // rectangle, which every placed layer copies.
  if (changed)
    if (ktv_layer* t = tmpl(); t && t->get_clip()) t->reset_pixel_rect();
  // Emptying the preload ends here; the name and the placement stay as they are.
  if (!m) return;
  if (changed && !own_name) {
    name_button.set_text(wxString::FromUTF8(m->get_display_name()));
    invalidate_bank_names();
  }
  if (m->get_type() == MEDIA_TYPE_LIVE) set_playmode_name("loop");
  if (m->get_type() == MEDIA_TYPE_TEXT) {
    ktv_singleton_ref<ktv_configuration> config;
    // The configured positions count from 0 and the combo entries from 1: the defaults 7 and 0
    // select layer 8 on track 1. In fixture mode apply_placement puts the fixed place in their
    // stead.
    const int layer = config->get_int("/media/text/", "text_layer_pos", 7) + 1;
    const int track = config->get_int("/media/text/", "text_track_pos", 0) + 1;
    apply_placement(track, layer);
  }
  if (active && has_preview_switch()) set_preview_layer(true);
}

void ktv_preloadclip::open_file(const std::string& path, bool keep) {
  // Without keep the place is emptied first, so settings of the earlier clip do not carry over.
  // With no media cache the preload is then given no media.
  if (!keep) clear();
  set_media(g_globalmediacache ? g_globalmediacache->open(path, false, true) : nullptr, true);
}

void ktv_preloadclip::select_library_media() {
  // The clip chooses the media from its "Folder" and "File" receivers first (keeping the preload's
  // other settings), then a playing preload hands it to the clip on its layer.
  ktv_clip::select_library_media();
  if (current_layer_) {
    // During the edit preview the layer shows the preload itself, which already has the new media.
    if (const ktv_wptr<ktv_clip> shown = current_layer_->get_clip(); shown && shown.raw() != this)
      shown->set_media(get_media(), true);
  }
  // Replays the present opacity as a fixture change. In fixture mode newly chosen media thus
  // starts at once when the opacity is above 0, and the preload stops when it is 0.
  on_child_event(
      {static_cast<float>(PRELOAD_CHILD_FIXTURE), get_layer_opacity(), 0, t_widget_event_kind::VALUE_CHANGED});
}

bool ktv_preloadclip::has_preview_switch() const {
  return bank_hooks().have_preview_layer && bank_hooks().have_preview_layer();
}

void ktv_preloadclip::set_preview_layer(bool on) {
  if (on && !is_playing() && get_media()) {
    // Although nothing is playing, current_layer_ may still be set; stop() clears it before the
    // preview takes its place.
    stop();
    // The preview shows the preload itself and not a copy, so edits made to it are seen directly.
    current_layer_ = place_on_layer(ktv_wptr<ktv_clip>(this), 0, 0);
    preview_placed_ = true;
  } else if (on && is_playing() && show_services() && show_services()->is_playlist_tab_active()) {
    // Forgetting that the preview started the layer leaves it running when the preview is switched
    // off later.
    preview_placed_ = false;
  } else if (!on && is_playing() && preview_placed_) {
    // Only a layer the preview itself started is ended here; one started by a button or a command
    // plays on.
    stop();
    preview_placed_ = false;
  }
  refresh_gain_state();
}

void ktv_preloadclip::draw_trigger_buttons(const std::string& id, const ImVec2& size) {
  ImGui::PushID(id.c_str());
  if (!get_media()) {
    ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Button);
    colour.w = 0.3f;
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    ImGui::BeginDisabled();
    // Five disabled buttons stand in for Add, Once, Trigger, Flipflop and Delete, so the row keeps
    // its size when the place is empty.
    for (int i = 0; i < 5; ++i) {
      if (i) ImGui::SameLine();
      ImGui::PushID(i);
      ImGui::Button("##dummy", size);
      ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    ImGui::PopID();
    return;
  }
  const auto drag = [](ktv_widget& button, const char* name) {
    button.imgui_drag_drop([name] { ImGui::TextUnformatted(name); }, 0, false);
  };
  // The icons are small: each says on hover what it does.
  const auto hint = [](const char* text) {
    // IsItemHovered refers to the item drawn last, so a hint has to follow its button directly,
    // before anything else is drawn.
    if (ImGui::IsItemHovered()) imgui_tooltip_buffer(wxGetTranslation(text).utf8_string().c_str());
  };
  // "Add" and "Once" report their click (a release) to the preload.
  ImGui::PushID("Add");
  add_button.imgui_draw("Add", size);
  hint("Add: plays the clip on one more layer");
  drag(add_button, "Add");
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::PushID("Once");
  once_button.imgui_draw("Once", size);
  hint("Once: plays the clip once, then it ends");
  ImGui::PopID();
  ImGui::SameLine();
  // "Trigger" is momentary: a press over it starts the preload, the release stops it.
  ImGui::PushID("Trigger");
  trigger_button.imgui_draw("Trigger", size);
  hint("Trigger: plays the clip while the button is held down");
  // The press is sent from here when the mouse goes down over the button; the release comes from
  // the button itself and ends the clip in on_child_event.
  if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    on_child_event({static_cast<float>(PRELOAD_CHILD_TRIGGER), 0, 0, t_widget_event_kind::BUTTON_SET});
  drag(trigger_button, "Trigger");
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::PushID("Flipflop");
  flipflop_button.toggled = true;  // shown as playing
  if (flipflop_button.imgui_draw("Flipflop", size))
    on_child_event({static_cast<float>(PRELOAD_CHILD_FLIPFLOP), 0, 0, t_widget_event_kind::BUTTON_CLICKED});
  hint("Play / Stop: a click starts the clip, the next click stops it");
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::PushID("Delete");
  const bool cleared = delete_button.imgui_draw("Delete", size);
  hint("Delete: empties this preload place");
  drag(delete_button, "Delete");
  ImGui::PopID();
  ImGui::PopID();
  // The place is emptied only after all the buttons are drawn and the ID stack is balanced again.
  // The undo step is stored after clear(), so it records the emptied place.
  if (cleared) {
    clear();
    if (bank_hooks().store_undo_step) bank_hooks().store_undo_step();
  }
}

// Keeps the answer ready for get_audio_gain, which reads the flag and does not look at layers
// itself. Whatever starts or stops a layer has to call this; render() also renews it.
void ktv_preloadclip::refresh_gain_state() { playing_flag_ = is_playing() && has_preview_switch(); }

void ktv_preloadclip::render() {
  refresh_gain_state();
  ktv_clip::render();
}

double ktv_preloadclip::get_audio_gain(int64_t sample_position) {
  // Only the edit preview plays the preload itself: it sounds at its own fade level.
  if (playing_flag_.load() && get_media()) return audiofade_slider->get_scaled_value();
  // Without the edit preview, or without media, the clip's own gain applies.
  return ktv_clip::get_audio_gain(sample_position);
}
