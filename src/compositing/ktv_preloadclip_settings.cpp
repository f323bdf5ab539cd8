// The preload as a thing that is stored and copied: its name and tags, its part of the preload file,
// copying onto another preload, clearing, and the property groups the canvas copies and pastes.

#include "compositing/ktv_preloadclip.h"

#include "core/ktv_xml_attr.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_widget_input.h"

#include <imgui.h>
#include <tinyxml.h>

#include <stdexcept>

namespace {

// The bank's hooks live with the placement code; these reach them through the few calls below.
std::string utf8(const wxString& s) { return s.utf8_string(); }

// The drop dialog's choice and its "Update Playlist" box, kept for the program run.
int& drop_choice() {
  // The numbers are those of the radio buttons and of the switch in apply_drop_choice(): 0 copies,
  // 1 moves, 2 swaps. The dialog writes through the reference, so the next drop starts with the
  // last choice.
  static int choice = 0;
  return choice;
}
bool& drop_update_playlist() {
  static bool on = true;
  return on;
}

const TiXmlElement* first_child(const TiXmlElement& e, const char* name) { return e.FirstChildElement(name); }

// A group index past the end or an unknown entry counts as not chosen, so save_properties()
// accepts a shorter list and simply writes less.
bool chosen(const std::vector<t_preload_property_group>& groups, size_t group, const char* entry) {
  if (group >= groups.size()) return false;
  for (const t_preload_property_entry& e : groups[group].entries)
    if (e.name == entry) return e.chosen;
  return false;
}

}  // namespace

// ---- name and tags ----

bool ktv_preloadclip::get_name(wxString& out) {
  // A name of the preload's own goes before the media's display name. With neither, the result is
  // false and out is left untouched.
  if (!name_button.get_text().empty()) {
    out = name_button.get_text();
    return true;
  }
  if (ktv_cached_media* m = get_media()) {
    out = wxString::FromUTF8(m->get_display_name());
    return true;
  }
  return false;
}

void ktv_preloadclip::set_name(const wxString& name) {
  name_button.set_text(name);
  // The event reports the change as if the name had been edited in its widget. Loading, clearing
  // and copying write to name_button directly and do not raise it from here.
  on_child_event({static_cast<float>(PRELOAD_CHILD_NAME), 0, 0, t_widget_event_kind::LABEL_CHANGED});
}

// ---- the preload file ----

void ktv_preloadclip::save_description(TiXmlElement& element) {
  xml_attr_write_int(element, "track_placement_index", get_track_position());
  xml_attr_write_int(element, "layer_placement_index", get_layer_position());
  wxString name;
  // The result is not needed: without a name the string is still empty and is stored that way. A
  // name borrowed from the media is written too, and load_xml() then sets it as the preload's own.
  get_name(name);
  xml_attr_write_string(element, "comment", utf8(name));
  xml_attr_write_string(element, "Tags", tags_);
  // The template writes its clip (this preload) as "Clip" and then itself as "Layer".
  if (ktv_layer* t = tmpl()) t->save_xml(&element);
}

void ktv_preloadclip::load_settings(const TiXmlElement* clip, const TiXmlElement* layer, int track, int layer_entry,
                                    uint32_t load_tag) {
  // Clip and layer are optional, and a missing element leaves that part as it is. The placement is
  // applied last and in every case.
  if (clip) ktv_clip::load_xml(clip, load_tag);
  if (layer)
    if (ktv_layer* t = tmpl()) t->load_xml(layer, load_tag);
  apply_placement(track, layer_entry);
}

void ktv_preloadclip::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  // These zeros are the starting values for the reads below, and they match the placement that
  // clear() sets.
  int track = 0, layer = 0;
  std::string comment;
  xml_attr_read_int(*element, "track_placement_index", track);
  xml_attr_read_int(*element, "layer_placement_index", layer);
  xml_attr_read_string(*element, "comment", comment);
  xml_attr_read_string(*element, "Tags", tags_);
  // This has to run before the name is settled, because the fallback below asks for the media that
  // the clip element brings in.
  load_settings(first_child(*element, "Clip"), first_child(*element, "Layer"), track, layer, load_tag);
  // A stored comment wins over the media's display name. With neither, the name button keeps its
  // earlier text.
  if (!comment.empty()) {
    name_button.set_text(wxString::FromUTF8(comment));
  } else if (ktv_cached_media* m = get_media()) {
    name_button.set_text(wxString::FromUTF8(m->get_display_name()));
  }
}

