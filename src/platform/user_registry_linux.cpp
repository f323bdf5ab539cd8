#include "platform/user_registry.h"

#include "platform/camera_frame_block.h"
#include "platform/user_folders.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ktv::platform {
namespace {

// A registry of a few settings; a larger file is not ours.
constexpr std::streamsize kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxKeyBytes = 256;
constexpr size_t kMaxValueBytes = 4096;

bool valid_key(const std::string& key) {
  return !key.empty() && key.size() <= kMaxKeyBytes && key.find_first_of("=\n\r") == std::string::npos;
}

}  // namespace

user_registry::user_registry() : file_(settings_folder() + "/KTVBase.registry") {}

user_registry::user_registry(std::string file) : file_(std::move(file)) {}

std::map<std::string, std::string> user_registry::load() const {
  std::map<std::string, std::string> values;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return values;
  std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
  in.read(text.data(), kMaxFileBytes);
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (valid_key(key) && value.size() <= kMaxValueBytes) values[key] = value;
  }
  return values;
}

std::optional<std::string> user_registry::read(const std::string& key) const {
  const auto values = load();
  const auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::optional<int> user_registry::read_int(const std::string& key) const {
  const std::optional<std::string> text = read(key);
  if (!text) return std::nullopt;
  size_t begin = text->find_first_not_of(' ');
  size_t end = text->find_last_not_of(' ');
  if (begin == std::string::npos) return std::nullopt;
  int value = 0;
  const char* first = text->data() + begin;
  const char* last = text->data() + end + 1;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

bool user_registry::write(const std::string& key, const std::string& value) {
  if (!valid_key(key) || value.size() > kMaxValueBytes || value.find_first_of("\n\r") != std::string::npos)
    return false;
  auto values = load();
  values[key] = value;
  return save(values);
}

bool user_registry::remove(const std::string& key) {
  auto values = load();
  if (values.erase(key) == 0) return true;
  return save(values);
}

bool user_registry::save(const std::map<std::string, std::string>& values) {
  const size_t slash = file_.rfind('/');
  if (slash != std::string::npos && slash > 0) make_folders(file_.substr(0, slash));
  const std::string temp = file_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& [k, v] : values) out << k << '=' << v << '\n';
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), file_.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace ktv::platform

namespace ktv::camera_block {

t_camera_format camera_format_from(const ktv::platform::user_registry& registry) {
  t_camera_format format;
  const std::optional<int> width = registry.read_int(kWidthKey), height = registry.read_int(kHeightKey);
  const auto usable = [](const std::optional<int>& v, int max) { return v && *v > 0 && *v <= max; };
  if (usable(width, kMaxSide) && usable(height, kMaxSide)) {
    format.width = *width;
    format.height = *height;
  } else if (width || height) {
    format.notice = "The virtual camera size in the registry (" + std::string(kWidthKey) + ", " + kHeightKey +
                    ") is not usable; the camera runs at " + std::to_string(kDefaultWidth) + " x " +
                    std::to_string(kDefaultHeight);
  }
  const std::optional<int> rate = registry.read_int(kRateKey);
  if (usable(rate, kMaxRate)) {
    format.rate = *rate;
  } else if (rate) {
    if (!format.notice.empty()) format.notice += "; ";
    format.notice += "the virtual camera rate in the registry (" + std::string(kRateKey) +
                     ") is not usable; it runs at " + std::to_string(kDefaultRate) + " frames per second";
  }
  return format;
}

}  // namespace ktv::camera_block
