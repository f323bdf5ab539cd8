// Master and slaves over OSC: roles by address, the time signal with the clip positions, the flip
// signal, the ping of the master and the distribution of IO events.
#include "io/ktv_osc.h"
#include "io/ktv_osc_internal.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_osc_reply.h"
#include "core/ktv_system.h"
#include "io/ktv_io_services.h"
#include "io/ktv_iobase.h"
#include "platform/icmp_ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

static constexpr ktv_logger logger{"OSC broadcast"};

// One set of hooks for the whole program, built on first use. A hook may be unset, so the callers
// here test clips and nudge before they call them.
t_osc_sync_links& osc_sync_links() {
  static t_osc_sync_links links;
  return links;
}

namespace {

// Pings start at least two seconds apart, so a full history reaches back ten minutes or more.
constexpr size_t kMaxPings = 300;
// The ping thread looks at the stop flag only between pings, so a join may have to wait for a ping
// under way.
constexpr int kPingTimeoutMs = 1000;

std::string dotted(uint32_t address) {
  char buffer[INET_ADDRSTRLEN] = {};
  const in_addr a{htonl(address)};
  inet_ntop(AF_INET, &a, buffer, sizeof buffer);
  return buffer;
}

// The address set as this instance's own ("/osc/receiving/" "address"), 0 when none.
uint32_t own_address_setting() {
  ktv_singleton_ref<ktv_configuration> config;
  const int32_t a = config->get_int("/osc/receiving/", "address", -1);
  // The store holds the address as a signed number, so the upper half of the range is negative
  // there: -1062731775 is 0xC0A80001, 192.168.0.1. The cast gives the same bits back.
  return a == -1 ? 0 : static_cast<uint32_t>(a);
}

// The local address through which this computer reaches the address (the socket layer's choice).
uint32_t local_address_towards(uint32_t address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  target.sin_addr.s_addr = htonl(address);
  uint32_t local = 0;
  // Connecting a datagram socket only fixes the route and the local address, which getsockname
  // then reads. Any failure leaves the answer at 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    sockaddr_in name{};
    socklen_t length = sizeof name;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) == 0) local = ntohl(name.sin_addr.s_addr);
  }
  ::close(fd);
  return local;
}

std::string make_instance_id() {
  char host[256] = {};
  // The last byte stays zero, so a host name that is cut short still ends properly.
  gethostname(host, sizeof host - 1);
  std::random_device device;
  char tail[64];
  // The process number tells apart instances running on one host, and the random part tells apart
  // runs that happen to get the same number.
  std::snprintf(tail, sizeof tail, "-%d-%08x", static_cast<int>(getpid()), device());
  return std::string(host) + tail;
}

bool setting_on(const char* key) {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/osc/broadcast/", key, false);
}

// The elements of an array argument ("[" ... "]") read by the reader; false when the argument at
// the cursor is no array or an element is of another kind.
template <typename T, typename Read>
bool read_array(osc::ReceivedMessageArgumentIterator& it, const osc::ReceivedMessageArgumentIterator& end,
                std::vector<T>& out, Read read) {
  // On success the cursor stands behind the closing bracket, ready for the next array. On failure
  // it stays where reading stopped and out may be partly filled, so the caller must not use it.
  if (it == end || !it->IsArrayBegin()) return false;
  ++it;
  while (it != end && !it->IsArrayEnd()) {
    T value;
    if (!read(*it, value)) return false;
    // Elements past the limit are still read and checked but not kept, so the cursor reaches the
    // end of the array and parallel arrays are cut at the same length.
    if (out.size() < ktv_osc::kMaxClipSyncKeys) out.push_back(std::move(value));
    ++it;
  }
  if (it == end) return false;
  ++it;
  return true;
}

}  // namespace

const std::string& ktv_osc::instance_id() const {
  // Several threads may ask first; call_once makes one of them build the text. It does not change
  // afterwards, so the reference can be read without the lock.
  std::call_once(sync_->id_once, [this] { sync_->id = make_instance_id(); });
  return sync_->id;
}

