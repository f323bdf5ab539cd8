// The set file and the set's undo states.
#include <tinyxml.h>

#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_file_io.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"
#include "output/ktv_render.h"
#include "output/ktv_set_impl.h"

namespace {

constexpr const char* kSaveError = "Cannot save set";
// The code of every refusal of the set file reader.
constexpr const char* kLoadCode = "LS109: ";

// Restores a flag when the scope ends, also by an exception.
class flag_scope {
 public:
  // The old value is copied in the initialiser list, before the body overwrites the flag, so
  // nested scopes unwind to the value each one found.
  flag_scope(bool& flag, bool value) : flag_(flag), before_(flag) { flag_ = value; }
  ~flag_scope() { flag_ = before_; }
  flag_scope(const flag_scope&) = delete;
  flag_scope& operator=(const flag_scope&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

bool ktv_set_impl::save_file(const std::string& path) {
  try {
    TiXmlDocument document;
    TiXmlElement root(kSetRootName);
    TiXmlElement environment("Environment");
    TiXmlElement tracks("Tracks");
    if (g_trackmanager) {
      for (int i = 0; i < g_trackmanager->get_track_count(); ++i)
        if (const ktv_wptr<ktv_track> track = g_trackmanager->get_track(i)) track->save_xml(&tracks);
    }
    // InsertEndChild stores a copy of the element, so each child must be filled before it is
    // inserted; anything added to "tracks" after this line would not reach the file.
    environment.InsertEndChild(tracks);
    TiXmlElement render("Render");
    if (g_render) g_render->save_xml(&render);
    environment.InsertEndChild(render);
    root.InsertEndChild(environment);
    document.InsertEndChild(root);
    // A patch that cannot be written fails the whole save: the file never silently lacks it.
    for (const ktv_wptr<ktv_patch>& p : patches_) {
      if (p && !p->save_to_document(document)) {
        KTV_DEBUG("set: patch \"" + p->get_title() + "\" cannot be written");
        KTV_ERROR(kSaveError);
        return false;
      }
    }
    std::string why;
    if (!ktv::write_xml_file(path, document, &why)) {
      KTV_DEBUG("set: " + why);
      KTV_ERROR(kSaveError);
      return false;
    }
  } catch (...) {
    KTV_ERROR(kSaveError);
    return false;
  }
  // The links run only once the file is on disk. Passing true marks the show as saved; renumber()
  // passes false after each change of the list.
  if (links.set_current_file) links.set_current_file(path);
  if (links.set_title_modified) links.set_title_modified(true);
  return true;
}

// Works on the caller's document alone and touches no member, which lets load_file refuse a file
// before anything of the open set has changed.
bool ktv_set_impl::read_set_file(const std::string& path, TiXmlDocument& document, std::string& error) {
  ktv::xml_read_options options;
  options.limits = ktv::kDocumentXmlLimits;
  const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
  if (!read.ok()) {
    error = kLoadCode + ("Cannot load set: " + read.reason);
    return false;
  }
  const TiXmlElement* root = document.RootElement();
  // The version is part of the root's name, so a set file with any other version in its root is
  // refused here, before its patches are counted.
  if (!root || std::string(root->Value()) != kSetRootName) {
    error = kLoadCode + std::string("Version should be ") + kSetRootName + " element not found" +
            "\nCannot load set, maybe wrong version?";
    return false;
  }
  int patches = 0;
  for (const TiXmlElement* p = root->FirstChildElement(kPatchRootName); p; p = p->NextSiblingElement(kPatchRootName)) {
    // The counter is raised before the comparison, so exactly 1024 patches pass and the 1025th
    // refuses the whole file. The track count below works the same way, with 64 passing for each
    // patch.
    if (++patches > kSetMaxPatches) {
      error = kLoadCode + ("Cannot load set: more than " + std::to_string(kSetMaxPatches) + " patches");
      return false;
    }
    int tracks = 0;
    for (const TiXmlElement* t = p->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
      if (++tracks > kSetMaxTracksPerPatch) {
        error =
            kLoadCode + ("Cannot load set: a patch of more than " + std::to_string(kSetMaxTracksPerPatch) + " tracks");
        return false;
      }
    }
  }
  return true;
}

// Expects a document that read_set_file has accepted: the root is used without a test. Patches are
// appended to what the list holds, so any clearing has to happen before.
void ktv_set_impl::apply_document(const TiXmlDocument& document, const std::string& path) {
  const TiXmlElement* root = document.RootElement();
  for (const TiXmlElement* e = root->FirstChildElement(kPatchRootName); e; e = e->NextSiblingElement(kPatchRootName)) {
    auto* patch = new ktv_patch;
    // The patch enters the list before it loads, so the set already holds it while its element is
    // being read.
    patches_.emplace_back(patch);
    patch->load_from_element(*e);
  }
  if (const TiXmlElement* environment = root->FirstChildElement("Environment")) {
    const uint32_t load_tag = static_cast<uint32_t>(frame_clock_millis());
    const TiXmlElement* tracks = environment->FirstChildElement("Tracks");
    if (tracks && g_trackmanager) {
      int k = 0;
      // Saved tracks are matched to the existing ones by position, and the shorter side ends the
      // loop. With three saved elements and two tracks the third element is ignored; with one
      // element the second track keeps its state.
      for (const TiXmlElement* t = tracks->FirstChildElement("Track"); t && k < g_trackmanager->get_track_count();
           t = t->NextSiblingElement(), ++k) {
        if (const ktv_wptr<ktv_track> track = g_trackmanager->get_track(k)) track->load_xml(t, load_tag);
      }
    }
    const TiXmlElement* render = environment->FirstChildElement("Render");
    // The "Render" element is only a wrapper: its first child element is what the render loads,
    // and an empty wrapper leaves the render as it is.
    if (render && g_render && render->FirstChildElement()) g_render->load_xml(render->FirstChildElement(), load_tag);
  }
  renumber();
  if (links.set_current_file) links.set_current_file(path);
}

bool ktv_set_impl::load_file(const std::string& path) {
  TiXmlDocument document;
  std::string error;
  if (!read_set_file(path, document, error)) {
    KTV_ERROR(error);
    return false;
  }
  // The flag is set by open(), import() and open_path() for the length of their call; a direct
  // call of load_file appends, as the flag is false by default. Clearing waits until the file has
  // been accepted.
  if (clear_before_load_) {
    // The set holds the file's patches only; one undo step brings back those it held.
    ktv_undo_suspend_scope quiet;
    clear();
  }
  apply_document(document, path);
  store_undo_step();
  return true;
}

bool ktv_set_impl::open() {
  flag_scope clearing(clear_before_load_, true);
  return load(false);
}

bool ktv_set_impl::import() {
  flag_scope appending(clear_before_load_, false);
  return load(false);
}

bool ktv_set_impl::open_path(const std::string& path) {
  flag_scope clearing(clear_before_load_, true);
  return load_path(path);
}

// ---- undo ----

TiXmlDocument ktv_set_impl::get_state() {
  TiXmlDocument state;
  state.InsertEndChild(TiXmlElement(kSetRootName));
  for (const ktv_wptr<ktv_patch>& p : patches_) {
    if (!p || p->save_to_document(state)) continue;
    // The undo state keeps the patch without its picture rather than lose it on the next undo.
    KTV_ERROR("Cannot store patch \"" + p->get_title() + "\" for undo with its preview picture; it is kept without");
    state.FirstChildElement(kSetRootName)->InsertEndChild(p->get_xml());
  }
  return state;
}

// Builds new patch objects instead of updating the old ones, so pointers to the former patches do
// not carry over and no patch is active afterwards. A state without the set root changes nothing.
void ktv_set_impl::set_state(TiXmlDocument state) {
  const TiXmlElement* root = state.FirstChildElement(kSetRootName);
  if (!root) return;
  clear();
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    auto* patch = new ktv_patch;
    patches_.emplace_back(patch);
    patch->load_from_element(*e);
  }
  renumber();
}
