#pragma once
// The OSC device's synchronisation and serial-line state, shared by its source files only.
#include "io/ktv_osc.h"
#include "platform/serial_port.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct ktv_osc::t_sync {
  std::string id;  // this run's instance identifier
  std::once_flag id_once;
  std::atomic<uint32_t> frames_since_signal{0xFFFFFFFFu / 2};
  // Guards everything below (the ping thread, the UDP thread and the GUI thread share it).
  std::mutex lock;
  std::map<uint32_t, uint32_t> peers;  // peer address -> the local address that reaches it
  uint32_t master = 0;                 // 0: none
  std::deque<uint32_t> pings;          // round trips in microseconds, newest last
  std::chrono::steady_clock::time_point last_ping{};
  bool ping_wanted = false;
  bool ping_unavailable_reported = false;
  bool flip_error_reported = false;
  bool stop = false;
  std::condition_variable wake;
  std::thread ping_thread;
  // The socket of the broadcast target (bound to the own address when one is set).
  std::mutex send_lock;
  int broadcast_fd = -1;
  uint32_t broadcast_from = 0;
  size_t track_count = 0, layer_count = 0;
  bool counts_taken = false;
  bool oversize_reported = false;
};

struct ktv_osc::t_serial {
  serial_port port;
  std::thread thread;
  std::atomic<bool> stop{false};
  bool open = false;
};

// The settings every received message and every posted IO event reads, bound to the store.
struct t_osc_dispatch_settings {
  std::atomic<bool> receive{false}, universe{false}, serial{false}, tcp{false}, dump{false};
  std::atomic<bool> timesync{false}, distribute{false};
};
const t_osc_dispatch_settings& osc_dispatch_settings();

// The addresses the OSC device answers itself instead of handing them to a widget, in the order
// they are tried: the first whose pattern matches takes the message.
enum class t_osc_special_address {
  tuio,       // contains "/tuio": the TUIO device's
  log,        // contains "/ktv/log": a text for the log
  simulate,   // contains "/ktv/io/simulate": IO event texts, or a text command
  broadcast,  // is "/ktv/broadcast": a time signal of the synchronised group
  midi,       // is "/ktv/midi": four quarter-frame words of MIDI time code
  master,     // contains "/ktv/master": a file the master asks its slaves to load
  universe,   // contains "/ktv/universe": a show-control ping request
  none,       // any other address: a widget's
};
t_osc_special_address osc_special_address(const std::string& address);
