// The clip element "Clip", copying another clip's settings, the OSC commands and reply of a clip
// and its OSC state.

#include "clips/ktv_clip.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_values.h"
#include "core/ktv_xml_attr.h"
#include "clips/ktv_show_services.h"
#include "effects/ktv_effectmanager.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "core/ktv_osc_reply.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

// The longest effect chain a clip element is read with.
constexpr size_t kMaxStoredEffects = 256;

// The slider elements of the clip element, in the order they are written.
struct t_slider_element {
  const char* name;
  // A pointer to member names the slider without a clip, so save_xml and load_xml can walk one
  // table and apply it to whichever clip is this.
  ktv_slider ktv_clip::*slider;
};
// The names are the file format: load_xml looks each holder element up by name and leaves the
// slider as it is when none is found. Renaming an entry makes clips saved earlier lose that value.
constexpr t_slider_element kSliderElements[] = {
    {"slider_begin", &ktv_clip::keyin_slider},  {"slider_end", &ktv_clip::keyout_slider},
    {"slider_pos", &ktv_clip::position_slider}, {"slider_speed", &ktv_clip::speed_slider},
    {"slider_mode", &ktv_clip::mode_slider},
};

// Counterpart of the make_relative_path call in save_media_xml. Paths typed in an OSC command go
// through it too.
std::string resolve_media_path(const std::string& stored) {
  return show_services() ? show_services()->resolve_relative_path(stored) : stored;
}

// "/stability/" "check_suggest_replacement_effect", read the first time any clip loads effects.
bool suggest_replacement_effect() {
  // The static is filled on the first call only, so a later change of the setting has no effect
  // while the program runs.
  static const bool on =
      ktv_singleton_ref<ktv_configuration>()->get_bool("/stability/", "check_suggest_replacement_effect", true);
  return on;
}

// The message's arguments from the first command argument on, as text.
std::vector<std::string> arguments_as_text(osc::ReceivedMessageArgumentIterator it,
                                           osc::ReceivedMessageArgumentIterator end) {
  std::vector<std::string> out;
  for (; it != end; ++it) {
    if (it->IsString()) {
      out.emplace_back(it->AsStringUnchecked());
    } else if (it->IsInt32()) {
      // Integers are taken before the general number case because that one prints through a stream
      // with six significant digits: 12345678 would come out as 1.23457e+07.
      out.push_back(std::to_string(it->AsInt32Unchecked()));
    } else if (it->IsInt64()) {
      out.push_back(std::to_string(it->AsInt64Unchecked()));
    } else if (osc_arg_is_number(*it)) {
      std::ostringstream text;
      text << osc_arg_as_double(*it);
      out.push_back(text.str());
    } else {
      // An argument that is neither text nor number still takes a place, so the ones after it keep
      // their index.
      out.emplace_back();
    }
  }
  return out;
}

