// The clip's controls: slider reactions, play and pause, the IO receivers (finaliser colours and
// blur, the effect bank, the media library's file and folder) and the effect slots as addresses and
// combos reach them.

#include "clips/ktv_clip.h"

#include "core/ktv_values.h"
#include "effects/ktv_effectmanager.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "widgets/ktv_widgetresolver.h"

#include <algorithm>
#include <cmath>

namespace {

// Serves both as an entry of effect_list and as the text looked up in the combos, so the spelling
// must match the combos' own entry.
constexpr const char* kNoEffect = "0-No-Effect";

}  // namespace

// ---- sliders, play and pause ----

void ktv_clip::press_play() {
  // The slider is written first because the button lights according to the play mode that results.
  // If that is "stop", the button is left as it was.
  mode_slider.setValue(remembered_mode_value_);
  if (get_playmode_name() != "stop") play_button.toggled = true;
}

void ktv_clip::press_pause() {
  const float mode = mode_slider.getValue();
  // A second pause sees "stop" and keeps the mode remembered by the first.
  if (!nearly_equal_float(mode, 0) && !nearly_equal_float(mode, 1)) remembered_mode_value_ = mode;
  // The mode must be remembered before this write. Pausing in mode 3 stores 3 and sets 0, and
  // press_play brings 3 back. Mode 1 isn't remembered either, so the older value stays.
  mode_slider.setValue(0);
  play_button.toggled = false;
}

void ktv_clip::on_slider_changed(int child) {
  switch (child) {
    case CLIP_CHILD_SPEED:
      apply_speed_limit();
      break;
    case CLIP_CHILD_KEYIN:
      position_ = get_keyin();
      seek();
      break;
    case CLIP_CHILD_KEYOUT:
      jump_before_keyout();
      break;
    case CLIP_CHILD_POSITION: {
      // The slider may carry the position rounded to float: 0.1 comes back as about 0.1000000015.
      // Hence the comparison with both the double and its float form.
      const double v = position_slider.getValue();
      // The clip's own write into the slider comes back as this event: nothing to do.
      if (nearly_equal_double(v, position_) || nearly_equal_double(static_cast<float>(position_), v)) return;
      // With key-in 2 and key-out 8, a value of 9 becomes 8 and 1 becomes 2. The key-out is tested
      // first, so it wins for values above it even if the key-in lies higher.
      position_ = v > get_keyout() ? get_keyout() : std::max(static_cast<double>(get_keyin()), v);
      seek();
      break;
    }
    default:
      break;
  }
}

void ktv_clip::on_io_receiver_event(int child, const t_widget_event& event) {
  if (child == CLIP_CHILD_SPEED) {
    apply_speed_limit();
  } else if (child == CLIP_CHILD_POSITION) {
    on_slider_changed(CLIP_CHILD_POSITION);
  } else if (child >= CLIP_CHILD_RED && child <= CLIP_CHILD_BLUR) {
    // The child number minus CLIP_CHILD_RED is the parameter index, so the children from red to
    // blur must stay consecutive and in the finaliser's parameter order. The finaliser is switched
    // on only when the parameter was found.
    if (!g_effectmanager) return;
    const ktv_wptr<ktv_widget> parameter =
        g_effectmanager->get_param_widget("sys_visual_finalizer", ktv_wptr<ktv_widget>(this), child - CLIP_CHILD_RED);
    if (parameter) {
      parameter->setValue(event.value);
      finaliser_active = true;
    }
  } else if (child == CLIP_CHILD_EFFECTBANK) {
    // The slots are counted whether or not their combos exist yet, so that a valid bank number
    // never clears the effects.
    const float k = std::clamp(event.value, 0.0f, static_cast<float>(kEffectSlotCount));
    if (nearly_equal_float(k, 0)) {
      reset_effect_slots();
    } else {
      // Bank numbers count from 1 and slots from 0: bank 1 selects slot 0. The cast cuts
      // fractions, so 2.7 selects slot 1. Negative values were clamped to 0 and clear the slots.
      set_selected_effect_slot(static_cast<int>(k - 1));
    }
  } else if (child == CLIP_CHILD_FILE || child == CLIP_CHILD_FOLDER) {
    select_library_media();
  }
}

// ---- the media library ----

