#pragma once
// A stored choice (a network card, a MIDI port) that this machine does not have at the moment stays
// the operator's choice: the list shows it as an extra entry marked " (not connected)", selected,
// and the entry gives the stored text back, so confirming a dialog while hardware is unplugged
// keeps the setting instead of dropping or blanking it. GUI thread.

#include <string>

class wxItemContainer;

// Appends the stored text as a marked entry; its position.
int append_kept_entry(wxItemContainer* list, const std::string& stored);
// The setting an entry stands for: the stored text of a kept entry, the entry's text otherwise.
std::string entry_setting(const wxItemContainer* list, unsigned position);
