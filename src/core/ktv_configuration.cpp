/*
 * Keeps settings as attributes in an XML tree: a section path is walked from current_root_, adding
 * elements that are missing, and the key names an attribute of the last one. Integer reads go
 * through get_int, which caches them under section and key joined; set_int drops that cache and
 * pushes fresh values into the bound atomics. compare points current_root_ at the show's document
 * for a moment, so the same getters serve both documents. The mutex is recursive because
 * operations call one another while holding it. Bindings live outside the store object, so a store
 * made later fills the same variables when it loads.
 */
#include "core/ktv_configuration.h"

#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_reader.h"
#include "platform/user_folders.h"

#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kRootName = "LumerantaConfiguration20";
constexpr const char* kTopName = "Configuration0";
constexpr int32_t kNoValue = -99999;

// Section and key are kept apart here because refresh_bindings passes them to get_int separately,
// and the joined text that indexes the map cannot be split again with certainty.
struct int_binding {
  std::atomic<int32_t>* variable;
  int32_t def;
  std::string section, key;
};
// A bool setting is stored as an integer, so a refresh reads it with get_int and stores true for
// any number but 0.
struct bool_binding {
  std::atomic<bool>* variable;
  bool def;
  std::string section, key;
};
// Program-wide, independent of store instances; changed and read under the store lock.
std::map<std::string, std::vector<int_binding>>& int_bindings() {
  // Built on the first call, so a binding made while other static objects are still being
  // constructed finds the map ready.
  static std::map<std::string, std::vector<int_binding>> m;
  return m;
}
std::map<std::string, std::vector<bool_binding>>& bool_bindings() {
  static std::map<std::string, std::vector<bool_binding>> m;
  return m;
}

bool scan_int(const char* text, int32_t& out) { return ktv::scan_int_prefix(text, out); }

// A stored number in any of the decimal forms ("30", "25fps" as 25, "1e3" as 1000, "2.5" as 2);
// values beyond 32 bits are clamped. The key's own range is its user's business.
bool scan_setting_int(const char* text, int32_t& out) {
  double value = 0;
  bool integral = true;
  if (!ktv::scan_decimal_prefix(text, value, &integral)) return false;
  // Plain integers are scanned again as integers; only forms with a fraction or an exponent go on
  // to the truncation below.
  if (integral) return ktv::scan_int_prefix(text, out);
  value = std::trunc(value);
  // The limits are compared before the cast because converting a double outside the 32-bit range
  // is undefined. "1e12" therefore gives INT32_MAX, and "-2.5", already truncated, gives -2.
  out = value >= 2147483647.0 ? INT32_MAX : (value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value));
  return true;
}
bool scan_double(const char* text, double& out) { return ktv::scan_decimal_prefix(text, out); }

// A stored text that is no number of the key's kind is replaced by the default; the operator hears
// of it once, since the default is what the key holds afterwards.
void report_not_a_number(std::string_view section, std::string_view key, const char* text, const std::string& def) {
  if (!text || !*text) return;  // an empty value is a missing one
  std::string shown(text);
  if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
  KTV_INFO("C105: The setting " + std::string(section) + std::string(key) + " holds \"" + shown +
           "\", which is not a number; the default " + def + " is used");
}

