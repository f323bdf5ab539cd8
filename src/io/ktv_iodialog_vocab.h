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
