/*
 * Binds a document to a file and runs its open and save dialogs around the virtual save_file and
 * load_file. The loading paths note the current binding, let choose_file or the given path set a
 * new one, and load through load_current; a failure puts the old binding back. Loading and saving
 * clear the untitled flag only on success, and while it is set save asks for a file. The
 * constructor and destructor carry the last file, and choose_file the dialog position, through the
 * shared configuration.
 */
#include "core/ktv_filesaveable.h"

#include "core/ktv_configuration.h"
#include "core/ktv_dialog_provider.h"
#include "platform/user_folders.h"

#include <wx/filefn.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kLastFileSection = "/filesaving/lastfile/";
constexpr const char* kDialogSection = "filedialogproperties";
// The name under which a show archive stores a member document while it is read.
constexpr const char* kArchiveMemberName = "ktv_saved";

}  // namespace

ktv_filesaveable::ktv_filesaveable(std::string key_name, std::string wildcard, std::string message)
    : message_(std::move(message)), wildcard_(std::move(wildcard)), key_name_(std::move(key_name)) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = kLastFileSection + key_name_;
  // The stored folder ends in a slash, so the two parts join into a path. The document still
  // starts untitled, so its first save asks and merely offers this file.
  current_file_ = config->get_string(section, "lastdirname", "") + config->get_string(section, "lastfilename", "");
}

ktv_filesaveable::~ktv_filesaveable() {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = kLastFileSection + key_name_;
  config->set_string(section, "lastfilename", name_of(current_file_));
  config->set_string(section, "lastdirname", folder_of(current_file_));
}

bool ktv_filesaveable::save_file(const std::string&) { return true; }
bool ktv_filesaveable::load_file(const std::string&) { return true; }
bool ktv_filesaveable::open_file_list(const std::vector<std::string>&) { return true; }

std::string ktv_filesaveable::documents_folder() {
  const wxString documents = wxStandardPaths::Get().GetDocumentsDir();
  if (!documents.empty() && wxDirExists(documents)) return documents.utf8_string();
  return wxGetHomeDir().utf8_string();
}

std::string ktv_filesaveable::folder_of(const std::string& path) {
  // "/shows/a.xml" gives "/shows/" here and "a.xml" from name_of; the slash is kept so that the
  // two add up to the path again.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ktv_filesaveable::name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ktv_filesaveable::extension() const {
  // The last star counts: "*.a;*.b" gives ".b", and a filter without a star gives nothing.
  const size_t star = wildcard_.rfind('*');
  return star == std::string::npos ? std::string() : wildcard_.substr(star + 1);
}

bool ktv_filesaveable::choose_file(bool open, bool prompt) {
  ktv_dialog_provider* provider = get_dialog_provider();
  if (!provider) return false;
  t_file_dialog_request request;
  {
    ktv_singleton_ref<ktv_configuration> config;
    request.x = config->get_int(kDialogSection, key_name_ + "posx", 10);
    request.y = config->get_int(kDialogSection, key_name_ + "posy", 10);
  }
  keep_dialog_on_screen(request.x, request.y, provider->screen_areas());
  request.open = open;
  request.overwrite_prompt = !open && prompt;
  request.message = message_ + " ";
  request.folder = folder_of(current_file_);
  // Drops the trailing slash but leaves the root folder "/" as it is.
  if (request.folder.size() > 1) request.folder.pop_back();
  // A document without a file of its own yet starts in the user's documents, never in the program's
  // folder (the toolkit's choice for no folder).
  if (request.folder.empty() || !wxDirExists(wxString::FromUTF8(request.folder))) request.folder = documents_folder();
  request.file = name_of(current_file_);
  request.wildcard = wildcard_;

  const t_file_dialog_answer answer = provider->show_file_dialog(request);
  // Cancelling leaves the current file, the selection and the stored position as they were.
  if (!answer.confirmed || answer.paths.empty()) return false;
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int(kDialogSection, key_name_ + "posx", answer.x);
    config->set_int(kDialogSection, key_name_ + "posy", answer.y);
  }
  current_file_ = answer.paths.front();
  selected_files_ = answer.paths;
  return true;
}

bool ktv_filesaveable::load_current() {
  // Copies, because load_file gets a reference and may change this object's binding while it
  // reads.
  const std::string file = current_file_;
  const std::vector<std::string> files = selected_files_;
  // A mark left by an earlier failed load must not count for this one.
  unchanged_by_failed_load_ = false;
  return load_file(file) && open_file_list(files);
}

void ktv_filesaveable::bind_after_failed_load(std::string earlier_file, std::vector<std::string> earlier_selection,
                                              bool earlier_untitled) {
  // The document is bound to its earlier file again. Unless it says the failed load left it whole as
  // it was, what it holds now may be part of the failed file, so the next save asks where to write
  // instead of replacing either file.
  current_file_ = std::move(earlier_file);
  selected_files_ = std::move(earlier_selection);
  untitled_ = unchanged_by_failed_load_ ? earlier_untitled : true;
}

bool ktv_filesaveable::load(bool choose_only) {
  // Taken before the dialog, since choose_file overwrites the file and the selection as soon as
  // the operator confirms.
  const std::string earlier_file = current_file_;
  const std::vector<std::string> earlier_selection = selected_files_;
  const bool earlier_untitled = untitled_;
  if (!choose_file(true, false)) return false;
  // The untitled flag is left alone here, as nothing has been loaded yet.
  if (choose_only) return true;
  if (!load_current()) {
    bind_after_failed_load(earlier_file, earlier_selection, earlier_untitled);
    return false;
  }
  untitled_ = false;
  return true;
}

bool ktv_filesaveable::load_path(const std::string& path) {
  const std::string earlier_file = current_file_;
  const std::vector<std::string> earlier_selection = selected_files_;
  const bool earlier_untitled = untitled_;
  if (ktv::platform::file_exists(path)) {
    current_file_ = path;
    // The selection shrinks to this one file, so open_file_list does not get the files of an
    // earlier dialog.
    selected_files_ = {path};
  } else if (!choose_file(true, false)) {
    return false;
  }
  if (!load_current()) {
    bind_after_failed_load(earlier_file, earlier_selection, earlier_untitled);
    return false;
  }
  // A member taken out of a show archive is not bound to the temporary file it came from.
  if (name_of(path).rfind(kArchiveMemberName, 0) == 0) current_file_.clear();
  untitled_ = false;
  return true;
}

bool ktv_filesaveable::save(bool prompt) {
  if (untitled_ || !ktv::platform::file_exists(current_file_)) {
    if (!choose_file(false, prompt)) return false;
  }
  if (!save_file(std::string(current_file_))) return false;
  // Reached only after the write succeeded, so an untitled document whose save failed asks again
  // next time.
  untitled_ = false;
  return true;
}

bool ktv_filesaveable::save_as() {
  if (!choose_file(false, true)) return false;
  if (!save_file(std::string(current_file_))) return false;
  untitled_ = false;
  return true;
}

bool ktv_filesaveable::save_path(const std::string& path) {
  // The untitled flag stays too, so an untitled document saved this way still asks at its next
  // save.
  return save_file(save_name_with_extension(path, extension()));
}
