// The layer's exchange with the outside: its "Layer" element, the per-control elements of preload
// templates, IO commands, state values, motor-fader feedback and the copy back to the preload clip.

#include <tinyxml.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "clips/ktv_show_services.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

// The slider elements of "Layer" in their order, and the slider each names.
struct t_slider_element {
  const char* name;
  // A pointer to member, so one table serves every layer, for saving and for loading alike.
  ktv_slider_ext ktv_layer::*slider;
};
const t_slider_element kSliderElements[] = {
    {"slider_opacity", &ktv_layer::opacity_slider},
    {"slider_scale", &ktv_layer::scale_slider},
    {"slider_scaleratio", &ktv_layer::scale_xy_slider},
    {"slider_rotation", &ktv_layer::rotation_slider},
    {"slider_translationX", &ktv_layer::translation_x_slider},
    {"slider_translationY", &ktv_layer::translation_y_slider},
};

// The smallest power of two not below v: 1920 gives 2048, 1024 stays 1024, and 1 or less gives 1.
// The bound at 1 << 30 keeps the shift from overflowing int.
int next_power_of_two(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

void write_wrapped(TiXmlElement& layer, const char* name, ktv_widget& control) {
  TiXmlElement wrapper(name);
  control.save_xml(&wrapper);
  // TinyXML inserts a copy of the node, so the control has to be written into the wrapper before
  // this call, and the local wrapper may go out of scope afterwards.
  layer.InsertEndChild(wrapper);
}

void read_wrapped(const TiXmlElement& layer, const char* name, ktv_widget& control, uint32_t load_tag) {
  const TiXmlElement* wrapper = layer.FirstChildElement(name);
  // An element absent from the document leaves the control at its present value.
  if (!wrapper) return;
  if (const TiXmlElement* inner = wrapper->FirstChildElement()) control.load_xml(inner, load_tag);
}

int read_int_or(const TiXmlElement& e, const char* name, int fallback) {
  int v = fallback;
  return xml_attr_read_int(e, name, v) ? v : fallback;
}

}  // namespace

// ---- "Layer" ----

void ktv_layer::save_xml(TiXmlNode* parent) {
  if (!parent || !clip_) return;
  // A layer without clip is not saved at all. The clip goes in ahead of its layer under the same
  // parent, because the layer refers to it only by id.
  clip_->save_xml(parent);
  TiXmlElement layer("Layer");
  xml_attr_write_string(layer, "clipid", widget_id_text(clip_->id));
  xml_attr_write_int(layer, "positioninstack", position_in_stack);
  xml_attr_write_int(layer, "transformsetmember", is_transform_set_member() ? 1 : 0);
  xml_attr_write_int(layer, "enumerate_scalemode", get_scale_mode());
  xml_attr_write_int(layer, "enumerate_repeatmode", get_repeat_mode());
  xml_attr_write_int(layer, "media_posx", pixel_x.get_value());
  xml_attr_write_int(layer, "media_posy", pixel_y.get_value());
  xml_attr_write_int(layer, "media_sizex", pixel_width.get_value());
  xml_attr_write_int(layer, "media_sizey", pixel_height.get_value());
  for (const t_slider_element& s : kSliderElements) write_wrapped(layer, s.name, this->*s.slider);
  write_wrapped(layer, "listbox_mode", mode_combo);
  ktv_widget::save_xml(&layer);
  parent->InsertEndChild(layer);
}