// Splits a section path at "/" and drops empty pieces.
template <class Fn>
void for_each_component(std::string_view path, Fn fn) {
  // For "/performance/" the first slash at 0 gives an empty piece that is dropped, the slash at 12
  // gives "performance", and the start at 13 equals the size and gives another empty piece. Then
  // start becomes 14 and the loop ends.
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) fn(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Accepts a null parent, so a lookup can be chained onto another one without a check in between.
TiXmlElement* first_child(TiXmlNode* parent, const std::string& name) {
  return parent ? parent->FirstChildElement(name.c_str()) : nullptr;
}

// Finds (or adds) the root and "Configuration0" elements of a document.
TiXmlElement* settings_top(TiXmlDocument& doc, bool create) {
  TiXmlElement* root = doc.FirstChildElement(kRootName);
  if (!root) {
    // Without create the document stays as it is, and null says that it lacks the expected
    // elements. A show's document is looked up this way, the store's own with create.
    if (!create) return nullptr;
    // LinkEndChild takes ownership of the new element, so the document deletes it and nobody else
    // may.
    root = doc.LinkEndChild(new TiXmlElement(kRootName))->ToElement();
  }
  TiXmlElement* top = root->FirstChildElement(kTopName);
  if (!top) {
    if (!create) return nullptr;
    top = root->LinkEndChild(new TiXmlElement(kTopName))->ToElement();
  }
  return top;
}

// Replaces a leading declaration instead of adding a second one, so repeated loads and saves leave
// one at the front. All three calls insert a copy, which is why the local object may go out of
// scope.
void put_fresh_declaration(TiXmlDocument& doc) {
  TiXmlDeclaration declaration("1.0", "UTF-8", "no");
  TiXmlNode* first = doc.FirstChild();
  if (first && first->ToDeclaration()) {
    doc.ReplaceChild(first, declaration);
  } else if (first) {
    doc.InsertBeforeChild(first, declaration);
  } else {
    doc.InsertEndChild(declaration);
  }
}

}  // namespace

ktv_configuration::ktv_configuration() : system_doc_(new TiXmlDocument), project_doc_(new TiXmlDocument) {
  // Room for the usual section and key, so that a cached integer read needs no allocation.
  cache_key_.reserve(512);
  load_file();
}

ktv_configuration::~ktv_configuration() {
  delete system_doc_;
  delete project_doc_;
}

std::string ktv_configuration::user_data_subdir(const std::string& name) {
  const std::string folder = ktv::platform::settings_folder() + "/" + name;
  ktv::platform::make_folders(folder);
  return folder + "/";
}

std::string ktv_configuration::config_directory() { return user_data_subdir("config"); }

std::string ktv_configuration::config_key_from_text(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The range test comes first, so the C locale setting cannot let bytes above 127 through. A
    // UTF-8 letter of two bytes becomes two underscores. Different texts can share a key: "a-b"
    // and "a b" both give "a_b".
    key.push_back(u < 128 && std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_');
  }
  return key;
}

void ktv_configuration::load_file() {
  // A unique_lock, since it has to be released before the end of the function for the notice about
  // a missing file.
  std::unique_lock lock(mutex_);
  path_ = config_directory() + "config.xml";

  ktv::xml_read_options options;
  options.limits = ktv::kConfigXmlLimits;
  // The file is this folder's own: a link that leads elsewhere is not followed.
  options.confine_to_folder = config_directory();
  const ktv::xml_read_result read = ktv::read_xml_file(path_, *system_doc_, options);
  switch (read.status) {
    case ktv::xml_read_status::ok:
      break;
    case ktv::xml_read_status::missing:
      first_start_ = true;
      break;
    case ktv::xml_read_status::unreadable:
      KTV_INFO("C102: Cannot read the configuration file " + path_ + " (" + read.reason +
               "), starting with default settings");
      break;
    case ktv::xml_read_status::damaged: {
      // A damaged file is never overwritten: it is kept beside the new one for the operator.
      const std::string kept = ktv::keep_damaged_file(path_);
      KTV_INFO("C101: The configuration file " + path_ + " is damaged (" + read.reason +
               "), starting with default settings" +
               (kept.empty() ? std::string(" (the damaged file could not be moved aside)")
                             : "; the damaged file was kept as " + kept));
      break;
    }
  }
  // From here on all outcomes of the read take the same path: declaration, root and top element
  // are added where they are missing. current_root_ has to be set before refresh_bindings, whose
  // get_int calls walk from it.
  put_fresh_declaration(*system_doc_);
  system_root_ = settings_top(*system_doc_, true);
  current_root_ = system_root_;
  // The bound variables follow the store from its first load on, not only from its first change.
  refresh_bindings();
  // Copied while the lock is held, because both are used after it is released.
  const bool missing = first_start_;
  const std::string path = path_;
  lock.unlock();
  // Every acquire of a store that no one holds loads the file again (KTV_ENCODER holds none for
  // long), so a missing file is told once per run, not at every access. Told outside the store's
  // lock: the once set's lock comes before the store's in KTV_ERROR.
  if (missing) KTV_INFO_ONCE("C103: No configuration file yet, starting with default settings (" + path + ")");
}