bool ktv_preloadclip::import_patch(const TiXmlElement& patch) { return bank_hooks_import_patch(patch, index_); }

bool ktv_preloadclip::drop_files(const std::vector<std::string>& files) {
  bank_hooks_open_media_files(files, index_);
  return true;
}

// ---- clearing and copying ----

void ktv_preloadclip::clear(bool with_layer) {
  name_button.set_text(wxString());
  reset_to_defaults_and_drop_media();
  if (with_layer) {
    // The opacity is read before the defaults overwrite it. In fixture mode it is put back
    // afterwards, so clearing does not change the level set from outside; otherwise the default
    // stands.
    const float intensity = get_layer_opacity();
    quiet_opacity([&](ktv_layer& t) {
      t.apply_default_settings();
      if (fixture_mode_) t.opacity_slider.setValue(intensity);
    });
  }
  // The placement goes back to the first entries even when the layer settings are kept.
  apply_placement(0, 0);
}

void ktv_preloadclip::reset_to_defaults_and_drop_media() {
  // Naming ktv_clip makes this a direct call without virtual dispatch, so no override in a derived
  // class takes part.
  ktv_clip::set_media(nullptr);
  reset_play_state();
  audiofade_slider->reset_to_default();
}

void ktv_preloadclip::copy_to(const ktv_wptr<ktv_preloadclip>& destination) {
  if (!destination) throw std::runtime_error("Null pointer");
  ktv_preloadclip& q = *destination.raw();
  // Copying a preload onto itself is a no-op; without this test it would be deactivated and
  // written over with its own values.
  if (&q == this) return;
  // The destination closes its settings while it still holds its old media, because deactivate()
  // works on whatever get_media() returns. It also drops the old preview and restarts the
  // countdown, so the cell draws the new media.
  q.deactivate();
  q.name_button.set_text(name_button.get_text());
  q.ktv_clip::set_media(get_media(), true);
  q.copy_settings_from(*this, false);
  // A media that must not be shared (rich text): the destination gets its own duplicate.
  if (ktv_cached_media* shared = q.get_media(); shared && shared->is_flag_28() && get_media())
    if (ktv_cached_media* own = get_media()->show_create_dialog()) q.ktv_clip::set_media(own, true);
  q.effect_list = effect_list;
  q.audiofade_slider->setValue(audiofade_slider->getValue());
  q.cascading_choice.setValue(cascading_choice.getValue());
  // With Shift held, only the clip side is copied: the destination keeps its own layer settings,
  // opacity and placement.
  if (!widget_shift_down()) {
    if (ktv_layer* t = tmpl()) q.copy_layer_settings_from(*t);
    q.set_layer_opacity(get_layer_opacity());
    q.apply_placement(get_track_position(), get_layer_position());
  }
  // Called once the destination has its media and placement, so the bank sees the finished copy.
  bank_hooks_find_free_place();
}

bool ktv_preloadclip::apply_drop_choice(int choice, bool update_playlist) {
  if (!drop_source_) throw std::runtime_error("Null pointer");
  const ktv_wptr<ktv_preloadclip> source = drop_source_;
  // The source is moved to a local pointer and the member emptied before any work starts. Whatever
  // the choice leads to, the next drop does not find an old source.
  drop_source_.reset();
  switch (choice) {
    case 0:
      source->copy_to(self());
      break;
    case 1:
      // A move is a copy followed by clearing the source; the order cannot be turned round, since
      // copy_to() reads from the source.
      source->copy_to(self());
      source->clear();
      break;
    case 2:
      // Only the swap uses update_playlist; copy and move ignore it.
      bank_hooks_swap(*this, *source.raw(), update_playlist);
      break;
    // An unknown choice changes no preload, but the source has been given up by then.
    default:
      return false;
  }
  return true;
}

bool ktv_preloadclip::draw_drop_dialog() {
  if (!drop_source_) throw std::runtime_error("Null pointer");
  int& choice = drop_choice();
  ImGui::RadioButton(wxGetTranslation("Copy").utf8_str(), &choice, 0);
  ImGui::RadioButton(wxGetTranslation("Move").utf8_str(), &choice, 1);
  ImGui::RadioButton(wxGetTranslation("Swap").utf8_str(), &choice, 2);
  // The box can be changed only while Swap is selected. Its value is kept while greyed out and is
  // passed on below in any case.
  ImGui::BeginDisabled(choice != 2);
  ImGui::Checkbox(wxGetTranslation("Update Playlist").utf8_str(), &drop_update_playlist());
  ImGui::EndDisabled();
  bool done = false;
  // Holding Shift confirms at once with the choice kept from last time. copy_to() asks for the
  // same key, so a copy or move confirmed this way leaves the destination's layer settings alone.
  if (ImGui::Button(wxGetTranslation("OK").utf8_str()) || widget_shift_down()) {
    done = apply_drop_choice(choice, drop_update_playlist());
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(wxGetTranslation("Cancel").utf8_str())) {
    // Cancelling gives up the source too, so the dialog must not be drawn again until a new drop
    // has set one.
    drop_source_.reset();
    ImGui::CloseCurrentPopup();
  }
  return done;
}

