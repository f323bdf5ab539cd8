#pragma once
// A show archive made by a test from one file it wrote: the file goes in under the name the
// program gives the documents of its wildcard ("*.ktvplaylist" gives "ktv_saved.ktvplaylist").

#include "editor/ktv_showarchive.h"
#include "support/ktv_test_env.h"

#include <cstdlib>
#include <string>

namespace ktv::test {

// False with error holding the archive writer's message when the archive could not be written.
inline bool write_show_archive_of(const std::string& path, const std::string& wildcard, const std::string& file,
                                  std::string& error) {
  return show_archive_write(path,
                            {{show_archive_entry_name(wildcard),
                              [&](const std::string& temp) {
                                return std::system(("cp '" + file + "' '" + temp + "'").c_str()) == 0;
                              }}},
                            error);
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
