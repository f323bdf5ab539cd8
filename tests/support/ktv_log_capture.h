#pragma once
// Collects the log records of a test instead of showing them.

#include <wx/log.h>

#include <string>
#include <vector>

namespace ktv::test {

class log_capture : public wxLog {
 public:
  struct record {
    wxLogLevel level;
    std::string text;
  };
  log_capture();
  ~log_capture() override;

  std::vector<record> records;
  std::vector<std::string> errors() const;
  std::vector<std::string> notices() const;
  bool contains(const std::string& fragment) const;
  // Takes the records other threads made, which wait for the main thread.
  void Flush() override;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

 private:
  wxLog* previous_;
  wxLogLevel previous_level_;
};

}  // namespace ktv::test
