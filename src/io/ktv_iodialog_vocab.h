#pragma once
// The fixed lists of the IO dialog's "Do Action" fields: the value behaviour names (a name's
// place is the type number a mapping line stores), and the receiver, time and value suggestions.
// Built at start-up, never changed. The behaviour names pass through the translation lookup when
// they are built, before any catalogue is loaded, so they keep the texts given here.

#include <string>
#include <vector>

// 14 names, type 0 to 13; types 4 and 5 share the name "(reserved)".
const std::vector<std::string>& io_value_behaviour_names();
// 154 widget addresses in 13 groups, a "--------" entry between two groups.
const std::vector<std::string>& io_receiver_suggestions();
// Milliseconds.
const std::vector<std::string>& io_time_suggestions();
const std::vector<std::string>& io_value_suggestions();

// Which of the fields Time and Value a behaviour uses, by the text in the Type field (compared with
// the names above; a text that is no name enables both).
struct t_io_behaviour_fields {
  bool time = true;
  bool value = true;
  bool operator==(const t_io_behaviour_fields&) const = default;
};
t_io_behaviour_fields io_behaviour_fields(const std::string& type_text);

// The script editor's completion list for a word typed (at least three characters): the texts of
// every group whose beginning the word starts with ("pri", "on_", "ktv", "pjl", "med" with the
// live media paths given, "ptz"), each ending in a blank, the blank separating entries; without
// any, the reserved words of the script language.
std::string io_completion_list(const std::string& word, const std::vector<std::string>& live_media_paths);
// The reserved words (the editor's keyword set 0).
extern const char* const kIoReservedWords;
