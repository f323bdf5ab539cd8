// The OSC device: the UDP receive thread, the receive queue and its per-frame drain, and sending
// (sockets, replies, live sign, state updates).
#include "io/ktv_osc.h"
#include "io/ktv_osc_internal.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_thread_keeper.h"
#include "media/ktv_globalmediacache.h"
#include "core/ktv_osc_reply.h"

#include <tinyxml.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

ktv_osc* g_osc = nullptr;

// The vector is built on the first call, so code that registers a writer while the program is
// still initialising finds it ready whatever the order. send_updates runs the writers in the order
// they were added.
std::vector<t_osc_state_writer>& osc_state_writers() {
  static std::vector<t_osc_state_writer> writers;
  return writers;
}

// Besides being shown in messages, this text is the source key handed to reports_, so two
// endpoints with the same text share their limited reports. The address is kept in host byte order
// and turned to network order just for inet_ntop.
std::string t_osc_endpoint::text() const {
  if (from_text()) return "text";
  char buffer[INET_ADDRSTRLEN] = {};
  const in_addr a{htonl(address)};
  inet_ntop(AF_INET, &a, buffer, sizeof buffer);
  return std::string(buffer) + ":" + std::to_string(port);
}

// A socket is opened for plain receiving or, failing that, for show control on its fixed port. If
// neither is on, or the bind fails, the device still exists and can send; it just has no UDP
// receive thread.
ktv_osc::ktv_osc() {
  ktv_singleton_ref<ktv_configuration> config;
  const bool receive = config->get_bool("/osc/", "receive", false);
  const bool universe = config->get_bool("/osc/", "receive_universe_showcontrol", false);
  // The start value -1 fails the range check below, so with both switches off no socket is made.
  int32_t port = -1;
  uint32_t address = 0xFFFFFFFFu;
  if (receive) {
    port = config->get_int("/osc/receiving/", "port", 7000);
    // A configured -1 becomes 0xFFFFFFFF in the cast, which is the mark for listening on all
    // interfaces.
    address = static_cast<uint32_t>(config->get_int("/osc/receiving/", "address", -1));
  } else if (universe) {
    port = 7000;
  }
  // Port 0 is accepted: the system then picks a free port, and getsockname below reads back which
  // one, so bound_port_ holds the real number.
  if (port >= 0 && port <= 65535) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = address == 0xFFFFFFFFu ? htonl(INADDR_ANY) : htonl(address);
    // 4 << 20 asks for 4,194,304 bytes, room for bursts that arrive while the thread is busy. The
    // system may grant less, and the socket works with that too, so the result is not tested.
    const int big = 4 << 20;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      KTV_ERROR(std::string("OSC init error: ") + std::strerror(errno) + " (Port already in use?)");
      if (fd >= 0) ::close(fd);
    } else {
      socklen_t length = sizeof local;
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
      bound_port_ = ntohs(local.sin_port);
      socket_fd_ = fd;
      // The receive thread tells the sync state of every packet it queues: it exists before the thread.
      sync_ = std::make_unique<t_sync>();
      thread_ = std::thread([this, fd] { receive_loop(fd); });
      KTV_INFO((receive ? "Started listening osc on port " : "Started listening to UNIVERSE Show Control on port ") +
               std::to_string(bound_port_));
    }
  }
  filter_text_ = config->get_string("/osc/sending/", "filter_out", "");
  // Without a bound socket the sync state is still needed: update() and the destructor use sync_
  // without a null test.
  if (!sync_) sync_ = std::make_unique<t_sync>();
  serial_ = std::make_unique<t_serial>();
  if (config->get_bool("/osc/rs232/", "receive_osc_rs232", false)) start_serial_line();
  osc_set_reply_sink([this](const char* data, size_t size) { send_reply(data, size); });
}

