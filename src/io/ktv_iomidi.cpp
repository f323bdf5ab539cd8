/*
 * Opens the configured MIDI ports and turns incoming messages into key posts, time code and clock
 * steps, while send() writes control changes to the opened outputs. The constructor reads the
 * settings, opens the ports and last starts a thread, which polls the inputs and hands each event
 * to handle_event. Channel messages go to post_event; quarter frames and full time code messages
 * leave through the callbacks in links_, which are skipped where unset. The thread must have ended
 * before the streams are closed, so the destructor joins it first.
 */
#include "io/ktv_iomidi.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

static constexpr ktv_logger logger{"MIDI"};

namespace {

// Bounds how long a system exclusive message without an end can hold the input thread. The size is
// checked before each four-byte word, so the buffer can pass it by up to three bytes.
constexpr size_t kMaxSysexBytes = 256;

std::string timecode_text(int h, int m, int s, int f) {
  char text[32];
  std::snprintf(text, sizeof text, "%02i:%02i:%02i:%02i", h, m, s, f);
  return text;
}

}  // namespace

// Null when there is no MIDI device, and also when g_iomidi points to an object of another class.
ktv_iomidi* iomidi_device() { return dynamic_cast<ktv_iomidi*>(g_iomidi); }

std::vector<std::string> iomidi_list_devices() {
  ktv_iomidi* device = iomidi_device();
  return device ? device->list_devices() : std::vector<std::string>();
}

std::vector<std::string> ktv_iomidi::list_devices() {
  std::vector<std::string> names;
  if (!backend_ || !initialized_) return names;
  const int count = backend_->count_devices();
  for (int i = 0; i < count; ++i) {
    const std::optional<ktv_midi_backend::t_device> info = backend_->device_info(i);
    // Outputs carry a suffix so that a port's two directions can be told apart; the constructor
    // accepts the same suffix when it matches the configured names.
    if (info) names.push_back(info->output ? info->name + " (output)" : info->name);
  }
  return names;
}

// ---- messages ----

t_midi_post midi_channel_post(uint32_t message, bool translate_note_on_off) {
  // The status is the lowest byte, followed by the two data bytes. 0x7F07B0 is status 0xB0, data 7
  // and 127, and posts to key pair 0/7.
  const uint32_t status = message & 0xFF;
  const int32_t data1 = static_cast<int32_t>((message >> 8) & 0xFF);
  const int32_t data2 = static_cast<int32_t>((message >> 16) & 0xFF);
  const int32_t channel = static_cast<int32_t>(status & 0x0F);
  t_midi_post post;
  post.value.kind = IO_VALUE_SET;
  post.value.source = 3;
  const uint32_t kind = status & 0xF0;
  if (translate_note_on_off && (kind == 0x90 || kind == 0x80)) {
    // Translated notes get a keyA of their channel plus 15: channel nibble 2 with note 60 posts to
    // 17/60. The value is 1 or 0 by message kind alone, and the velocity is not passed on.
    post.keyA = channel + 15;
    post.keyB = data1;
    post.value.value = kind == 0x90 ? 1.0f : 0.0f;
  } else if (data1 == 96 || data1 == 97) {
    // For these two controller numbers the key is the second data byte, and the value says only
    // the direction; its amount stays at the default of t_midi_post.
    post.keyA = channel;
    post.keyB = data2;
    post.value.kind = data1 == 96 ? IO_VALUE_INCREMENT : IO_VALUE_DECREMENT;
  } else {
    post.keyA = channel;
    post.keyB = data1;
    // The factor is about 1/127, so 64 becomes roughly 0.504 and 127 lands just below 1. raw_value
    // keeps the unscaled number.
    post.value.value = static_cast<float>(data2) * 0.00787401f;
    post.value.raw_value = static_cast<float>(data2);
  }
  return post;
}

// Values outside 0 to 1 are clamped and a non-finite one counts as 0, since converting it to an
// integer would be undefined. The fraction is cut off: 0.5 on key pair 2/7 gives 63 and the
// message 0x3F07B2. Masking keeps keyA to 16 channels and keyB to 7 bits.
uint32_t midi_control_change(int32_t keyA, int32_t keyB, float value) {
  const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  const uint32_t data2 = static_cast<uint32_t>(v * 127.0f) & 0x7F;
  return (0xB0u | (static_cast<uint32_t>(keyA) & 0x0F)) | ((static_cast<uint32_t>(keyB) & 0x7F) << 8) | (data2 << 16);
}