// ---- property groups ----

const std::vector<std::string>& ktv_preloadclip::get_playback_entries(ktv_preloadclip& any) {
  // The list is built once, from whichever preload asks first, and then serves them all. It
  // therefore relies on every preload having the same child names.
  static const std::vector<std::string> entries = [&] {
    static const char* const left_out[] = {"xposition", "yposition",   "Play",        "Red",       "Green", "Blue",
                                           "Blur",      "Folder",      "File",        "Add",       "Once",  "Trigger",
                                           "Flipflop",  "Tracknumber", "Layernumber", "Effectbank"};
    std::vector<std::string> out;
    for (const std::string& n : any.get_child_names()) {
      bool skip = false;
      // The comparison is exact, including upper and lower case, so a renamed child would appear
      // in the list again.
      for (const char* l : left_out) skip = skip || n == l;
      if (!skip) out.push_back(n);
    }
    return out;
  }();
  return entries;
}

// The order of the groups is part of the contract: save_properties() finds them by position, 0 for
// the layer to 4 for the placement. The displayed names are translated and cannot serve as keys,
// while the entry names stay untranslated.
void ktv_preloadclip::list_property_groups(std::vector<t_preload_property_group>& groups) {
  const auto group = [](const char* name, const std::vector<std::string>& entries) {
    t_preload_property_group g;
    g.name = wxGetTranslation(name).utf8_string();
    // Every entry starts out chosen; the caller clears those it does not want before saving.
    for (const std::string& e : entries) g.entries.push_back({e, true});
    return g;
  };
  const ktv_wptr<ktv_layer> layer = get_layer();
  // Without a layer the group is still added, only empty, because leaving it out would shift the
  // positions of all the others.
  groups.push_back(group("Translations", layer ? layer->get_setting_child_names() : std::vector<std::string>()));
  groups.push_back(group("Playback", get_playback_entries(*this)));
  groups.push_back(group("Media", {"Media", "Effects"}));
  groups.push_back(group("Audio", {"Fade", "Channels", "Cascade"}));
  groups.push_back(group("Placement", {"position_layer", "position_track"}));
}

void ktv_preloadclip::save_properties(TiXmlElement& element, const std::vector<t_preload_property_group>& groups,
                                      const TiXmlElement* layer_part) {
  // The five parts are filled separately and attached at the end, so an entry left out simply does
  // not appear in its part.
  TiXmlElement clip("Clip"), layer("Layer"), media("Media"), audio("Audio"), placement("Placement");
  if (groups.size() > 1) {
    for (const t_preload_property_entry& e : groups[1].entries) {
      if (!e.chosen) continue;
      const ktv_wptr<ktv_widget> child = find_child(e.name);
      if (!child) continue;
      // Each child writes into a wrapper that carries the entry's name. load_properties() finds
      // the child by that name and gives it the first element inside.
      TiXmlElement wrapper(e.name.c_str());
      child->save_xml(&wrapper);
      clip.InsertEndChild(wrapper);
    }
  }
  // A ready-made layer element replaces the template's settings as a whole; the choices in group 0
  // then have no influence.
  if (layer_part) {
    layer = *layer_part;
  } else if (!groups.empty()) {
    for (const t_preload_property_entry& e : groups[0].entries)
      if (ktv_layer* t = tmpl(); e.chosen && t) t->save_child_xml(e.name, &layer);
  }
  if (chosen(groups, 2, "Media")) {
    TiXmlElement m("Media");
    // Without a media the element is written with no "movie" attribute. On loading, that absence
    // means "empty the preload", which differs from leaving out the Media entry altogether.
    if (ktv_cached_media* own = get_media()) xml_attr_write_string(m, "movie", own->get_filename());
    wxString name;
    get_name(name);
    xml_attr_write_string(m, "comment", utf8(name));
    media.InsertEndChild(m);
  }
  if (chosen(groups, 2, "Effects")) {
    // The clip's effect list with every effect's parameters, as the clip element holds it.
    TiXmlElement effects("Effects");
    save_effects_xml(effects);
    media.InsertEndChild(effects);
  }
  if (chosen(groups, 3, "Fade")) {
    TiXmlElement fade("Fade");
    audiofade_slider->save_xml(&fade);
    audio.InsertEndChild(fade);
  }
  if (chosen(groups, 3, "Channels")) {
    TiXmlElement channels("Channels");
    audio_channels.save_routing(channels);
    audio.InsertEndChild(channels);
  }
  if (chosen(groups, 3, "Cascade")) {
    TiXmlElement cascade("Cascade");
    cascading_choice.save_xml(&cascade);
    audio.InsertEndChild(cascade);
  }
  if (chosen(groups, 4, "position_layer")) xml_attr_write_int(placement, "layer_placement_index", get_layer_position());
  if (chosen(groups, 4, "position_track")) xml_attr_write_int(placement, "track_placement_index", get_track_position());
  // TinyXML's InsertEndChild() stores a copy, so these local elements may go out of scope. Empty
  // parts are written too and change nothing when loaded.
  for (TiXmlElement* part : {&clip, &layer, &media, &audio, &placement}) element.InsertEndChild(*part);
}

