#include "widgets/ktv_kept_entries.h"

#include <wx/clntdata.h>
#include <wx/ctrlsub.h>
#include <wx/intl.h>

namespace {

// Marks the entries that stand for a stored text no device has now.
class kept_text : public wxClientData {
 public:
  explicit kept_text(std::string text) : text(std::move(text)) {}
  std::string text;
};

}  // namespace

int append_kept_entry(wxItemContainer* list, const std::string& stored) {
  return list->Append(wxString::FromUTF8(stored) + _(" (not connected)"), new kept_text(stored));
}

std::string entry_setting(const wxItemContainer* list, unsigned position) {
  if (list->HasClientObjectData()) {
    if (auto* kept = dynamic_cast<const kept_text*>(list->GetClientObject(position))) return kept->text;
  }
  return list->GetString(position).utf8_string();
}
