#include "fuzz_support.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_log.h"
#include "support/ktv_test_env.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace ktv::test {
std::string& sandbox_storage();
// The fuzz targets never start the GUI toolkit.
bool gui_available() { return false; }
}  // namespace ktv::test

namespace ktv::fuzz {
namespace {

namespace fs = std::filesystem;

// Messages for the operator are the program's answer to bad input, not findings: they are dropped,
// so the fuzzer's output holds its own lines and the sanitizers' reports.
class quiet_log : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

void remove_sandbox() {
  std::error_code ec;
  if (!ktv::test::sandbox_storage().empty()) fs::remove_all(ktv::test::sandbox_storage(), ec);
}

}  // namespace

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  // In memory where the system has it: every input is written to a file, and a busy disk would
  // stall a write past the time an input may take.
  std::error_code ec;
  const fs::path memory = "/dev/shm";
  const fs::path base = fs::is_directory(memory, ec) ? memory : fs::temp_directory_path();
  std::string root = (base / ("ktv-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(root.data())) std::abort();
  ktv::test::sandbox_storage() = root;
  // The program's private temporary folders too (a show load's snapshot).
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
    const std::string folder = root + "/" + var;
    fs::create_directories(folder);
    ::setenv(var, folder.c_str(), 1);
  }
  std::atexit(remove_sandbox);
  wxDisableAsserts();
  static wxInitializer toolkit;
  if (!toolkit.IsOk()) std::abort();
  delete wxLog::SetActiveTarget(new quiet_log);
}

const std::string& sandbox() { return ktv::test::sandbox_storage(); }

std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = sandbox() + "/input/" + name;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void flush_log() { ktv_log_flush(); }

void hold_audio_manager() {
  static ktv_audiomanager* held = ktv_audiomanager::acquire();  // kept until the process ends
  (void)held;
}

}  // namespace ktv::fuzz