void ktv_layer::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  const TiXmlElement& e = *element;
  ktv_widget::load_xml(e.FirstChildElement("InnerWidget"), load_tag);

  double clip_id = 0;  // six digits, zero-padded
  // The id spans the full unsigned 32-bit range, which a signed int can't hold but a double holds
  // exactly. The range check keeps the cast defined.
  if (g_widgetregistry && xml_attr_read_double(e, "clipid", clip_id) && clip_id >= 0 && clip_id <= 4294967295.0) {
    const ktv_wptr<ktv_widget> found = g_widgetregistry->find_loaded_widget(static_cast<uint32_t>(clip_id), load_tag);
    // An id that finds nothing, or a widget of another type, leaves the layer with the clip it
    // had.
    if (auto* clip = dynamic_cast<ktv_clip*>(found.raw())) {
      const ktv_wptr<ktv_layer> me(this);
      if (ktv_clip* old = clip_.raw(); old && old != clip) {
        // The layer lets go of the old clip before unregistering from it, so the old clip is no
        // longer the layer's clip during that call.
        clip_.reset();
        old->register_layer(me, false);
      }
      clip_ = ktv_wptr<ktv_clip>(clip);
      clip->register_layer(me, true);
      mark_track_for_recompile();
    }
  }
  position_in_stack = read_int_or(e, "positioninstack", KTV_MARKER_ACTIVE);
  chain_choice.setValue(read_int_or(e, "transformsetmember", 0) != 0 ? 1.0f : 0.0f);
  scale_mode_combo.set_selection(read_int_or(e, "enumerate_scalemode", 0));
  repeat_combo.set_selection(read_int_or(e, "enumerate_repeatmode", 0));

  const ktv_cached_media* m = clip_ ? clip_->media : nullptr;
  // Ranges come before values, and after the clip is linked, so that the stored rectangle meets
  // the limits of the new clip's media and not those of the previous one.
  set_pixel_ranges(m ? m->width() : 0, m ? m->height() : 0);
  pixel_x.set_value(read_int_or(e, "media_posx", 0));
  pixel_y.set_value(read_int_or(e, "media_posy", 0));
  pixel_width.set_value(read_int_or(e, "media_sizex", 0));
  pixel_height.set_value(read_int_or(e, "media_sizey", 0));
  // Missing attributes read as 0, so a rectangle with neither width nor height counts as not
  // stored. If only one of them is 0, the values stay.
  if (pixel_width.get_value() == 0 && pixel_height.get_value() == 0) reset_pixel_rect();

  for (const t_slider_element& s : kSliderElements) read_wrapped(e, s.name, this->*s.slider, load_tag);

  const int version = compositing_loaded_document_version();
  if (version >= 1 && version <= 2600) {
    KTV_INFO(
        "V001 Version Warning, Preload file saved with version <2600 and opened with version >2600, ensure output "
        "size is correct");
    int W = 0, H = 0;
    compositing_render_size(W, H);
    const double tx = translation_x_slider.get_scaled_value(), ty = translation_y_slider.get_scaled_value();
    // Keeps the shift in pixels while its unit changes from the next power of two to the render
    // size: at W = 1920, a value of 0.5 becomes 0.5 * 2048 / 1920, about 0.533. This has to follow
    // the slider loading above, which would overwrite it.
    translation_x_slider.set_scaled_value(tx * next_power_of_two(W) / W, true);
    translation_y_slider.set_scaled_value(ty * next_power_of_two(H) / H, true);
  }
  read_wrapped(e, "listbox_mode", mode_combo, load_tag);
  // Comes after the sliders have their final values, converted ones included.
  place_pivots();
  // Documents up to 2600 fall in this range as well and get both treatments.
  if (version >= 1 && version <= 3000) {
    KTV_INFO("V002 Version Warning, Preload file saved with version <3000 and opened with version >3000");
    layout_widgets();
  }
  // Last, because the set depends on the chain choice and links the sliders loaded above.
  if (track_) track_->rebuild_transform_set();
}

// ---- per-control elements of preload templates ----

std::vector<std::string> ktv_layer::get_setting_child_names() {
  // The list is built on the first call and reused, so children added to the layer later don't
  // appear in it. The reset button, the chain choice and the pivots are left out.
  if (setting_child_names_.empty()) {
    for (const std::string& n : get_child_names())
      if (n != "Reset" && n != "Chain" && n != "Pivot_r" && n != "Pivot_l") setting_child_names_.push_back(n);
  }
  return setting_child_names_;
}

void ktv_layer::save_child_xml(const std::string& child_name, TiXmlNode* parent) {
  const ktv_wptr<ktv_widget> child = find_child(child_name);
  if (!child || !parent) return;
  // The wrapper carries the child's name as its tag, which load_child_xml uses to find the child
  // again. A child name therefore has to be a valid XML element name, and renaming a child cuts it
  // off from stored templates.
  TiXmlElement wrapper(child_name.c_str());
  child->save_xml(&wrapper);
  parent->InsertEndChild(wrapper);
}

void ktv_layer::load_child_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  const ktv_wptr<ktv_widget> child = find_child(element->Value());
  if (!child) return;
  if (const TiXmlElement* inner = element->FirstChildElement()) child->load_xml(inner, load_tag);
}

// ---- IO ----

