#pragma once
// Faults, crash reports and the program's own processor load.
//
// A fault signal on any thread (invalid memory access, bus error, illegal instruction, arithmetic
// fault, abort) is not turned into an exception: after one the program's memory can no longer be
// trusted, so going on could save a corrupted show, and unwinding out of a signal handler is not safe
// in general. Instead the handler installed at start-up writes a crash report into minidump_folder()
// (at most "/stability/" "minidump_per_session_count" per run, named with "/stability/" "runcount")
// and the process ends with the signal; see platform/crash_reporter.h. C++ exceptions are another
// matter: every thread body catches them and goes on.
//
// Each worker thread body begins with install_se_translator and set_thread_name.

#include "platform/crash_reporter.h"

#include <cstdint>
#include <exception>
#include <string>

// The program's exception for a fault of the operating system, carrying the fault's code.
class SE_Exception : public std::exception {
 public:
  explicit SE_Exception(uint32_t code) : code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// Installs the crash report handler for the whole process: reads the two stability settings and
// prepares the folder. Called once by the start-up, on the GUI thread, before worker threads start.
void install_crash_handler();
// Prepares the calling thread for the crash handler (its own signal stack, so that a stack overflow
// is reported too).
void install_se_translator();
// Names the calling thread for top -H, debuggers and crash reports (at most its first 15 bytes are
// kept); the platform's, so that its threads and the program's are named alike.
using ktv::platform::set_thread_name;

// <data folder>/minidumps, created with its parents on every call.
std::string minidump_folder();
// The full path of the next report: "<folder>/ktv_<run count>_<number>_<local time>.dmp". Every call
// takes the next number of this run, shared with the crash handler.
std::string minidump_path();
// The notice for the start-up when runs since the last clean end of the program ended in a fault
// (their reports carry the run count that a clean end would have raised): where the newest report
// is, and how many there are; empty when there are none. A run that ends cleanly counts itself, so
// each report is named by the one start that follows it.
std::string crash_reports_notice();
// Writes a report of the fault, as seen from the calling thread, into the open file; true on success.
bool write_minidump(int file, const ktv::platform::crash_fault& fault);

// The processor load of the own process.
class CCpuUsage {
 public:
  // Processor time used since the previous call over the time passed, in percent (100 is one core
  // fully busy); 0 at the first call. This system's process data have no instance names: the
  // name is accepted and the own process is measured.
  int process_usage(const std::string& instance_name);
  // The process data need no switching on here: always true.
  static bool set_counters_enabled(bool enable);

 private:
  bool first_call_ = true;
  int64_t last_value_ = 0;  // processor time, 100-ns units
  int64_t last_time_ = 0;   // steady clock, 100-ns units
};

// The mean of all samples of the program's processor load taken in this run, one new sample per
// call; GUI thread only.
float cpu_usage_of_program();
