/*
 * Holds one stored arrangement of tracks and clips as an XML element, together with its settings
 * and preview picture, and shows it as a tile with buttons. Playing or dropping the tile passes
 * the patch to the track manager; the layers and clips recorded through add_layer and add_clip are
 * what stop and pause act on later. These records are weak, so they are pruned before use and
 * tested again at each access. The paused flag ties play, pause and drop together, and the pause
 * button's toggled state shows its opposite.
 */
#include "output/ktv_patch.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "clips/ktv_clip.h"
#include "clips/ktv_show_services.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_button.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_patch_preview.h"
#include "output/ktv_set.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

static constexpr ktv_logger logger{"patch"};

namespace {

constexpr const char* kPreviewNotice = "LS003: Cannot load patch preview image. Possibly corrupted file.";
// Upper limit for the load index, applied both when a patch is loaded and when the index is set.
// Zero means no index and gives the title no suffix.
constexpr int kMaxLoadIndex = 256;

// Null until patch_set_cue_item_drop is called; until then a drop on a cue item does nothing.
t_patch_cue_item_drop g_cue_item_drop = nullptr;

// An optional "+" or "-" followed by decimal digits only (at least one).
bool is_plain_number(const std::string& text) {
  // "12" and "-3" pass; "", "+" and "3a" do not, because at least one digit must follow the sign
  // and nothing else may.
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool equals_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  // The unsigned char casts are needed because std::tolower is undefined for negative values,
  // which a plain char may hold. Both texts must end together: "PREVIEW" equals "preview", "prev"
  // does not.
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

void clear_pointer_capture() {
  if (g_widgetregistry) g_widgetregistry->set_active_widget({});
}

}  // namespace

void patch_set_cue_item_drop(t_patch_cue_item_drop drop) { g_cue_item_drop = drop; }

ktv_patch::ktv_patch() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    // The configured time is limited to the same 0 to 30000 range as one read from a stored patch.
    fade_in_time = std::clamp(config->get_int("/windows/misc/", "track_default_fadein", 2000), 0, 30000);
  }
  const std::vector<std::string>& modes = compositing_mode_tables().wipe.names;
  if (!modes.empty()) fade_in_mode = modes.front();
  if (g_globalmediacache) {
    owned_texture_ = g_globalmediacache->lend_kept_texture(kPatchPreviewSize, kPatchPreviewSize,
                                                           t_pool_kind::uncompressed, GL_RGBA8);
    // A plain copy of the lent texture's name; owned_texture_ keeps the texture alive, so the name
    // is good only as long as that is held. Without a media cache no texture is assigned here, and
    // load_from_element tests for that before it uploads.
    preview_texture = owned_texture_.get();
  }
  set_name("Patch - drag to track or layermanager");
  const ktv_wptr<ktv_widget> self(this);
  play_button.show_play_glyph = true;
  // The numbers given here are the child numbers by which on_child_event tells the buttons apart,
  // so both places must change together.
  play_button.set_parent(self, 0);
  pause_button.set_parent(self, 1);
  stop_button.set_parent(self, 2);
  delete_button.set_parent(self, 3);
  minimize_button.set_parent(self, 4);
}

ktv_patch::~ktv_patch() { owned_texture_.reset(); }

void ktv_patch::render_preview(int width, int height) {
  render_texture_to_preview(preview_texture, width, height, false);
}

// ---- the stored element ----

bool ktv_patch::encode_preview_into(TiXmlElement& track) {
  std::optional<std::string> data;
  try {
    // Running out of memory is caught here and turned into false, so that saving fails in an
    // orderly way.
    std::optional<std::vector<uint8_t>> rgb = patch_preview_read_texture(preview_texture);
    if (!rgb) rgb.emplace(kPatchPreviewBytes, 0);  // no picture of the right size: black
    data = patch_preview_encode(*rgb);
  } catch (const std::bad_alloc&) {
    logger.caught("encoding the preview");
    data.reset();
  }
  if (!data) return false;
  TiXmlElement pic("PreviewPic");
  pic.SetAttribute("data", *data);
  track.InsertEndChild(pic);
  return true;
}

