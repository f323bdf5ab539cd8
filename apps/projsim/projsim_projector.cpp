#include "projsim_projector.h"

#include "platform/process_launch.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace projsim {

namespace {

constexpr const char* kName = "USENDA LTI5518H";
constexpr const char* kManufacturer = "USENDA";
constexpr const char* kProduct = "LTI5518H";

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A parameter of digits as a signed 32-bit number; nothing when it does not fit.
std::optional<int32_t> decimal(const std::string& digits) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The AVMT state as its two switches and back: 11 video, 21 audio, 31 both, 30 neither.
bool video_muted(int32_t mute) { return mute == 11 || mute == 31; }
bool audio_muted(int32_t mute) { return mute == 21 || mute == 31; }
int32_t mute_code(bool video, bool audio) { return video ? (audio ? 31 : 11) : (audio ? 21 : 30); }

class command_host_effects : public t_host_effects {
 public:
  void displays_off() override { ktv::platform::start_detached({"xset", "dpms", "force", "off"}); }
  void displays_on() override { ktv::platform::start_detached({"xset", "dpms", "force", "on"}); }
  std::optional<bool> system_muted() override {
    // "Mute: yes" or "Mute: no".
    const auto out =
        ktv::platform::run_for_output({"pactl", "get-sink-mute", "@DEFAULT_SINK@"}, std::chrono::seconds(2), 256);
    if (!out) return std::nullopt;
    if (out->find("yes") != std::string::npos) return true;
    if (out->find("no") != std::string::npos) return false;
    return std::nullopt;
  }
  void set_system_muted(bool muted) override {
    ktv::platform::run_for_output({"pactl", "set-sink-mute", "@DEFAULT_SINK@", muted ? "1" : "0"},
                                  std::chrono::seconds(2), 256);
  }
};

}  // namespace

std::unique_ptr<t_host_effects> make_command_host_effects() { return std::make_unique<command_host_effects>(); }

void t_request_framer::feed(const char* data, size_t size, std::vector<std::string>& requests) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    const bool line_feed_after_return = skip_line_feed_ && c == '\n';
    skip_line_feed_ = false;
    if (line_feed_after_return) continue;
    if (c == '\r' || c == '\n') {
      skip_line_feed_ = c == '\r';
      // Empty lines carry no request; an overlong one was answered when it reached the bound.
      if (!pending_.empty() && !overlong_) requests.push_back(std::move(pending_));
      pending_.clear();
      overlong_ = false;
      continue;
    }
    if (overlong_) continue;
    pending_ += c;
    if (pending_.size() >= kMaxRequest) {
      // Answered once, at once; the rest of the line up to its end is dropped unread.
      requests.push_back(std::move(pending_));
      pending_.clear();
      overlong_ = true;
    }
  }
}

t_request parse_request(const std::string& text) {
  t_request r;
  // A request cut at the bound is not the request that was sent: it matches nothing.
  if (text.size() < 2 || text.size() >= t_request_framer::kMaxRequest || text[0] != '%' || text[1] != '1') return r;
  size_t i = 2;
  while (i < text.size() && is_word_char(text[i])) ++i;
  if (i == 2 || i >= text.size() || text[i] != ' ') return r;
  std::string command = text.substr(2, i - 2);
  std::string parameter = text.substr(i + 1);
  // A line feed may end the request as well (a client that sends "\n\r" or a lone "\n").
  if (!parameter.empty() && parameter.back() == '\n') parameter.pop_back();
  if (parameter.empty()) return r;
  if (parameter != "?") {
    for (char c : parameter) {
      if (c < '0' || c > '9') return r;
    }
  }
  r.matched = true;
  r.command = std::move(command);
  r.parameter = std::move(parameter);
  return r;
}

