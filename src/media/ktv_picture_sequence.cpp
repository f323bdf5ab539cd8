/*
 * Finds the pictures that belong with a given file by turning the trailing counter of its name
 * into wildcards and matching the files of its folder against that pattern. The counter's length
 * is the answer even when the folder cannot be opened, so callers look at the list as well.
 */
#include "media/ktv_picture_sequence.h"

#include <wx/dir.h>
#include <wx/filename.h>

namespace {

constexpr size_t kMaxSequenceFiles = 1000000;  // frames of one sequence at most

class ktv_traverser : public wxDirTraverser {
 public:
  ktv_traverser(std::vector<std::string>& list, wxString pattern) : list_(list), pattern_(std::move(pattern)) {}
  wxDirTraverseResult OnFile(const wxString& name) override {
    if (list_.size() >= kMaxSequenceFiles) return wxDIR_STOP;
    if (wxMatchWild(pattern_, name.Lower(), false)) list_.push_back(name.utf8_string());
    return wxDIR_CONTINUE;
  }
  wxDirTraverseResult OnDir(const wxString&) override { return wxDIR_IGNORE; }

 private:
  std::vector<std::string>& list_;
  wxString pattern_;
};

bool counter_char(wxUniChar c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

}  // namespace

int find_sequence_files(const std::string& file, std::vector<std::string>& list) {
  const wxFileName name(wxString::FromUTF8(file));
  const wxString base = name.GetName();
  int n = 0;
  while (n < static_cast<int>(base.length()) && counter_char(base[base.length() - 1 - n])) ++n;
  if (n == 0) return 0;
  wxString pattern = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + base.Left(base.length() - n) +
                     wxString('?', n) + "." + name.GetExt();
  pattern.MakeLower();
  wxDir dir(name.GetPath(wxPATH_GET_VOLUME));
  if (!dir.IsOpened()) return n;
  ktv_traverser traverser(list, pattern);
  dir.Traverse(traverser, wxEmptyString, wxDIR_FILES);
  return n;
}
