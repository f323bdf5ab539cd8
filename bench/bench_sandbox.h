#pragma once
// Benchmarks keep their settings, caches and data in a temporary folder of their own, made once per
// program, so a run never touches the user's files.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The folder; the XDG folders point at it from the first call on.
inline const std::string& bench_sandbox() {
  static const std::string root = [] {
    std::string r = (std::filesystem::temp_directory_path() / "ktv-bench-XXXXXX").string();
    if (!mkdtemp(r.data())) std::abort();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) setenv(v, r.c_str(), 1);
    return r;
  }();
  return root;
}
