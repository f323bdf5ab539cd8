#pragma once
// What layers and tracks need from their neighbours, in one place: the render and output size, the
// mode tables, the version of the document being loaded, the Live Editor's clip operations and the
// MIDI motor-fader output. Each has a sane answer while its owner does not exist yet (the editor,
// the MIDI device, the track manager), and tests install their own.
//
// GUI thread only.

#include <functional>
#include <string>

#include "compositing/ktv_mode_tables.h"
#include "core/ktv_ptr.h"

class ktv_cached_media;
class ktv_clip;
class ktv_patch_record;
class ktv_preloadclip;

// The render size (= the output size): the host's, else "/windows/out/" "sizeX" x "sizeY"
// (480 x 270); never below 1 x 1.
void compositing_render_size(int& width, int& height);

// The mode tables every track and layer works with: read from the program folder at the first call
// (or the ones installed), kept for the run.
const t_mode_tables& compositing_mode_tables();
void compositing_set_mode_tables(const t_mode_tables& tables);

// The defaults of new layers: the position of "Aspect" among the scale modes ("/windows/misc/"
// "scalemode"), and the predefined positions offered after them ("layer_default_layerpos").
int default_layer_scale_mode();
const char* default_output_layouts();

// The version number the show editor recorded for the document being loaded; 0 when unknown.
int compositing_loaded_document_version();
void compositing_set_loaded_document_version(int version);

// The Live Editor's clip operations. Without an installed editor a new clip is a plain media clip
// owned by the widget registry's delayed deletion once no layer shows it.
struct t_live_editor_hooks {
  // A new clip for the media at (-1, -1); empty when none can be made.
  std::function<ktv_wptr<ktv_clip>(ktv_cached_media* media)> add_file;
  // A new clip copying the preload's play settings; empty when none can be made.
  std::function<ktv_wptr<ktv_clip>(ktv_preloadclip& preload)> add_copy;
  std::function<void(ktv_clip& clip)> bring_to_front;
};
void compositing_set_live_editor_hooks(t_live_editor_hooks hooks);
ktv_wptr<ktv_clip> compositing_liveeditor_add_file(ktv_cached_media* media);
// A new clip without media that a stored "Clip" element is read into (patches): the Live Editor's
// when one is installed, else a plain media clip that goes with the last layer that shows it.
ktv_wptr<ktv_clip> compositing_liveeditor_add_empty_clip();
ktv_wptr<ktv_clip> compositing_liveeditor_add_copy(ktv_preloadclip& preload);
// A clip made by add_file without a Live Editor that no layer took goes again.
void compositing_release_unshown_clip(const ktv_wptr<ktv_clip>& clip);
void compositing_liveeditor_bring_to_front(ktv_clip& clip);

// The motor-fader output: sends a value under an address name. The default sends through the MIDI
// device when it exists (ktv_iobase::send_named) and drops the value otherwise.
using t_motorfader_sink = std::function<void(const std::string& name, double value)>;
void compositing_set_motorfader_sink(t_motorfader_sink sink);
void compositing_send_motorfader(const std::string& name, double value);

// What the tracks ask of the output: the render's rebuild mark, and of the set a snapshot into a
// new patch and the patch recalled last. The output installs them when its render or set is made;
// each does nothing while that part of the output does not exist.
struct t_output_hooks {
  std::function<void()> request_recompile;
  std::function<void()> request_snapshot;
  std::function<void(ktv_patch_record& patch)> set_active_patch;
};
void compositing_set_output_hooks(t_output_hooks hooks);

// Gives the clips what they ask of the layers and the track manager (t_clip_compositing_hooks);
// every layer and track manager does it when made.
void compositing_install_clip_hooks();

// Raises the output render's rebuild mark, so its mix program is rebuilt on its next frame (nothing
// without the render).
void compositing_request_output_recompile();
// Asks the set for a snapshot into a patch on its next pass.
void compositing_request_set_snapshot();
// The patch a recall applied becomes the set's active one.
void compositing_set_active_patch(ktv_patch_record& patch);