void ktv_clip::select_library_media() {
  // Both receivers are read whichever of them changed, so a new folder is at once combined with
  // the file number already there.
  const int folder = static_cast<int>(folder_input.last_io_value.raw_value);
  const int file = static_cast<int>(file_input.last_io_value.raw_value);
  const std::string path = citp_mediaserver_get(file, folder);
  if (!path.empty()) {
    library_folder = folder;
    library_file = file;
    open_file(path, true);
    return;
  }
  // Without a media server (reported by it) the clip keeps what it shows.
  if (!citp_mediaserver_is_open()) return;
  // The server is open but has no file for this pair: the clip is emptied and the remembered
  // numbers go back to 0.
  library_folder = library_file = 0;
  set_media(nullptr, true);
}

// ---- effect slots ----

int ktv_clip::find_effect_slot_index(const std::string& token) {
  // KTV_MARKER_ACTIVE is the answer for "no such slot", also when the token was "active". Callers
  // test for a negative index, so the marker must stay negative.
  int index;
  if (widget_address_equals_nocase(token, "active")) {
    index = get_selected_effect_slot_index();
  } else {
    index = widget_address_parse_index(token);
    if (index == KTV_MARKER_ACTIVE) return KTV_MARKER_ACTIVE;
  }
  if (index < 0 || index >= static_cast<int>(effect_list.size()) || index >= get_effect_slot_count())
    return KTV_MARKER_ACTIVE;
  return index;
}

// The combos are created on demand, so they are made before the lookup. The parameter and colour
// lookups need only effect_list and the effect manager, and skip this.
ktv_wptr<ktv_widget> ktv_clip::find_effect_slot(const std::string& slot) {
  create_panel_widgets();
  const int index = find_effect_slot_index(slot);
  return index < 0 ? ktv_wptr<ktv_widget>() : get_effect_slot(index);
}

ktv_wptr<ktv_widget> ktv_clip::get_selected_effect_slot() {
  create_panel_widgets();
  const int index = get_selected_effect_slot_index();
  return index < 0 ? ktv_wptr<ktv_widget>() : get_effect_slot(index);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_param_widget(const std::string& slot, int index) {
  const int s = find_effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_param_widget_at(s, index);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_color_widget(const std::string& slot, int index) {
  const int s = find_effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_color_widget_at(s, index);
}

// Bounded by the combos that exist, not by effect_list, as the two can differ in length.
ktv_wptr<ktv_widget> ktv_clip::get_effect_slot(int index) {
  if (index < 0 || index >= static_cast<int>(effect_slot_combos.size())) return {};
  return effect_slot_combos[static_cast<size_t>(index)];
}

int ktv_clip::get_effect_param_count(int slot) {
  if (!g_effectmanager || slot < 0 || slot >= static_cast<int>(effect_list.size())) return 0;
  return g_effectmanager->get_param_count(effect_list[static_cast<size_t>(slot)]);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_param_widget_at(int slot, int index) {
  if (!g_effectmanager || slot < 0 || slot >= static_cast<int>(effect_list.size())) return {};
  return g_effectmanager->get_param_widget(effect_list[static_cast<size_t>(slot)], ktv_wptr<ktv_widget>(this), index);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_color_widget_at(int slot, int index) {
  if (!g_effectmanager || slot < 0 || slot >= static_cast<int>(effect_list.size())) return {};
  return g_effectmanager->get_color_widget(effect_list[static_cast<size_t>(slot)], ktv_wptr<ktv_widget>(this), index);
}

void ktv_clip::reset_effect_slots() {
  selected_effect_slot = 0;
  // One entry rather than an empty list, as on_effect_slot_changed also keeps the first slot
  // whatever it shows.
  effect_list.assign(1, kNoEffect);
  for (const ktv_wptr<ktv_combo>& combo : effect_slot_combos)
    if (combo) combo->set_selection_by_text(kNoEffect);
}

// Rebuilds effect_list from the combos' texts, leaving out empty slots after the first: A, no
// effect, B becomes A, B. The list is built aside, so a missing combo throws before effect_list is
// touched.
void ktv_clip::on_effect_slot_changed(int slot) {
  selected_effect_slot = slot;
  std::vector<std::string> list;
  for (size_t i = 0; i < effect_slot_combos.size(); ++i) {
    const ktv_wptr<ktv_combo>& combo = effect_slot_combos[i];
    if (!combo) throw std::runtime_error("Null pointer");
    const std::string text = combo->get_text().utf8_string();
    if (i == 0 || text != kNoEffect) list.push_back(text);
  }
  // Without combos the list built here is empty and says nothing about the effects, so the present
  // one is kept.
  if (!effect_slot_combos.empty()) effect_list = std::move(list);
}
