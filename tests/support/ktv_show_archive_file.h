#pragma once
// A show archive made by a test from files it wrote: each file goes in under the name the program
// gives the documents of its wildcard ("*.ktvplaylist" gives "ktv_saved.ktvplaylist").

#include "editor/ktv_showarchive.h"
#include "support/ktv_test_env.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test {

// The files by wildcard, and, when settings_sections is not empty, the project settings beside them
// as the editor saves them: a settings document of those sections (XML). False with error holding
// the archive writer's message when the archive could not be written.
inline bool write_show_archive_of(const std::string& path,
                                  const std::vector<std::pair<std::string, std::string>>& files, std::string& error,
                                  const std::string& settings_sections = {}) {
  std::vector<t_show_archive_source> sources;
  for (const auto& [wildcard, file] : files) {
    sources.push_back({show_archive_entry_name(wildcard), [file = file](const std::string& temp) {
                         std::error_code failed;
                         return std::filesystem::copy_file(file, temp,
                                                           std::filesystem::copy_options::overwrite_existing, failed);
                       }});
  }
  if (!settings_sections.empty()) {
    sources.push_back({"config.xml", [settings_sections](const std::string& temp) {
                         write_file(temp, "<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0>" +
                                              settings_sections + "</Configuration0></LumerantaConfiguration20>");
                         return true;
                       }});
  }
  return show_archive_write(path, sources, error);
}

inline bool write_show_archive_of(const std::string& path, const std::string& wildcard, const std::string& file,
                                  std::string& error) {
  return write_show_archive_of(path, {{wildcard, file}}, error);
}

// The show archive folder + "/show.ktv" that holds the playlist text as its playlist (written first
// to folder + "/source.ktvplaylist"); empty, with the reason in error, when it cannot be written.
inline std::string write_show_of_playlist(const std::string& folder, const std::string& playlist, std::string& error) {
  const std::string source = folder + "/source.ktvplaylist";
  write_file(source, playlist);
  const std::string show = folder + "/show.ktv";
  return write_show_archive_of(show, "*.ktvplaylist", source, error) ? show : std::string();
}

}  // namespace ktv::test