bool ends_with(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length test must come first: the sizes are unsigned, and text.size() - n would wrap around
  // for a text shorter than the tail.
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

// ---- saving ----

void ktv_clip::save_media_xml(TiXmlElement& element) {
  // An empty clip writes neither "movie" nor "media"; load_media_xml reads that as a clip without
  // media.
  if (!media) return;
  const std::string file = media->get_filename();
  xml_attr_write_string(element, "movie", show_services() ? show_services()->make_relative_path(file) : file);
  TiXmlElement settings("media");
  media->save_settings_xml(&settings);
  // TinyXML inserts a copy of the element, so it has to be filled before this call. The same holds
  // for the other local elements built while saving.
  element.InsertEndChild(settings);
}

// The order of the "fx" elements is the order of the chain. Without an effect manager only the
// names are stored, with no parameters below them.
void ktv_clip::save_effects_xml(TiXmlElement& element) {
  TiXmlElement batch("fxbatch");
  for (const std::string& name : effect_list) {
    TiXmlElement fx("fx");
    xml_attr_write_string(fx, "name", name);
    if (g_effectmanager) g_effectmanager->save_params(name, ktv_wptr<ktv_widget>(this), &fx);
    batch.InsertEndChild(fx);
  }
  element.InsertEndChild(batch);
}

void ktv_clip::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element("Clip");
  save_media_xml(element);
  xml_attr_write_double(element, "currentFrame", current_frame_);
  xml_attr_write_double(element, "scale", pivot_scale);
  xml_attr_write_double(element, "transX", pivot_x);
  xml_attr_write_double(element, "transY", pivot_y);
  for (const t_slider_element& s : kSliderElements) {
    TiXmlElement holder(s.name);
    (this->*s.slider).save_xml(&holder);
    element.InsertEndChild(holder);
  }
  xml_attr_write_double(element, "clip_audio_fade", audiofade_slider ? audiofade_slider->get_scaled_value() : 1.0);
  audio_channels.save_routing(element);
  xml_attr_write_int(element, "asio_index_channel", 0);
  // The choice is held as a float and counts as on above 0.5. The file gets a plain 0 or 1, which
  // load_audio_xml turns back into 0.0 or 1.0.
  xml_attr_write_int(element, "use_cascading_fade", cascading_choice.getValue() > 0.5f ? 1 : 0);
  save_effects_xml(element);
  ktv_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

// ---- loading ----

void ktv_clip::load_media_xml(const TiXmlElement& element, uint32_t load_tag) {
  std::string movie;
  xml_attr_read_string(element, "movie", movie);
  ktv_cached_media* opened = !movie.empty() && g_globalmediacache
                                 ? g_globalmediacache->open(resolve_media_path(movie), false, false)
                                 : nullptr;
  // Also called with null, when no name is stored or the file can't be opened, so loading never
  // leaves the clip's previous media in place.
  set_media(opened, true);
  if (!media) return;
  if (const TiXmlElement* settings = element.FirstChildElement("media"))
    media->load_settings_xml(const_cast<TiXmlElement*>(settings), load_tag != 0);
}

void ktv_clip::load_effects_xml(const TiXmlElement& element, uint32_t load_tag, t_effect_replacement replacement) {
  const TiXmlElement* batch = element.FirstChildElement("fxbatch");
  // An element without "fxbatch" keeps the present chain and its combos, while an empty "fxbatch"
  // clears the chain.
  if (!batch) return;
  effect_list.clear();
  for (const TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement("fx")) {
    // Tested before an entry is added: of 300 stored effects, entries 0 to 255 are read and the
    // rest are dropped with one log line.
    if (effect_list.size() >= kMaxStoredEffects) {
      KTV_INFO("Clip: only the first " + std::to_string(kMaxStoredEffects) + " effects of the clip are read");
      break;
    }
    std::string name;
    xml_attr_read_string(*fx, "name", name);
    if (replacement == t_effect_replacement::ask && g_effectmanager && suggest_replacement_effect() &&
        !g_effectmanager->find_shader(name)) {
      // ask_shader_replacement changes name in place, so the old one is kept for the log. The
      // pause object holds until the end of this block, which covers the question.
      const std::string old_name = name;
      ktv_render_pause_scope pause;
      if (g_effectmanager->ask_shader_replacement(name))
        KTV_INFO("FX004: Shader replacement: " + old_name + " replaced with " + name);
    }
    // The entry joins the chain even if no shader was found for it, so the stored order survives.
    // After a replacement, the parameters stored for the old effect are loaded into the new one.
    effect_list.push_back(name);
    if (!g_effectmanager) continue;
    // Parameters are matched by their position among the child elements, so save_params must write
    // them in the order load_param counts them.
    int j = 0;
    for (const TiXmlElement* p = fx->FirstChildElement(); p; p = p->NextSiblingElement(), ++j)
      g_effectmanager->load_param(name, j, ktv_wptr<ktv_widget>(this), p, load_tag);
  }
  update_effect_combos();
}

void ktv_clip::load_audio_xml(const TiXmlElement& element) {
  double fade = 0;
  // A missing, unreadable or non-finite value leaves the fader where it is.
  if (audiofade_slider && xml_attr_read_double(element, "clip_audio_fade", fade) && std::isfinite(fade))
    audiofade_slider->set_scaled_value(fade, true);
  if (audio_channels.load_routing(element)) apply_audio_mapping();
  int cascading = 0;
  if (xml_attr_read_int(element, "use_cascading_fade", cascading))
    cascading_choice.setValue(cascading != 0 ? 1.0f : 0.0f);
}

void ktv_clip::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  double frame = 0;
  // A missing or non-finite frame becomes 0, whereas the pivot values below keep what the clip
  // already has.
  current_frame_ =
      xml_attr_read_double(*element, "currentFrame", frame) && std::isfinite(frame) ? static_cast<float>(frame) : 0.0f;
  for (auto [name, field] :
       {std::pair{"scale", &pivot_scale}, std::pair{"transX", &pivot_x}, std::pair{"transY", &pivot_y}}) {
    double v = 0;
    if (xml_attr_read_double(*element, name, v) && std::isfinite(v)) *field = v;
  }
  load_media_xml(*element, load_tag);
  // The base class reads its part from its own child element, and gets null if the clip element
  // has none.
  ktv_widget::load_xml(element->FirstChildElement("InnerWidget"), load_tag);
  for (const t_slider_element& s : kSliderElements) {
    const TiXmlElement* holder = element->FirstChildElement(s.name);
    if (const TiXmlElement* inner = holder ? holder->FirstChildElement() : nullptr)
      (this->*s.slider).load_xml(inner, load_tag);
  }
  // The slider's text keeps six digits: 3/7 reads back as 0.428571, which would name the mode below
  // it. A value that close to an entry is that entry.
  const double mode = static_cast<double>(mode_slider.getValue()) * t_clip_playmode::kCount;
  // 0.428571 * 7 is 2.999997, within 0.001 of 3, so the slider is set to 3/7 again. A value
  // between entries, such as 0.45 (3.15), stays untouched.
  if (std::abs(mode - std::round(mode)) < 1e-3)
    mode_slider.setValue(static_cast<float>(std::round(mode) / t_clip_playmode::kCount));
  // save_xml does not write the stored speed, so it is taken from the speed just loaded. This has
  // to follow the slider loop, and the mode name has to follow the rounding above.
  stored_speed_ = get_speed();
  refresh_mode_name();
  rewind_to_keyin();
  load_effects_xml(*element, load_tag);
  load_audio_xml(*element);
  bbox = {-5, -5, 5, 5};
  release_preview_texture();
  // Comes last so that the snapshot the producer threads read holds the loaded media, keys and
  // speed.
  publish_sync_state();
}

