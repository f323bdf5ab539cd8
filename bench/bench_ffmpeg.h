#pragma once
// What the decoding benchmarks share: running the ffmpeg command line, the 10 s 1920 x 1080 H.264
// clip they make when given none (kept in the system's temporary folder for later runs), and
// ffmpeg's own timing of a decode.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// Starts a program with the arguments (no shell), standard error to stderr_path, standard output
// to stdout_path (discarded when empty); -1 when it could not start.
inline pid_t bench_spawn(std::vector<std::string> args, const std::string& stderr_path,
                         const std::string& stdout_path = "") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// The exit code of a spawned program, -1 when it did not end normally.
inline int bench_wait(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int bench_run(std::vector<std::string> args, const std::string& stderr_path) {
  return bench_wait(bench_spawn(std::move(args), stderr_path));
}

// The folder of the benchmarks' clips.
inline std::string bench_clip_folder() {
  const std::string folder = (std::filesystem::temp_directory_path() / "ktv_bench").string();
  std::filesystem::create_directories(folder);
  return folder;
}

// A 10 s 1920 x 1080 H.264 clip at 25 fps (testsrc2), made with ffmpeg on first use; "" when ffmpeg
// could not make it.
inline std::string bench_h264_clip() {
  const std::string folder = bench_clip_folder();
  const std::string path = folder + "/h264_1920x1080_10s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::printf("making %s with ffmpeg ...\n", path.c_str());
  std::fflush(stdout);
  const std::string temporary = folder + "/making.mp4";
  if (bench_run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "10", "-c:v",
                 "libx264", "-pix_fmt", "yuv420p", temporary},
                folder + "/making.log") != 0) {
    return "";
  }
  std::filesystem::rename(temporary, path);
  return path;
}

// ffmpeg's real time from the -benchmark line of a log ("bench: utime=... rtime=1.234s"); -1 without.
inline double bench_ffmpeg_rtime(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  double rtime = -1;
  while (std::getline(in, line)) {
    const size_t at = line.find("rtime=");
    if (at != std::string::npos) rtime = std::atof(line.c_str() + at + 6);
  }
  return rtime;
}
