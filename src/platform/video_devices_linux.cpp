#include "platform/video_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace ktv::platform {
namespace {

constexpr size_t kMaxNodes = 256;
constexpr size_t kMaxFormats = 64;
constexpr uint32_t kMaxControls = 128;
constexpr int32_t kMaxMenuItems = 64;
constexpr int64_t kMaxMenuIndexes = 256;

// An open node, closed when it goes.
class node_handle {
 public:
  explicit node_handle(const std::string& node) : fd_(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~node_handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  node_handle(const node_handle&) = delete;
  node_handle& operator=(const node_handle&) = delete;
  bool ok() const { return fd_ >= 0; }
  // ioctl, repeated when a signal interrupts it.
  bool io(unsigned long request, void* argument) const {
    int r;
    do {
      r = ::ioctl(fd_, request, argument);
    } while (r < 0 && errno == EINTR);
    return r == 0;
  }

 private:
  int fd_;
};

// A fixed-size text field of a driver structure (not always NUL-terminated).
template <size_t N>
std::string field_text(const unsigned char (&field)[N]) {
  const auto* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, N));
}
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The number of a "video<N>" name; -1 for any other name.
long node_number(const char* name) {
  if (std::strncmp(name, "video", 5) != 0 || name[5] == 0) return -1;
  long n = 0;
  for (const char* p = name + 5; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100000) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

}  // namespace

std::vector<video_device> list_video_capture_devices(const std::string& folder) {
  std::vector<std::pair<long, std::string>> nodes;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const long n = node_number(entry->d_name);
      if (n >= 0 && nodes.size() < kMaxNodes) nodes.emplace_back(n, folder + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<video_device> devices;
  for (const auto& [number, node] : nodes) {
    const node_handle handle(node);
    v4l2_capability cap{};
    if (!handle.ok() || !handle.io(VIDIOC_QUERYCAP, &cap)) continue;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    devices.push_back({node, field_text(cap.card)});
  }
  return devices;
}

video_pixel_format video_pixel_format_of(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
      return video_pixel_format::rgb32;  // bytes B, G, R, X
    case V4L2_PIX_FMT_NV12:
      return video_pixel_format::nv12;
    case V4L2_PIX_FMT_YUYV:
      return video_pixel_format::yuy2;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return video_pixel_format::mjpeg;
    default:
      return video_pixel_format::other;
  }
}

std::vector<uint32_t> list_video_formats(const std::string& node) {
  std::vector<uint32_t> formats;
  const node_handle handle(node);
  if (!handle.ok()) return formats;
  for (uint32_t i = 0; i < kMaxFormats; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!handle.io(VIDIOC_ENUM_FMT, &desc)) break;
    formats.push_back(desc.pixelformat);
  }
  return formats;
}

bool get_video_mode(const std::string& node, video_mode& mode, int& error) {
  const node_handle handle(node);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!handle.ok() || !handle.io(VIDIOC_G_FMT, &format)) {
    error = errno;
    return false;
  }
  mode = {};
  mode.fourcc = format.fmt.pix.pixelformat;
  mode.width = static_cast<int>(std::min<uint32_t>(format.fmt.pix.width, 65536));
  mode.height = static_cast<int>(std::min<uint32_t>(format.fmt.pix.height, 65536));
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (handle.io(VIDIOC_G_PARM, &parm) && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    mode.interval_numerator = parm.parm.capture.timeperframe.numerator;
    mode.interval_denominator = parm.parm.capture.timeperframe.denominator;
  }
  return true;
}

