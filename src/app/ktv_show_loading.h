#pragma once
// Opening a whole show by path. The path's kind decides who loads it: a set file, a show archive, or
// a legacy XML show file that lists member documents. The documents themselves belong to their
// subsystems, which register their loaders here when they are created (the set, the editor's show
// archive, preload bank, keystone and playlist, the MIDI, DMX and keyboard mappings).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class t_show_file_kind { set_file, show_archive, legacy_show_file };

// By extension, exactly as written: ".kqs" a set file, ".ktv" a show archive, anything else is read
// as a legacy show file.
t_show_file_kind classify_show_file(const std::string& path);

// The member documents of a legacy show file, in the order they are loaded; empty entries are left
// out. False when the file cannot be read or is not a legacy show file; problem (when given) then
// holds the coded message for the operator, empty when the file is simply not there.
struct t_legacy_show_member {
  std::string role;  // "setfile", "preloadfile", "keystonefile", "playlistfile", "midifile", "dmxfile", "keyboardfile"
  std::string path;
};
bool read_legacy_show_file(const std::string& path, std::vector<t_legacy_show_member>& members,
                           std::string* problem = nullptr);

// The most bytes a show file of the kind may have.
uint64_t show_file_size_bound(t_show_file_kind kind);
// The coded message that refuses the path before anything is opened: a FIFO, a device, a folder or
// a file too large for its kind. Empty when the path may be opened (also when it does not exist:
// its document then asks for another file).
std::string show_file_refusal(const std::string& path);

// Loaders of the documents a show consists of; an empty one means its subsystem is not there.
struct t_show_documents {
  std::function<bool(const std::string&)> load_set;           // clears the set first
  std::function<bool(const std::string&)> load_show_archive;  // the editor's show document
  std::function<void()> compare_project_settings;             // after every show archive load
  std::function<bool(const std::string&)> load_preloads;
  std::function<bool(const std::string&)> load_keystone;
  std::function<bool(const std::string&)> load_playlist;
  std::function<bool(const std::string&)> load_midi_mappings;
  std::function<bool(const std::string&)> load_dmx_mappings;
  std::function<bool(const std::string&)> load_keyboard_mappings;
  // Starts the editor's playlist once the frame clock passes the condition text ("millis>" + time).
  std::function<void(const std::string& condition)> start_playlist_when;
  // Whether the show holds what its file holds (the editor's show mark): mark_saved makes the show
  // as it stands the one compared with (after a load of a set or legacy show file, a new show, the
  // start-up); settle_mark is called at the end of every frame and answers true when it took the
  // mark; changed_parts names the parts of the show that a save would write otherwise.
  // mark_saved's argument is the size of the show's documents as their files hold them (0 for a new
  // show); empty keeps the size known of the show that stands (the start-up's mark after its load).
  std::function<void(std::optional<size_t> document_bytes)> mark_saved;
  std::function<bool()> settle_mark;
  // The project's values the operator took in the settings-mismatch table are part of the load: the
  // mark's settings become the ones that stand now, and nothing else of the mark changes.
  std::function<void()> settings_settled;
  std::function<std::vector<std::string>()> changed_parts;
};
t_show_documents& show_documents();

// Who waits for a show load: an operator, who may be asked for another file when the named one is
// not there, or nobody (the start-up, a cue), where a missing file is refused with its message.
enum class t_show_load_attendance { attended, unattended };

// Loads a show by path; an empty path loads "/windows/misc/" "defaultshowfile". Frames pause
// meanwhile. True when the show's documents were read.
bool load_show_by_path(const std::string& path, t_show_load_attendance attendance = t_show_load_attendance::attended);