// The order matters: first the resolver loses its way back to this object, then the reply sink
// that captured it is emptied, then the threads are ended, and the sockets are closed last.
ktv_osc::~ktv_osc() {
  engine_framerate_follow(0);  // no master is followed without the device
  {
    // A look-up under way goes on by itself and then finds no device.
    std::unique_lock lock(resolver_->lock);
    // resolver_loop tests device under this same lock, after waiting and again after a look-up, so
    // once it is null here no send_resolved can start on the object being destroyed.
    resolver_->device = nullptr;
    resolver_->pending.clear();
    resolver_->wake.notify_all();
    if (resolver_thread_.joinable()) {
      // Waiting lets go of the lock, which the loop must take back after its look-up before it can
      // set ended. A name look-up cannot be interrupted, hence the time limit.
      const bool ended = resolver_->wake.wait_for(lock, kResolverEndWait, [&] { return resolver_->ended; });
      lock.unlock();
      if (ended) {
        resolver_thread_.join();
      } else {
        // The thread is still inside a look-up. It and the lambda both share ownership of the
        // resolver state, so lock, queue and flags outlive the device.
        ktv::keep_thread_until_exit(std::move(resolver_thread_), [resolver = resolver_] {
          std::lock_guard ending(resolver->lock);
          return resolver->ended;
        });
      }
    }
  }
  osc_set_reply_sink({});
  // receive_loop sees this at its next turn, at most about 100 ms later when no packet comes, so
  // the join does not hang.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_serial_line();
  {
    // Set under the lock so that a waiter which has just tested stop, but does not sleep yet,
    // cannot miss the notification.
    std::lock_guard lock(sync_->lock);
    sync_->stop = true;
  }
  sync_->wake.notify_all();
  if (sync_->ping_thread.joinable()) sync_->ping_thread.join();
  if (sync_->broadcast_fd >= 0) ::close(sync_->broadcast_fd);
  // Closed only after the receive thread has been joined. Closed earlier, the descriptor number
  // could be given to another file while the thread still polls it.
  if (socket_fd_ >= 0) ::close(socket_fd_);
  std::lock_guard lock(send_lock_);
  for (auto& [target, fd] : send_sockets_) ::close(fd);
  send_sockets_.clear();
}

void ktv_osc::receive_loop(int fd) {
  install_se_translator();
  set_thread_name("ktv_osc::Entry");
  std::vector<char> buffer(kReceiveBufferBytes);
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    // A timeout and an error both lead back to the stop test. Without the 100 ms limit a silent
    // network would keep the destructor's join waiting.
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Empty datagrams end here as well and never take a place in the queue.
    if (n <= 0) continue;
    const t_osc_endpoint source{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // Handled on this thread before queueing, so the signal does not wait for the next frame's
    // drain. The packet is queued afterwards all the same.
    handle_flip_signal(buffer.data(), static_cast<size_t>(n));
    queue_received_packet(buffer.data(), static_cast<size_t>(n), source);
  }
}

// Returns how many packets of this same source and channel were dropped, not the total. If the
// push drops 3 of the caller's and 2 of another source's, dropped_packets grows by 5 and the
// result is 3.
size_t ktv_osc::queue_received_packet(const char* data, size_t size, t_osc_endpoint source, t_osc_channel channel) {
  std::vector<char> copy;
  try {
    copy.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    KTV_INFO("IO013: No memory left to create osc packet");
    ++dropped_packets;
    return 1;
  }
  // One list per calling thread, kept between calls so its memory is reused. It must be emptied
  // first, or the last call's drops would be counted again.
  thread_local std::vector<ktv_osc_receive_queue::t_drop> dropped;
  dropped.clear();
  bool queued;
  {
    // The lock covers just the push. The copy is made before it and the reports after it, so
    // neither memory allocation nor logging holds up the frame's drain.
    std::lock_guard lock(receive_lock_);
    queued = queue_.push(std::move(copy), source, channel, dropped);
  }
  size_t own = 0;
  for (const ktv_osc_receive_queue::t_drop& d : dropped) {
    dropped_packets += d.count;
    const bool is_own = d.channel == channel && d.source == source;
    if (is_own) own = d.count;
    // The TCP text port tells of its own connection's lines itself.
    if (is_own && channel == t_osc_channel::tcp) continue;
    reports_.report(d.source.text(), "backlog",
                    "IO024: OSC packet from " + d.source.text() + " dropped: it sends faster than the show takes them",
                    false, d.count);
  }
  if (queued) sync_packet_queued();
  return own;
}

size_t ktv_osc::queued_packets() {
  std::lock_guard lock(receive_lock_);
  return queue_.packets();
}

// At 60 frames per second and 50 percent: 1,000,000 / 60 = 16,666 µs, of which 8,333 µs is the
// budget. A rate of 0 or less counts as 1, and a percentage outside 1 to 100 is moved to the
// nearer end.
std::chrono::microseconds ktv_osc::dispatch_budget(int32_t frames_per_second, int32_t percent) {
  const int64_t period_us = 1'000'000 / std::max(1, frames_per_second);
  return std::chrono::microseconds(period_us * std::clamp(percent, 1, 100) / 100);
}