// ---- copying ----

void ktv_clip::copy_settings_from(ktv_clip& other, bool with_stored_speed) {
  // The source's media object itself is handed over; the file is not opened again by name.
  set_media(other.media, false);
  audio_channels.copy_routing_from(other.audio_channels);
  apply_audio_mapping();
  keyin_slider.setValue(other.get_keyin());
  keyout_slider.setValue(other.get_keyout());
  const std::string mode = other.get_playmode_name();
  if (mode == "oneshot" && other.is_speed_zero()) {
    // A finished oneshot: the copy plays where the source stopped.
    speed_slider.setValue((static_cast<float>(other.stored_speed_) + 5.0f) / 10.0f);
    mode_slider.setValue(other.mode_slider.getValue());
  } else if (mode != "stop") {
    // For a source in "stop" neither branch runs, and this clip keeps its own speed and mode.
    speed_slider.setValue(other.speed_slider.getValue());
    mode_slider.setValue(other.mode_slider.getValue());
  }
  if (with_stored_speed) stored_speed_ = other.stored_speed_;
  // Saving and loading accept a clip without a fader, but copying requires one on both clips.
  if (!audiofade_slider || !other.audiofade_slider) throw std::runtime_error("Null pointer");
  audiofade_slider->set_scaled_value(other.audiofade_slider->get_scaled_value(), true);
  cascading_choice.setValue(other.cascading_choice.getValue() > 0.5f ? 1.0f : 0.0f);
  refresh_mode_name();
  // Needs the new media and the new speed in place: it lets the media limit the speed and sets the
  // play button to match.
  apply_speed_limit();
  rewind_to_keyin();
  effect_list = other.effect_list;
  for (size_t i = 0; i < effect_list.size(); ++i) {
    const std::string& name = effect_list[i];
    // The chain may be longer than the row of combos; effects beyond it are still copied, only
    // without a selection to show.
    if (i < effect_slot_combos.size() && effect_slot_combos[i])
      effect_slot_combos[i]->set_selection_by_text(wxString::FromUTF8(name));
    if (!g_effectmanager) continue;
    TiXmlElement fx("fx");
    // Parameters travel through a temporary element: the source writes it as if saving, and this
    // clip reads it back by position as load_effects_xml does.
    g_effectmanager->save_params(name, ktv_wptr<ktv_widget>(&other), &fx);
    int j = 0;
    for (const TiXmlElement* p = fx.FirstChildElement(); p; p = p->NextSiblingElement(), ++j)
      g_effectmanager->load_param(name, j, ktv_wptr<ktv_widget>(this), p, static_cast<uint32_t>(frame_clock_millis()));
  }
  publish_sync_state();
}