void ktv_preloadclip::load_properties(const TiXmlElement& element, uint32_t load_tag, bool with_layer) {
  // A part that is missing (or left out) leaves those settings as they are.
  if (const TiXmlElement* clip = first_child(element, "Clip")) {
    for (const TiXmlElement* c = clip->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const ktv_wptr<ktv_widget> child = find_child(c->Value());
      // A name that this preload has no child for ends the load with an exception; the children
      // before it have already been set.
      if (!child) throw std::runtime_error("Null pointer");
      child->load_xml(c->FirstChildElement(), load_tag);
    }
  }
  // The caller can leave the layer alone through with_layer, even when the element holds layer
  // settings.
  if (const TiXmlElement* layer = with_layer ? first_child(element, "Layer") : nullptr) {
    quiet_opacity([&](ktv_layer& t) {
      for (const TiXmlElement* c = layer->FirstChildElement(); c; c = c->NextSiblingElement())
        t.load_child_xml(c, load_tag);
    });
  }
  if (const TiXmlElement* media = first_child(element, "Media")) {
    // The outer "Media" is the group and the inner one its entry of the same name.
    if (const TiXmlElement* m = first_child(*media, "Media")) {
      std::string movie, comment;
      const bool has_comment = xml_attr_read_string(*m, "comment", comment);
      // The presence of the attribute decides, not its content. An empty "movie" leaves the
      // current media in place, while a missing one removes the media and takes over the comment,
      // even an empty one, as the name.
      if (xml_attr_read_string(*m, "movie", movie)) {
        // As the clip reads its "movie": a media that cannot be opened leaves the one there.
        if (!movie.empty() && g_globalmediacache) set_media(g_globalmediacache->open(movie), true);
        // The name goes with the media: a name of the preload's own comes back with it.
        if (has_comment && !comment.empty()) set_name(wxString::FromUTF8(comment));
      } else {
        set_media(nullptr);
        name_button.set_text(wxString::FromUTF8(comment));
      }
    }
    if (const TiXmlElement* effects = first_child(*media, "Effects"))
      load_effects_xml(*effects, load_tag, t_effect_replacement::keep);
  }
  if (const TiXmlElement* audio = first_child(element, "Audio")) {
    if (const TiXmlElement* fade = first_child(*audio, "Fade"))
      audiofade_slider->load_xml(fade->FirstChildElement(), load_tag);
    // The audio mapping is applied again only when the routing was really read.
    if (const TiXmlElement* channels = first_child(*audio, "Channels");
        channels && audio_channels.load_routing(*channels))
      apply_audio_mapping();
    if (const TiXmlElement* cascade = first_child(*audio, "Cascade"))
      cascading_choice.load_xml(cascade->FirstChildElement(), load_tag);
  }
  if (const TiXmlElement* placement = first_child(element, "Placement")) {
    // One variable serves both reads, since each position is set only after its own attribute was
    // found.
    int n = 0;
    if (xml_attr_read_int(*placement, "layer_placement_index", n)) set_layer_position(n);
    if (xml_attr_read_int(*placement, "track_placement_index", n)) set_track_position(n);
  }
}