bool ktv_layer::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id string given, the first argument is taken to be that id and skipped; the command
  // word follows it.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it == message.ArgumentsEnd() || !it->IsString()) return ktv_widget::handle_command(message, id_string);
  const std::string command = it->AsStringUnchecked();
  ++it;
  if (widget_address_equals_nocase(command, "preview")) {
    send_preview_reply(message.AddressPattern(), id_string);
    return true;
  }
  if (command != "load") return ktv_widget::handle_command(message, id_string);

  mark_track_for_recompile();
  const ktv_wptr<ktv_layer> me(this);
  // The old clip goes before the new one is looked up, so a "load" without argument, or with one
  // that finds nothing, leaves the layer empty and still counts as handled.
  if (ktv_clip* old = clip_.raw()) {
    clip_.reset();
    old->register_layer(me, false);
  }
  ktv_wptr<ktv_clip> fresh;
  if (it != message.ArgumentsEnd() && osc_arg_is_number(*it)) {
    const double n = osc_arg_as_double(*it);
    // Places count from 1 in the command and from 0 in the call: 12 asks for index 11, and 3.7 is
    // cut to 3 and asks for index 2. The finite and upper-bound checks keep the cast to int
    // defined.
    if (show_services() && std::isfinite(n) && n >= 1 && n < 1e9) {
      if (const ktv_wptr<ktv_preloadclip> preload = show_services()->get_preload_clip(static_cast<int>(n) - 1))
        if ((fresh = compositing_liveeditor_add_copy(*preload))) {
          // The copy takes the media the preload clip names for stage use; it is set only when the
          // copy doesn't already have it.
          ktv_cached_media* media = preload->media_for_stage_copy();
          if (fresh->get_media() != media) fresh->set_media(media, true);
        }
    }
  } else if (it != message.ArgumentsEnd() && it->IsString()) {
    if (g_globalmediacache) {
      // A string argument is opened through the media cache; if that yields no media, fresh stays
      // empty.
      if (ktv_cached_media* m = g_globalmediacache->open(it->AsStringUnchecked(), false, false))
        fresh = compositing_liveeditor_add_file(m);
    }
  }
  if (fresh) {
    clip_ = fresh;
    fresh->register_layer(me, true);
  }
  return true;
}

// A layer without clip adds nothing. prefix must end in "/", as control names and "clip/" are
// appended directly.
void ktv_layer::collect_state(const std::string& prefix, std::map<std::string, float>& state) {
  if (!clip_) return;
  for (ktv_widget* w : {static_cast<ktv_widget*>(&mode_combo), static_cast<ktv_widget*>(&scale_mode_combo),
                        static_cast<ktv_widget*>(&repeat_combo)})
    state[prefix + w->get_name()] = w->getValue();
  for (ktv_slider_ext* s : sliders) state[prefix + s->get_name()] = s->getValue();
  // This key carries no prefix: layers collected into the same map write the same entry.
  if (g_layermanager) state["/ktv/layermanager"] = g_layermanager->getValue();
  clip_->collect_state(prefix + "clip/", state);
}

// For example "/ktv/track/1/layer/2/Opacity" becomes "/ktv/track/active/layer/active/Opacity",
// while a step such as "/12/" stays as it is.
std::string ktv_layer::motorfader_address(const std::string& address) {
  static const std::regex single_digit_step("\\/[0-9]\\/");
  return std::regex_replace(address, single_digit_step, "/active/");
}

void ktv_layer::send_motorfader_feedback() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/io/midi/", "send_to_motorfader", false)) return;
  }
  ktv_widgetresolver_ref resolver;
  for (ktv_slider_ext* s : sliders) {
    const std::string address = resolver->get_address(ktv_wptr<ktv_widget>(s));
    // A slider the resolver has no address for is skipped; the others are still sent.
    if (address.empty()) continue;
    compositing_send_motorfader(motorfader_address(address), s->getValue());
  }
}

// ---- preload link ----

void ktv_layer::copy_to_preload(bool force) {
  ktv_preloadclip* preload = preload_.raw();
  if (!preload) return;
  bool no_opacity = true, clip_affects = true;
  {
    ktv_singleton_ref<ktv_configuration> config;
    // force overrides only this setting; the opacity and clip settings below apply either way.
    if (!force && !affects_preload()) return;
    no_opacity = config->get_bool("/windows/misc/", "layer_affect_preload_no_opacity", true);
    clip_affects = config->get_bool("/windows/misc/", "clip_affect_preload", true);
  }
  // Has to be read before the copy, which may overwrite it. With a preload opacity of 0.8 and a
  // layer faded to 0, the preload clip is put back to 0.8 while the opacity exclusion is on, as it
  // is by default.
  const float kept = preload->get_layer_opacity();
  preload->copy_layer_settings_from(*this);
  if (no_opacity) preload->set_layer_opacity(kept);
  if (clip_ && clip_affects) preload->copy_clip_settings_from(*clip_);
}