// ---- OSC ----

void ktv_clip::write_reply(osc::OutboundPacketStream& reply) {
  // Both replies have the same shape, four int64 and two strings, so a receiver can parse them
  // alike. An empty clip sends zeros, "empty" and an empty file name.
  if (!media) {
    reply << osc::int64(0) << osc::int64(0) << osc::int64(0) << osc::int64(0) << "empty"
          << "";
    return;
  }
  // A picture folder keeps no record of a finished frame cache: it counts as not complete.
  const char* cache = media->get_type() == MEDIA_TYPE_PICTUREFOLDER ? "notcachecomplete" : "cachecomplete";
  const std::string file = media->get_filename();
  // The frame time is cut to whole milliseconds: 33.37 is sent as 33.
  reply << osc::int64(media->frame_count()) << osc::int64(media->width()) << osc::int64(media->height())
        << osc::int64(static_cast<int64_t>(media->frame_ms())) << cache << file.c_str();
}

bool ktv_clip::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id string the first argument is that id, not the command, and is stepped over.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  const std::string address = message.AddressPattern();
  // Tested before the command is read, so arguments sent to a "media" address reach the media
  // whole, even one that reads "clear".
  if (media && ends_with(address, "media")) return media->set_text(arguments_as_text(it, message.ArgumentsEnd()));
  if (it == message.ArgumentsEnd() || !it->IsString()) return ktv_widget::handle_command(message, id_string);
  const std::string command = it->AsStringUnchecked();
  const auto reply = [&] {
    auto r = osc_reply_begin(message, id_string);
    // Written when the lambda is called, after the command has run, so the reply to "clear"
    // already describes the empty clip.
    write_reply(r->stream);
    osc_reply_send(std::move(r));
  };
  if (command == "clipinfo") {
    KTV_INFO("IO017: OSC query command clipinfo is deprecated please use info");
  } else if (command == "clear") {
    set_media(nullptr);
  } else if (command == "preview" && media) {
    // The preview sends a reply of its own, so it returns before the common one.
    send_preview_reply(address, id_string);
    return true;
  } else {
    // Only the name of an existing local file opens a media; a mistyped command leaves the clip as it is.
    const std::string path = resolve_media_path(command);
    std::error_code error;
    // The overload with an error code reports a path that can't be examined as no file instead of
    // throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
      KTV_INFO("IO026: OSC command to " + address + " is no command and no media file: " + command);
      // The message counts as handled and gets no reply, and it does not go on to the base class.
      return true;
    }
    set_media(g_globalmediacache ? g_globalmediacache->open(path, false, false) : nullptr, true);
  }
  reply();
  return true;
}

// The prefix must bring its own separator, as names are appended directly. Values are raw slider
// positions: speed 1 is reported as 0.6.
void ktv_clip::write_osc_state(const std::string& prefix, std::map<std::string, float>& state) {
  state[prefix + "keyin"] = keyin_slider.getValue();
  state[prefix + "keyout"] = keyout_slider.getValue();
  state[prefix + "speed"] = speed_slider.getValue();
  state[prefix + "position"] = position_slider.getValue();
  state[prefix + "mode"] = mode_slider.getValue();
  if (effect_slot_combos.empty() || !g_effectmanager) return;
  // Numbering starts at 1 and ends with the shorter list: five effects with three combos give
  // effect/1 to effect/3.
  for (size_t n = 1; n <= effect_list.size() && n <= effect_slot_combos.size(); ++n) {
    const std::string& name = effect_list[n - 1];
    // An effect the manager doesn't know is left out, but the following ones keep their numbers.
    if (g_effectmanager->get_effect(name))
      g_effectmanager->collect_param_values(prefix + "effect/" + std::to_string(n), name, state,
                                            ktv_wptr<ktv_widget>(this));
  }
}