// Gathers eight data bytes, each with a piece number in bits 4 to 6 and four bits of time code
// below. The result holds frames, seconds, minutes, and hours with the rate in bits 5 and 6.
// Seconds pieces of 5 and 1 give 5 + 16 * 1 = 21.
std::optional<std::array<uint8_t, 4>> ktv_midi_quarter_frames::add(uint8_t data) {
  data_[count_++] = data;
  if (count_ < 8) return std::nullopt;
  // Reset before the check, so a rejected batch leaves nothing behind for the next one.
  count_ = 0;
  uint8_t nibbles[8]{};
  int seen = 0;
  for (uint8_t d : data_) {
    const int piece = (d >> 4) & 7;
    // Eight bytes without a repeated piece must hold every piece once, in whatever order they
    // came. A repeat means one was lost, and the batch is dropped.
    if (seen & (1 << piece)) return std::nullopt;
    seen |= 1 << piece;
    nibbles[piece] = d & 0x0F;
  }
  return std::array<uint8_t, 4>{
      static_cast<uint8_t>(nibbles[0] + 16 * nibbles[1]), static_cast<uint8_t>(nibbles[2] + 16 * nibbles[3]),
      static_cast<uint8_t>(nibbles[4] + 16 * nibbles[5]), static_cast<uint8_t>(nibbles[6] + 16 * nibbles[7])};
}

int ktv_midi_clock_nudge::next(int rate_code) {
  // A quarter of the frame period in 1/120 ms: 24 fps 1250, 25 fps 1200, 29.97 (30000/1001) 1001, 30 fps 1000.
  static constexpr int64_t kQuarter[] = {1250, 1200, 1001, 1000};
  // The remainder is carried in 1/120 ms because whole milliseconds alone would drift. At 24 fps,
  // starting from no remainder, the steps are 10, 10 and 11 ms, with 50, 100 and then 30 carried.
  // Codes outside 0 to 2 count as 30 fps.
  carried_ += kQuarter[rate_code >= 0 && rate_code < 3 ? rate_code : 3];
  const int64_t whole = carried_ / 120;
  carried_ -= whole * 120;
  return static_cast<int>(whole);
}

double midi_frame_period_ms(int rate_code) {
  switch (rate_code) {
    case 0:
      return 41.666666666666664;
    case 1:
      return 40.0;
    case 2:
      return 33.366700033366705;
    default:
      return 33.333333333333336;
  }
}

// The sum is cut to whole milliseconds: 1 s and 10 frames at 24 fps is 1416.67 and gives 1416. The
// rate affects only the frames part.
int midi_timecode_ms(int hours, int minutes, int seconds, int frames, int rate_code) {
  return static_cast<int>(frames * midi_frame_period_ms(rate_code) + seconds * 1000.0 + minutes * 60000.0 +
                          hours * 3600000.0);
}

// Each word packs two quarter frames, the even piece's data in bits 8 to 15 and the odd piece's in
// the top byte. The result has the same layout as ktv_midi_quarter_frames::add gives.
std::array<uint8_t, 4> midi_timecode_from_words(const uint32_t words[4]) {
  const auto top = [&](int i) { return static_cast<uint8_t>(words[i] >> 24); };
  const auto low = [&](int i) { return static_cast<uint8_t>((words[i] >> 8) & 0x0F); };
  // The last piece shares its nibble between the fifth bit of the hours (bit 0) and the rate (bits
  // 1 and 2). Top byte 0x76 with low nibble 1 gives 0x61: hour 1, rate code 3.
  const uint8_t rate = static_cast<uint8_t>((words[3] >> 25) & 3);
  return {static_cast<uint8_t>((top(0) & 1) << 4 | low(0)), static_cast<uint8_t>((top(1) & 3) << 4 | low(1)),
          static_cast<uint8_t>((top(2) & 3) << 4 | low(2)),
          static_cast<uint8_t>(((top(3) & 1) << 4 | low(3)) | rate << 5)};
}

// ---- the device ----

