#pragma once
// Answers every modal dialog shown while it lives with what the function gives, after the function
// has looked at (and changed) the dialog; the dialog is never shown.

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>

namespace ktv::test {

class modal_answer : public wxModalDialogHook {
 public:
  explicit modal_answer(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
  ~modal_answer() override { Unregister(); }

 protected:
  int Enter(wxDialog* d) override { return answer_(d); }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> answer_;
};

}  // namespace ktv::test