// Ranks the sender against this computer: 1 when the sender's address is lower and it may lead, -1
// when it is higher and thus a slave, 0 when both are the same. It also elects the master as a
// side effect. It takes the sync lock itself, so the caller must not hold it.
int ktv_osc::classify_peer(const t_osc_endpoint& sender) {
  const uint32_t own = own_address_setting();
  std::unique_lock lock(sync_->lock);
  auto it = sync_->peers.find(sender.address);
  const bool first_sight = it == sync_->peers.end();
  if (first_sight) {
    // Asked once per peer; the look-up is a local socket call, it sends nothing.
    lock.unlock();
    const uint32_t local = own ? own : local_address_towards(sender.address);
    lock.lock();
    // Another thread may have added the peer while the lock was open; emplace then keeps that
    // entry.
    it = sync_->peers.emplace(sender.address, local).first;
  }
  const int32_t diff = static_cast<int32_t>(it->second - sender.address);
  const int answer = diff > 0 ? 1 : diff < 0 ? -1 : 0;
  std::string notice;
  if (answer == -1 && first_sight) notice = "OSC broadcast: found slave: " + dotted(sender.address);
  if (answer == 1) {
    // The lowest address heard leads; a forgotten master is elected again when it speaks.
    const bool lower = sync_->master == 0 || static_cast<int32_t>(sync_->master - sender.address) > 0;
    if (lower && sync_->master != sender.address) {
      sync_->master = sender.address;
      notice = "OSC broadcast: found master: " + dotted(sender.address);
    }
  }
  // The log is written after the lock is released, so no other thread waits for it.
  lock.unlock();
  if (!notice.empty()) KTV_INFO(notice);
  return answer;
}

// Follows the time signal of the elected master. The cursor must stand on the first argument. The
// answer is true for a signal taken from the master, even when its clip arrays are malformed, and
// for another kind of message from a sender that outranks this computer. An argument of the wrong
// type read with AsString throws to the caller.
bool ktv_osc::handle_time_signal(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentIterator cursor,
                                 const t_osc_endpoint& sender) {
  if (!setting_on("timesync")) return false;
  // A text form names no network sender: it has no address to rank, so it never makes a master.
  if (sender.from_text()) return false;
  // This comes before the checks below because it may elect this very sender, whose signal is then
  // followed at once.
  const int role = classify_peer(sender);
  if (role == -1) return false;
  const auto end = message.ArgumentsEnd();
  if (cursor == end || !cursor->IsString() || std::strcmp(cursor->AsStringUnchecked(), "time_signal") != 0) {
    return role == 1;
  }
  ++cursor;
  if (cursor == end) return false;
  ++cursor;  // the time of the sender's next frame
  if (cursor == end) return false;
  // A broadcast also comes back to the computer that sent it; the instance identifier recognises
  // it.
  if (instance_id() == (cursor++)->AsString()) return false;
  {
    // Another instance on this very address has no rank against this one; only the master is followed.
    std::lock_guard lock(sync_->lock);
    if (role == 0 || sender.address != sync_->master) return false;
  }
  if (cursor != end && cursor->IsFloat()) {
    const float rate = cursor->AsFloatUnchecked();
    // The fraction is cut off, so 29.97 is followed as 29. The range is checked on the double,
    // before the cast, because casting a value that int32_t cannot hold is undefined.
    const double whole = std::trunc(static_cast<double>(rate));
    if (std::isfinite(rate) && whole >= kMinEngineFramerate && whole <= kMaxEngineFramerate) {
      // Followed while the master is, never stored: once it is gone this computer runs at its own rate.
      engine_framerate_follow(static_cast<int32_t>(whole));
    } else {
      report_limited(
          sender, "rate",
          "OSC broadcast: frame rate " + std::to_string(rate) + " of " + sender.text() + " is out of range, not taken",
          false);
    }
  }
  // The rate is stepped over whether or not it was a float, so the arguments behind it keep their
  // places.
  if (cursor != end) ++cursor;
  if (cursor != end) ++cursor;                // frames rendered by the sender
  if (cursor != end) (cursor++)->AsString();  // the master the sender follows: not used
  std::vector<std::string> keys;
  std::vector<double> positions, speeds, advances;
  const auto as_string = [](const osc::ReceivedMessageArgument& a, std::string& v) {
    if (!a.IsString()) return false;
    v = a.AsStringUnchecked();
    return true;
  };
  const auto as_double = [](const osc::ReceivedMessageArgument& a, double& v) {
    if (!a.IsDouble()) return false;
    v = a.AsDoubleUnchecked();
    return true;
  };
  // The order is that of the sender, and each read leaves the cursor at the next array. The first
  // failure ends the chain.
  const bool read = read_array(cursor, end, keys, as_string) && read_array(cursor, end, positions, as_double) &&
                    read_array(cursor, end, speeds, as_double) && read_array(cursor, end, advances, as_double);
  // The four arrays are parallel: entry i of each belongs to clip i. Four empty arrays are valid
  // and queue nothing, which is what a master without clip positions sends.
  if (read && keys.size() == positions.size() && keys.size() == speeds.size() && keys.size() == advances.size()) {
    for (size_t i = 0; i < keys.size(); ++i) queue_clip_sync_position(keys[i], positions[i], speeds[i], advances[i]);
  } else {
    clear_clip_sync();
    KTV_INFO("Malformed io sync packet");
  }
  return true;
}

