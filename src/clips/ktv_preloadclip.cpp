/*
 * Changes the settings of a preload clip's own layer with its opacity slider detached from its
 * parent, so that the parent hears nothing of the change.
 */
#include "clips/ktv_preloadclip.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"

void ktv_preloadclip::copy_layer_settings_from(ktv_layer& layer) {
  const ktv_wptr<ktv_layer> own = get_own_layer();
  if (!own || own.raw() == &layer) return;
  ktv_slider_ext& opacity = own->opacity_slider;
  const ktv_wptr<ktv_widget> receiver = opacity.parent;
  const int32_t index = opacity.parent_index;
  // The parent and index are saved first and put back after the copy; a return in between would
  // leave the slider detached.
  opacity.set_parent({}, KTV_MARKER_ACTIVE);
  own->copy_settings_from(layer);
  opacity.set_parent(receiver, index);
}

float ktv_preloadclip::get_layer_opacity() {
  const ktv_wptr<ktv_layer> own = get_own_layer();
  return own ? own->get_opacity() : 1.0f;
}

void ktv_preloadclip::set_layer_opacity(float opacity) {
  const ktv_wptr<ktv_layer> own = get_own_layer();
  if (!own) return;
  ktv_slider_ext& slider = own->opacity_slider;
  const ktv_wptr<ktv_widget> receiver = slider.parent;
  const int32_t index = slider.parent_index;
  slider.set_parent({}, KTV_MARKER_ACTIVE);
  slider.setValue(opacity);
  slider.set_parent(receiver, index);
}

void ktv_preloadclip::copy_clip_settings_from(ktv_clip& clip) {
  // The cast finds the clip part, if the object has one; copying from itself is skipped.
  if (auto* self = dynamic_cast<ktv_clip*>(this); self && self != &clip) self->copy_settings_from(clip, false);
}
