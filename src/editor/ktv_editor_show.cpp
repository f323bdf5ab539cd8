// The editor as the show's document: the show documents, the archive writer and reader, and the
// projection-mapping file load that OSC may ask for.

#include "editor/ktv_editor.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "editor/ktv_showarchive.h"
#include "io/ktv_iobase.h"
#include "mapping/ktv_keystone2.h"
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

ktv_filesaveable* call(const std::function<ktv_filesaveable*()>& link) { return link ? link() : nullptr; }

ktv_filesaveable* io_document(const char* type_name) {
  for (ktv_iobase* device : g_iobase_list) {
    if (device && device->type_name() == type_name) return device;
  }
  return nullptr;
}

bool ends_with_nocase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<ktv_filesaveable*> ktv_editor::get_show_documents() {
  return {call(links.set_document),      call(links.preload_document),       call(links.playlist_document),
          call(links.keystone_document), call(links.audioanalyzer_document), io_document("dmx"),
          io_document("midi"),           io_document("keyboard"),            io_document("wii"),
          io_document("timer"),          io_document("tuio")};
}

void ktv_editor::report_loading_issues(bool issues) {
  if (!issues) return;
  const std::string text = "LS007: Issues during loading, please check log window";
  if (links.log_to_window) {
    links.log_to_window(text);
  } else {
    KTV_INFO(text);
  }
}

bool ktv_editor::save_file(const std::string& path) {
  if (path.find('#') != std::string::npos) {
    KTV_ERROR("V004: Filename / filepath contains '#', cannot store to this location.");
    return false;
  }
  const std::string folder = folder_of(path);
  KTV_INFO("Project base bath set to " + (folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder));
  set_project_base_path(folder);

  std::vector<t_show_archive_source> sources = show_archive_sources(get_show_documents());
  sources.push_back({kShowArchiveConfigEntry, [](const std::string& temp) {
                       std::string config_file;
                       {
                         ktv_singleton_ref<ktv_configuration> config;
                         if (!config->save()) return false;
                         config_file = ktv_configuration::config_directory() + "config.xml";
                       }
                       const std::optional<std::string> bytes = ktv::read_whole_file(config_file);
                       return bytes && ktv::write_file_atomically(temp, *bytes);
                     }});
  std::string error;
  if (!show_archive_write(path, sources, error)) {
    KTV_ERROR(error);
    return false;
  }
  if (links.set_current_file) links.set_current_file(path);
  return true;
}

bool ktv_editor::load_file(const std::string& path) {
  KTV_INFO("----------- BEGIN LOADING --------------------------------------------------------");
  const std::vector<ktv_filesaveable*> documents = get_show_documents();
  std::set<std::string> wanted {kShowArchiveConfigEntry};
  for (ktv_filesaveable* document : documents) {
    if (document) wanted.insert(show_archive_entry_name(document->wildcard()));
  }
  // The whole archive is checked before anything of the open show changes.
  t_show_archive_contents contents;
  std::string error;
  if (!show_archive_read(path, wanted, t_show_archive_limits {}, contents, error)) {
    KTV_ERROR(error);
    return false;
  }
  for (const std::string& notice : contents.notices) KTV_INFO(notice);

  const std::string folder = folder_of(path);
  KTV_INFO("Project base bath set to " + (folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder));
  set_project_base_path(folder);
  bool issues = false;
  {
    ktv_singleton_ref<ktv_configuration> config;
    const auto it = contents.entries.find(kShowArchiveConfigEntry);
    if (it != contents.entries.end()) {
      if (!config->load_project_config_from_bytes(it->second)) issues = true;
    } else {
      config->load_project_config(std::string());
    }
  }
  if (links.clear_set) links.clear_set();
  if (links.recreate_script_heap) links.recreate_script_heap();

  ktv_private_temp_folder temp;
  for (ktv_filesaveable* document : documents) {
    if (!document) continue;
    const std::string name = show_archive_entry_name(document->wildcard());
    const auto it = contents.entries.find(name);
    if (it == contents.entries.end()) continue;
    const std::string file = temp.path() + name;
    if (!temp.ok() || !ktv::write_file_atomically(file, it->second)) {
      KTV_INFO("LS106: The show document " + name + " could not be unpacked; it keeps what it held");
      issues = true;
      continue;
    }
    {
      ktv_errors_as_info_scope as_notices;
      try {
        if (!document->load_path(file)) issues = true;
      } catch (const std::exception& e) {
        KTV_INFO("LS106: Loading " + name + " failed: " + e.what());
        issues = true;
      } catch (...) {
        KTV_INFO("LS106: Loading " + name + " failed");
        issues = true;
      }
    }
    ::unlink(file.c_str());
  }
  undo_groups_clear();
  if (links.set_current_file) links.set_current_file(path);
  report_loading_issues(issues);
  return true;
}

bool ktv_editor::correction_load_guarded(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    KTV_INFO("IO025: load_keystonefile refused: " + why);
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("no such file");
  if (!ends_with_nocase(path, ".ktvkeystone2")) return refuse("not a file of that kind");
  ktv_filesaveable* keystone = call(links.keystone_document);
  if (!keystone) return refuse("no projection mapping in this program");
  return keystone->load_path(path);
}

// ---- the projection mapping ----

void ktv_editor::keystone_render_output(unsigned int target) {
  if (ktv_keystone2* keystone = get_keystone()) {
    keystone->render_output(target);
  } else {
    ::keystone_render_output(target);
  }
}

void ktv_editor::keystone_delete_element(const ktv_wptr<ktv_keystone2element>& element) {
  if (ktv_keystone2* keystone = get_keystone()) keystone->delete_element(element);
}

void ktv_editor::keystone_swap_elements(int mode) {
  if (ktv_keystone2* keystone = get_keystone()) keystone->swap_elements(mode);
}

void ktv_editor::keystone_duplicate_selected() {
  if (ktv_keystone2* keystone = get_keystone()) keystone->duplicate_selected();
}

void ktv_editor::keystone_reset() {
  if (ktv_keystone2* keystone = get_keystone()) keystone->reset();
}

bool ktv_editor::correction_load(const std::string& path) {
  ktv_keystone2* keystone = get_keystone();
  return keystone && keystone->load_from_path(path);
}