// Answers an empty text when there is no master or when it has been silent too long, even if
// sync_frame has not yet forgotten it.
std::string ktv_osc::get_master_address() {
  std::lock_guard lock(sync_->lock);
  if (sync_->master == 0 || sync_->frames_since_signal > kMasterSilentFrames) return {};
  return dotted(sync_->master);
}

// Drops a silent master and then sends the time signal if this computer has none to follow.
// Computers without a master thus all send at first, and each goes quiet once it hears one with a
// lower address. After a master is dropped, the signal goes out in the same call.
void ktv_osc::sync_frame() {
  std::string forgotten;
  {
    std::lock_guard lock(sync_->lock);
    if (sync_->master != 0 && sync_->frames_since_signal > kMasterSilentFrames) {
      forgotten = dotted(sync_->master);
      sync_->master = 0;
    }
  }
  if (!forgotten.empty()) {
    // Zero ends the following of the master's rate that handle_time_signal began.
    engine_framerate_follow(0);
    KTV_INFO("OSC broadcast: master " + forgotten + " is silent; electing a master again");
  }
  bool lead = false;
  {
    std::lock_guard lock(sync_->lock);
    lead = sync_->master == 0;
  }
  if (lead && setting_on("timesync")) send_time_signal();
}

// Builds the time signal in a buffer of the configured packet size and broadcasts it. When the
// clip positions do not fit, a second attempt leaves them out, so the slaves still get the time
// and the rate.
void ktv_osc::send_time_signal() {
  const float rate = static_cast<float>(engine_framerate());
  std::vector<t_osc_clip_sample> clips;
  if (clip_sync_on() && osc_sync_links().clips) osc_sync_links().clips(clips);
  std::vector<char> buffer(osc_mtu_size());
  const osc::int64 millis = frame_clock_millis();
  const auto build = [&](bool with_clips) {
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    // A rate of zero or less counts as 30, which keeps the division defined.
    const float next = static_cast<float>(millis) + 1000.0f / (rate > 0 ? rate : 30.0f);
    // handle_time_signal reads these arguments by position, so a change in their order or number
    // must be made there too.
    p << osc::BeginBundle(static_cast<uint64_t>(millis)) << osc::BeginMessage("/ktv/broadcast") << "time_signal"
      << static_cast<osc::int64>(next) << instance_id().c_str() << rate
      << static_cast<osc::int64>(g_frame_counter.load()) << get_master_address().c_str();
    // The brackets are written even without clips, because the receiver takes a missing array for
    // a malformed packet.
    p << osc::BeginArray;
    if (with_clips)
      for (const auto& c : clips) p << c.key.c_str();
    p << osc::EndArray << osc::BeginArray;
    if (with_clips)
      for (const auto& c : clips) p << c.position;
    p << osc::EndArray << osc::BeginArray;
    if (with_clips)
      for (const auto& c : clips) p << c.speed;
    p << osc::EndArray << osc::BeginArray;
    if (with_clips)
      for (const auto& c : clips) p << c.advance;
    p << osc::EndArray << osc::EndMessage << osc::EndBundle;
    // The copy is needed because the stream only points into the shared buffer.
    return std::vector<char>(p.Data(), p.Data() + p.Size());
  };
  std::vector<char> packet;
  try {
    packet = build(true);
  } catch (const osc::Exception&) {
    // The message is logged once, though the full packet is tried again for each signal.
    if (!sync_->oversize_reported) {
      sync_->oversize_reported = true;
      KTV_INFO("OSC broadcast: the clip positions do not fit the packet size (/osc/ mtu_size); sent without them");
    }
    try {
      packet = build(false);
    } catch (const osc::Exception&) {
      logger.caught("even without the clip positions the packet does not fit; nothing sent");
      return;
    }
  }
  send_broadcast(packet.data(), packet.size());
}