// Counts the packet as dropped as well as reporting it; failures that lose no received packet go
// to report_limited directly.
void ktv_osc::report_drop(const t_osc_endpoint& source, const std::string& reason) {
  ++dropped_packets;
  report_limited(source, "drop", "IO024: OSC packet from " + source.text() + " dropped: " + reason, false);
}

void ktv_osc::report_limited(const t_osc_endpoint& source, const std::string& kind, const std::string& text,
                             bool error) {
  reports_.report(source.text(), kind, text, error);
}

// The drain comes before the sending, so the state writers run after this frame's messages have
// been dispatched and report their results in the same frame.
void ktv_osc::update() {
  if (g_shutting_down) return;
  // Frames since the master's last time signal; it stays at its top, never wrapping round to "heard".
  if (sync_->frames_since_signal < 0xFFFFFFFFu) ++sync_->frames_since_signal;
  bool send = false;
  int32_t budget_percent = kDefaultDispatchBudgetPercent;
  {
    // Read again at every call, so a changed setting takes effect at the next frame without
    // rebuilding the device.
    ktv_singleton_ref<ktv_configuration> config;
    send = config->get_bool("/osc/", "send", false);
    budget_percent = config->get_int("/osc/receiving/", "dispatch_budget_percent", kDefaultDispatchBudgetPercent);
  }
  // Rounds over the sources, oldest first, until the frame's share of time is used (at least one
  // packet, so every frame moves on). A flood of one source takes only its share of a round.
  // Packets the dispatch itself queues (the text forms) join the round and may go in this frame.
  const auto budget = dispatch_budget(engine_framerate(), budget_percent);
  const auto start = std::chrono::steady_clock::now();
  t_osc_packet packet;
  for (bool first = true;; first = false) {
    // Time is looked at between packets, so a single slow one can overrun the budget; the rest
    // then waits in the queue for the next frame.
    if (!first && std::chrono::steady_clock::now() - start >= budget) break;
    {
      // Held for the pop alone. Dispatching may queue further packets, which takes this same lock,
      // and the receive thread must be able to queue meanwhile.
      std::lock_guard lock(receive_lock_);
      if (!queue_.pop(packet)) break;
    }
    process_packet(packet);
  }
  reports_.flush();
  send_live_sign();
  if (send) send_updates();
  sync_frame();
}

