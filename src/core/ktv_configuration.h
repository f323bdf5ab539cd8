#pragma once
// The configuration store: one XML file per user ("config.xml", root "LumerantaConfiguration20",
// settings below "Configuration0"), held in memory and read and written through typed operations on
// a section path and a key ("/performance/" + "framerate").
//
// The file is read through the bounded XML reader; a file past its bounds, or one that is no regular
// file of the settings folder, is kept beside as damaged and the store starts with defaults.
//
// Reading a key that is missing (or, for texts, empty) stores its default, so after a feature has run
// once every key it uses is in the file. Integer reads are cached. Hot settings are bound to atomic
// variables that the store keeps current. A second, read-only document holds the configuration of
// the last loaded show archive for the project-versus-system comparison.
//
// Reach it only through ktv_singleton_ref<ktv_configuration>: the first acquire loads the file, the
// last release deletes the store without saving. Every operation locks the store; any thread may use
// it. Texts are UTF-8. The main canvas holds one reference from its GL set-up to its GL shut-down,
// which saves, so the store in memory lives for the whole run.

#include "core/ktv_ptr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class ktv_configuration {
 public:
  ktv_configuration();
  ~ktv_configuration();
  ktv_configuration(const ktv_configuration&) = delete;
  ktv_configuration& operator=(const ktv_configuration&) = delete;

  // Writes the system document to the file it was loaded from, through a temporary file and a
  // rename. False (with the reason reported as an error at once) when the file could not be
  // written. Not to be called while holding lock(): the error report reads the store.
  bool save();
  // The full path of config.xml.
  const std::string& file_path() const { return path_; }
  // True when there was no configuration file when the store was made: the program's first start.
  bool first_start() const { return first_start_; }

  // <settings folder>/<name>/, created with all missing parents; ends with "/".
  static std::string user_data_subdir(const std::string& name);
  // The folder of config.xml.
  static std::string config_directory();
  // Every character that is not an ASCII letter or digit becomes "_", then lower case:
  // "My Camera #1" -> "my_camera__1".
  static std::string config_key_from_text(std::string_view text);

  // Typed reads; each writes the default when the key is missing or unreadable. Numbers are read in
  // the decimal forms ("30", "25fps" as 25, "2.5", "1e3" as 1000); a stored text that is no number
  // gives the default with one notice naming the key.
  int32_t get_int(std::string_view section, std::string_view key, int32_t def);
  bool get_bool(std::string_view section, std::string_view key, bool def);
  double get_double(std::string_view section, std::string_view key, double def);
  std::string get_string(std::string_view section, std::string_view key, std::string_view def);
  std::vector<std::string> get_string_array(std::string_view section, std::string_view key);
  std::vector<int> get_int_list(std::string_view section, std::string_view key, const std::vector<int>& def);

  // Writes; none of them saves the file.
  void set_int(std::string_view section, std::string_view key, int32_t value);
  void set_bool(std::string_view section, std::string_view key, bool value);
  void set_double(std::string_view section, std::string_view key, double value);
  void set_string(std::string_view section, std::string_view key, std::string_view value);
  void set_string_array(std::string_view section, std::string_view key, const std::vector<std::string>& items);
  void set_int_list(std::string_view section, std::string_view key, const std::vector<int>& values);

  // Sections and sub-trees. find_section makes missing elements; the pointer is valid while the
  // store lives and the section is not removed, and may only be used while holding lock().
  TiXmlElement* find_section(std::string_view section);
  // A deep copy of the section element with its attributes and children.
  TiXmlElement get_section_copy(std::string_view section);
  // Replaces every child node of the section (its attributes stay) by copies of element's children.
  void replace_section_children(std::string_view section, const TiXmlElement& element);
  void remove_section(std::string_view section);

  // Bindings: the variable is set now and kept current by every set_int/set_bool. A binding never
  // ends, so bind only variables that live as long as the process. A bound key that disappears is
  // written back with the binding's own default.
  int32_t bind_int(std::string_view section, std::string_view key, int32_t def, std::atomic<int32_t>* variable);
  bool bind_bool(std::string_view section, std::string_view key, bool def, std::atomic<bool>* variable);
  void refresh_bindings();

  // Project configuration of a show archive (a zip with the entry "config.xml").
  // True unless the archive's configuration cannot be parsed. An archive without a configuration
  // forgets the previous project configuration, so a later comparison never offers another show's
  // settings.
  bool load_project_config(const std::string& archive_path);
  // The same from the bytes of a configuration file (the archive reader may already hold them).
  bool load_project_config_from_bytes(std::string_view bytes);
  // Forgets the project configuration: the show that loads now has none of its own.
  void clear_project_config();
  bool has_project_config();
  bool compare_int(std::string_view section, std::string_view key, int32_t def, int32_t& system_value,
                   int32_t& project_value);
  bool compare_double(std::string_view section, std::string_view key, double def, double& system_value,
                      double& project_value);
  bool compare_string(std::string_view section, std::string_view key, std::string_view def, std::string& system_value,
                      std::string& project_value);

  // The store lock, for callers that walk a section element themselves.
  std::recursive_mutex& lock() { return mutex_; }

  // Real-number form of the file: six significant digits, shortest form, "." as decimal point.
  static std::string format_double(double value);

 private:
  void load_file();
  const char* attribute(std::string_view section, std::string_view key);
  void write_attribute(std::string_view section, std::string_view key, const std::string& text);
  template <class T, class Read>
  bool compare(std::string_view section, std::string_view key, Read read, T& system_value, T& project_value);

  mutable std::recursive_mutex mutex_;  // guards everything below
  std::string path_;
  TiXmlDocument* system_doc_;
  TiXmlDocument* project_doc_;
  TiXmlElement* system_root_ = nullptr;
  TiXmlElement* project_root_ = nullptr;
  TiXmlElement* current_root_ = nullptr;
  std::map<std::string, int32_t, std::less<>> int_cache_;
  std::string cache_key_;  // reused buffer for cache lookups
  bool first_start_ = false;
};
