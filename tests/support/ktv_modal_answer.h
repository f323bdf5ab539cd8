#pragma once
// Ends the program's modal dialogs at once, for tests: the test looks at each dialog of type D that
// opens, works its controls, and the dialog returns the answer given (dialogs of other types are
// answered with other_answer). Installed for the scope's lifetime. GUI thread.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>

namespace ktv::test {

template <class D>
class modal_answer : public wxModalDialogHook {
 public:
  modal_answer(int answer, std::function<void(D&)> work, int other_answer = wxID_CANCEL)
      : answer_(answer), other_answer_(other_answer), work_(std::move(work)) {
    Register();
  }
  ~modal_answer() override { Unregister(); }
  modal_answer(const modal_answer&) = delete;
  modal_answer& operator=(const modal_answer&) = delete;
  int shown = 0;

 protected:
  int Enter(wxDialog* d) override {
    ++shown;
    auto* dialog = dynamic_cast<D*>(d);
    EXPECT_NE(dialog, nullptr) << "another dialog opened: " << d->GetTitle().utf8_string();
    if (!dialog) return other_answer_;
    if (work_) work_(*dialog);
    return answer_;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_, other_answer_;
  std::function<void(D&)> work_;
};

}  // namespace ktv::test
