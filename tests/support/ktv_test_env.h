#pragma once
// Test support: every test process works in its own sandbox. The settings, cache and data folders
// point at a fresh temporary folder, so tests never touch the user's files, and network targets in
// test configurations are on loopback only.

#include <initializer_list>
#include <string>

namespace ktv::test {

// The sandbox root of this test process (created by the test main).
const std::string& sandbox_root();
// A fresh, empty folder inside the sandbox for one test.
std::string fresh_folder(const std::string& name);
// Writes bytes to a file (parents created); fails the test when it cannot.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// Sets the access and modification times of the file, or of every regular file directly in the
// folder, to the seconds since 1970; fails the test when one cannot be set.
void set_file_times(const std::string& file_or_folder, long long seconds);
// What the shell command (a fixed text of the test) writes to its standard output.
std::string command_output(const std::string& command);
// The program loads its shaders from its working folder; a test process runs elsewhere, so the
// staged ones named (paths below "shaders") are put there.
void stage_shaders(std::initializer_list<const char*> names);
// Removes the settings folder's contents so the next configuration store starts from nothing.
void reset_settings();

// True when a GUI toolkit display is available to this test process.
bool gui_available();

}  // namespace ktv::test