bool ktv_patch::save_to_document(TiXmlDocument& document) {
  TiXmlElement* set_root = document.FirstChildElement("LumerantaSet_V2_0");
  if (!set_root) return false;
  // The settings are written onto the kept element, so the tracks and clips it was loaded with are
  // stored along with them.
  xml_.SetAttribute("fade_in_mode", fade_in_mode);
  xml_.SetAttribute("fade_in_time", fade_in_time);
  xml_.SetAttribute("load_patch_indexed", load_index);
  xml_.SetAttribute("keep_running", keep_running > 0.5f ? 1 : 0);
  xml_.SetAttribute("title", title);
  // "is_max" is written while the tile is open and never taken away again: a patch that was once
  // stored open keeps opening at load, as the files written so far expect.
  if (is_maximized()) xml_.SetAttribute("is_max", 1);
  // A patch of no tracks has no place for a picture and is stored without one.
  if (TiXmlElement* first = xml_.FirstChildElement("Track"); first && !first->FirstChildElement("PreviewPic")) {
    // Reached only while the first track has no picture; one that is already stored is kept as it
    // is. A failure returns before the element is added, so the document stays unchanged.
    if (!encode_preview_into(*first)) return false;
  }
  // TinyXML inserts a copy, so xml_ still belongs to the patch and can be saved again.
  set_root->InsertEndChild(xml_);
  return true;
}

bool ktv_patch::load_from_element(const TiXmlElement& element) {
  try {
    xml_ = element;
    std::string mode;
    int time_ms = 0;
    // Mode and time count only as a pair: if either is missing, both keep their present values. A
    // mode name that is not in the table leaves the mode alone, but the time is still taken.
    if (xml_attr_read_string(xml_, "fade_in_mode", mode) && xml_attr_read_int(xml_, "fade_in_time", time_ms)) {
      fade_in_time = std::clamp(time_ms, 0, 30000);
      const std::vector<std::string>& modes = compositing_mode_tables().wipe.names;
      if (std::find(modes.begin(), modes.end(), mode) != modes.end()) fade_in_mode = mode;
    }
    int index = 0;
    // An index of 300 becomes 256 and a negative one becomes 0.
    if (xml_attr_read_int(xml_, "load_patch_indexed", index)) load_index = std::clamp(index, 0, kMaxLoadIndex);
    std::string text;
    if (xml_attr_read_string(xml_, "title", text)) title = text;
    int keep = 0;
    if (xml_attr_read_int(xml_, "keep_running", keep)) keep_running = keep != 0 ? 1.0f : 0.0f;

    const TiXmlElement* first = xml_.FirstChildElement("Track");
    if (!first) return true;  // a patch of no tracks has no picture
    const TiXmlElement* pic = first->FirstChildElement("PreviewPic");
    const char* data = pic ? pic->Attribute("data") : nullptr;
    std::vector<uint8_t> rgb;
    std::string why = "no picture";
    // The settings above are already in place at this point, so a result of false for a bad
    // picture does not mean that the patch is unchanged.
    if (!data || !patch_preview_decode(data, rgb, why)) {
      KTV_DEBUG("patch preview: " + why);
      KTV_INFO(kPreviewNotice);
      return false;
    }
    if (preview_texture) patch_preview_upload(preview_texture, rgb);
    // Only starts the opening animation, and only from a fully closed tile; size_state itself is
    // not touched.
    if (xml_.Attribute("is_max") && size_state < std::numeric_limits<float>::epsilon()) size_direction = 1;
    return true;
  } catch (...) {
    KTV_ERROR("LS001:Cannot load patch");
    return false;
  }
}

void ktv_patch::copy_settings_from(const ktv_patch& other) {
  // Copies the settings alone. The stored element, the number and the preview stay this patch's
  // own.
  title = other.title;
  fade_in_mode = other.fade_in_mode;
  keep_running = other.keep_running;
  fade_in_time = other.fade_in_time;
  load_index = other.load_index;
}

void ktv_patch::preload_media() {
  if (!g_globalmediacache) return;
  // Must outlive the loop so that it covers each file opened below.
  const ktv_unattended_load_scope unattended;
  for (const TiXmlElement* t = xml_.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
    for (const TiXmlElement* c = t->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
      const char* movie = c->Attribute("movie");
      if (!movie || !*movie) continue;
      // As the clip reads its "movie": relative to the show's folder.
      const std::string path = show_services() ? show_services()->resolve_relative_path(movie) : std::string(movie);
      if (ktv_cached_media* media = g_globalmediacache->open(path, false, false)) media->preload_decoders();
    }
  }
}