// Sends one datagram to the broadcast target, on the port this computer itself receives on, so all
// members of a group need the same port. Answers false at shutdown, for a target that cannot be
// resolved and for a failed send. The socket is opened on first use and kept.
bool ktv_osc::send_broadcast(const char* data, size_t size) {
  if (g_shutting_down) return false;
  std::string host;
  int32_t port;
  {
    ktv_singleton_ref<ktv_configuration> config;
    host = config->get_string("/osc/broadcast/", "address", "192.168.0.255");
    port = config->get_int("/osc/receiving/", "port", 7000);
  }
  const uint32_t own = own_address_setting();
  const uint32_t address = lookup_host(host);
  if (address == 0 || port < 0 || port > 65535) {
    report_unresolved(host, static_cast<uint16_t>(port));
    return false;
  }
  std::string failure;
  {
    // Not connected: a member that is not up yet answers with "port unreachable", which must not
    // turn every later send into an error.
    std::lock_guard lock(sync_->send_lock);
    t_sync& s = *sync_;
    // A socket keeps the address it was bound to, so a changed own address needs a new one.
    if (s.broadcast_fd >= 0 && s.broadcast_from != own) {
      ::close(s.broadcast_fd);
      s.broadcast_fd = -1;
    }
    if (s.broadcast_fd < 0) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const int on = 1;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(own);
      // A broadcast address needs the permission; a unicast target does not mind it.
      if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      // Without an own address the socket stays unbound and the system picks the sending address.
      if (fd < 0 || (own && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)) {
        // The error text is taken before close, which may overwrite errno.
        failure = std::strerror(errno);
        if (fd >= 0) ::close(fd);
      } else {
        s.broadcast_fd = fd;
        s.broadcast_from = own;
      }
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(address);
    // The socket does not block, so a full send buffer ends up as a failure here instead of
    // holding the caller up.
    if (failure.empty() &&
        ::sendto(s.broadcast_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0) {
      failure = std::strerror(errno);
    }
  }
  // Reported after send_lock is released; the text was kept for this.
  if (!failure.empty()) {
    report_limited(t_osc_endpoint{address, static_cast<uint32_t>(port)}, "send", "ktv_osc::sendCore failed: " + failure,
                   true);
    return false;
  }
  return true;
}

// Broadcasts an IO event as text, together with this instance's identifier. It needs both the time
// synchronisation and the distribution switched on. A text that does not fit the packet size is
// reported and not sent.
void ktv_osc::forward_io_event(ktv_iobase& device, int32_t keyA, int32_t keyB, float value, int32_t kind) {
  const t_osc_dispatch_settings& settings = osc_dispatch_settings();
  if (g_shutting_down || !settings.timesync || !settings.distribute) return;
  const std::string text = iobase_event_text(device.get_display_name(), device.key_to_text(keyA, keyB), value, kind);
  std::vector<char> buffer(osc_mtu_size());
  try {
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundle(static_cast<uint64_t>(frame_clock_millis())) << osc::BeginMessage("/ktv/io/simulate")
      << text.c_str() << instance_id().c_str() << osc::EndMessage << osc::EndBundle;
    send_broadcast(p.Data(), p.Size());
  } catch (const osc::Exception&) {
    report_limited(t_osc_endpoint{}, "distribute", "OSC broadcast: event text too long to distribute", false);
  }
}

// Compares the audio and frame clocks here with the difference the sender reports and nudges this
// side by a small step when they drift apart.
void ktv_osc::handle_flip_signal(const char* data, size_t size) {
  // The 14 characters and two zero bytes are the padded form of an OSC address, so the comparison
  // matches this exact address only. A bundle starts with "#bundle" and is passed over, which
  // keeps the time signal out of here.
  static const char kAddress[16] = "/ktv/broadcast";
  if (size < sizeof kAddress || std::memcmp(data, kAddress, sizeof kAddress) != 0) return;
  // Taken before the packet is checked and read, so that this work does not count as drift.
  const double d = ktv_audiomanager::get_clock_ms() - static_cast<double>(frame_clock_millis());
  // Logs the first bad packet only; later ones are dropped silently.
  const auto failed = [this] {
    bool first = false;
    {
      std::lock_guard lock(sync_->lock);
      first = !sync_->flip_error_reported;
      sync_->flip_error_reported = true;
    }
    if (first) KTV_ERROR("IO019: OSC severe error in flip_signal, abort receiving");
  };
  std::string reason;
  if (!osc_validate_packet(data, size, reason)) return failed();
  try {
    const osc::ReceivedMessage message(osc::ReceivedPacket(data, static_cast<osc::osc_bundle_element_size_t>(size)));
    if (message.ArgumentCount() != 5) return failed();
    auto it = message.ArgumentsBegin();
    // The last two of the five arguments are read only for their type: a wrong one throws and
    // counts as a bad packet.
    const std::string kind = (it++)->AsString();
    const std::string id = (it++)->AsString();
    const osc::int64 difference_us = (it++)->AsInt64();
    (it++)->AsInt64();
    (it++)->AsDouble();
    if (kind != "flip_signal" || id == instance_id()) return;
    // In milliseconds: with 12 here, 10000 microseconds reported and a one-way delay of 400
    // microseconds, the offset is 12 - 10 - 0.4 = 1.6, which nudges by 0.01.
    const double offset =
        d - static_cast<float>(difference_us) / 1000.0f - static_cast<float>(ping_one_way_latency_us()) / 1000.0f;
    // Half a millisecond either way is tolerated. Beyond it only the sign counts, not the size of
    // the offset.
    if (std::fabs(offset) > 0.5 && osc_sync_links().nudge) osc_sync_links().nudge(offset > 0 ? 0.01 : -0.01);
  } catch (const osc::Exception&) {
    failed();
  }
}

// A copy, oldest first, so the caller can read it without the lock.
std::vector<uint32_t> ktv_osc::ping_history() {
  std::lock_guard lock(sync_->lock);
  return {sync_->pings.begin(), sync_->pings.end()};
}

// Half the mean round trip: 800 and 1200 microseconds give 500. Without a ping it is 0, so nothing
// is corrected. It takes the sync lock, which is not recursive, so the caller must not hold it.
double ktv_osc::ping_one_way_latency_us() {
  std::lock_guard lock(sync_->lock);
  if (sync_->pings.empty()) return 0;
  double sum = 0;
  for (uint32_t p : sync_->pings) sum += p;
  return sum / static_cast<double>(sync_->pings.size()) / 2.0;
}

// Asks for a ping of the master when one is due, without waiting for it: no ping under way and
// none in the last two seconds.
void ktv_osc::sync_packet_queued() {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(sync_->lock);
    if (sync_->master == 0 || sync_->stop || sync_->ping_wanted) return;
    // The default time point means that no ping has been made yet, so the first one is due at
    // once.
    if (sync_->last_ping != std::chrono::steady_clock::time_point{} &&
        now - sync_->last_ping < std::chrono::seconds(2)) {
      return;
    }
  }
  // The setting is read with the lock released, so the sync lock is not held while the
  // configuration is in use. Two callers may get this far together; the second only sets the same
  // request again.
  if (!setting_on("timesync")) return;
  std::lock_guard lock(sync_->lock);
  sync_->last_ping = now;
  sync_->ping_wanted = true;
  // Checked under the lock, so only one ping thread is started, by the first request.
  if (!sync_->ping_thread.joinable()) {
    // Pings wait for their answer on a thread of their own; no receiving thread ever waits.
    sync_->ping_thread = std::thread([s = sync_.get()] {
      install_se_translator();
      set_thread_name("ktv_osc::ping");
      std::unique_lock lock(s->lock);
      for (;;) {
        // The condition is tested before sleeping, so a request made before the thread got here is
        // not lost.
        s->wake.wait(lock, [&] { return s->stop || s->ping_wanted; });
        if (s->stop) return;
        // Copied because the lock is open during the ping and the master may change. If it was
        // forgotten since the request, it is 0 and no ping is sent.
        const uint32_t master = s->master;
        lock.unlock();
        uint32_t round_trip = 0;
        std::string error;
        const icmp_ping_result result =
            master ? icmp_ping(master, kPingTimeoutMs, round_trip, error) : icmp_ping_result::timeout;
        lock.lock();
        // Cleared only now, so no second request is taken while a ping is out. The two seconds are
        // counted again from its end.
        s->ping_wanted = false;
        s->last_ping = std::chrono::steady_clock::now();
        if (result == icmp_ping_result::ok) {
          // Timeouts and errors add nothing, so they do not distort the mean.
          s->pings.push_back(round_trip);
          if (s->pings.size() > kMaxPings) s->pings.pop_front();
        } else if (result == icmp_ping_result::no_socket && !s->ping_unavailable_reported) {
          s->ping_unavailable_reported = true;
          lock.unlock();
          KTV_INFO("OSC broadcast: the delay to the master cannot be measured: " + error);
          // The wait at the top of the loop needs the lock held again.
          lock.lock();
        }
      }
    });
  }
  sync_->wake.notify_all();
}