namespace {

// Going through unsigned char keeps bytes above 0x7F from being sign-extended. Byte by byte, the
// result depends on neither alignment nor host byte order: 00 00 01 2C gives 300.
uint32_t read_be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

// The length of the padded string at p (terminator and padding included), 0 when it does not end
// before end or its padding is not all zero bytes. The parser behind this check takes a string to
// end only at a zero in the last byte of a four-byte group: with other padding it would read on
// into the next field and past what was checked here.
size_t padded_string(const char* p, const char* end) {
  const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
  if (!zero) return 0;
  const size_t n = static_cast<const char*>(zero) - p + 1;
  // Rounds up to the next multiple of four with the terminator counted: "/abc" has n = 5 and takes
  // 8 bytes, "abc" has n = 4 and takes 4.
  const size_t padded = (n + 3) & ~size_t{3};
  if (padded > static_cast<size_t>(end - p)) return 0;
  for (size_t i = n; i < padded; ++i)
    if (p[i] != 0) return 0;
  return padded;
}

// Checks every size in the packet against its end before anything reads it: address and type tags,
// each argument's bytes, blob sizes, bundle element sizes and nesting.
bool validate_element(const char* p, size_t size, int depth, std::string& reason) {
  const char* end = p + size;
  if (size == 0 || size % 4 != 0) return reason = "size is not a multiple of four", false;
  // The eight bytes include the terminating zero of the name. Anything else is taken for a message
  // and must begin with a slash.
  if (size >= 8 && std::memcmp(p, "#bundle", 8) == 0) {
    if (depth > ktv_osc::kMaxBundleDepth) return reason = "bundles nested too deep", false;
    // A bundle's head is 16 bytes, the name and an 8-byte time tag. A bundle of exactly 16 has no
    // elements and passes.
    if (size < 16) return reason = "bundle too short", false;
    for (const char* e = p + 16; e < end;) {
      if (end - e < 4) return reason = "bundle element size past the end", false;
      const uint32_t n = read_be32(e);
      e += 4;
      // The size is compared with the bytes left, never by adding it to the pointer first, which
      // could run past the buffer. In a 32-byte bundle the first size ends at offset 20, so 12 is
      // the largest that passes.
      if (n == 0 || n % 4 != 0 || n > static_cast<size_t>(end - e))
        return reason = "bundle element size past the end", false;
      if (!validate_element(e, n, depth + 1, reason)) return false;
      e += n;
    }
    return true;
  }
  if (p[0] != '/') return reason = "address does not begin with /", false;
  const size_t address = padded_string(p, end);
  if (address == 0) return reason = "address not terminated", false;
  const char* tags = p + address;
  // Tested before the tag is read, since a message may end right after its address. A lone comma
  // is enough for a message without arguments.
  if (tags == end) return reason = "no type tags", false;
  if (*tags != ',') return reason = "no type tags", false;
  const size_t tag_bytes = padded_string(tags, end);
  if (tag_bytes == 0) return reason = "type tags not terminated", false;
  const char* arg = tags + tag_bytes;
  int array_depth = 0;
  // The loop needs no end test: padded_string has already found the terminating zero inside the
  // packet.
  for (const char* t = tags + 1; *t; ++t) {
    size_t need = 0;
    switch (*t) {
      case 'i':
      case 'f':
      case 'c':
      case 'r':
      case 'm':
        need = 4;
        break;
      case 'h':
      case 't':
      case 'd':
        need = 8;
        break;
      case 'T':
      case 'F':
      case 'N':
      case 'I':
        break;
      case '[':
        if (++array_depth > ktv_osc::kMaxBundleDepth) return reason = "arrays nested too deep", false;
        break;
      case ']':
        if (--array_depth < 0) return reason = "unbalanced array", false;
        break;
      case 's':
      case 'S':
        if (arg >= end || (need = padded_string(arg, end)) == 0) return reason = "string past the end", false;
        break;
      case 'b': {
        if (end - arg < 4) return reason = "blob size past the end", false;
        const uint32_t n = read_be32(arg);
        // Four size bytes plus the padded content: n = 5 gives 4 + 8 = 12. Widening to size_t
        // before adding 3 keeps a huge n from wrapping round to a small value where size_t has 64
        // bits.
        const size_t padded = 4 + ((size_t{n} + 3) & ~size_t{3});
        if (n > 0x7FFFFFFFu || padded > static_cast<size_t>(end - arg)) return reason = "blob size past the end", false;
        need = padded;
        break;
      }
      default:
        return reason = std::string("unknown type tag '") + *t + "'", false;
    }
    // arg moves on only after this test, so it never passes end and the next subtraction stays
    // valid.
    if (need > static_cast<size_t>(end - arg)) return reason = "argument past the end", false;
    arg += need;
  }
  if (array_depth != 0) return reason = "unbalanced array", false;
  return true;
}

}  // namespace

// The same check process_packet makes, for callers that want the verdict without dispatching
// anything.
bool osc_validate_packet(const char* data, size_t size, std::string& reason) {
  return validate_element(data, size, 1, reason);
}

// The parser gets the packet only after the whole of it has been checked, so a fault in the last
// element of a bundle also keeps the earlier ones from running.
void ktv_osc::process_packet(const t_osc_packet& packet) {
  std::string reason;
  if (!validate_element(packet.data.data(), packet.data.size(), 1, reason)) {
    report_drop(packet.source, reason);
    return;
  }
  try {
    const osc::ReceivedPacket received(packet.data.data(),
                                       static_cast<osc::osc_bundle_element_size_t>(packet.data.size()));
    if (received.IsBundle()) {
      process_bundle(osc::ReceivedBundle(received), packet.source, 1);
    } else {
      process_message(osc::ReceivedMessage(received), packet.source);
    }
  } catch (const osc::Exception& e) {
    report_drop(packet.source, e.what());
  } catch (const std::exception& e) {
    report_drop(packet.source, e.what());
  }
}

// Elements run in their order and at once; the bundle's time tag is not consulted. Depth is
// counted as in validate_element, and the exception ends up in process_packet.
void ktv_osc::process_bundle(const osc::ReceivedBundle& bundle, const t_osc_endpoint& source, int depth) {
  if (depth > kMaxBundleDepth) throw osc::MalformedBundleException("bundles nested too deep");
  for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
    if (it->IsBundle()) {
      process_bundle(osc::ReceivedBundle(*it), source, depth + 1);
    } else {
      process_message(osc::ReceivedMessage(*it), source);
    }
  }
}

