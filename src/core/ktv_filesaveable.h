#pragma once
// The base of every document kept in a file of its own (set, preload bank, playlist, projection
// mapping, IO mappings, fixtures, the show archive ...): its current file and untitled state, the
// open and save dialogs with their filter and message, where those dialogs open, and the last folder
// and file of each kind of document across runs ("/filesaving/lastfile/" + key name). The document
// itself only says how it writes and reads a given file; a document that writes bytes itself does
// so through ktv::write_file_atomically (or ktv::write_xml_file).
//
// A load that fails leaves the document bound to the file it had before, so the next save can
// never write over the file that failed to load. GUI thread only.

#include <string>
#include <vector>

class ktv_filesaveable {
 public:
  // key_name: the document kind's key ("playlist", "set"); wildcard: the dialog filter
  // ("*.ktvplaylist"); message: the dialog's message, already translated.
  ktv_filesaveable(std::string key_name, std::string wildcard, std::string message);
  // Remembers the current file's folder and name for the next run (in the configuration in memory).
  virtual ~ktv_filesaveable();
  ktv_filesaveable(const ktv_filesaveable&) = delete;
  ktv_filesaveable& operator=(const ktv_filesaveable&) = delete;

  // Writes the document to the file; the base writes nothing and answers true.
  virtual bool save_file(const std::string& path);
  // Reads the document from the file; the base reads nothing and answers true.
  virtual bool load_file(const std::string& path);
  // Takes a list of files, as chosen in a dialog or dropped; the base answers true.
  virtual bool open_file_list(const std::vector<std::string>& paths);

  // Shows the open (or save) dialog; true when the operator confirmed, and then the chosen file is
  // the current one. prompt: a save dialog confirms before it replaces an existing file.
  bool choose_file(bool open, bool prompt);
  // Asks for a file and loads it. choose_only: only ask, leaving the chosen file current for the
  // caller. False when cancelled or when the load failed.
  bool load(bool choose_only);
  // Loads the file without asking when it exists, else asks for one.
  bool load_path(const std::string& path);
  // Saves to the current file; asks first when the document is untitled or its file is gone.
  bool save(bool prompt);
  // Always asks for a file (with the overwrite prompt), then saves. Once saved there, that file is
  // the document's own: the next save writes it without asking.
  bool save_as();
  // Saves to the path (with the document's extension appended unless it already ends with it),
  // without a dialog and without changing the current file.
  bool save_path(const std::string& path);

  const std::string& current_file() const { return current_file_; }
  const std::vector<std::string>& selected_files() const { return selected_files_; }
  bool is_untitled() const { return untitled_; }
  const std::string& key_name() const { return key_name_; }
  const std::string& wildcard() const { return wildcard_; }
  const std::string& message() const { return message_; }
  // The wildcard's text after its last "*": ".ktvplaylist" for "*.ktvplaylist".
  std::string extension() const;

  // The folder of a path with its trailing separator, and its name with extension.
  // The file the document is bound to, taken before a load of several documents and put back when
  // that load is undone.
  struct t_file_binding {
    std::string current_file;
    std::vector<std::string> selected_files;
    bool untitled = true;
  };
  t_file_binding file_binding() const { return {current_file_, selected_files_, untitled_}; }
  void restore_file_binding(t_file_binding binding) {
    current_file_ = std::move(binding.current_file);
    selected_files_ = std::move(binding.selected_files);
    untitled_ = binding.untitled;
  }

  static std::string folder_of(const std::string& path);
  // Where a file dialog starts for a document without a file yet: the user's documents folder (the
  // home folder when there is none).
  static std::string documents_folder();
  static std::string name_of(const std::string& path);

 protected:
  // Called by a load_file that failed but left the document whole as it was: the document then keeps
  // its file binding as it was, so the next save writes where it did before.
  void failed_load_left_it_unchanged() { unchanged_by_failed_load_ = true; }

 private:
  bool load_current();
  void bind_after_failed_load(std::string earlier_file, std::vector<std::string> earlier_selection,
                              bool earlier_untitled);

  std::string current_file_;
  std::vector<std::string> selected_files_;
  std::string message_;
  std::string wildcard_;
  std::string key_name_;
  bool untitled_ = true;
  bool unchanged_by_failed_load_ = false;
};