std::string printable(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Projector::Projector(t_status_sink& app, std::unique_ptr<t_host_effects> effects, std::string bind_address)
    : app_(app),
      effects_(effects ? std::move(effects) : std::make_unique<t_host_effects>()),
      bind_address_(std::move(bind_address)) {}

std::string Projector::answer(const std::string& request) {
  const t_request r = parse_request(request);
  if (r.matched) {
    app_.log("< " + r.command + " " + r.parameter);
    return dispatch(r);
  }
  app_.log("<  " + printable(request));
  // An undefined request still names its command when it has the class header's form ("%2POWR ?"
  // gives "%2POWR=ERR1"), so that a client can tell which request was refused; a line without a
  // header gets the bare "ERR1".
  if (request.size() >= 6 && request[0] == '%' && is_word_char(request[1])) {
    bool header = true;
    for (size_t i = 2; i < 6; ++i) header = header && is_word_char(request[i]);
    if (header) return request.substr(0, 6) + "=ERR1";
  }
  return "ERR1";
}

std::string Projector::dispatch(const t_request& r) {
  const std::string& c = r.command;
  const std::string& p = r.parameter;
  const std::string head = "%1" + c + "=";
  const bool query = p == "?";
  if (c == "POWR") {
    if (query) return head + std::to_string(power.load());
    if (p == "1") {
      power.exchange(1);
      effects_->displays_on();
      return head + "OK";
    }
    if (p == "0") {
      power.exchange(0);
      effects_->displays_off();
      return head + "OK";
    }
    return head + "ERR2";
  }
  if (c == "INPT") {
    // The device has the one input RGB 1, whatever the console shows.
    if (query) return head + "11";
    if (decimal(p) == 11) {
      input.exchange(11);
      return head + "OK";
    }
    return head + "ERR2";
  }
  if (c == "AVMT") return avmt(p);
  // The identity and status commands are queries only.
  if (!query) return head + "ERR1";
  if (c == "ERST") return head + "000000";
  if (c == "LAMP") {
    const int32_t pw = power.load();
    return head + std::to_string(lamp_hours.load()) + " " + (pw == 1 || pw == 3 ? "1" : "0");
  }
  if (c == "NAME" || c == "INFO") return head + kName;
  if (c == "INF1") return head + kManufacturer;
  if (c == "INF2") return head + kProduct;
  if (c == "CLSS") return head + "1";
  if (c == "INST") return head + "11";
  return head + "ERR1";
}

std::string Projector::avmt(const std::string& p) {
  const std::string head = "%1AVMT=";
  const int32_t now = mute.load();
  if (p == "?") {
    // The audio switch follows the system output where host effects can read it.
    if (const auto system = effects_->system_muted()) mute.exchange(mute_code(video_muted(now), *system));
    return head + std::to_string(mute.load());
  }
  const std::optional<int32_t> code = decimal(p);
  bool video = video_muted(now), audio = audio_muted(now);
  switch (code.value_or(-1)) {
    case 10:
      video = false;
      break;
    case 11:
      video = true;
      break;
    case 20:
      audio = false;
      break;
    case 21:
      audio = true;
      break;
    case 30:
      video = audio = false;
      break;
    case 31:
      video = audio = true;
      break;
    default:
      return head + "ERR2";
  }
  mute.exchange(mute_code(video, audio));
  if (audio != audio_muted(now)) effects_->set_system_muted(audio);
  return head + "OK";
}

const char* power_name(int32_t power) {
  switch (power) {
    case 0:
      return "Off";
    case 1:
      return "On";
    case 2:
      return "Cooling";
    case 3:
      return "Warming";
    default:
      return "Unknown";
  }
}

std::string input_name(int32_t input) {
  static const char* kinds[] = {"RGB", "Video", "Digital", "Storage", "Network"};
  const int32_t kind = input / 10, number = input % 10;
  if (input < 11 || input > 59 || number == 0) return "Unknown";
  return std::string(kinds[kind - 1]) + " " + std::to_string(number);
}

const char* mute_name(int32_t mute) {
  switch (mute) {
    case 11:
      return "Video Mute";
    case 21:
      return "Audio Mute";
    case 30:
      return "Unmuted";
    case 31:
      return "A/V Muted";
    default:
      return "Unknown";
  }
}

}  // namespace projsim