// Exceptions from the dispatch are caught here rather than in process_packet, so one failing
// message in a bundle does not stop those after it.
void ktv_osc::process_message(const osc::ReceivedMessage& message, const t_osc_endpoint& source) {
  // Whatever a controller loads, nobody at this computer is asked about it.
  const ktv_unattended_load_scope unattended;
  try {
    // Counted before the dispatch, so messages that fail are included.
    ++dispatched_messages;
    dispatch_message(message, source);
  } catch (const osc::Exception& e) {
    report_drop(source, std::string(message.AddressPattern()) + ": " + e.what());
  } catch (const std::exception& e) {
    report_drop(source, std::string(message.AddressPattern()) + ": " + e.what());
  }
}

// ---- sending ----

namespace {

// The IPv4 address of a host name; 0 when it does not resolve. May block for seconds.
uint32_t ipv4_of_name(const std::string& host) {
  uint32_t address = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
    address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  }
  if (found) freeaddrinfo(found);
  return address;
}

}  // namespace

// A result of 0 can mean a remembered failure, a repeated look-up now queued, or a full cache;
// send_to treats them alike. Numeric addresses are answered at once and never take a cache entry.
uint32_t ktv_osc::lookup_host(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return ntohl(a.s_addr);
  // A name is looked up here on its first use, outside the lock, so a slow look-up holds up no other
  // sender; after that from the cache, which answers a name that did not resolve with 0 until it
  // is looked up again on the resolver thread.
  bool look_again = false;
  {
    std::lock_guard lock(host_cache_lock_);
    if (auto it = host_cache_.find(host); it != host_cache_.end()) {
      t_host_entry& entry = it->second;
      const auto now = std::chrono::steady_clock::now();
      look_again = entry.address == 0 && now - entry.looked_up >= kLookupRetry;
      if (look_again) entry.looked_up = now;  // one look-up per period, however often this is asked
      if (!look_again) return entry.address;
    } else if (host_cache_.size() >= kMaxCachedHosts) {
      // With the cache full, an unknown name is not looked up at all; otherwise it would block its
      // sender on every call, as its result could not be kept.
      return 0;
    }
  }
  // The resolver's lock is taken before the cache's (send_resolved), never inside it.
  if (look_again) {
    // Carries no data and port 0: send_resolved then just renews the cache entry.
    queue_lookup({host, 0, {}});
    return 0;
  }
  const uint32_t address = ipv4_of_name(host);
  std::lock_guard lock(host_cache_lock_);
  // The size is tested again because other threads may have added names during the look-up.
  // try_emplace keeps an entry one of them made for this host.
  if (host_cache_.size() < kMaxCachedHosts)
    host_cache_.try_emplace(host, t_host_entry{address, std::chrono::steady_clock::now()});
  return address;
}

// Keeps one connected socket per address and port and reuses it. True means the system took the
// datagram or the target merely refused it, not that it arrived.
bool ktv_osc::sendCore(const char* data, size_t size, uint16_t port, uint32_t address) {
  if (g_shutting_down) return false;
  std::string failure;
  bool refused = false;
  {
    std::lock_guard lock(send_lock_);
    const auto key = std::make_pair(address, port);
    auto it = send_sockets_.find(key);
    if (it == send_sockets_.end()) {
      // The number of open descriptors stays bounded: one socket makes room, and its target gets a
      // new one at its next send.
      if (send_sockets_.size() >= kMaxSendSockets) {
        ::close(send_sockets_.begin()->second);
        send_sockets_.erase(send_sockets_.begin());
      }
      // Non-blocking, so a full send buffer shows up as a failed send instead of stalling the
      // caller while it holds the lock.
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const int on = 1;
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(port);
      target.sin_addr.s_addr = htonl(address);
      // Must come before connect, which the system refuses for a broadcast address without this
      // option.
      if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        failure = std::strerror(errno);
        if (fd >= 0) ::close(fd);
      } else {
        it = send_sockets_.emplace(key, fd).first;
      }
    }
    if (failure.empty()) {
      ssize_t sent = ::send(it->second, data, size, MSG_NOSIGNAL);
      // A connected datagram socket tells at its next send that nobody listened at the target (the
      // port's refusal of an earlier datagram), and this datagram has not left then: it goes again.
      if (sent < 0 && errno == ECONNREFUSED) {
        // insert tells whether the target is new, so the notice comes once per target. When the
        // set has reached its limit nothing more is inserted and further targets get no notice.
        refused = refused_targets_.size() < kMaxCachedHosts * 4 && refused_targets_.insert(key).second;
        sent = ::send(it->second, data, size, MSG_NOSIGNAL);
      }
      // A second refusal in a row is not a failure; the socket stays and the next call tries
      // again.
      if (sent < 0 && errno != ECONNREFUSED) failure = std::strerror(errno);
    }
  }
  if (refused) {
    // Nobody listening (yet) is no fault of this program: one notice per target, and sending goes on.
    KTV_INFO("OSC: nobody listens at " + t_osc_endpoint{address, port}.text() + " now; sending there goes on");
  }
  if (!failure.empty()) {
    char text[256];
    std::snprintf(text, sizeof text, "ktv_osc::sendCore failed: %s", failure.c_str());
    report_limited(t_osc_endpoint{address, port}, "send", text, true);
    return false;
  }
  return true;
}

