/*
 * Keeps the DMX levels of the program and moves them between the protocols and the input/output
 * mapping. Outgoing values from send and send_raw meet in send_byte, which stores them in output_
 * and marks the universe as changed; nothing is transmitted there, that is left to process.
 * Incoming frames are stored by dmx_input under input_lock_, and post_input_changes later compares
 * them with last_ and posts events for what differs. Blocks that may span universes take a
 * separate way through queue_, under queue_lock_. process runs these steps in a fixed order once
 * per frame.
 */
#include "protocols/ktv_iodmx.h"

#include "io/ktv_iodialog.h"

#include "protocols/ktv_artnet.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_peer.h"
#include "protocols/ktv_enttec.h"
#include "protocols/ktv_sacn.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"

#include <wx/intl.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>

static constexpr ktv_logger logger{"DMX"};

namespace {

// Logs an exception and swallows it, so that one protocol that fails to open does not keep the
// constructor from trying the next.
template <typename F>
void open_guarded(const char* failure, F&& open) {
  try {
    open();
  } catch (...) {
    KTV_ERROR(failure);
  }
}

}  // namespace

std::string io_value_kind_name(const t_widget_io_value& value) {
  switch (value.kind) {
    case IO_VALUE_SET:
      return "fix";
    case IO_VALUE_INCREMENT:
      return "increment";
    case IO_VALUE_DECREMENT:
      return "decrement";
    default:
      return "none";
  }
}

// Lays the blocks out in queue order, so where two overlap the later one wins. Only universes that
// receive at least one byte appear in the result. A block with a negative universe is ignored, and
// bytes beyond the last port address are cut off.
std::map<int, t_dmx_levels> dmx_layout_blocks(const std::deque<t_dmx_output_block>& blocks) {
  std::map<int, t_dmx_levels> universes;
  for (const t_dmx_output_block& block : blocks) {
    int universe = block.universe;
    size_t offset = static_cast<size_t>(std::clamp(block.offset, 0, kDmxChannels - 1));
    const uint8_t* p = block.bytes.data();
    size_t rest = block.bytes.size();
    while (rest > 0 && universe >= 0 && universe <= kDmxMaxPortAddress) {
      auto [it, fresh] = universes.try_emplace(universe);
      // Channels that no block touches are sent as 0.
      if (fresh) it->second.fill(0);
      // What does not fit continues at the first channel of the next universe: 5 bytes at offset
      // 510 of universe 0 put 2 bytes there and 3 at the start of universe 1.
      const size_t n = std::min(rest, static_cast<size_t>(kDmxChannels) - offset);
      std::memcpy(it->second.data() + offset, p, n);
      rest -= n;
      p += n;
      ++universe;
      offset = 0;
    }
  }
  return universes;
}

ktv_iodmx::ktv_iodmx() : ktv_iobase("dmx", 4, t_io_queue_policy::newest_value) {
  open_guarded("IO001:Severe error when opening Art-Net", [this] {
    // An exception while opening is a failure like any other: the node stays closed.
    try {
      open_artnet();
    } catch (...) {
      KTV_ERROR("IO005: Art-Net init exception");
      artnet_.reset();
    }
  });
  open_guarded("IO007:Severe error when opening Enttec", [this] { open_enttec(); });
  open_guarded("IO020:Severe error when opening sACN", [this] { open_sacn(); });
  open_guarded("IO008:Severe error when opening CITP", [this] { open_citp(); });
  // The IO dialog's DMX page acts on the program's DMX device, whichever it is when asked.
  t_iodialog_dmx_links& links = iodialog_dmx_links();
  // The device is looked up at each call instead of capturing this, so the links may outlive this
  // object. Without a DMX device they return false.
  const auto device = [] { return dynamic_cast<ktv_iodmx*>(g_iodmx); };
  links.open_artnet = [device] {
    ktv_iodmx* d = device();
    return d && d->open_artnet();
  };
  links.citp_init = [device] {
    ktv_iodmx* d = device();
    return d && d->citp_init();
  };
  links.open_sacn = [device] {
    ktv_iodmx* d = device();
    return d && d->open_sacn();
  };
  links.clear_citp_library = [] { citp_clear_library_cache(); };
}

ktv_iodmx::~ktv_iodmx() {
  try {
    close_citp();
    close_artnet();
    close_enttec();
    close_sacn();
  } catch (...) {
    KTV_ERROR("IO003:Severe error iodmx shutdown");
  }
}