ktv_iomidi::ktv_iomidi(std::unique_ptr<ktv_midi_backend> backend, t_midi_links links)
    : ktv_iobase("midi", 3), backend_(std::move(backend)), links_(std::move(links)) {
  std::vector<std::string> active;
  int buffer_size;
  {
    ktv_singleton_ref<ktv_configuration> config;
    active = config->get_string_array("/io/midi/devices/", "active_midi_devices");
    // The names written as one attribute of "devices" select nothing: the list is a child element.
    std::lock_guard lock(config->lock());
    // The pointer leads into the live configuration, so it is used only while the lock above is
    // held.
    const TiXmlElement* devices = config->find_section("/io/midi/devices/");
    if (active.empty() && devices && devices->Attribute("active_midi_devices")) {
      KTV_INFO(
          "IO030: \"/io/midi/devices/\" \"active_midi_devices\" is a text here, so no MIDI port is selected: "
          "the ports are a list, <active_midi_devices string_array_count=\"1\" item_0=\"port name\"/> inside "
          "<devices>, as the External IO Settings write it");
    }
    buffer_size = std::clamp(config->get_int("/io/midi/devices/", "inputbuffersize", 4096), 16, 1 << 20);
    translate_note_on_off_ = config->get_bool("/io/midi/", "translate_note_on_off", false);
    sync_to_mtc_ = config->get_bool("/io/midi/", "timesynctomtc", true);
    send_to_playlist_ = config->get_bool("/io/midi/", "sendtimecodetoplaylist", true);
  }
  // Without a working backend the object still exists but has no ports and no thread, and
  // initialized_ stays false so that the destructor does not terminate the backend.
  if (!backend_ || !backend_->initialize()) return;
  initialized_ = true;
  const auto listed = [&](const std::string& name) {
    return std::find(active.begin(), active.end(), name) != active.end();
  };
  const int count = backend_->count_devices();
  for (int i = 0; i < count; ++i) {
    const std::optional<ktv_midi_backend::t_device> info = backend_->device_info(i);
    if (!info) {
      KTV_INFO("ktv_iomidi::ktv_iomidi warning: device with no info");
      continue;
    }
    const std::string& name = info->name;
    // A plain name selects both the input and the output of that name. The name with " (output)"
    // selects the output alone, which is why the input branch below asks for the plain name again.
    if (!listed(name) && !listed(name + " (output)")) {
      KTV_INFO("ktv_iomidi::ktv_iomidi: not selected: " + name + (info->output ? " (output)" : ""));
      continue;
    }
    KTV_INFO("ktv_iomidi::ktv_iomidi: try open " + name);
    if (info->output) {
      const int stream = backend_->open_output(i);
      if (stream >= 0) {
        outputs_.push_back(stream);
        KTV_INFO("ktv_iomidi::ktv_iomidi: opened midi out device " + name);
      } else {
        KTV_INFO("ktv_iomidi::ktv_iomidi: cannot open midi out device " + name);
      }
    } else if (info->input && listed(name)) {
      const int stream = backend_->open_input(i, buffer_size);
      if (stream >= 0) {
        backend_->filter_realtime(stream);
        inputs_.push_back(stream);
        KTV_INFO("ktv_iomidi::ktv_iomidi: opened midi in device " + name);
      } else {
        KTV_INFO("ktv_iomidi::ktv_iomidi: cannot open midi input device " + name);
      }
    }
  }
  // Sized before the thread starts, because run() indexes it by input. The thread comes last, as
  // it reads inputs_ without a lock, and is not started when no input opened.
  input_failed_.assign(inputs_.size(), false);
  if (!inputs_.empty()) thread_ = std::thread([this] { run(); });
}

// Streams are closed in reverse order of opening within each list, and the backend is terminated
// only after the last of them.
ktv_iomidi::~ktv_iomidi() {
  stop_receiving();
  if (initialized_) {
    for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) backend_->close(*it);
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) backend_->close(*it);
    backend_->terminate();
  }
}

// Can be called again, since a joined thread is no longer joinable. It must not be called from the
// input thread itself, for instance out of a link callback, because a thread cannot join itself.
void ktv_iomidi::stop_receiving() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string ktv_iomidi::key_to_text(int32_t keyA, int32_t keyB) {
  if (keyA == IO_NO_KEY && keyB == IO_NO_KEY) return "--/--";
  return std::to_string(keyA) + "/" + std::to_string(keyB);
}

void ktv_iomidi::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  std::vector<std::string> parts;
  // Empty parts are dropped, so "/3/7/" reads as 3/7. Anything but two whole 32-bit numbers unsets
  // both keys, which also brings "--/--" back to the pair it was written for.
  for (const std::string& p : ktv::split_keep_empty(text, '/')) {
    if (!p.empty()) parts.push_back(p);
  }
  int64_t a = 0, b = 0;
  if (parts.size() == 2 && ktv::parse_whole_integer(parts[0], a) && ktv::parse_whole_integer(parts[1], b) &&
      a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX) {
    keyA = static_cast<int32_t>(a);
    keyB = static_cast<int32_t>(b);
  } else {
    keyA = keyB = IO_NO_KEY;
  }
}

bool ktv_iomidi::send(int32_t keyA, int32_t keyB, float value) {
  if (outputs_.empty()) {
    KTV_ERROR("Send MIDI: No Midi Out Device");
    return false;
  }
  // What goes out is a control change, even for a key pair that was learned from a note.
  const uint32_t message = midi_control_change(keyA, keyB, value);
  int result = 0;
  for (int stream : outputs_) result = backend_->write_short(stream, message);
  if (result != 0) {
    KTV_ERROR("Send MIDI: Portaudio Error Code " + std::to_string(result));
    return false;
  }
  return true;
}

