// The editor as the show's document: the show documents, the archive writer and reader, and the
// projection-mapping file load that OSC may ask for.

#include "editor/ktv_editor.h"

#include "core/ktv_configuration.h"
#include "core/ktv_document_load.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "editor/ktv_show_snapshot.h"
#include "editor/ktv_showarchive.h"
#include "io/ktv_iobase.h"
#include "mapping/ktv_keystone2.h"
#include "output/ktv_output_render.h"
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace {

// A link that was never set and a link that returns no document both give nullptr, so callers have
// one test to make for an absent document.
ktv_filesaveable* call(const std::function<ktv_filesaveable*()>& link) { return link ? link() : nullptr; }

// The first device of this type in g_iobase_list is taken and null entries are skipped. No match
// gives nullptr, which the show's rows treat as a document this program does not have.
ktv_filesaveable* io_document(const char* type_name) {
  for (ktv_iobase* device : g_iobase_list) {
    if (device && device->type_name() == type_name) return device;
  }
  return nullptr;
}

// The size test must come first: with a shorter s the subtraction below would wrap around. The
// casts to unsigned char are needed because tolower is undefined for negative char values.
// "Stage.KTVKEYSTONE2" ends with ".ktvkeystone2" here.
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

// One trailing slash is cut for the message only: "/shows/a/" reads "/shows/a", while "/" has size
// 1 and stays.
std::string base_path_notice(const std::string& folder) {
  return "Project base path set to " +
         (folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder);
}

}  // namespace

// Order and length matter. save_file pairs row i with kShowArchiveDocumentEntries[i], and
// load_file loads in this order and takes the front row for the set. An absent document therefore
// keeps its place as nullptr instead of being left out.
std::vector<ktv_filesaveable*> ktv_editor::get_show_documents() {
  return {call(links.set_document),
          call(links.preload_document),
          call(links.playlist_document),
          call(links.keystone_document),
          call(links.audioanalyzer_document),
          io_document("dmx"),
          io_document("midi"),
          io_document("keyboard"),
          io_document("wii"),
          io_document("timer"),
          io_document("tuio")};
}

void ktv_editor::report_loading_issues() {
  const std::vector<std::string> issues = loading_issues_take();
  if (issues.empty()) return;
  std::string text = "LS007: Issues during loading, please check log window";
  for (const std::string& issue : issues) text += "\n  " + issue;
  if (links.log_to_window) {
    links.log_to_window(text);
  } else {
    KTV_INFO(text);
  }
}

// Collects one source per archive member, then lets show_archive_write run them. While the
// documents are written their hashes gather in `written`, which becomes the new saved mark only
// after the archive write succeeded.
bool ktv_editor::save_file(const std::string& path) {
  // Tested before the base path changes, so a refused name leaves the project as it was.
  if (path.find('#') != std::string::npos) {
    KTV_ERROR("V004: Filename / filepath contains '#', cannot store to this location.");
    return false;
  }
  const std::string folder = folder_of(path);
  KTV_INFO(base_path_notice(folder));
  set_project_base_path(folder);

  // Each row of the show documents: the document writes itself; a row whose document this program
  // does not have writes the member the loaded archive held, as it was. Members of unknown names
  // follow the configuration.
  const std::vector<ktv_filesaveable*> documents = get_show_documents();
  // The pointer points into carried_members_ and holds only while that vector is unchanged, which
  // is the case throughout this save.
  const auto carried = [this](const std::string& name) -> const t_show_archive_member* {
    for (const t_show_archive_member& member : carried_members_) {
      if (member.name == name) return &member;
    }
    return nullptr;
  };
  std::vector<t_show_archive_source> sources;
  // The sources made by fingerprinted_source keep a reference to this object and fill it when they
  // run, so it has to live until show_archive_write has returned.
  t_show_fingerprint written;
  // The index serves both lists. If there is no "wii" device, row 8 is null, and a carried member
  // bearing the name of entry 8 is written in its stead; without such a member the row adds
  // nothing.
  for (size_t i = 0; i < documents.size() && i < std::size(kShowArchiveDocumentEntries); ++i) {
    if (documents[i]) {
      sources.push_back(fingerprinted_source(*documents[i], written));
    } else if (const t_show_archive_member* kept = carried(kShowArchiveDocumentEntries[i])) {
      sources.push_back(show_archive_member_sources({*kept}).front());
    }
  }
  // The configuration is first saved to its own config.xml, and those bytes are then copied into
  // the member. The inner scope releases the configuration before the file is read back. A failed
  // save, read or write returns false to the archive writer.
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
  // Carried members that bear a row's name were settled in the loop above, either by the live
  // document or by the kept copy. Adding them here again would put two members of one name into
  // the list.
  for (const t_show_archive_member& member : carried_members_) {
    const bool row = std::find(std::begin(kShowArchiveDocumentEntries), std::end(kShowArchiveDocumentEntries),
                               member.name) != std::end(kShowArchiveDocumentEntries);
    if (!row) sources.push_back(show_archive_member_sources({member}).front());
  }
  std::string error;
  if (!show_archive_write(path, sources, error)) {
    KTV_ERROR(error);
    return false;
  }
  if (links.set_current_file) links.set_current_file(path);
  // The show holds what its file holds now.
  undo_group_commit();
  add_settings_part(written);
  // The hashes come from the very bytes just written, so the mark is settled at once, without
  // writing the documents a second time. Clearing the pending flag also cancels a mark that an
  // earlier mark_show_saved call was still waiting for.
  show_mark_ = std::move(written);
  show_mark_pending_ = false;
  show_mark_skipped_ = false;
  return true;
}