bool ktv_configuration::save() {
  std::string error;
  {
    std::lock_guard lock(mutex_);
    if (ktv::write_xml_file(path_, *system_doc_, &error)) return true;
  }
  // Reported as an error at once, outside the store lock (the error report reads the store).
  KTV_ERROR("C104: Cannot save the configuration file " + path_ + ": " + error);
  return false;
}

TiXmlElement* ktv_configuration::find_section(std::string_view section) {
  std::lock_guard lock(mutex_);
  // Starting at current_root_ rather than system_root_ is what lets compare redirect the getters.
  // A path without any piece, such as "/", returns that root itself.
  TiXmlElement* element = current_root_;
  for_each_component(section, [&](std::string_view piece) {
    const std::string name(piece);
    TiXmlElement* child = first_child(element, name);
    // Even a plain read adds the missing sections, so the getters have an element in which to
    // store their default.
    if (!child) child = element->LinkEndChild(new TiXmlElement(name))->ToElement();
    element = child;
  });
  return element;
}

const char* ktv_configuration::attribute(std::string_view section, std::string_view key) {
  TiXmlElement* element = find_section(section);
  return element ? element->Attribute(std::string(key).c_str()) : nullptr;
}

// The caller has to hold the store lock: find_section releases its own on return, and the element
// is changed after that.
void ktv_configuration::write_attribute(std::string_view section, std::string_view key, const std::string& text) {
  if (TiXmlElement* element = find_section(section)) element->SetAttribute(std::string(key), text);
}

// Looks in the cache first and goes to the document only on a miss. A text that gives no number is
// replaced by the default in the document, and the result is then cached, so later reads neither
// scan nor report again until the entry is dropped.
int32_t ktv_configuration::get_int(std::string_view section, std::string_view key, int32_t def) {
  std::lock_guard lock(mutex_);
  cache_key_.assign(section);
  cache_key_.append(key);
  if (auto it = int_cache_.find(cache_key_); it != int_cache_.end()) return it->second;

  int32_t value = kNoValue;
  if (TiXmlElement* element = find_section(section)) {
    const std::string name(key);
    const char* text = element->Attribute(name.c_str());
    if (!scan_setting_int(text, value)) {
      report_not_a_number(section, key, text, std::to_string(def));
      element->SetAttribute(name, std::to_string(def));
      // The value is read back from the attribute just written, so the caller gets what the
      // document now holds.
      scan_int(element->Attribute(name.c_str()), value);
    }
  }
  // The buffer is filled a second time because it is a shared member: a nested read on the same
  // thread, which the recursive mutex admits, could have changed it since the lookup.
  cache_key_.assign(section);
  cache_key_.append(key);
  int_cache_.emplace(cache_key_, value);
  return value;
}

bool ktv_configuration::get_bool(std::string_view section, std::string_view key, bool def) {
  return get_int(section, key, def ? 1 : 0) > 0;
}

// Reads the document on each call, without a cache. A missing value is stored in the file's
// six-digit form and read back, so a default of 0.123456789 is returned as 0.123457 from the first
// call on, the same as after a restart.
double ktv_configuration::get_double(std::string_view section, std::string_view key, double def) {
  std::lock_guard lock(mutex_);
  double value = kNoValue;
  if (TiXmlElement* element = find_section(section)) {
    const std::string name(key);
    const char* text = element->Attribute(name.c_str());
    if (!scan_double(text, value)) {
      report_not_a_number(section, key, text, format_double(def));
      element->SetAttribute(name, format_double(def));
      scan_double(element->Attribute(name.c_str()), value);
    }
  }
  return value;
}