bool ktv_iodmx::send_byte(int32_t universe, int32_t channel, uint8_t byte) {
  // The cast turns a negative index into a very large one, so a single comparison covers both ends
  // of the range.
  if (static_cast<uint32_t>(universe) >= kDmxUniverseCount) {
    KTV_ERROR("Send DMX: first index out of range [ 1..4 ]");
    return false;
  }
  if (static_cast<uint32_t>(channel) >= kDmxChannels) {
    KTV_ERROR("Send DMX: second index out of range [ 1..512 ]");
    return false;
  }
  output_[static_cast<size_t>(universe)][static_cast<size_t>(channel)] = byte;
  output_dirty_ = true;
  // One bit per universe: universe 2 has the bit 1 << 2 = 4.
  const uint8_t bit = static_cast<uint8_t>(1u << universe);
  output_used_ |= bit;
  artnet_changed_ |= bit;
  // The level is stored either way; this only decides about the notice. It appears once per
  // universe, and again only if an output has carried the universe in between.
  if (!output_carries(universe)) {
    if (!(no_output_reported_ & bit)) {
      no_output_reported_ |= bit;
      KTV_INFO("IO028: DMX universe " + std::to_string(universe + 1) +
               " is sent, but no open DMX output carries it (Art-Net with \"open_artnet\", an output target and "
               "\"universe_count\" reaching it; the ENTTEC interface carries universe 1); the levels are kept");
    }
  } else {
    no_output_reported_ &= static_cast<uint8_t>(~bit);
  }
  return true;
}

bool ktv_iodmx::output_carries(int universe) const {
  // ENTTEC serves the first universe only. For Art-Net a negative port address means that the
  // universe has no output.
  return (universe == 0 && enttec_) || (artnet_ && artnet_->output_port_address(universe) >= 0);
}

bool ktv_iodmx::send(int32_t universe, int32_t channel, float value) {
  // Written so that a value that is not a number fails too.
  if (!(value >= 0.0f && value <= 1.0f)) {
    KTV_ERROR("Send DMX: value out of range [ 0..1 ]");
    return false;
  }
  // Rounds down: 0.5 gives 127.5 and so 127, and only 1.0 itself reaches 255.
  return send_byte(universe, channel, static_cast<uint8_t>(std::floor(value * 255.0f)));
}

bool ktv_iodmx::send_raw(int32_t universe, int32_t channel, int byte) {
  // Keeps the low 8 bits instead of limiting the value: 256 becomes 0 and -1 becomes 255. Only an
  // index out of range makes this return false.
  return send_byte(universe, channel, static_cast<uint8_t>(byte & 0xFF));
}

bool ktv_iodmx::get_key_dialog_setup(std::string& label_a, std::string& label_b, std::pair<int, int>& range_a,
                                     std::pair<int, int>& range_b) {
  label_a = wxGetTranslation("Universe Index").utf8_string();
  label_b = wxGetTranslation("First DMX Channel").utf8_string();
  range_a = {1, kDmxUniverseCount};
  range_b = {1, kDmxChannels};
  return true;
}

std::string ktv_iodmx::key_to_text(int32_t keyA, int32_t keyB) {
  if (keyA == IO_NO_KEY || keyB == IO_NO_KEY) return "-/-";
  // The universe is stored from 0 and shown from 1, while the channel is stored as shown: keys 0
  // and 17 give "1/17". The sum is 64-bit so that the largest key does not overflow.
  return std::to_string(static_cast<int64_t>(keyA) + 1) + "/" + std::to_string(keyB);
}

void ktv_iodmx::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  // Both keys are reset first, so every early return below leaves "no key" and never half a pair.
  keyA = IO_NO_KEY;
  keyB = IO_NO_KEY;
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return;
  int64_t a = 0;
  int64_t b = 0;
  if (!ktv::parse_whole_integer(std::string_view(text).substr(0, slash), a) ||
      !ktv::parse_whole_integer(std::string_view(text).substr(slash + 1), b)) {
    return;
  }
  // Universe 0 is refused because it would be stored as -1. The channel only has to fit the type
  // here; its range is not checked.
  if (a <= 0 || a > INT32_MAX || b < INT32_MIN || b > INT32_MAX) return;
  keyA = static_cast<int32_t>(a - 1);
  keyB = static_cast<int32_t>(b);
}

bool ktv_iodmx::queue_output(int universe, int offset, int length, const uint8_t* bytes) {
  if (universe < 0 || universe > kDmxMaxPortAddress || offset < 0 || offset >= kDmxChannels || length < 0 ||
      (length > 0 && !bytes)) {
    return false;
  }
  // The block may spill into the following universes, but not past the last port address.
  const int64_t room = (static_cast<int64_t>(kDmxMaxPortAddress) - universe + 1) * kDmxChannels - offset;
  if (length > room) return false;
  t_dmx_output_block block;
  block.universe = universe;
  block.offset = offset;
  try {
    // The bytes are copied before the lock is taken, which keeps the lock short and lets the
    // caller reuse its buffer after the return.
    block.bytes.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    logger.caught("queueing levels to send");
    return false;
  }
  std::lock_guard lock(queue_lock_);
  queue_.push_back(std::move(block));
  return true;
}

size_t ktv_iodmx::queued_output_blocks() {
  std::lock_guard lock(queue_lock_);
  return queue_.size();
}