bool ktv_osc::send_to_target(const char* data, size_t size) {
  std::string host;
  int32_t port;
  {
    ktv_singleton_ref<ktv_configuration> config;
    host = config->get_string("/osc/sending/", "address", "10.0.0.2");
    port = config->get_int("/osc/sending/", "port", 7001);
  }
  return send_to(host, static_cast<uint16_t>(port), data, size);
}

// Installed as the reply sink by the constructor and also used for the live sign. With replies
// switched off it returns false before any host name is looked up.
bool ktv_osc::send_reply(const char* data, size_t size) {
  std::string host;
  int32_t port;
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/osc/", "sendingreply", false)) return false;
    host = config->get_string("/osc/sendingreply/", "address", "10.0.0.2");
    port = config->get_int("/osc/sendingreply/", "port", 7002);
  }
  return send_to(host, static_cast<uint16_t>(port), data, size);
}

namespace {
bool is_dotted_address(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}
}  // namespace

// Tells whether a send can go ahead without waiting for a look-up. A recent failure counts as
// known with address 0, so the caller reports it at once; after kLookupRetry it counts as unknown
// and is looked up again.
bool ktv_osc::known_host(const std::string& host, uint32_t& address) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
    address = ntohl(a.s_addr);
    return true;
  }
  std::lock_guard lock(host_cache_lock_);
  const auto it = host_cache_.find(host);
  if (it == host_cache_.end()) return false;
  if (it->second.address == 0 && std::chrono::steady_clock::now() - it->second.looked_up >= kLookupRetry) return false;
  address = it->second.address;
  return true;
}

void ktv_osc::report_unresolved(const std::string& host, uint16_t port) {
  report_limited(t_osc_endpoint{0, port}, "resolve",
                 "IO027: OSC: the host name \"" + host + "\" does not resolve; nothing sent", true);
}

// May block on the first use of a host name, as lookup_host resolves that on the calling thread;
// send_to_host is the form that hands it to the resolver.
bool ktv_osc::send_to(const std::string& host, uint16_t port, const char* data, size_t size) {
  const uint32_t address = lookup_host(host);
  // A failed look-up is cached as 0; sending there would reach this very machine.
  if (address == 0 && !is_dotted_address(host)) {
    report_unresolved(host, port);
    return false;
  }
  return sendCore(data, size, port, address);
}

void ktv_osc::send_to_host(const std::string& host, uint16_t port, const char* data, size_t size) {
  uint32_t address = 0;
  if (known_host(host, address)) {
    send_to(host, port, data, size);
    return;
  }
  // The bytes are copied because the caller's buffer need not last until the look-up is done.
  queue_lookup({host, port, std::vector<char>(data, data + size)});
}

void ktv_osc::queue_lookup(t_pending_send send) {
  {
    std::lock_guard lock(resolver_->lock);
    // Set before the thread starts, because the loop ends as soon as it finds no device.
    resolver_->device = this;
    if (resolver_->pending.size() >= kMaxPendingLookups) {
      report_limited(
          t_osc_endpoint{0, send.port}, "resolve",
          "IO027: OSC: too many packets wait for host name look-ups; the one to \"" + send.host + "\" is dropped",
          true);
      return;
    }
    resolver_->pending.push_back(std::move(send));
    // Started at the first look-up, so a setup that never needs the resolver has no such thread.
    // The thread gets its own share of the resolver state, not a bare pointer to it.
    if (!resolver_thread_.joinable()) resolver_thread_ = std::thread(resolver_loop, resolver_);
  }
  resolver_->wake.notify_one();
}