std::string ktv_configuration::get_string(std::string_view section, std::string_view key, std::string_view def) {
  std::lock_guard lock(mutex_);
  TiXmlElement* element = find_section(section);
  if (!element) return {};
  const std::string name(key);
  const char* text = element->Attribute(name.c_str());
  // An empty text counts as missing, so a key that was set to "" yields the caller's default at
  // the next read and holds it from then on.
  if (!text || !*text) {
    element->SetAttribute(name, std::string(def));
    // Fetched again, since the earlier pointer was null or belonged to the value that has just
    // been replaced.
    text = element->Attribute(name.c_str());
  }
  return text ? text : std::string();
}

std::vector<std::string> ktv_configuration::get_string_array(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> items;
  // The array is a child element named after the key, with its items in the attributes item_0,
  // item_1 and so on. Unlike the other getters this one stores no default: a missing array just
  // gives an empty list.
  TiXmlElement* array = first_child(find_section(section), std::string(key));
  if (!array) return items;
  int32_t count = 0;
  scan_int(array->Attribute("string_array_count"), count);
  for (int32_t i = 0; i < count; ++i) {
    const char* item = array->Attribute(("item_" + std::to_string(i)).c_str());
    // A gap in the numbering becomes an empty string, so the later items keep their index.
    items.emplace_back(item ? item : "");
  }
  return items;
}

std::vector<int> ktv_configuration::get_int_list(std::string_view section, std::string_view key,
                                                 const std::vector<int>& def) {
  std::lock_guard lock(mutex_);
  std::string text = get_string(section, key, "");
  // The default is stored and then read back through the same text form, so the first call and
  // later ones parse alike. With an empty default the text stays empty and so does the result.
  if (text.empty()) {
    set_int_list(section, key, def);
    text = get_string(section, key, "");
  }
  std::vector<int> values;
  size_t start = 0;
  while (start < text.size()) {
    // Each number ends at a semicolon, and the loop stops when start reaches the end, so "1;2;"
    // gives 1 and 2 without a trailing element. An empty piece between two semicolons reads as 0.
    size_t sep = text.find(';', start);
    if (sep == std::string::npos) sep = text.size();
    values.push_back(std::atoi(text.substr(start, sep - start).c_str()));
    start = sep + 1;
  }
  return values;
}

void ktv_configuration::set_int(std::string_view section, std::string_view key, int32_t value) {
  std::lock_guard lock(mutex_);
  write_attribute(section, key, std::to_string(value));
  // Clears the integer cache as well as updating the bound variables; without it get_int would go
  // on returning the number cached before this write.
  refresh_bindings();
}

void ktv_configuration::set_bool(std::string_view section, std::string_view key, bool value) {
  // Going through set_int keeps the stored form at 1 or 0 and refreshes the bindings as well.
  set_int(section, key, value ? 1 : 0);
}

void ktv_configuration::set_double(std::string_view section, std::string_view key, double value) {
  std::lock_guard lock(mutex_);
  write_attribute(section, key, format_double(value));
}

void ktv_configuration::set_string(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  write_attribute(section, key, std::string(value));
  // A number stored as text is read anew, also by a binding of the key.
  std::string cache_key(section);
  cache_key.append(key);
  int_cache_.erase(cache_key);
  if (int_bindings().count(cache_key) || bool_bindings().count(cache_key)) refresh_bindings();
}

