#pragma once
// What projsim's tests put in place of its console and of the host computer: a sink that keeps the
// log lines, and host effects that record what they were asked to do.

#include "projsim_projector.h"

#include <mutex>
#include <string>
#include <vector>

namespace projsim::test {

class recording_sink : public t_status_sink {
 public:
  void log(const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  void draw_status() override {}
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool logged(const std::string& part) const {
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct recording_effects : t_host_effects {
  explicit recording_effects(std::vector<std::string>& calls, std::optional<bool> system = std::nullopt)
      : calls(calls), system(system) {}
  void displays_off() override { calls.push_back("displays off"); }
  void displays_on() override { calls.push_back("displays on"); }
  std::optional<bool> system_muted() override { return system; }
  void set_system_muted(bool muted) override { calls.push_back(muted ? "mute" : "unmute"); }
  std::vector<std::string>& calls;
  std::optional<bool> system;
};

}  // namespace projsim::test
