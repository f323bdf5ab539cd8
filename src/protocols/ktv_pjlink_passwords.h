#pragma once
// The projector passwords of this machine, keyed by host and port: one file in the settings folder
// ("pjlink_passwords.xml" beside config.xml), readable and writable by its owner alone (0600) and
// written through a temporary file and a rename. Shows, playlists, undo states, config.xml and the
// log never hold a projector password; cue items and scripts name projectors by host and find the
// password here when they play.
//
// The file keeps out other users of the machine and everybody who receives a show file; it does not
// keep out the machine's administrator (root), who can read every file.
//
// A store file that cannot be read as one is reported (PJ010), moved aside under the name
// "<file>.damaged" and replaced by an empty store at the next change. Any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class ktv_pjlink_password_store {
 public:
  explicit ktv_pjlink_password_store(std::string path);

  // The stored password; empty when none is stored.
  std::string password_for(const std::string& host, int port);
  bool has_password(const std::string& host, int port);
  // Stores (an empty password removes the entry) and, with save, writes the file at once; false
  // when the file could not be written (reported, PJ011).
  bool set_password(const std::string& host, int port, const std::string& password, bool save = true);
  bool save();
  const std::string& path() const { return path_; }

 private:
  void load_once();

  std::string path_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::pair<std::string, int>, std::string> passwords_;
};

// The program's store in the settings folder.
ktv_pjlink_password_store& pjlink_passwords();
