#pragma once
// Faults on every thread: each worker thread body begins with install_se_translator and
// set_thread_name.

#include <string>

// Installs the fault translator for the calling thread.
void install_se_translator();
// Names the calling thread for debuggers and crash reports (at most 15 characters are kept).
void set_thread_name(const std::string& name);
