#pragma once
// The per-user registry that KTV and its camera source share: keys such as "/media/virtual/width"
// with text values, kept in one file of the settings folder ("KTVBase.registry", vendor orvanto),
// one "key=value" line each. Readers bound what they accept; a write replaces the file through a
// temporary file and a rename, so a reader never sees half a file.

#include <map>
#include <optional>
#include <string>

namespace ktv::platform {

class user_registry {
 public:
  // The shared file in the settings folder.
  user_registry();
  // Another file (tests).
  explicit user_registry(std::string file);

  const std::string& file() const { return file_; }
  // The value of a key as the file holds it now; nothing when the file or the key is missing.
  std::optional<std::string> read(const std::string& key) const;
  // A whole number; nothing when missing or not a whole number of the int range.
  std::optional<int> read_int(const std::string& key) const;
  // Sets the key (other keys kept); false when the file cannot be written.
  bool write(const std::string& key, const std::string& value);
  bool write_int(const std::string& key, int value) { return write(key, std::to_string(value)); }
  // Removes the key (other keys kept); true when it is gone afterwards, false when the file cannot
  // be written.
  bool remove(const std::string& key);

 private:
  std::map<std::string, std::string> load() const;
  bool save(const std::map<std::string, std::string>& values);
  std::string file_;
};

}  // namespace ktv::platform