bool list_video_controls(const std::string& node, std::vector<video_control>& controls, int& error) {
  controls.clear();
  const node_handle handle(node);
  if (!handle.ok()) {
    error = errno;
    return false;
  }
  v4l2_queryctrl query{};
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (controls.size() < kMaxControls && handle.io(VIDIOC_QUERYCTRL, &query)) {
    const uint32_t id = query.id;
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    if (query.flags & V4L2_CTRL_FLAG_DISABLED) continue;
    video_control c;
    switch (query.type) {
      case V4L2_CTRL_TYPE_INTEGER:
        c.type = video_control::kind::integer;
        break;
      case V4L2_CTRL_TYPE_BOOLEAN:
        c.type = video_control::kind::boolean;
        break;
      case V4L2_CTRL_TYPE_MENU:
      case V4L2_CTRL_TYPE_INTEGER_MENU:
        c.type = video_control::kind::menu;
        break;
      case V4L2_CTRL_TYPE_BUTTON:
        c.type = video_control::kind::button;
        break;
      default:
        continue;  // classes, 64-bit, strings and compound controls are not shown
    }
    c.id = id;
    c.name = field_text(query.name);
    c.minimum = query.minimum;
    c.maximum = std::max(query.maximum, query.minimum);
    c.step = std::max<int32_t>(1, query.step);
    c.default_value = query.default_value;
    c.read_only = (query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED)) != 0;
    if (c.type == video_control::kind::menu) {
      // A driver may give a menu a wide range with few items: the indexes asked are bounded too.
      const int64_t last = std::min<int64_t>(c.maximum, static_cast<int64_t>(c.minimum) + kMaxMenuIndexes - 1);
      for (int64_t i = c.minimum; i <= last && c.menu.size() < static_cast<size_t>(kMaxMenuItems); ++i) {
        v4l2_querymenu item{};
        item.id = id;
        item.index = static_cast<uint32_t>(i);
        if (!handle.io(VIDIOC_QUERYMENU, &item)) continue;
        c.menu.emplace_back(static_cast<int32_t>(i), query.type == V4L2_CTRL_TYPE_MENU
                                                         ? field_text(item.name)
                                                         : std::to_string(static_cast<long long>(item.value)));
      }
    }
    v4l2_control value{};
    value.id = id;
    c.value = c.type != video_control::kind::button && handle.io(VIDIOC_G_CTRL, &value) ? value.value : c.default_value;
    controls.push_back(std::move(c));
  }
  return true;
}

bool set_video_control(const std::string& node, uint32_t id, int32_t value, int& error) {
  const node_handle handle(node);
  v4l2_control control{};
  control.id = id;
  control.value = value;
  if (!handle.ok() || !handle.io(VIDIOC_S_CTRL, &control)) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace ktv::platform

namespace ktv::platform {

std::vector<std::string> find_video_devices_named(const std::string& name, const std::string& sys_folder) {
  std::vector<std::pair<int, std::string>> found;
  DIR* dir = ::opendir(sys_folder.c_str());
  if (!dir) return {};
  int looked = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entry_name = entry->d_name;
    if (entry_name.rfind("video", 0) != 0 || entry_name.size() > 8) continue;
    const std::string digits = entry_name.substr(5);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (++looked > 256) break;
    std::ifstream in(sys_folder + "/" + entry_name + "/name");
    std::string card(256, '\0');
    in.read(card.data(), static_cast<std::streamsize>(card.size()));
    card.resize(static_cast<size_t>(in.gcount()));
    while (!card.empty() && (card.back() == '\n' || card.back() == ' ')) card.pop_back();
    if (card == name) found.emplace_back(std::stoi(digits), "/dev/" + entry_name);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  std::vector<std::string> nodes;
  for (auto& [number, node] : found) nodes.push_back(std::move(node));
  return nodes;
}

bool video_output_device::open(const std::string& node, int width, int height) {
  close();
  error_.clear();
  fd_ = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = "cannot open " + node + ": " + std::strerror(errno);
    return false;
  }
  v4l2_capability caps{};
  if (::ioctl(fd_, VIDIOC_QUERYCAP, &caps) != 0) {
    error_ = node + " is no video device";
    close();
    return false;
  }
  const uint32_t kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(kinds & V4L2_CAP_VIDEO_OUTPUT)) {
    error_ = node + " takes no video output (a v4l2loopback device does)";
    close();
    return false;
  }
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR32;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  format.fmt.pix.bytesperline = static_cast<uint32_t>(width) * 4;
  format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * static_cast<uint32_t>(height);
  format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
  if (::ioctl(fd_, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.width != static_cast<uint32_t>(width) ||
      format.fmt.pix.height != static_cast<uint32_t>(height) || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR32) {
    error_ = node + " refuses " + std::to_string(width) + " x " + std::to_string(height) + " BGR32 frames";
    close();
    return false;
  }
  return true;
}

bool video_output_device::write_frame(const uint8_t* pixels, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, pixels + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("the device takes no more frames: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void video_output_device::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace ktv::platform