// Runs in two stages. Until the archive is unpacked and the snapshot taken, a failure returns with
// the open show untouched; after that, a failure goes through the snapshot to put the documents
// back. Settings, carried members and the saved mark follow only once each document has loaded.
bool ktv_editor::load_file(const std::string& path) {
  // However the show was opened (File > Load comes here directly), its members load as parts of it.
  ktv_document_load_scope loading;
  KTV_INFO("----------- BEGIN LOADING --------------------------------------------------------");
  const auto refuse = [&](const std::string& why) {
    KTV_ERROR("LS104: The show archive " + path + " cannot be loaded: " + why + "; the open show is kept");
    failed_load_left_it_unchanged();
    return false;
  };
  const std::vector<ktv_filesaveable*> documents = get_show_documents();
  // Names in this set come back in contents.entries. What the archive holds beyond them ends up in
  // carried_members_, so that the next save can write it again.
  std::set<std::string> wanted{kShowArchiveConfigEntry};
  for (ktv_filesaveable* document : documents) {
    if (document) wanted.insert(show_archive_entry_name(document->wildcard()));
  }
  // The whole archive is checked and unpacked before anything of the open show changes, and what
  // the load will change is kept, so that a load failing on the way can put it back.
  t_show_archive_contents contents;
  std::vector<ktv_filesaveable*> changed;
  ktv_show_snapshot before;
  const std::string file_before = links.current_file ? links.current_file() : std::string();
  const std::string base_before = project_base_path();
  try {
    std::string error;
    if (!show_archive_read(path, wanted, show_archive_configured_limits(), contents, error)) {
      KTV_ERROR(error);
      failed_load_left_it_unchanged();
      return false;
    }
    for (ktv_filesaveable* document : documents) {
      // The set is emptied by every load, the others change when the archive holds them.
      if (document &&
          (document == documents.front() || contents.entries.count(show_archive_entry_name(document->wildcard())))) {
        changed.push_back(document);
      }
    }
    std::string why;
    // The result is tested only after the current file name is put back, so that a refusal also
    // leaves the right name behind.
    const bool kept = before.take(changed, why);
    // Writing the set names its file as the program's current one; the show's file stays.
    if (links.set_current_file) links.set_current_file(file_before);
    if (!kept) return refuse("the open show could not be kept while it loads (" + why + ")");
  } catch (const std::bad_alloc&) {
    // The unpacked bytes are released first, because building the refusal text needs memory too.
    // The snapshot may have been cut short after it changed the current file name, hence the reset
    // here as well.
    contents = {};
    if (links.set_current_file) links.set_current_file(file_before);
    return refuse("there is not enough memory to unpack it");
  }
  for (const std::string& notice : contents.notices) KTV_INFO(notice);

  const std::string folder = folder_of(path);
  KTV_INFO(base_path_notice(folder));
  set_project_base_path(folder);
  loading_issues_clear();
  // Stays empty as long as everything loads; a non-empty text is what triggers the way back below.
  std::string failed;  // the member whose load failed
  try {
    if (links.clear_set) links.clear_set();
    if (links.recreate_script_heap) links.recreate_script_heap();
    ktv_private_temp_folder temp;
    // Each member goes through a temporary file of its own name, which is removed before the next
    // one. A document without a member in the archive is skipped and keeps its content, except for
    // the set, which was cleared above.
    for (ktv_filesaveable* document : documents) {
      if (!document) continue;
      const std::string name = show_archive_entry_name(document->wildcard());
      const auto it = contents.entries.find(name);
      if (it == contents.entries.end()) continue;
      const std::string file = temp.path() + name;
      if (!temp.ok() || !ktv::write_file_atomically(file, it->second)) {
        failed = name + " could not be unpacked";
        break;
      }
      bool loaded = false;
      std::string why;
      {
        // Within this scope errors are logged as notices and the first is remembered. It has to be
        // read before the scope ends, since both the summary and the failure text use it.
        ktv_errors_as_info_scope as_notices;
        try {
          loaded = document->load_path(file);
        } catch (const std::bad_alloc&) {
          // Passed on to the outer handler, so that lack of memory ends the whole load with its
          // own message. Other exceptions just leave `loaded` false and fail this member.
          throw;
        } catch (const std::exception& e) {
          KTV_INFO("LS106: Loading " + name + " failed: " + e.what());
        } catch (...) {
          KTV_INFO("LS106: Loading " + name + " failed");
        }
        why = as_notices.first_error();
      }
      ::unlink(file.c_str());
      // A member that loaded while it reported a problem is named in the summary.
      if (loaded && !why.empty()) loading_issue_add(name + ": " + why);
      if (!loaded) {
        failed = name + " could not be loaded" + (why.empty() ? "" : " (" + why + ")");
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    failed = "there was not enough memory to load it";
  }
  if (!failed.empty()) {
    // Back to the show as it was: its documents, its folder, its file.
    set_project_base_path(base_before);
    // The failed load may have filled part of the set, so it is emptied again before the snapshot
    // is restored.
    if (links.clear_set) links.clear_set();
    std::string not_restored;
    const bool restored = before.restore(not_restored);
    if (links.set_current_file) links.set_current_file(file_before);
    if (restored) failed_load_left_it_unchanged();
    KTV_ERROR("LS107: The show archive " + path + " was not loaded: " + failed +
              (restored ? "; the open show is kept as it was"
                        : "; the open show could not be put back whole (" + not_restored + ")"));
    return false;
  }
  {
    // The project settings change only after the documents have loaded, which is why the way back
    // above has no settings to restore. Unreadable settings do not fail the load; they become a
    // line in the summary.
    ktv_singleton_ref<ktv_configuration> config;
    const auto it = contents.entries.find(kShowArchiveConfigEntry);
    if (it != contents.entries.end()) {
      if (!config->load_project_config_from_bytes(it->second))
        loading_issue_add("the show's settings (" + std::string(kShowArchiveConfigEntry) + ") could not be read");
    } else {
      config->clear_project_config();  // an archive without settings of its own: nothing is opened
    }
  }
  carried_members_ = std::move(contents.others);
  undo_groups_clear();
  undo_group_commit();
  // Counts the unpacked bytes of the documents this program loaded, not the settings or carried
  // members. settle_show_mark compares the sum with its 2 MB limit: at 3 MB the comparison is
  // skipped and the show counts as changed until saved.
  size_t document_bytes = 0;
  for (ktv_filesaveable* document : documents) {
    if (!document) continue;
    const auto it = contents.entries.find(show_archive_entry_name(document->wildcard()));
    if (it != contents.entries.end()) document_bytes += it->second.size();
  }
  mark_show_saved(document_bytes);
  if (links.set_current_file) links.set_current_file(path);
  // The preload places fill over the next frames: their missing media join the summary then.
  if (!links.preload_loading_pending || !links.preload_loading_pending()) report_loading_issues();
  return true;
}

// Each refusal is logged with its reason and returns false before the mapping is touched. stat
// follows links, so a link to a regular file passes, while a folder or a pipe does not.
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
  // Without a mapping document the free function of the same name does the output. The leading ::
  // is essential there, as the plain name would call this method again without end.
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

// False stands for both a missing mapping and a failed load. Unlike correction_load_guarded, it
// does not test the file's kind or ending first.
bool ktv_editor::correction_load(const std::string& path) {
  ktv_keystone2* keystone = get_keystone();
  return keystone && keystone->load_from_path(path);
}