// Static and working on shared state, so it can outlive the device. It reaches the device only
// through the pointer, and only while holding the lock.
void ktv_osc::resolver_loop(std::shared_ptr<t_resolver> resolver) {
  install_se_translator();
  set_thread_name("ktv_osc::resolve");
  std::unique_lock lock(resolver->lock);
  for (;;) {
    resolver->wake.wait(lock, [&] { return !resolver->device || !resolver->pending.empty(); });
    if (!resolver->device) break;
    t_pending_send next = std::move(resolver->pending.front());
    resolver->pending.pop_front();
    // Released for the look-up, which may take seconds; otherwise queue_lookup and the destructor
    // would wait that long.
    lock.unlock();
    const uint32_t address = ipv4_of_name(next.host);
    lock.lock();
    if (!resolver->device) break;
    // The lock stays held during the call, so the destructor, which needs it to clear device,
    // cannot go on while the packet is being sent.
    resolver->device->send_resolved(next, address);
  }
  resolver->ended = true;
  resolver->wake.notify_all();
  ktv::tell_thread_keeper_ended();
}

// Runs with the resolver's lock held and takes the cache's inside it. Failures are stored too,
// with a fresh time, which starts the next waiting period for that name.
void ktv_osc::send_resolved(const t_pending_send& send, uint32_t address) {
  {
    std::lock_guard lock(host_cache_lock_);
    const t_host_entry entry{address, std::chrono::steady_clock::now()};
    if (auto it = host_cache_.find(send.host); it != host_cache_.end()) {
      it->second = entry;
    } else if (host_cache_.size() < kMaxCachedHosts) {
      host_cache_.emplace(send.host, entry);
    }
  }
  if (address == 0) {
    report_unresolved(send.host, send.port);
    return;
  }
  // A look-up asked by a target's send carries no packet: the target's next send goes out.
  if (!send.data.empty()) sendCore(send.data.data(), send.data.size(), send.port, address);
}

void ktv_osc::send_live_sign() {
  const auto now = std::chrono::steady_clock::now();
  // The first call only starts the clock, so the first sign goes out a second or more later.
  if (!live_sign_started_) {
    live_sign_started_ = true;
    live_sign_time_ = now;
    return;
  }
  if (now - live_sign_time_ < std::chrono::seconds(1)) return;
  // Set to now rather than moved on by one second, so a long pause is followed by one sign and not
  // by a burst to catch up.
  live_sign_time_ = now;
  // Sent before the settings are read, so the serial line's sign does not depend on the reply
  // switches.
  send_serial_live_sign();
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/osc/", "sendingreply", false) ||
        !config->get_bool("/osc/sendingreply/", "sendlivesign", true)) {
      return;
    }
  }
  // Both stay 0 without a host, as cached does without a media cache; the message keeps the same
  // number of values either way.
  int width = 0, height = 0;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
  int64_t cached = 0;
  if (g_globalmediacache) {
    int pressure = 0;
    double limit = 0;
    g_globalmediacache->memory_scheme(pressure, limit, cached);
  }
  std::vector<char> buffer(osc_mtu_size());
  osc::OutboundPacketStream p(buffer.data(), buffer.size());
  const osc::int64 millis = frame_clock_millis();
  p << osc::BeginBundle(static_cast<uint64_t>(millis)) << osc::BeginMessage("/ktv/reply") << "livesign" << millis
    << static_cast<osc::int64>(g_frame_counter.load()) << static_cast<osc::int64>(cached)
    << static_cast<osc::int64>(cpu_usage_of_program()) << static_cast<osc::int64>(std::thread::hardware_concurrency())
    << static_cast<osc::int64>(width) << static_cast<osc::int64>(height) << osc::EndMessage << osc::EndBundle;
  send_reply(p.Data(), p.Size());
}

namespace {

struct t_filter {
  std::vector<std::string> plus, minus;
};

// Each line is a sign, a comma and a pattern; a second comma ends the pattern. "+,/ktv/a*,x"
// followed by "-,/ktv/ab" gives plus "/ktv/a" and minus "/ktv/ab". Lines without a comma or with
// another sign are passed over.
t_filter parse_filter(const std::string& text) {
  t_filter f;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string sign = line.substr(0, comma);
    std::string pattern = line.substr(comma + 1);
    pattern = pattern.substr(0, pattern.find(','));
    // Patterns are searched for anywhere in the key, so a star is simply removed and is no
    // wildcard: "/a*b" becomes "/ab".
    std::erase(pattern, '*');
    // An empty pattern is found in every key, so a bare "-," would block everything.
    if (pattern.empty()) continue;
    if (sign == "+") f.plus.push_back(pattern);
    if (sign == "-") f.minus.push_back(pattern);
  }
  return f;
}

}  // namespace

