#pragma once
// The DMX device ("dmx", type id 4): four universes of input and four of output. Input comes from
// Art-Net, sACN and an ENTTEC DMX USB Pro into the same input buffers; every channel whose level
// changed becomes an event on the key pair (universe index 0..3, channel 1..512), a channel pair
// with a "pass double precision" line (type 11) one 16-bit event on its first channel. Output comes
// from `send`/`send_raw` (cues, scripts) and goes to every open output once a frame after a change:
// universe index 0 to the ENTTEC interface, universe index i to Art-Net port i (its port-address
// "firstuniverse" + i, for i below "universe_count") at the output targets, where it is sent again
// every 0.8 s while nothing changes. A send that no open output carries is reported once per
// universe ("IO028: ..."), until an output carries it. A queue of byte blocks (the Art-Net pixel
// grabber) leaves as whole Art-Net universes once a frame.
//
// Levels are a state: only the newest of each channel counts. `dmx_input` runs on the thread of the
// source that delivered the universe (Art-Net receiver, sACN receiver, ENTTEC reader) and only puts
// the levels in place under the input lock, so a sender's rate costs that thread a copy per packet
// and the frame nothing; once a frame, on the GUI thread, the newest levels are compared with the
// last posted ones and every channel that changed becomes one event (the device's queues keep only
// the newest event of a key pair). Everything else runs on the GUI thread, except `queue_output`,
// which holds the queue lock.
#include "core/ktv_report_limiter.h"
#include "io/ktv_iobase.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ktv_artnet_node;
class ktv_sacn_receiver;
class ktv_enttec_pro;
class ktv_citp_peer;
class ktv_citp_announcer;
class ktv_iodmx_citp_mediaserver;

constexpr int kDmxUniverseCount = 4;
constexpr int kDmxChannels = 512;
constexpr int kDmxBufferBytes = 516;  // channel n in byte n - 1; bytes 512..515 stay 0
// Art-Net port addresses are 15 bits (net, subnet, universe).
constexpr int kDmxMaxPortAddress = 0x7FFF;

using t_dmx_levels = std::array<uint8_t, kDmxChannels>;

// One block of channel bytes for Art-Net: `universe` is the port address of its first byte, `offset`
// (0..511) the channel index there; a longer block goes on in the following universes.
struct t_dmx_output_block {
  int universe = 0;
  int offset = 0;
  std::vector<uint8_t> bytes;
};

// The blocks laid out as whole universes, by ascending port address; a later block wins where blocks
// overlap, channels no block covers are 0, and bytes past port address 32767 are dropped.
std::map<int, t_dmx_levels> dmx_layout_blocks(const std::deque<t_dmx_output_block>& blocks);

// The text of an event kind: 1 "fix", 2 "increment", 3 "decrement", else "none".
std::string io_value_kind_name(const t_widget_io_value& value);

class ktv_iodmx : public ktv_iobase {
 public:
  ktv_iodmx();
  ~ktv_iodmx() override;
  ktv_iodmx(const ktv_iodmx&) = delete;
  ktv_iodmx& operator=(const ktv_iodmx&) = delete;

  // Levels to the output: universe index 0..3, channel index 0..511, value 0..1 (floor of x * 255).
  bool send(int32_t universe, int32_t channel, float value) override;
  bool send_raw(int32_t universe, int32_t channel, int byte);
  bool has_key_dialog() override { return true; }
  bool get_key_dialog_setup(std::string& label_a, std::string& label_b, std::pair<int, int>& range_a,
                            std::pair<int, int>& range_b) override;
  void process() override;
  void on_before_dispatch(const t_widget_io_value& event, const t_iomapline& line) override;
  std::string get_display_name() override { return "DMX"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;

  // A copy of the block goes to the back of the Art-Net output queue; false (nothing queued) for an
  // offset outside 0..511, a universe outside 0..32767 or a block that would run past the last one.
  bool queue_output(int universe, int offset, int length, const uint8_t* bytes);
  // One received universe (index 0..3, others are ignored): `count` levels from channel 1, the rest 0.
  void dmx_input(int universe, const uint8_t* levels, size_t count);
  // GUI thread, once a frame (process): the channels whose newest levels differ from the last posted
  // ones become events, when a universe arrived since the last frame.
  void post_input_changes();
  // A malformed packet or frame from an outside sender: a notice, at most one a second per sender.
  void report_bad_input(const std::string& sender, const std::string& text);

  // The inputs, each opened only when its settings enable it. The IO dialog re-opens Art-Net and
  // sACN after their settings change.
  bool open_artnet();
  bool close_artnet();
  bool send_artnet_output();
  bool open_sacn();
  bool close_sacn();
  bool open_enttec();
  bool close_enttec();
  bool send_enttec_output();
  // The CITP/MSEX media server from the "/io/dmx/artnet/" settings: open_citp starts it when
  // "open_citp" is on, citp_init (re)starts it (false, with a coded error and no announcement, when
  // it cannot listen or announce), citp_process is its frame work.
  bool open_citp();
  bool citp_init();
  bool close_citp();
  bool citp_process();
  ktv_iodmx_citp_mediaserver* citp_server() const { return citp_server_.get(); }
  ktv_citp_peer* citp_peer() const { return citp_peer_.get(); }

  bool artnet_open() const { return artnet_ != nullptr; }
  bool sacn_open() const { return sacn_ != nullptr; }
  bool enttec_connected() const { return enttec_ != nullptr; }
  const t_dmx_levels& output_levels(int universe) const { return output_[static_cast<size_t>(universe)]; }
  t_dmx_levels input_levels(int universe);
  size_t queued_output_blocks();

 private:
  bool send_byte(int32_t universe, int32_t channel, uint8_t byte);
  // Whether an open output sends the universe index.
  bool output_carries(int universe) const;

  using t_dmx_input = std::array<t_dmx_levels, kDmxUniverseCount>;
  std::array<t_dmx_levels, kDmxUniverseCount> output_{};
  t_dmx_input input_{};
  bool input_arrived_ = false;  // a universe arrived after start-up since the last frame took them
  std::mutex input_lock_;       // guards input_ and input_arrived_
  t_dmx_input last_{};          // GUI thread: the levels last posted
  std::deque<t_dmx_output_block> queue_;
  std::deque<t_dmx_output_block> sending_;  // GUI thread: the blocks taken from the queue (kept for its storage)
  std::mutex queue_lock_;
  bool output_dirty_ = false;       // a level was sent since the ENTTEC's last frame
  uint8_t artnet_changed_ = 0;      // universes (bits) sent since Art-Net's last output
  uint8_t output_used_ = 0;         // universes (bits) ever sent: they go out when an output opens
  uint8_t no_output_reported_ = 0;  // universes (bits) reported as carried by no open output
  std::array<std::chrono::steady_clock::time_point, kDmxUniverseCount> artnet_sent_at_{};  // each one's last packet
  std::unique_ptr<ktv_artnet_node> artnet_;
  std::unique_ptr<ktv_sacn_receiver> sacn_;
  std::unique_ptr<ktv_enttec_pro> enttec_;
  std::unique_ptr<ktv_citp_announcer> citp_announcer_;
  std::unique_ptr<ktv_citp_peer> citp_peer_;
  std::unique_ptr<ktv_iodmx_citp_mediaserver> citp_server_;
  ktv_report_limiter reports_;
};
