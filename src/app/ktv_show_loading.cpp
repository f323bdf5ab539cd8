#include "app/ktv_show_loading.h"

#include "app/ktv_frame.h"
#include "core/ktv_configuration.h"
#include "core/ktv_document_load.h"
#include "core/ktv_file_io.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_xml_reader.h"
#include "io/ktv_iotimer.h"
#include "media/ktv_unattended_load.h"

#include <optional>
#include <wx/filename.h>
#include <tinyxml.h>

#include <sys/stat.h>

namespace {

bool ends_with(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Why a document that a show names cannot be read, or empty when it is a regular file.
std::string member_refusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "it does not exist";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return {};
}

bool call_loader(const std::function<bool(const std::string&)>& loader, const std::string& path, const char* what) {
  if (loader) {
    return loader(path);
  } else {
    KTV_INFO(std::string("LS101: This show names a ") + what + " (" + path +
             "), which this installation cannot load yet");
  }
  return false;
}

// A document the show names is loaded without asking anybody: one that cannot be read is reported,
// never replaced by a file the operator would have to choose.
void call_member_loader(const std::function<bool(const std::string&)>& loader, const std::string& path,
                        const char* what) {
  if (loader) {
    if (const std::string why = member_refusal(path); !why.empty()) {
      KTV_ERROR(std::string("LS108: The show names a ") + what + " (" + path + ") that cannot be read: " + why +
                "; what the program holds of it stays as it was");
      return;
    }
  }
  call_loader(loader, path, what);
}

}  // namespace

t_show_file_kind classify_show_file(const std::string& path) {
  // The extension is what follows the last dot of the file name itself, not of a folder.
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (ends_with(name, ".kqs") && name.size() > 4) return t_show_file_kind::set_file;
  if (ends_with(name, ".ktv") && name.size() > 4) return t_show_file_kind::show_archive;
  return t_show_file_kind::legacy_show_file;
}

uint64_t show_file_size_bound(t_show_file_kind kind) {
  switch (kind) {
    case t_show_file_kind::set_file:
      return ktv::kDocumentXmlLimits.max_bytes;
    case t_show_file_kind::show_archive:
      return uint64_t(1) << 30;
    case t_show_file_kind::legacy_show_file:
      break;
  }
  return ktv::kShowListXmlLimits.max_bytes;
}

std::string show_file_refusal(const std::string& path) {
  struct stat st {};
  // A file that is not there goes on to its document, which asks for another one.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  std::string why;
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > show_file_size_bound(classify_show_file(path))) {
    why = "it is larger than " + std::to_string(show_file_size_bound(classify_show_file(path))) +
          " bytes, too large for a show file of its kind";
  } else {
    return {};
  }
  return "LS102: Cannot open the show file " + path + ": " + why;
}