// With plus patterns a key must contain at least one of them, and a minus match refuses it
// regardless. Given plus "/ktv/a" and minus "/ktv/ab", "/ktv/a1" passes while "/ktv/abc" and
// "/ktv/b" do not. An empty filter lets everything through.
bool ktv_osc::passes_filter(const std::string& key) const {
  const t_filter f = parse_filter(filter_text_);
  const auto in = [&](const std::vector<std::string>& list) {
    for (const std::string& p : list) {
      if (key.find(p) != std::string::npos) return true;
    }
    return false;
  };
  if (!f.plus.empty() && !in(f.plus)) return false;
  return !in(f.minus);
}

void ktv_osc::set_filter_out(const std::string& text) {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string("/osc/sending/", "filter_out", text);
  filter_text_ = text;
}

// Not a plain getter: the configured text is read again and becomes the filter in use.
std::string ktv_osc::get_filter_out() {
  ktv_singleton_ref<ktv_configuration> config;
  filter_text_ = config->get_string("/osc/sending/", "filter_out", "");
  return filter_text_;
}

// Returns the number of messages put into the packet, even when sending it failed. An exception
// while building leaves last_sent_ as it was.
int ktv_osc::build_state_packet(const std::map<std::string, float>& state, osc::OutboundPacketStream& stream,
                                const t_packet_sender& send) {
  // Values count as sent only once the packet is complete and out; a packet that fails to build
  // or to leave records nothing, so every value goes out again.
  std::map<std::string, float> sent, refused;
  int count = 0;
  stream << osc::BeginBundle(static_cast<uint64_t>(frame_clock_millis()));
  for (const auto& [key, value] : state) {
    // Tested before a value is added, so the limit must leave room for one more message and the
    // bundle's end. Values not reached are not recorded and remain due for a later call.
    if (stream.Size() >= kStatePacketLimit) break;
    auto last = last_sent_.find(key);
    if (last != last_sent_.end() && std::fabs(last->second - value) <= 1.1920929e-7f) continue;
    if (passes_filter(key)) {
      stream << osc::BeginMessage(key.c_str()) << value << osc::EndMessage;
      ++count;
      sent[key] = value;
    } else {
      // Recorded like a sent value, so an unchanged one is skipped next time before the filter
      // text is parsed again.
      refused[key] = value;
    }
  }
  stream << osc::EndBundle;
  // An empty send function counts as a failed send, so those values stay due.
  if (count > 0 && !(send && send(stream.Data(), stream.Size()))) sent.clear();
  for (const auto* values : {&sent, &refused}) {
    for (const auto& [key, value] : *values) last_sent_[key] = value;
  }
  return count;
}

void ktv_osc::send_updates() {
  // The active track's state, when an update was asked for.
  if (update_requested_ && osc_track_state().write && passes_filter("/ktv/trackmanager")) {
    // Cleared before building, so a track too large for the buffer is tried once per request and
    // not at every frame.
    update_requested_ = false;
    TiXmlElement track("Track");
    osc_track_state().write(track);
    const std::string blob = osc_track_state_blob(track);
    std::vector<char> buffer(osc_mtu_size());
    // The stream throws when the blob does not fit its buffer. Caught here, that costs just the
    // track packet, and the state values below still go out.
    try {
      osc::OutboundPacketStream stream(buffer.data(), buffer.size());
      stream << osc::BeginBundle(static_cast<uint64_t>(frame_clock_millis())) << osc::BeginMessage("/ktv/trackmanager")
             << osc::Blob(blob.data(), static_cast<osc::osc_bundle_element_size_t>(blob.size())) << osc::EndMessage
             << osc::EndBundle;
      KTV_DEBUG("packet size after xml blob: " + std::to_string(stream.Size()));
      if (!blob.empty()) send_to_target(stream.Data(), stream.Size());
    } catch (const osc::Exception& e) {
      KTV_DEBUG(std::string("osc exception: ") + e.what());
    }
  }
  std::map<std::string, float> state;
  for (const t_osc_state_writer& writer : osc_state_writers()) writer("/ktv/", state);
  if (state.empty()) return;
  std::vector<char> buffer(osc_mtu_size());
  try {
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    build_state_packet(state, stream, [this](const char* data, size_t size) { return send_to_target(data, size); });
  } catch (const osc::Exception& e) {
    KTV_DEBUG(std::string("osc exception: ") + e.what());
  }
}
