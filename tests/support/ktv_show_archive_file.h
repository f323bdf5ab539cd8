#pragma once
// A show archive made by a test from one file it wrote: the file goes in under the name the
// program gives the documents of its wildcard ("*.ktvplaylist" gives "ktv_saved.ktvplaylist").

#include "editor/ktv_showarchive.h"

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

}  // namespace ktv::test