t_dmx_levels ktv_iodmx::input_levels(int universe) {
  std::lock_guard lock(input_lock_);
  // Returns a copy made under the lock, so the caller gets levels that no later frame changes. An
  // index out of range is moved to the nearest universe.
  return input_[static_cast<size_t>(std::clamp(universe, 0, kDmxUniverseCount - 1))];
}

void ktv_iodmx::dmx_input(int universe, const uint8_t* levels, size_t count) {
  if (universe < 0 || universe >= kDmxUniverseCount) return;
  count = std::min(count, static_cast<size_t>(kDmxChannels));
  std::lock_guard lock(input_lock_);
  t_dmx_levels& in = input_[static_cast<size_t>(universe)];
  std::copy_n(levels, count, in.begin());
  // A short frame clears the rest: after 24 levels, channels 25 to 512 are 0.
  std::fill(in.begin() + static_cast<std::ptrdiff_t>(count), in.end(), 0);
  // While the program starts the levels are only kept; the first packet after start-up posts them.
  if (!g_starting_up) input_arrived_ = true;
}

void ktv_iodmx::post_input_changes() {
  t_dmx_input now;
  {
    // Flag and levels are taken under the same lock. A frame that arrives afterwards sets the flag
    // again and is handled by the next call; several frames between two calls count as one, with
    // the newest levels.
    std::lock_guard lock(input_lock_);
    if (!input_arrived_) return;
    input_arrived_ = false;
    now = input_;
  }
  // The channels with a "pass double precision" line, from the lines themselves: asked of every
  // changed channel, and most channels have none.
  std::array<std::bitset<kDmxChannels + 2>, kDmxUniverseCount> wide{};
  for (const auto& [a, row] : mapping_table()) {
    if (a < 0 || a >= kDmxUniverseCount) continue;
    for (const auto& [b, key] : row) {
      if (b < 1 || b > kDmxChannels) continue;
      for (const t_iomapline& line : key.lines) {
        if (line.type == IOLINE_PASS_DOUBLE_PRECISION) wide[static_cast<size_t>(a)].set(static_cast<size_t>(b));
      }
    }
  }
  std::vector<std::pair<int32_t, t_widget_io_value>> events;
  for (int u = 0; u < kDmxUniverseCount; ++u) {
    const t_dmx_levels& in = now[static_cast<size_t>(u)];
    t_dmx_levels& seen = last_[static_cast<size_t>(u)];
    const auto& is_wide = wide[static_cast<size_t>(u)];
    events.clear();
    for (int c = 1; c <= kDmxChannels; ++c) {
      const size_t k = static_cast<size_t>(c - 1);
      // Unchanged here and in the next channel: nothing to post, whatever the channel's lines are.
      if (in[k] == seen[k] && (k + 1 >= kDmxChannels || in[k + 1] == seen[k + 1])) continue;
      if (is_wide[static_cast<size_t>(c)]) {
        // Channel 512 has no low byte: the missing byte reads as 0.
        const uint8_t hi = in[k];
        const uint8_t lo = k + 1 < kDmxChannels ? in[k + 1] : 0;
        const uint8_t seen_lo = k + 1 < kDmxChannels ? seen[k + 1] : 0;
        if (hi == seen[k] && lo == seen_lo) continue;
        seen[k] = hi;
        if (k + 1 < kDmxChannels) seen[k + 1] = lo;
        const float raw = static_cast<float>(hi * 255 + lo);
        events.emplace_back(c, t_widget_io_value{raw / 65025.0f, raw, IO_VALUE_SET, type_id()});
        continue;
      }
      if (c > 1 && is_wide[static_cast<size_t>(c - 1)]) continue;  // the low byte of the channel before
      if (in[k] == seen[k]) continue;
      seen[k] = in[k];
      // The event carries the level twice, scaled and raw: 51 is posted as 0.2 and 51.
      events.emplace_back(c, t_widget_io_value{in[k] / 255.0f, static_cast<float>(in[k]), IO_VALUE_SET, type_id()});
    }
    post_events(u, events);
  }
}

void ktv_iodmx::report_bad_input(const std::string& sender, const std::string& text) {
  reports_.report(sender, "bad input", text, false);
}

void ktv_iodmx::process() {
  // The newest levels of this frame become events first, so they are dispatched in this frame.
  post_input_changes();
  ktv_iobase::process();
  reports_.flush();
  // Output follows the dispatch, so levels stored while events are handled can still go out in
  // this frame.
  send_enttec_output();
  send_artnet_output();
  citp_process();
}

void ktv_iodmx::on_before_dispatch(const t_widget_io_value& event, const t_iomapline& line) {
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/io/dmx/", "log_dmx_input", false)) return;
  char text[512];
  // The channel is padded to three digits, 7 appearing as "(007)". A very long receiver name is
  // cut at the buffer's size instead of overrunning it.
  std::snprintf(text, sizeof text, "DMX Input: (%03i) %s, %f, %3.0f", line.keyB, line.receiver.c_str(),
                static_cast<double>(event.value), static_cast<double>(event.raw_value));
  KTV_INFO(text);
}
