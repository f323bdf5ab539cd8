#pragma once
// The OSC endpoint. A UDP thread only copies whole datagrams into the receive queue; the GUI thread
// drains the queue once per frame (ktv_osc::update), dispatching every message to the special
// addresses or to the widget its address names, then sends the live sign and the state updates.
// Replies, the live sign and updates leave through sendCore, one connected UDP socket per target.
//
// Outside input is bounded, and no number of senders holds another up: each input source (a UDP
// sender, a TCP text connection, the serial line, the program's own text forms) has a queue of its
// own, however many there are, bounded in packets and bytes, all together bounded in bytes (see
// io/ktv_osc_receive_queue.h for who gives room); a source that sends faster than the show takes
// its packets loses its oldest waiting ones, counted in its "IO024: ..." notices. A frame takes the
// packets in rounds over the sources, oldest first, for at most its share of the show's frame
// period ("/osc/receiving/" "dispatch_budget_percent", default kDefaultDispatchBudgetPercent; at
// least one packet a frame), so a controller's message is handled within a frame or two while
// hundreds of senders flood, and the flood does not slow the show down, however long each message
// takes on this machine. Bundles nest at most kMaxBundleDepth deep, and the socket table holds at
// most kMaxSendSockets targets. Bad packets are dropped with the notice "IO024: ..." naming the
// sender; each sender's notices are summarised by bursts (ktv_report_limiter).
#include "core/ktv_report_limiter.h"
#include "io/ktv_osc_receive_queue.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TiXmlElement;
class ktv_iobase;

// Adds state keys (address -> value) for the state updates; the track manager and the playlist
// register theirs.
using t_osc_state_writer = std::function<void(const std::string& prefix, std::map<std::string, float>& state)>;

class ktv_osc {
 public:
  static constexpr size_t kMaxQueuedBytes = 8u << 20;
  static constexpr size_t kMaxSourcePackets = 512;
  static constexpr size_t kMaxSourceBytes = 256u << 10;
  static constexpr size_t kRoundPackets = 64;  // shared by the sources in one round
  static constexpr int32_t kDefaultDispatchBudgetPercent = 10;
  // The time a frame may give the dispatch: the percentage (kept within 1..100) of the frame period.
  static std::chrono::microseconds dispatch_budget(int32_t frames_per_second, int32_t percent);
  static constexpr int kMaxBundleDepth = 8;
  static constexpr size_t kMaxSendSockets = 32;
  static constexpr size_t kMaxCachedHosts = 64;
  static constexpr size_t kReceiveBufferBytes = 65536;
  static constexpr size_t kStatePacketLimit = 1400;

  ktv_osc();
  ~ktv_osc();
  ktv_osc(const ktv_osc&) = delete;
  ktv_osc& operator=(const ktv_osc&) = delete;

  // The port the UDP thread listens on (0 when none).
  uint16_t listening_port() const { return bound_port_; }

  // Any thread: copies the packet into its source's queue. Answers how many packets of that source
  // were dropped to make room (the oldest first; the new one when it alone is larger than the
  // bound); a channel other than the TCP text port's has them reported here ("IO024: ..."), the
  // TCP text port says so itself, once per connection. Packets other sources lost for the room are
  // reported here, whatever their channel.
  size_t queue_received_packet(const char* data, size_t size, t_osc_endpoint source,
                               t_osc_channel channel = t_osc_channel::udp);
  // GUI thread, once per frame.
  void update();
  // One message; sender and the bundle walk are given by update.
  void dispatch_message(const osc::ReceivedMessage& message, const t_osc_endpoint& source);
  // The text form "/address 0.5 word": queued as a received packet of the channel.
  void parse_text_command(const std::string& text, t_osc_channel channel = t_osc_channel::text);