// ---- title and number ----

void ktv_patch::set_number(int index) {
  number = index;
  // Only an empty or purely numeric title follows the position. With index 4 the title "3" becomes
  // "5", while "Intro" and "#3" stay.
  if (title.empty() || is_plain_number(title)) title = std::to_string(index + 1);
}

void ktv_patch::refresh_title_suffix() {
  // The old suffix is cut before the new one is added, so repeated calls do not pile up: "Intro/2"
  // with load index 5 becomes "Intro/5", and with 0 just "Intro".
  if (const size_t slash = title.find('/'); slash != std::string::npos) title.erase(slash);
  if (load_index > 0) title += "/" + std::to_string(load_index);
}

void ktv_patch::begin_title_edit() {
  if (const size_t slash = title.rfind('/'); slash != std::string::npos) title.erase(slash);
}

void ktv_patch::prefix_numeric_title(std::string& text) {
  // The "#" keeps set_number from taking a typed number for an automatic one: "12" becomes "#12"
  // and survives renumbering.
  if (text.empty() || is_plain_number(text)) text.insert(0, "#");
}

void ktv_patch::set_load_index(int index) {
  load_index = std::clamp(index, 0, kMaxLoadIndex);
  refresh_title_suffix();
}

// ---- playing ----

void ktv_patch::drop_dead_records() {
  layers.erase(std::remove_if(layers.begin(), layers.end(), [](const ktv_wptr<ktv_layer>& l) { return !l; }),
               layers.end());
  clips.erase(std::remove_if(clips.begin(), clips.end(), [](const ktv_wptr<ktv_clip>& c) { return !c; }), clips.end());
}

void ktv_patch::add_layer(const ktv_wptr<ktv_layer>& layer) {
  drop_dead_records();
  // A layer is recorded once, however often it is reported, so stop removes it once.
  if (layer && std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
}

void ktv_patch::add_clip(const ktv_wptr<ktv_clip>& clip) {
  drop_dead_records();
  if (clip && std::find(clips.begin(), clips.end(), clip) == clips.end()) clips.push_back(clip);
}

void ktv_patch::play() {
  // On a paused patch play only resumes the recorded clips. Otherwise it loads the patch again
  // into the active track, even if it is already running.
  if (paused) {
    paused = false;
    apply_pause_state();
    return;
  }
  pause_button.toggled = true;
  if (g_trackmanager) g_trackmanager->loadPatch(*this, g_trackmanager->get_active_track().raw());
  clear_pointer_capture();
}

void ktv_patch::stop() {
  stop_button.toggled = true;
  pause_button.toggled = true;
  drop_dead_records();
  // The layers first: a clip that goes with its last layer is gone with them.
  const std::vector<ktv_wptr<ktv_layer>> started = std::move(layers);
  // The loop runs over the local list, so a change to layers during remove_layer cannot disturb
  // it.
  layers.clear();
  for (const ktv_wptr<ktv_layer>& layer : started)
    if (layer && g_trackmanager) g_trackmanager->remove_layer(layer);
  const std::vector<ktv_wptr<ktv_clip>> made = std::move(clips);
  clips.clear();
  // Clips that went with their layers now test false and are passed over; what is left has to be
  // released here.
  for (const ktv_wptr<ktv_clip>& clip : made)
    if (clip) compositing_release_unshown_clip(clip);
}

void ktv_patch::toggle_pause() {
  paused = !paused;
  apply_pause_state();
}

void ktv_patch::apply_pause_state() {
  drop_dead_records();
  // Works on a copy, because set_paused might lead to a change of the recorded clips while the
  // loop runs.
  const std::vector<ktv_wptr<ktv_clip>> records = clips;
  for (const ktv_wptr<ktv_clip>& clip : records) {
    if (!clip) continue;
    if (paused) {
      clip->set_paused(true);
    } else if (clip->get_playmode_name() == "stop") {
      clip->set_paused(false);  // a clip whose mode was changed meanwhile keeps it
    }
  }
}

void ktv_patch::sync_pause_before_load() {
  // Unlike play, a drop does not lift the pause: the recorded clips are paused again and the flag
  // stays set when the patch is loaded.
  if (paused) apply_pause_state();
  pause_button.toggled = !paused;
}

// ---- tile size ----

void ktv_patch::toggle_size() {
  constexpr float eps = std::numeric_limits<float>::epsilon();
  // The direction changes only at either end. A click during the animation, say at 0.4, leaves it
  // running the way it was going.
  if (size_state < eps) {
    size_direction = 1;
  } else if (size_state > 1 - eps) {
    size_direction = -1;
  }
}

bool ktv_patch::is_maximized() const {
  constexpr float eps = std::numeric_limits<float>::epsilon();
  // A tile that is opening counts as open: the frames that finish the animation may not have been
  // drawn yet.
  return size_direction > 0 || (std::fabs(size_state - 1.0f) < eps && size_direction >= 0);
}

// ---- events ----

void ktv_patch::on_child_event(const t_widget_event& event) {
  const int child = event.child();
  const t_widget_event_kind kind = event.kind;
  if (button_event_is_click(kind)) {
    switch (child) {
      case 0:
        play();
        break;
      case 1:
        toggle_pause();
        break;
      case 2:
        stop();
        break;
      case 3:
        // The last step for this click: nothing after it reads the patch, which the set may have
        // dropped by then.
        if (g_set) g_set->delete_patch(ktv_wptr<ktv_patch>(this));
        break;
      case 4:
        toggle_size();
        check_load_index();
        break;
      default:
        break;
    }
  } else if (child == 5 && kind == t_widget_event_kind::NUMBER_CHANGED) {
    // Child 5 is the number field: its change only renews the suffix from the present load_index.
    refresh_title_suffix();
  }
}

bool ktv_patch::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id given, the first argument is that id and the command word comes second. The end
  // test keeps the iterator from passing the last argument.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString() && equals_nocase(it->AsStringUnchecked(), "preview")) {
    // IsString is tested before the unchecked read, so the order of the conditions above matters.
    // Anything other than "preview" goes on to the base class.
    send_preview_reply(message.AddressPattern(), id_string);
    return true;
  }
  return ktv_widget::handle_command(message, id_string);
}

