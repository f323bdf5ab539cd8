#pragma once
// CPU time from /proc, in milliseconds: a whole process (all its threads), or each thread of one by
// its name, for the benchmarks that print what a frame costs the machine beside its peer.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

struct t_proc_cpu {
  std::string name;  // the thread's or process's name (comm)
  double ms = 0;     // user and system time
};

// /proc/<path>/stat: its name and user + system time; ms < 0 when it cannot be read.
inline t_proc_cpu bench_read_stat(const std::string& path) {
  t_proc_cpu cpu;
  cpu.ms = -1;
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text)) return cpu;
  // The name is in parentheses and may hold spaces and parentheses itself: it ends at the last ')'.
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return cpu;
  cpu.name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt,
  // then utime and stime in clock ticks.
  for (int i = 0; i < 11; ++i) fields >> field;
  unsigned long long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return cpu;
  cpu.ms = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return cpu;
}

// All threads of the process together.
inline double bench_process_cpu_ms(pid_t pid) { return bench_read_stat("/proc/" + std::to_string(pid) + "/stat").ms; }

// Each thread of the process by its id.
inline std::map<long, t_proc_cpu> bench_thread_cpu(pid_t pid) {
  std::map<long, t_proc_cpu> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return threads;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const t_proc_cpu cpu = bench_read_stat(folder + "/" + entry->d_name + "/stat");
    if (cpu.ms >= 0) threads[std::atol(entry->d_name)] = cpu;
  }
  closedir(dir);
  return threads;
}