  // Sending; true when the datagram left (any thread).
  bool sendCore(const char* data, size_t size, uint16_t port, uint32_t address);
  bool send_to_target(const char* data, size_t size);
  bool send_reply(const char* data, size_t size);
  // False, with a notice, for a host name that does not resolve (nothing is sent then); such a name
  // is looked up again kLookupRetry later, so a target that comes up later is reached.
  bool send_to(const std::string& host, uint16_t port, const char* data, size_t size);
  // The same without ever waiting for a name look-up (GUI thread): a dotted address or a name
  // looked up before goes out at once; a new name is looked up on the device's resolver thread and
  // the packet follows from there. At most kMaxPendingLookups packets wait; more are dropped with a
  // notice.
  static constexpr size_t kMaxPendingLookups = 64;
  void send_to_host(const std::string& host, uint16_t port, const char* data, size_t size);
  void send_live_sign();
  void send_updates();
  void request_update() { update_requested_ = true; }
  bool passes_filter(const std::string& key) const;
  void set_filter_out(const std::string& text);
  std::string get_filter_out();
  // Builds one state packet from the values into the stream and, when it holds messages, hands it to
  // send; answers how many messages it holds. The values it holds count as sent only when the
  // packet was built whole and send succeeded, so a failed send leaves them to go out again; keys
  // the filter refuses count as sent at once.
  using t_packet_sender = std::function<bool(const char* data, size_t size)>;
  int build_state_packet(const std::map<std::string, float>& state, osc::OutboundPacketStream& stream,
                         const t_packet_sender& send);
  const std::map<std::string, float>& last_sent_values() const { return last_sent_; }

  // Clip positions from the master of a synchronised group, by clip key (the lower-case address of
  // the clip's Position slider). The master's time signal queues one position per frame; the clip's
  // per-frame step (advance_clip_sync) consumes at most one, so the queue is a jitter buffer whose
  // deepest length is the lag that the answer extrapolates over: the deepest of the last
  // kClipSyncLookups steps, so that a queue that once grew (a slave that started late or stalled)
  // and has drained since no longer puts the answer that many frames ahead. Each key keeps at most
  // kMaxClipSyncPositions positions and the table at most kMaxClipSyncKeys keys (the oldest position, or the new key,
  // is dropped beyond).
  static constexpr size_t kMaxClipSyncPositions = 256;
  static constexpr size_t kClipSyncLookups = 32;
  static_assert(kMaxClipSyncPositions <= UINT16_MAX, "queue lengths are kept as 16-bit numbers");
  static constexpr size_t kMaxClipSyncKeys = 4096;
  void queue_clip_sync_position(const std::string& key, double position, double speed, double advance);
  // The key's per-frame step, made once per frame by the clip that follows the key before it asks
  // for its time: notes the queue's length in the ring of lengths and consumes the oldest position
  // (the last one stays). Nothing while clips do not follow the master or nothing has arrived.
  void advance_clip_sync(const std::string& key);
  // -33 unless "/osc/broadcast/" "synchronize_clips" is on and a position for the key has arrived;
  // otherwise the master's position of that clip (0..1) estimated for this frame. Changes nothing:
  // every caller between two steps gets the same answer.
  double get_clip_sync_time(const std::string& key) const;
  // Whether clips follow the master's positions ("/osc/broadcast/" "synchronize_clips").
  static bool clip_sync_on();
  void forget_clip_sync(const std::string& key);
  void clear_clip_sync();

  // ---- master/slave synchronisation (ktv_osc_sync.cpp) ----
  // Every instance with "/osc/broadcast/" "timesync" on sends a time signal each frame while it
  // follows no master; the one with the lowest address leads, the others follow the lowest address
  // they hear. A master silent for more than kMasterSilentFrames frames is forgotten and the election
  // runs again. Sync traffic goes to "/osc/broadcast/" "address" (may be unicast) on the receiving port.
  static constexpr uint32_t kMasterSilentFrames = 100;
  // 1 when the sender is (or now becomes) this instance's master, -1 a slave, 0 this instance.
  int classify_peer(const t_osc_endpoint& sender);
  bool handle_time_signal(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentIterator cursor,
                          const t_osc_endpoint& sender);
  void send_time_signal();
  // The master's dotted address while it was heard within kMasterSilentFrames frames, else empty.
  std::string get_master_address();
  // This instance's own address for roles: "/osc/receiving/" "address" when set, else the local
  // address through which the peer is reached.
  bool send_broadcast(const char* data, size_t size);
  // Any thread: a posted IO event, distributed as an event text while distribution is on (the key's
  // text is made only then).
  void forward_io_event(ktv_iobase& device, int32_t keyA, int32_t keyB, float value, int32_t kind);
  // UDP thread: the frame-phase signal of an outside sender ("flip_signal").
  void handle_flip_signal(const char* data, size_t size);
  const std::string& instance_id() const;
  // Round trips to the master in microseconds, newest last (at most 300).
  std::vector<uint32_t> ping_history();
  double ping_one_way_latency_us();