bool ktv_patch::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) {
  // A drop on nothing or on itself is refused. Each other target counts as handled and gives true,
  // even a type for which no case exists.
  if (!onto || onto.raw() == this) return false;
  switch (onto->get_type()) {
    case WIDGET_TYPE_LINKSUNTEN:
      if (g_set) g_set->delete_patch(ktv_wptr<ktv_patch>(this));
      break;
    case WIDGET_TYPE_LAYERMANAGER:
    case WIDGET_TYPE_EDITOR:
      // Has to run before loadPatch, so that the flag and the button agree by the time the tracks
      // are filled.
      sync_pause_before_load();
      if (g_trackmanager) g_trackmanager->loadPatch(*this, g_trackmanager->get_active_track().raw());
      clear_pointer_capture();
      break;
    case WIDGET_TYPE_PATCH:
      if (g_set)
        g_set->move_patch(ktv_wptr<ktv_patch>(this), ktv_wptr<ktv_patch>(dynamic_cast<ktv_patch*>(onto.raw())));
      break;
    case WIDGET_TYPE_TRACK:
      sync_pause_before_load();
      if (g_trackmanager) g_trackmanager->loadPatch(*this, dynamic_cast<ktv_track*>(onto.raw()));
      clear_pointer_capture();
      break;
    case WIDGET_TYPE_PRELOADCLIP:
    case WIDGET_TYPE_PRELOADBUTTON: {
      // The bank makes preloads of the patch's clips from that place on (an empty place's button
      // stands for its preload).
      ktv_widget* target = onto->get_type() == WIDGET_TYPE_PRELOADBUTTON ? onto->get_owner().raw() : onto.raw();
      // A button without an owner, or with one of another type, gives null here and the drop has
      // no effect.
      if (auto* preload = dynamic_cast<ktv_preloadclip*>(target)) preload->import_patch(get_xml());
      break;
    }
    case WIDGET_TYPE_PLAYLISTITEM:
      // The cue item's grid turns the patch into Clip Triggers from that cell on.
      if (g_cue_item_drop) g_cue_item_drop(*this, *onto.raw());
      break;
    case WIDGET_TYPE_MAPFACET:
      // The IO core's connector makes the key's lines to "/ktv/set" with this patch's number.
      connect_io_key(*onto.raw(), *this);
      break;
    default:
      break;
  }
  return true;
}