void ktv_configuration::set_string_array(std::string_view section, std::string_view key,
                                         const std::vector<std::string>& items) {
  std::lock_guard lock(mutex_);
  TiXmlElement* element = find_section(section);
  if (!element) return;
  const std::string name(key);
  // The old element goes first: lookups return the first child of that name, so it would hide the
  // new one, and items past the new count would stay in the file.
  if (TiXmlElement* old = first_child(element, name)) element->RemoveChild(old);
  auto array = std::make_unique<TiXmlElement>(name);
  array->SetAttribute("string_array_count", std::to_string(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array->SetAttribute("item_" + std::to_string(i), items[i]);
  // The unique_ptr gives the element up here because the tree owns it from now on.
  element->LinkEndChild(array.release());
}

void ktv_configuration::set_int_list(std::string_view section, std::string_view key, const std::vector<int>& values) {
  std::string text;
  // Each number is followed by a semicolon, the last one too: 1 and 2 become "1;2;". An empty list
  // becomes an empty text, which get_int_list takes as missing and fills with its own default.
  for (int v : values) text += std::to_string(v) + ";";
  set_string(section, key, text);
}

TiXmlElement ktv_configuration::get_section_copy(std::string_view section) {
  std::lock_guard lock(mutex_);
  TiXmlElement* element = find_section(section);
  // The copy is made under the lock and belongs to the caller, who can walk it without holding the
  // store.
  return element ? TiXmlElement(*element) : TiXmlElement("");
}

// The source must not lie inside this section, since Clear deletes the section's children before
// the source is read. The children are inserted as copies, so the source keeps its own.
void ktv_configuration::replace_section_children(std::string_view section, const TiXmlElement& source) {
  std::lock_guard lock(mutex_);
  TiXmlElement* element = find_section(section);
  if (!element) return;
  element->Clear();
  for (const TiXmlNode* child = source.FirstChild(); child; child = child->NextSibling()) {
    element->InsertEndChild(*child);
  }
}

void ktv_configuration::remove_section(std::string_view section) {
  std::lock_guard lock(mutex_);
  TiXmlElement* element = find_section(section);
  // The top element itself stays, because the root pointers of the store refer to it. Since
  // find_section adds what is missing, removing an absent section creates and deletes it, while
  // parents added on the way remain.
  if (element && element != current_root_ && element->Parent()) element->Parent()->RemoveChild(element);
}

// One key may have several bindings, each with its own variable and default; they are kept in a
// vector under the joined key. The variable is stored once here, so it is valid when the call
// returns and does not wait for the next change.
int32_t ktv_configuration::bind_int(std::string_view section, std::string_view key, int32_t def,
                                    std::atomic<int32_t>* variable) {
  std::lock_guard lock(mutex_);
  std::string cache_key(section);
  cache_key.append(key);
  int_bindings()[cache_key].push_back({variable, def, std::string(section), std::string(key)});
  const int32_t value = get_int(section, key, def);
  variable->store(value);
  return value;
}

bool ktv_configuration::bind_bool(std::string_view section, std::string_view key, bool def,
                                  std::atomic<bool>* variable) {
  std::lock_guard lock(mutex_);
  std::string cache_key(section);
  cache_key.append(key);
  bool_bindings()[cache_key].push_back({variable, def, std::string(section), std::string(key)});
  const bool value = get_int(section, key, def ? 1 : 0) != 0;
  variable->store(value);
  return value;
}

// The cache has to be emptied first, or get_int would hand back the numbers from before the
// change. Reading through get_int also puts a bound key that has vanished back into the document.
void ktv_configuration::refresh_bindings() {
  std::lock_guard lock(mutex_);
  int_cache_.clear();
  for (auto& [cache_key, entries] : int_bindings()) {
    for (auto& b : entries) b.variable->store(get_int(b.section, b.key, b.def));
  }
  for (auto& [cache_key, entries] : bool_bindings()) {
    for (auto& b : entries) b.variable->store(get_int(b.section, b.key, b.def ? 1 : 0) != 0);
  }
}

bool ktv_configuration::load_project_config(const std::string& archive_path) {
  wxFFileInputStream file(wxString::FromUTF8(archive_path));
  // An archive that cannot be opened is treated like one without a configuration: the previous
  // show's settings are dropped and the result is true.
  if (!file.IsOk()) {
    clear_project_config();
    return true;
  }
  wxZipInputStream zip(file);
  std::unique_ptr<wxZipEntry> entry;
  // The comma expression frees the previous entry, takes ownership of the next one and ends the
  // loop when there is none.
  while (entry.reset(zip.GetNextEntry()), entry) {
    if (entry->GetInternalName() != "config.xml") continue;
    std::string bytes;
    char buffer[65536];
    // Stops soon after the size limit is passed, at most one buffer beyond it, so an entry that
    // unpacks to a huge size cannot fill the memory.
    while (zip.CanRead() && bytes.size() <= ktv::kConfigXmlLimits.max_bytes) {
      zip.Read(buffer, sizeof buffer);
      const size_t n = zip.LastRead();
      if (n == 0) break;
      bytes.append(buffer, n);
    }
    return load_project_config_from_bytes(bytes);
  }
  clear_project_config();
  return true;
}

void ktv_configuration::clear_project_config() {
  std::lock_guard lock(mutex_);
  // Reset along with the document, because it points to an element that Clear deletes.
  project_root_ = nullptr;
  project_doc_->Clear();
}

bool ktv_configuration::load_project_config_from_bytes(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  project_root_ = nullptr;
  project_doc_->Clear();
  ktv::xml_read_options options;
  options.limits = ktv::kConfigXmlLimits;
  const ktv::xml_read_result read = ktv::parse_xml_text(bytes, *project_doc_, options);
  if (!read.ok()) {
    KTV_INFO("C106: The show's configuration is damaged (" + read.reason + "); it is not compared");
    return false;
  }
  // Well-formed XML without the expected root elements leaves this null: the load still returns
  // true, but has_project_config is false and comparisons are refused.
  project_root_ = settings_top(*project_doc_, false);
  return true;
}

bool ktv_configuration::has_project_config() {
  std::lock_guard lock(mutex_);
  return project_root_ != nullptr;
}

// Runs the same read twice, first on the system document and then on the show's, by switching
// current_root_. The lock is held throughout, so no other thread can read or write settings while
// the root points to the show. Without a show configuration it returns false and leaves both
// outputs untouched.
template <class T, class Read>
bool ktv_configuration::compare(std::string_view section, std::string_view key, Read read, T& system_value,
                                T& project_value) {
  std::lock_guard lock(mutex_);
  if (!project_root_) return false;
  current_root_ = system_root_;
  system_value = read();
  // Cache entries do not say which document they came from, so the system's number would be
  // returned for the show too if it stayed.
  int_cache_.clear();
  current_root_ = project_root_;
  project_value = read();
  // Cleared again, so that the show's numbers do not answer later reads of the system settings.
  int_cache_.clear();
  current_root_ = system_root_;
  return true;
}

bool ktv_configuration::compare_int(std::string_view section, std::string_view key, int32_t def, int32_t& system_value,
                                    int32_t& project_value) {
  // A key that the show lacks compares as the default, which get_int also writes into the show's
  // document in memory.
  return compare(
      section, key, [&] { return get_int(section, key, def); }, system_value, project_value);
}

bool ktv_configuration::compare_double(std::string_view section, std::string_view key, double def, double& system_value,
                                       double& project_value) {
  return compare(
      section, key, [&] { return get_double(section, key, def); }, system_value, project_value);
}

bool ktv_configuration::compare_string(std::string_view section, std::string_view key, std::string_view def,
                                       std::string& system_value, std::string& project_value) {
  // Since get_string takes an empty text as missing, an empty value on either side is compared as
  // the default.
  return compare(
      section, key, [&] { return get_string(section, key, def); }, system_value, project_value);
}

std::string ktv_configuration::format_double(double value) { return ktv::format_real(value); }