  // Counters for tests and the bench.
  std::atomic<uint64_t> dispatched_messages{0};
  std::atomic<uint64_t> dropped_packets{0};
  size_t queued_packets();

  // Reports a dropped packet: the first of each second per sender is logged, the rest are counted
  // and summarised with the next report after that second.
  void report_drop(const t_osc_endpoint& source, const std::string& reason);
  // The same limit for any kind of report about a sender (an error, else a notice).
  void report_limited(const t_osc_endpoint& source, const std::string& kind, const std::string& text, bool error);

 private:
  void receive_loop(int fd);
  void process_packet(const t_osc_packet& packet);
  void process_bundle(const osc::ReceivedBundle& bundle, const t_osc_endpoint& source, int depth);
  void process_message(const osc::ReceivedMessage& message, const t_osc_endpoint& source);
  void handle_master_command(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentIterator cursor,
                             const t_osc_endpoint& source);
  void handle_universe(const osc::ReceivedMessage& message);
  void handle_widget(const osc::ReceivedMessage& message, const std::string& id_string,
                     osc::ReceivedMessageArgumentIterator cursor, const t_osc_endpoint& source);
  uint32_t lookup_host(const std::string& host);
  // The cached address of a name or dotted address; false when it was never looked up, or did not
  // resolve longer than kLookupRetry ago.
  bool known_host(const std::string& host, uint32_t& address);
  void report_unresolved(const std::string& host, uint16_t port);
  // The one guard of every command that makes the program open a file ("load_showfile",
  // "load_keystonefile", at "/ktv/master/..." or at a widget's address): empty when file loading
  // over OSC is on and the sender is a network sender named in "/osc/master/" "allowed_senders",
  // else the reason for the refusal.
  std::string file_loading_refusal(const t_osc_endpoint& source) const;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  int socket_fd_ = -1;
  uint16_t bound_port_ = 0;

  ktv_osc_receive_queue queue_{{kMaxSourcePackets, kMaxSourceBytes, kMaxQueuedBytes, kRoundPackets}};
  std::mutex receive_lock_;  // guards queue_; never held while a packet is dispatched

  std::string filter_text_;
  std::mutex send_lock_;
  std::map<std::pair<uint32_t, uint16_t>, int> send_sockets_;
  std::set<std::pair<uint32_t, uint16_t>> refused_targets_;  // told once each; guarded by send_lock_
  // A name's address as last looked up; 0 when it did not resolve, which holds only for
  // kLookupRetry: a name that did not resolve then is looked up again, on the resolver thread.
  struct t_host_entry {
    uint32_t address = 0;
    std::chrono::steady_clock::time_point looked_up;
  };
  static constexpr std::chrono::seconds kLookupRetry{5};
  std::mutex host_cache_lock_;  // guards host_cache_: replies go out from worker threads too
  std::map<std::string, t_host_entry> host_cache_;

  struct t_pending_send {
    std::string host;
    uint16_t port = 0;
    std::vector<char> data;
  };
  // What the resolver thread shares with the device. It reaches the device only under the lock,
  // through `device`, which the device empties when it ends. The device owns the thread and joins it
  // at its end, waiting at most kResolverEndWait: a look-up under way may take many seconds (the
  // system's resolver cannot be cut off) and the program's end must not, so a thread still in one
  // then goes to the thread keeper (core/ktv_thread_keeper.h), which joins it at the program's end.
  struct t_resolver {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<t_pending_send> pending;
    ktv_osc* device = nullptr;
    bool ended = false;  // the thread's body has returned
  };
  static constexpr std::chrono::milliseconds kResolverEndWait{1000};
  static void resolver_loop(std::shared_ptr<t_resolver> resolver);
  // Hands the name's look-up (and the packet, when it carries one) to the resolver thread.
  void queue_lookup(t_pending_send send);
  // The name's look-up result kept, and the packet sent (under the resolver's lock).
  void send_resolved(const t_pending_send& send, uint32_t address);
  std::shared_ptr<t_resolver> resolver_ = std::make_shared<t_resolver>();
  std::thread resolver_thread_;  // started by the first look-up; guarded by resolver_->lock