// Takes frames, seconds, minutes, and hours with the rate, in that order. It keeps the rate for
// the clock steps in handle_event and passes the text on, but does not move the sync clock itself;
// the time in milliseconds is only returned.
int ktv_iomidi::apply_timecode(std::array<uint8_t, 4> code) {
  const int rate = (code[3] >> 5) & 3;
  rate_code_ = static_cast<uint8_t>(rate);
  const int hours = code[3] & 0x1F;
  if (send_to_playlist_ && !g_starting_up && links_.timecode) {
    links_.timecode(timecode_text(hours, code[2], code[1], code[0]));
  }
  return midi_timecode_ms(hours, code[2], code[1], code[0], rate);
}

void ktv_iomidi::set_timecode_from_quarter_frames(const uint32_t words[4]) {
  apply_timecode(midi_timecode_from_words(words));
}

void ktv_iomidi::collect_sysex(int stream, const ktv_midi_backend::t_event& first) {
  std::vector<uint8_t> bytes;
  // The first word holds 0xF0 and two more bytes that are not looked at, so collecting starts at
  // its top byte.
  bytes.push_back(static_cast<uint8_t>(first.message >> 24));
  bool ended = (first.message >> 24) == 0xF7;
  ktv_midi_backend::t_event event;
  while (!ended && bytes.size() < kMaxSysexBytes && backend_->poll(stream) == 1 && backend_->read(stream, event) == 1) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = static_cast<uint8_t>(event.message >> (8 * i));
      if (b == 0xF7) {
        ended = true;
        break;
      }
      // A byte with the top bit set is no data: the rest of its word is skipped, and collecting
      // goes on with the next word.
      if (b & 0x80) break;
      bytes.push_back(b);
    }
  }
  // A full time code message leaves exactly six bytes here: 1, 1, hours with the rate, minutes,
  // seconds, frames. Other system exclusive messages are ignored.
  if (bytes.size() != 6 || bytes[0] != 1 || bytes[1] != 1) return;
  const int hours = bytes[2] & 0x1F;
  if (send_to_playlist_ && links_.located_timecode)
    links_.located_timecode(timecode_text(hours, bytes[3], bytes[4], bytes[5]));
  // A full message says where the time code stands: the frame clock jumps there, and the quarter
  // frames that follow advance it from that point. The message's own rate gives its frame time.
  if (sync_to_mtc_ && links_.set_sync_clock)
    links_.set_sync_clock(midi_timecode_ms(hours, bytes[3], bytes[4], bytes[5], (bytes[2] >> 5) & 3));
}

void ktv_iomidi::handle_event(int stream, const ktv_midi_backend::t_event& event) {
  const uint32_t status = event.message & 0xFF;
  switch (status) {
    case 0xF0:
      collect_sysex(stream, event);
      return;
    case 0xF1: {
      // The time code comes out only with every eighth piece, but the clock advances on each one.
      // The batch is applied first so that the step below already uses its rate.
      if (const auto code = quarter_frames_.add(static_cast<uint8_t>(event.message >> 8))) apply_timecode(*code);
      if (sync_to_mtc_ && links_.advance_sync_clock) {
        const int ms = nudge_.next(rate_code_.load());
        if (ms) links_.advance_sync_clock(ms);
      }
      return;
    }
    case 0xF8:
      if (links_.clock_tick) links_.clock_tick(event.timestamp);
      return;
    default: {
      const t_midi_post post = midi_channel_post(event.message, translate_note_on_off_);
      post_event(post.keyA, post.keyB, post.value);
      return;
    }
  }
}

void ktv_iomidi::run() {
  install_se_translator();
  set_thread_name("ktv_iomidi");
  while (!stop_) {
    for (size_t i = 0; i < inputs_.size() && !stop_; ++i) {
      const int stream = inputs_[i];
      try {
        // The limit gives the other inputs and the stop flag their turn even when one port never
        // runs empty.
        for (int n = 0; n < 4096; ++n) {
          const int waiting = backend_->poll(stream);
          ktv_midi_backend::t_event event;
          if (waiting == 0) break;
          const int read = waiting < 0 ? -1 : backend_->read(stream, event);
          if (read == 0) break;
          if (read < 0) {
            // After an error pieces may be missing, and those gathered so far must not be mixed
            // with those of a later time code.
            quarter_frames_.clear();
            // A port that keeps failing (unplugged) is reported once, until it reads again.
            if (!input_failed_[i]) KTV_INFO("io warning: midi error ( overflow? )");
            input_failed_[i] = true;
            break;
          }
          input_failed_[i] = false;
          handle_event(stream, event);
        }
      } catch (...) {
        // An exception ends this round over the inputs; after the sleep the next round starts
        // again at the first one.
        logger.caught("reading an input");
        break;
      }
    }
    // PortMidi gives no descriptor, event or callback to wait on for its inputs (it fills them on
    // its own timer): they are looked at every millisecond, which bounds what a message waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
