#pragma once
// Benchmarks keep their settings, caches and data in a temporary folder of their own, made once per
// program, so a run never touches the user's files; the folder goes when the program ends normally.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

// The folder; the XDG folders point at it from the first call on.
inline const std::string& bench_sandbox() {
  static const std::string root = [] {
    std::string r = (std::filesystem::temp_directory_path() / "ktv-bench-XXXXXX").string();
    if (!mkdtemp(r.data())) std::abort();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) setenv(v, r.c_str(), 1);
    // A copy that outlives the static folder name (this handler runs after that name is destroyed).
    static const std::string* removed = new std::string(r);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*removed, ignored);
    });
    return r;
  }();
  return root;
}

// The shaders, effects, skin and mode tables are data files beside the programs (build/bin): the run
// works in that folder, as the program itself does when it is not started beside them.
inline void work_beside_the_programs() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  const std::filesystem::path bin = exe.parent_path().parent_path() / "bin";
  if (std::filesystem::exists(bin / "shaders", ec)) std::filesystem::current_path(bin, ec);
}