bool read_legacy_show_file(const std::string& path, std::vector<t_legacy_show_member>& members, std::string* problem) {
  members.clear();
  TiXmlDocument doc;
  ktv::xml_read_options options;
  options.limits = ktv::kShowListXmlLimits;
  options.root = "ktv_showfile";
  const ktv::xml_read_result read = ktv::read_xml_file(path, doc, options);
  if (!read.ok()) {
    if (problem && read.status != ktv::xml_read_status::missing) {
      *problem = "LS103: " + path + " is not a show file (" + read.reason + ")";
    }
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* list = root ? root->FirstChildElement("showfilemembers") : nullptr;
  if (!list) {
    if (problem) *problem = "LS103: " + path + " is not a show file (it lists no show members)";
    return false;
  }
  for (const char* role :
       {"setfile", "preloadfile", "keystonefile", "playlistfile", "midifile", "dmxfile", "keyboardfile"}) {
    const char* value = list->Attribute(role);
    if (value && *value) members.push_back({role, value});
  }
  return true;
}

t_show_documents& show_documents() {
  static t_show_documents documents;
  return documents;
}

bool load_show_by_path(const std::string& requested, t_show_load_attendance attendance) {
  ktv_render_pause_scope pause;
  ktv_document_load_scope loading;
  std::string path = requested;
  if (path.empty()) {
    ktv_singleton_ref<ktv_configuration> config;
    path = config->get_string("/windows/misc/", "defaultshowfile", "");
  }
  if (path.empty()) return false;
  // The show's folder, its title and the recent files name it in full, whichever folder is the
  // working one later.
  if (path.front() != '/') {
    wxFileName name(wxString::FromUTF8(path));
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    path = name.GetFullPath().utf8_string();
  }
  if (const std::string refusal = show_file_refusal(path); !refusal.empty()) {
    KTV_ERROR(refusal);
    return false;
  }
  // A show nobody opened by hand asks nobody about its missing media either.
  std::optional<ktv_unattended_load_scope> unattended;
  if (attendance == t_show_load_attendance::unattended) unattended.emplace();
  struct stat st {};
  if (attendance == t_show_load_attendance::unattended && ::stat(path.c_str(), &st) != 0) {
    KTV_ERROR("LS102: Cannot open the show file " + path + ": it does not exist");
    return false;
  }
  t_show_documents& docs = show_documents();
  switch (classify_show_file(path)) {
    case t_show_file_kind::set_file: {
      const bool loaded = call_loader(docs.load_set, path, "set file");
      struct stat set_file {};
      const bool sized = ::stat(path.c_str(), &set_file) == 0 && set_file.st_size > 0;
      if (loaded && docs.mark_saved) docs.mark_saved(sized ? static_cast<size_t>(set_file.st_size) : 0);
      return loaded;
    }
    case t_show_file_kind::show_archive: {
      const bool loaded = call_loader(docs.load_show_archive, path, "show archive");
      // The comparison runs whether or not the load succeeded; the archive reader forgets the
      // project settings of an earlier show, so nothing stale is offered.
      if (docs.compare_project_settings) docs.compare_project_settings();
      if (loaded) iotimer_post_project_loaded();
      return loaded;
    }
    case t_show_file_kind::legacy_show_file: {
      std::vector<t_legacy_show_member> members;
      std::string problem;
      if (!read_legacy_show_file(path, members, &problem)) {
        if (!problem.empty()) KTV_ERROR(problem);
        return false;
      }
      for (const auto& m : members) {
        if (m.role == "setfile") call_member_loader(docs.load_set, m.path, "set file");
        if (m.role == "preloadfile") call_member_loader(docs.load_preloads, m.path, "preload file");
        if (m.role == "keystonefile") call_member_loader(docs.load_keystone, m.path, "projection mapping");
        if (m.role == "playlistfile") call_member_loader(docs.load_playlist, m.path, "playlist");
        if (m.role == "midifile") call_member_loader(docs.load_midi_mappings, m.path, "MIDI mapping");
        if (m.role == "dmxfile") call_member_loader(docs.load_dmx_mappings, m.path, "DMX mapping");
        if (m.role == "keyboardfile") call_member_loader(docs.load_keyboard_mappings, m.path, "keyboard mapping");
      }
      size_t member_bytes = 0;
      for (const auto& m : members) {
        struct stat member {};
        if (::stat(m.path.c_str(), &member) == 0 && member.st_size > 0)
          member_bytes += static_cast<size_t>(member.st_size);
      }
      if (docs.mark_saved) docs.mark_saved(member_bytes);
      iotimer_post_project_loaded();
      return true;
    }
  }
  return false;
}

bool ktvFrame::load_showfile(const wxString& file, t_show_load_attendance attendance) {
  return load_show_by_path(file.utf8_string(), attendance);
}

void ktvFrame::queue_show_load(const wxString& file, int delay_ms) {
  pending_show_ = file;
  pending_show_delay_ = delay_ms;
}

void ktvFrame::load_pending_show() {
  if (pending_show_.empty()) return;
  // Taken out first: a show that fails to load is not tried again in every frame.
  const wxString file = pending_show_;
  const int delay = pending_show_delay_;
  pending_show_.clear();
  pending_show_delay_ = -33;
  // A show that did not load does not start the playlist that is still there.
  if (!load_showfile(file, t_show_load_attendance::unattended)) return;
  if (delay > 0) {
    const std::string condition = "millis>" + std::to_string(frame_clock_millis() + delay);
    if (show_documents().start_playlist_when) show_documents().start_playlist_when(condition);
  }
}
