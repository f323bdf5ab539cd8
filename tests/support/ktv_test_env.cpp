/*
 * Works on files and folders below one root string per process, which starts empty and is filled
 * through sandbox_storage. That has to happen before fresh_folder is called, since with an empty
 * root its path would be "work/..." relative to the working folder.
 */
#include "support/ktv_test_env.h"

#include "core/ktv_folders.h"
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace ktv::test {

std::string& sandbox_storage() {
  static std::string root;
  return root;
}

const std::string& sandbox_root() { return sandbox_storage(); }

// A second call with the same name deletes what the first one's folder held.
std::string fresh_folder(const std::string& name) {
  const fs::path p = fs::path(sandbox_root()) / "work" / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed ASSERT leaves only this function, so the caller still runs on; it also needs the
  // return type to be void.
  ASSERT_TRUE(out.good()) << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_file_times(const std::string& file_or_folder, long long seconds) {
  std::vector<std::string> files;
  if (std::filesystem::is_directory(file_or_folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(file_or_folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  } else {
    files.push_back(file_or_folder);
  }
  for (const std::string& file : files) {
    const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    EXPECT_EQ(::utime(file.c_str(), &times), 0) << file;
  }
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exit status is dropped, and a pipe that cannot be opened gives an empty string.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

void stage_shaders(std::initializer_list<const char*> names) {
  const fs::path staged = fs::path(KTV_BIN_DIR) / "shaders";
  const fs::path wanted = app_relative_path("shaders");
  std::error_code ec;
  // Copying a file onto itself is an error, so nothing is copied when both are one folder. With
  // ec, a wanted folder that does not exist yet counts as different instead of throwing.
  if (fs::equivalent(staged, wanted, ec)) return;
  for (const char* name : names) {
    fs::create_directories((wanted / name).parent_path());
    fs::copy_file(staged / name, wanted / name, fs::copy_options::overwrite_existing);
  }
}

void reset_settings() {
  std::error_code ec;
  fs::remove_all(ktv::platform::settings_folder(), ec);
}

}  // namespace ktv::test
