// A track's stored forms: its own settings inside documents, and its layers inside patches.
#include <tinyxml.h>

#include <map>
#include <set>
#include <vector>

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_globals.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "compositing/ktv_patch_record.h"

namespace {

// Gives the fallback for a null element as well as for an attribute that is missing or cannot be
// read, so callers can pass the result of FirstChildElement() unchecked.
int int_attribute_or(const TiXmlElement* e, const char* name, int fallback) {
  int v = fallback;
  if (e && xml_attr_read_int(*e, name, v)) return v;
  return fallback;
}

// The saved id of a stored clip: "id" of its "InnerWidget"; -33 when absent.
int stored_clip_id(const TiXmlElement& clip) {
  return int_attribute_or(clip.FirstChildElement("InnerWidget"), "id", KTV_MARKER_ACTIVE);
}

// A media file name without folder and extension; stored names may come with either separator.
std::string media_name_part(const std::string& path) {
  // Only the last extension goes: "D:\video\intro.final.mov" becomes "intro.final". A name whose
  // only dot comes first, such as ".mov", is kept whole, so the result does not turn empty.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The clips one load makes. Those that no loaded layer took go again when the load ends, however
// it ends: they belong to no layer and, without a Live Editor, to nothing else.
struct t_loaded_clips {
  t_loaded_clips() = default;
  // Not copyable, because a copy's destructor would release the same clips a second time.
  t_loaded_clips(const t_loaded_clips&) = delete;
  t_loaded_clips& operator=(const t_loaded_clips&) = delete;
  ~t_loaded_clips() {
    for (const ktv_wptr<ktv_clip>& clip : made)
      if (clip) compositing_release_unshown_clip(clip);
  }
  std::vector<ktv_wptr<ktv_clip>> made;
};

// A new clip without media reads the stored element and is recorded in the patch.
void load_patch_clip(ktv_patch_record& patch, const TiXmlElement& element, uint32_t load_tag, t_loaded_clips& loaded) {
  // The clip goes into the release list before its element is read, so it is still cleaned up if
  // reading throws.
  const ktv_wptr<ktv_clip> clip = compositing_liveeditor_add_empty_clip();
  if (!clip) return;
  loaded.made.push_back(clip);
  clip->load_xml(&element, load_tag);
  patch.add_clip(clip);
}

}  // namespace

// ---- own settings ----

void ktv_track::save_xml(TiXmlNode* parent) {
  // TinyXML's InsertEndChild() stores a copy of the node. Each element must therefore be complete
  // before it is inserted; anything added to the local one afterwards would not reach the
  // document.
  if (!parent) return;
  TiXmlElement track("Track");
  TiXmlElement modes("Layermodes");
  wipe_mode_combo.save_xml(&modes);
  track.InsertEndChild(modes);
  TiXmlElement crossfade("Crossfade");
  crossfade_choice.save_xml(&crossfade);
  track.InsertEndChild(crossfade);
  xml_attr_write_double(track, "Value", getValue());
  ktv_widget::save_xml(&track);
  parent->InsertEndChild(track);
}

void ktv_track::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  if (const TiXmlElement* modes = element->FirstChildElement("Layermodes")) {
    // The selection is noted first so that loading the same mode again does not cost a rebuild of
    // the wipe and output programs.
    const int before = wipe_mode_combo.get_selection();
    const t_bbox box = wipe_mode_combo.bbox;  // loading never moves the combo
    wipe_mode_combo.load_xml(modes->FirstChildElement(), load_tag);
    wipe_mode_combo.bbox = box;
    // The output mixes with the wipe mode the combo shows.
    if (wipe_mode_combo.get_selection() != before) {
      wipe_rebuild = true;
      compositing_request_output_recompile();
    }
  }
  if (const TiXmlElement* crossfade = element->FirstChildElement("Crossfade")) {
    crossfade_choice.load_xml(crossfade->FirstChildElement(), load_tag);
    // The switch's loaded value alone is not enough: the manager is told too, and here anything
    // above 0.5 counts as on.
    if (g_trackmanager) g_trackmanager->set_crossfade(*this, crossfade_choice.getValue() > 0.5f);
  }
  double value = 0;
  if (!g_starting_up && xml_attr_read_double(*element, "Value", value)) setValue(static_cast<float>(value));
}

// ---- patches ----

void ktv_track::write_layers_xml(TiXmlElement& element) {
  for (const ktv_wptr<ktv_layer>& layer : layer_slots)
    if (layer) layer->save_xml(&element);
}

// Stores the layers only; fader, wipe mode and crossfade are left to save_xml() and are not part
// of a patch.
void ktv_track::store_in_patch(ktv_patch_record& patch) {
  TiXmlElement track("Track");
  write_layers_xml(track);
  patch.add_track_element(track);
}

