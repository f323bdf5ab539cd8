#pragma once
// What the panels' labels need. A panel tells, as it is drawn, the width (GUI pixels) that its widest
// row of labels needs in the current font and the width it has; the main layout keeps a column at
// least as wide as its panels need, and a developer who asked for diagnostics (KTV_DEBUG) reads each
// panel's figures whenever they change: "layout: Output needs 431 px, has 568 px". A panel whose
// need is larger than what it has cuts a label. GUI thread only.

#include <string>
#include <vector>

void imgui_layout_note(const std::string& panel, float needed, float has);
// The latest need of a panel; 0 when it was never drawn.
float imgui_layout_needed(const std::string& panel);
// The largest need among the panels.
float imgui_layout_needed_of(const std::vector<std::string>& panels);
// The smallest room to spare (has - needed, negative while a label is cut) among the panels that were
// drawn; nothing drawn yet: 0.
float imgui_layout_spare_of(const std::vector<std::string>& panels);
// What a label with its frame needs: the text width in the current font plus the frame padding on
// both sides ("##" and what follows are not shown).
float imgui_label_width(const std::string& label);
