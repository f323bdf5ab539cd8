#pragma once
// Ends the program's modal dialogs at once, for tests; the dialog is never shown. Installed for the
// scope's lifetime. GUI thread.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>

namespace ktv::test {

// Answers every modal dialog shown while it lives with what the function gives, after the function
// has looked at (and changed) the dialog.
class modal_answer : public wxModalDialogHook {
 public:
  explicit modal_answer(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
  ~modal_answer() override { Unregister(); }
  modal_answer(const modal_answer&) = delete;
  modal_answer& operator=(const modal_answer&) = delete;

 protected:
  int Enter(wxDialog* d) override { return answer_(d); }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> answer_;
};

// The same for the dialogs of type D: the test works each one's controls and it returns the answer
// given; a dialog of another type fails the test and is answered with other_answer.
template <class D>
class modal_answer_of : public modal_answer {
 public:
  modal_answer_of(int answer, std::function<void(D&)> work, int other_answer = wxID_CANCEL)
      : modal_answer([this, answer, other_answer, work = std::move(work)](wxDialog* d) {
          ++shown;
          auto* dialog = dynamic_cast<D*>(d);
          EXPECT_NE(dialog, nullptr) << "another dialog opened: " << d->GetTitle().utf8_string();
          if (!dialog) return other_answer;
          if (work) work(*dialog);
          return answer;
        }) {}
  int shown = 0;
};

}  // namespace ktv::test