// Works in two steps: the output is first rendered into the track's own preview, which is then
// drawn into a scratch texture and copied into the strip. Nothing is drawn for an index outside 0
// to count - 1 or when the patch has no preview texture.
void ktv_track::render_patch_preview_strip(int count, int index, ktv_patch_record& patch) {
  const GLuint target = patch.get_patch_preview_texture();
  if (count < 1 || index < 0 || index >= count || !target) return;
  render_texture_to_preview(output_texture, 128, 128, true);
  GLint W = 0, H = 0;
  glBindTexture(GL_TEXTURE_2D, target);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &W);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &H);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Whole pixels, rounded down: a 128 wide picture for 3 tracks has strips of 42, starting at 0,
  // 42 and 84. With more tracks than pixels the strip would be 0 wide, so the function stops.
  const int strip = W / count;
  if (strip < 1 || H < 1) return;

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  {
    const ktv_gl_identity_scope matrices;
    const bool depth = gl_set_enabled(GL_DEPTH_TEST, false);

    // The scratch texture comes from the media cache; without one the strip is left as it was.
    const GLuint scratch = g_globalmediacache
                               ? g_globalmediacache->get_pooled_texture(W, H, t_pool_owner::frame_temporary,
                                                                        t_pool_kind::uncompressed, GL_RGBA8)
                               : 0;
    if (scratch) {
      if (!frame_buffer) frame_buffer = std::make_unique<FramebufferObject>();
      frame_buffer->bind();
      frame_buffer->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch, 0);
      // glCopyTexSubImage2D() reads from the read buffer, so that has to point at the scratch
      // texture as well as the draw buffer.
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      gl_set_viewport_i(0, 0, strip, H);
      gl_ortho(bbox.x1, bbox.x2, bbox.y1, bbox.y2, -100, 100);
      gl_matrix_mode_modelview();
      const bool texturing = gl_set_enabled(GL_TEXTURE_2D, true);
      glBindTexture(GL_TEXTURE_2D, get_preview_texture());
      gl_set_color(1, 1, 1, 1);
      draw_textured_quad(1, bbox, t_bbox{0, 0, 1, 1});
      glBindTexture(GL_TEXTURE_2D, target);
      // The scene was drawn at the left edge of the scratch texture, so the copy always reads from
      // x = 0 and only the destination moves with the index.
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, strip * index, 0, 0, 0, strip, H);
      glBindTexture(GL_TEXTURE_2D, 0);
      gl_set_enabled(GL_TEXTURE_2D, texturing);
      FramebufferObject::reset_bind_stack();
    }
    gl_set_enabled(GL_DEPTH_TEST, depth);
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void ktv_track::load_from_patch(ktv_patch_record& patch, const TiXmlElement& element, uint32_t load_tag) {
  // Declared before everything else so that its destructor releases the unused clips on each way
  // out, including the exception for a slot past the slot count.
  t_loaded_clips made;
  if (patch.get_keep_running() <= 0.5f) {
    // A clip shown by several layers can be stored more than once; the first element of each id is
    // loaded. Clips without an id all count as -33, so just one of them is read.
    std::set<int> seen;
    for (const TiXmlElement* c = element.FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip"))
      if (seen.insert(stored_clip_id(*c)).second) load_patch_clip(patch, *c, load_tag, made);
    clear();
    for (const TiXmlElement* l = element.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
      // Layers start without a clip and take their settings from the element afterwards. A missing
      // position means the lowest free slot; when none is free, the layer is skipped.
      const ktv_wptr<ktv_layer> layer = create_layer({}, int_attribute_or(l, "positioninstack", KTV_MARKER_ACTIVE));
      if (!layer) continue;
      layer->load_xml(l, load_tag);
      patch.add_layer(layer);
      layer->send_motorfader_feedback();
      // The bottom layer appears at once; only layers above slot 0 fade in.
      if (layer->position_in_stack > 0) layer->fade_in(KTV_MARKER_ACTIVE);
    }
    return;
  }

  // Keep running: a slot whose layer already shows the stored media (same name, any folder or
  // extension) keeps that layer, its clip and its playback.
  std::map<int, const TiXmlElement*> clips;
  // Kept apart from clips because a match below erases the clip there, while another layer naming
  // the same clip still needs its media name for the comparison.
  std::map<int, std::string> movies;
  for (const TiXmlElement* c = element.FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
    const int id = stored_clip_id(*c);
    if (clips.count(id)) continue;
    clips[id] = c;
    std::string movie;
    xml_attr_read_string(*c, "movie", movie);
    movies[id] = movie;
  }
  std::set<int> staying;
  std::map<int, const TiXmlElement*> layers;
  for (const TiXmlElement* l = element.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
    const int slot = int_attribute_or(l, "positioninstack", KTV_MARKER_ACTIVE);
    const int clip_id = int_attribute_or(l, "clipid", KTV_MARKER_ACTIVE);
    // Empty for a slot that is free, missing from the element or past the end; such a layer then
    // goes to the list to be loaded.
    const ktv_wptr<ktv_layer> running = get_layer(slot);
    const ktv_wptr<ktv_clip> clip = running ? running->get_clip() : ktv_wptr<ktv_clip>();
    const auto movie = movies.find(clip_id);
    if (clip && clip->media && movie != movies.end() &&
        media_name_part(clip->media->get_filename()) == media_name_part(movie->second)) {
      staying.insert(slot);
      // The running clip already shows this media, so the stored one need not be made.
      clips.erase(clip_id);
    } else {
      // With two elements for one slot, the later one wins.
      layers[slot] = l;
    }
  }
  // This also takes out layers in slots the patch does not mention; only the matched ones stay.
  for (size_t i = 0; i < layer_slots.size(); ++i)
    if (layer_slots[i] && !staying.count(static_cast<int>(i))) remove_layer(layer_slots[i]);
  active_layer_index = KTV_MARKER_ACTIVE;
  for (const auto& [id, c] : clips) load_patch_clip(patch, *c, load_tag, made);
  // Unlike the plain load, this path fades for the patch's own time, and a time of 0 shows the
  // layer at once.
  const int fade_ms = patch.get_fade_in_time();
  for (const auto& [slot, l] : layers) {
    if (staying.count(slot)) continue;  // a running layer is never replaced by a later element
    const ktv_wptr<ktv_layer> layer = create_layer({}, slot);
    if (!layer) continue;
    layer->load_xml(l, load_tag);
    patch.add_layer(layer);
    layer->send_motorfader_feedback();
    if (layer->position_in_stack > 0 && fade_ms > 0) layer->fade_in(fade_ms);
  }
}