  ktv_report_limiter reports_;

  struct t_clip_sync_entry {
    // The queue lengths the last lookups saw (a ring; `lookups` counts every lookup); the deepest
    // of them is the lag the answer extrapolates over.
    std::array<uint16_t, kClipSyncLookups> lengths{};
    uint64_t lookups = 0;
    double speed = 0;
    double advance = 0;
    std::deque<double> positions;
  };
  mutable std::mutex clip_sync_lock_;  // guards clip_sync_
  std::map<std::string, t_clip_sync_entry> clip_sync_;

  struct t_sync;
  std::unique_ptr<t_sync> sync_;
  void sync_frame();          // once per frame, after the drain
  void sync_packet_queued();  // any thread, after a packet was queued
  void start_serial_line();   // ktv_osc_rs232.cpp
  void stop_serial_line();
  struct t_serial;
  std::unique_ptr<t_serial> serial_;

 public:
  // The serial live sign: "/ktv/reply " and the frame clock, written to the serial line when it is
  // open ("/osc/rs232/" "receive_osc_rs232_send_reply").
  void send_serial_live_sign();
  bool serial_line_open() const;
  // A serial line longer than this is dropped whole (with a notice).
  static constexpr size_t kMaxSerialLineBytes = 4096;

 private:
  std::atomic<bool> update_requested_{false};
  std::map<std::string, float> last_sent_;
  bool live_sign_started_ = false;
  std::chrono::steady_clock::time_point live_sign_time_{};
};

// A packet's sizes checked against its end, as the drain does before reading it; false with the
// reason when it does not hold.
bool osc_validate_packet(const char* data, size_t size, std::string& reason);

// What the synchronisation needs of the layers above: the clips playing now (key, position, speed,
// advance per frame at speed 1) and the nudge of the frame schedule (milliseconds).
struct t_osc_clip_sample {
  std::string key;
  double position = 0, speed = 0, advance = 0;
};
struct t_osc_sync_links {
  std::function<void(std::vector<t_osc_clip_sample>& clips)> clips;
  std::function<void(double ms)> nudge;
  std::function<double()> audio_clock_ms;
};
t_osc_sync_links& osc_sync_links();

// The serial line: the device of "/osc/rs232/" "comport_number" n when "/osc/rs232/" "device_path"
// is empty (/dev/ttyS0 for 1); and the framing of what it reads into text lines, one OSC message
// each (a line of blanks is skipped; a line past the bound is dropped with too_long).
class ktv_line_framer;
std::string osc_serial_device_path(int32_t comport_number);
void osc_serial_lines(ktv_line_framer& framer, std::string_view bytes,
                      const std::function<void(const std::string&)>& line, const std::function<void()>& too_long);

// The OSC device; null while it does not exist.
extern ktv_osc* g_osc;
// Writers of state keys, asked by every state update.
std::vector<t_osc_state_writer>& osc_state_writers();

// The active track's state as the "/ktv/trackmanager" blob: LZF-compressed compact text of a
// document whose root "LumerantaPatch_V2_0" holds one "Track" element. The track manager installs
// `write` (fills the "Track" element sent with a requested update) and `load` (takes the "Track"
// element of a received blob); without them no blob is sent and a received one is dropped.
struct t_osc_track_state {
  std::function<void(TiXmlElement& track)> write;
  std::function<void(const TiXmlElement& track)> load;
};
t_osc_track_state& osc_track_state();
// The blob of a "Track" element; empty when it cannot be compressed.
std::string osc_track_state_blob(const TiXmlElement& track);
// Unpacks a received blob (at most 32768 bytes of text) and loads its "Track" element; false, and
// nothing loaded, for a blob that does not unpack, parse or hold one.
bool osc_apply_track_state_blob(const void* data, size_t size);
