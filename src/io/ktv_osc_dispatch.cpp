// What the OSC device does with each received message: the id string, the special addresses and
// the widget addresses; and the text form of a message.
#include "io/ktv_osc.h"
#include "io/ktv_osc_internal.h"
#include "io/ktv_iotuio.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "io/ktv_io_services.h"
#include "io/ktv_iomidi.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widgetresolver.h"

#include <arpa/inet.h>
#include <oscpack/osc/OscPrintReceivedElements.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

// The length is compared first because std::equal walks b for as many characters as a has; without
// that test a longer a would read past the end of b. The casts to unsigned char matter since
// std::tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes.
bool equals_nocase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  return a.size() == n && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The size test must stay first: the subtraction is unsigned and would wrap for a text shorter
// than the ending. "Show.KTV" against ".ktv" compares its last four characters and matches.
bool ends_with_nocase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && equals_nocase(text.substr(text.size() - end.size()), end.c_str());
}

// "MSGID" followed by a whole decimal number.
bool is_id_string(const char* text) {
  // The prefix is case-sensitive, so "MSGID42" hands "42" to the parser while "msgid42" is an
  // ordinary argument. A match also proves that five characters exist, so text + 5 stays inside
  // the string.
  if (std::strncmp(text, "MSGID", 5) != 0) return false;
  int64_t n = 0;
  return ktv::parse_whole_integer(text + 5, n);
}

// The first 32-bit word of an argument's bytes, whatever its type: what "/ktv/midi" reads as two
// quarter-frame data bytes. An argument without bytes of its own (true, false, nil, infinitum) has
// none.
std::optional<uint32_t> argument_word(const osc::ReceivedMessageArgument& argument) {
  // The type tag picks the accessor, which is what makes the unchecked ones usable here. Each case
  // rebuilds the word as it stood on the wire, in host byte order; for 64-bit types that is the
  // upper half, because OSC sends the most significant bytes first.
  switch (argument.TypeTag()) {
    case osc::INT32_TYPE_TAG:
      return static_cast<uint32_t>(argument.AsInt32Unchecked());
    case osc::FLOAT_TYPE_TAG: {
      const float f = argument.AsFloatUnchecked();
      uint32_t word = 0;
      // Copies the bit pattern and does not convert the value: 1.0f gives 0x3F800000, not 1.
      std::memcpy(&word, &f, sizeof word);
      return word;
    }
    case osc::CHAR_TYPE_TAG:
      // Going through unsigned char prevents sign extension: the byte 0xF1 stays 0xF1 where a
      // signed char would become 0xFFFFFFF1.
      return static_cast<uint32_t>(static_cast<unsigned char>(argument.AsCharUnchecked()));
    case osc::RGBA_COLOR_TYPE_TAG:
      return static_cast<uint32_t>(argument.AsRgbaColorUnchecked());
    case osc::MIDI_MESSAGE_TYPE_TAG:
      return static_cast<uint32_t>(argument.AsMidiMessageUnchecked());
    case osc::INT64_TYPE_TAG:
      return static_cast<uint32_t>(static_cast<uint64_t>(argument.AsInt64Unchecked()) >> 32);
    case osc::TIME_TAG_TYPE_TAG:
      return static_cast<uint32_t>(argument.AsTimeTagUnchecked() >> 32);
    case osc::DOUBLE_TYPE_TAG: {
      const double d = argument.AsDoubleUnchecked();
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      return static_cast<uint32_t>(bits >> 32);
    }
    case osc::STRING_TYPE_TAG:
    case osc::SYMBOL_TYPE_TAG: {
      // A string's bytes are padded with NULs to at least one word.
      uint32_t word = 0;
      std::memcpy(&word, argument.AsStringUnchecked(), sizeof word);
      // The copied bytes are in wire order, so they are swapped to host order like the other
      // cases: "ab" with its padding gives 0x61620000.
      return ntohl(word);
    }
    case osc::BLOB_TYPE_TAG: {
      const void* data = nullptr;
      osc::osc_bundle_element_size_t size = 0;
      argument.AsBlobUnchecked(data, size);
      return static_cast<uint32_t>(size);  // the blob's first word is its size
    }
    default:
      return std::nullopt;
  }
}

// The commands that make the program open a file, at whatever address they arrive.
bool is_file_loading_command(const std::string& command) {
  // Both routes to a file ask this test: handle_master_command with the last part of the address,
  // handle_widget with the first string argument. handle_master_command takes every accepted name
  // other than "load_showfile" as a keystone mapping, so a third name added here needs a branch of
  // its own there.
  return equals_nocase(command, "load_showfile") || equals_nocase(command, "load_keystonefile");
}

}  // namespace

// Rows are tried from top to bottom and the first match wins, so an address holding both
// "/ktv/log" and "/ktv/master" counts as a log message. A "contains" row matches anywhere in the
// address, not only at its start; a "whole" row needs equality, so "/ktv/midi/x" goes on to the
// widgets.
t_osc_special_address osc_special_address(const std::string& address) {
  enum class match { contains, whole };
  static const struct {
    const char* pattern;
    match how;
    t_osc_special_address kind;
  } table[] = {
      {"/tuio", match::contains, t_osc_special_address::tuio},
      {"/ktv/log", match::contains, t_osc_special_address::log},
      {"/ktv/io/simulate", match::contains, t_osc_special_address::simulate},
      {"/ktv/broadcast", match::whole, t_osc_special_address::broadcast},
      {"/ktv/midi", match::whole, t_osc_special_address::midi},
      {"/ktv/master", match::contains, t_osc_special_address::master},
      {"/ktv/universe", match::contains, t_osc_special_address::universe},
  };
  for (const auto& row : table) {
    if (row.how == match::whole ? address == row.pattern : address.find(row.pattern) != std::string::npos)
      return row.kind;
  }
  return t_osc_special_address::none;
}

const t_osc_dispatch_settings& osc_dispatch_settings() {
  // Bound once: every message reads them, a flood thousands of times a frame.
  static t_osc_dispatch_settings settings;
  // The initialiser of a static local runs once, at the first call, even when threads race to it.
  // The configuration is given the addresses of the fields, which is why settings is static as
  // well and not a local copy.
  static const bool bound = [] {
    ktv_singleton_ref<ktv_configuration> config;
    config->bind_bool("/osc/", "receive", false, &settings.receive);
    config->bind_bool("/osc/", "receive_universe_showcontrol", false, &settings.universe);
    config->bind_bool("/osc/rs232/", "receive_osc_rs232", false, &settings.serial);
    config->bind_bool("/io/tcpgeneric/", "tcpgeneric_open", false, &settings.tcp);
    config->bind_bool("/osc/", "dump_received", false, &settings.dump);
    config->bind_bool("/osc/broadcast/", "timesync", false, &settings.timesync);
    config->bind_bool("/osc/broadcast/", "distribute_io_events", false, &settings.distribute);
    return true;
  }();
  (void)bound;
  return settings;
}

// Takes an optional leading "MSGID" string off the arguments, then routes by address. Special
// addresses end inside the switch, handled or not; only an address of kind none reaches
// handle_widget, which gets the id and a cursor already past it.
void ktv_osc::dispatch_message(const osc::ReceivedMessage& message, const t_osc_endpoint& source) {
  if (g_shutting_down) return;
  const t_osc_dispatch_settings& settings = osc_dispatch_settings();
  // One enabled input is enough to let the message through. The test does not ask which channel
  // this message came by.
  if (!settings.receive && !settings.universe && !settings.serial && !settings.tcp) return;
  const bool dump = settings.dump;
  std::string id_string;
  osc::ReceivedMessageArgumentIterator cursor = message.ArgumentsBegin();
  // The order of the tests matters: the end check protects the dereference, and IsString must hold
  // before the unchecked read, which does not look at the type itself.
  if (cursor != message.ArgumentsEnd() && cursor->IsString() && is_id_string(cursor->AsStringUnchecked())) {
    id_string = cursor->AsStringUnchecked();
    ++cursor;
  }
  if (dump) {
    std::ostringstream printed;
    printed << message;
    KTV_INFO("OSC:" + printed.str());
  }
  // Taken after the id was skipped, so the log, simulate and master cases look at the first
  // argument proper.
  const bool has_string = cursor != message.ArgumentsEnd() && cursor->IsString();

  switch (osc_special_address(message.AddressPattern())) {
    case t_osc_special_address::tuio:
      if (g_iotuio) g_iotuio->on_tuio_message(message);
      return;
    case t_osc_special_address::log:
      if (has_string) KTV_INFO(cursor->AsStringUnchecked());
      return;
    case t_osc_special_address::simulate: {
      if (!has_string) return;
      const std::string text = cursor->AsStringUnchecked();
      // An event another instance distributed names that instance after its text: it is replayed
      // here and goes no further (nothing comes back as an echo); this instance's own, heard back
      // from the broadcast address, is not replayed at all. A text without a name is a request of a
      // controller and is taken like any event of this instance.
      ++cursor;
      const std::string origin =
          cursor != message.ArgumentsEnd() && cursor->IsString() ? cursor->AsStringUnchecked() : "";
      if (!origin.empty()) {
        if (origin != instance_id()) iobase_simulate_event_list(text, t_io_forward::not_again);
        return;
      }
      if (!text.empty() && text[0] == '/') {
        // The text is queued as a new packet instead of being dispatched from inside this call, so
        // a later step of the drain handles it. It then names no sender, and file_loading_refusal
        // turns down a file command that arrives this way.
        parse_text_command(text);
      } else {
        iobase_simulate_event_list(text);
      }
      return;
    }
    case t_osc_special_address::broadcast:
      // A message that handle_time_signal answers with false leaves the count of silent frames
      // untouched here.
      if (handle_time_signal(message, cursor, source)) sync_->frames_since_signal = 0;
      return;
    case t_osc_special_address::midi: {
      // Exactly four arguments, which also keeps n inside words. The count and the loop start at
      // the very first argument, not at the cursor, so a "MSGID" string counts as one of the four.
      if (message.ArgumentCount() != 4) return;
      uint32_t words[4] = {};
      int n = 0;
      for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it, ++n) {
        const std::optional<uint32_t> word = argument_word(*it);
        if (!word) {
          report_drop(source, "/ktv/midi: argument without bytes ('" + std::string(1, it->TypeTag()) + "')");
          // One unusable argument drops the whole message, so the timecode is never set from a
          // partly filled array.
          return;
        }
        words[n] = *word;
      }
      if (ktv_iomidi* midi = iomidi_device()) midi->set_timecode_from_quarter_frames(words);
      return;
    }
    case t_osc_special_address::master:
      if (has_string) handle_master_command(message, cursor, source);
      return;
    case t_osc_special_address::universe:
      handle_universe(message);
      return;
    case t_osc_special_address::none:
      break;
  }
  handle_widget(message, id_string, cursor, source);
}

// Works in a fixed order: find the widget, guard file commands, offer the message to the widget,
// and only when the widget declines it try a blob as track state. What is left over is reported as
// an unknown command, except a message without further arguments, which ends quietly.
void ktv_osc::handle_widget(const osc::ReceivedMessage& message, const std::string& id_string,
                            osc::ReceivedMessageArgumentIterator cursor, const t_osc_endpoint& source) {
  const std::string address = message.AddressPattern();
  ktv_widgetresolver_ref resolver;
  ktv_wptr<ktv_widget> widget = resolver->resolve(address);
  if (!widget) {
    bool silent;
    {
      ktv_singleton_ref<ktv_configuration> config;
      silent = config->get_bool("/osc/", "silent_resolver_error", false);
    }
    // The setting only lowers the report from an error to a notice; the unresolved address is
    // still reported.
    report_limited(source, "resolve", "could not resolve " + address, !silent);
    return;
  }
  // This check has to come before handle_osc_message, because the widget could carry the command
  // out itself. Using the cursor means a leading "MSGID" does not hide the command.
  const bool loads_file =
      cursor != message.ArgumentsEnd() && cursor->IsString() && is_file_loading_command(cursor->AsStringUnchecked());
  if (loads_file) {
    const std::string refusal = file_loading_refusal(source);
    if (!refusal.empty()) {
      const std::string what = address + " " + cursor->AsStringUnchecked();
      report_limited(source, "file loading: " + refusal, "IO025: " + what + " refused: " + refusal, false);
      return;
    }
  }
  if (widget.raw()->handle_osc_message(message, id_string)) return;
  if (cursor == message.ArgumentsEnd()) return;
  // A blob is a track state for the active track.
  if (cursor->IsBlob()) {
    const void* data = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    cursor->AsBlobUnchecked(data, size);
    if (!osc_apply_track_state_blob(data, static_cast<size_t>(size)))
      report_limited(source, "blob", "track state blob refused from " + source.text(), false);
    return;
  }
  report_limited(source, "command", "could not handle unknown command to " + address, true);
}

// The command is the last part of the address and the file path is the first argument:
// "/ktv/master/load_showfile" with a path loads that show. Other commands below the master address
// are ignored without a report.
void ktv_osc::handle_master_command(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentIterator cursor,
                                    const t_osc_endpoint& source) {
  const std::string address = message.AddressPattern();
  const std::string command = address.substr(address.find_last_of('/') + 1);
  if (!is_file_loading_command(command)) return;
  const bool show = equals_nocase(command, "load_showfile");
  // Read without a type check: the caller must have made sure that the cursor stands on a string,
  // as dispatch_message does with has_string.
  const std::string path = cursor->AsStringUnchecked();
  const auto refuse = [&](const std::string& why) {
    report_limited(source, "file loading: " + why, "IO025: " + address + " refused: " + why, false);
  };
  // The sender is judged before the path is looked at, so a refused message causes no file access
  // here and is told only the reason concerning the sender.
  if (const std::string refusal = file_loading_refusal(source); !refusal.empty()) return refuse(refusal);
  std::error_code ec;
  // With the error code overload, a path that cannot be examined yields false and is refused; the
  // other overload would throw out of the dispatch.
  if (!std::filesystem::is_regular_file(path, ec)) return refuse("no such file");
  // The ending must fit the command, ignoring case: "a.KTV" passes for a show, while
  // "a.ktvkeystone2" does not.
  if (!ends_with_nocase(path, show ? ".ktv" : ".ktvkeystone2")) return refuse("not a file of that kind");
  ktv_host* host = ktv_get_host();
  if (!host) return refuse("cannot load here");
  // A mapping that does not read is reported by its reader.
  if (show ? !host->host_load_show(path) : !host->host_load_mapping(path)) refuse("cannot load here");
}

// An empty answer means permission. All three conditions must hold: the switch is on, the source
// is a network sender, and its address is in the list.
std::string ktv_osc::file_loading_refusal(const t_osc_endpoint& source) const {
  bool allowed;
  std::string senders;
  {
    ktv_singleton_ref<ktv_configuration> config;
    allowed = config->get_bool("/osc/master/", "allow_file_loading", false);
    senders = config->get_string("/osc/master/", "allowed_senders", "127.0.0.1");
  }
  if (!allowed) return "file loading over OSC is off";
  // A text form (the serial line, the TCP text port, "/ktv/io/simulate") names no sender.
  if (source.from_text()) return "not from a network sender";
  for (const std::string& s : ktv::split_keep_empty(senders, ',')) {
    in_addr a{};
    const std::vector<std::string> words = ktv::split_blanks(s);
    // Only the first word of each comma-separated part is compared, so a note may follow the
    // address. inet_pton takes dotted IPv4 addresses alone, hence a host name in the list matches
    // nobody. It answers in network order, while source.address is in host order.
    if (!words.empty() && inet_pton(AF_INET, words[0].c_str(), &a) == 1 && ntohl(a.s_addr) == source.address) {
      return {};
    }
  }
  return "sender not allowed";
}

void ktv_osc::handle_universe(const osc::ReceivedMessage& message) {
  if (message.ArgumentCount() != 1) return;
  const auto arg = message.ArgumentsBegin();
  if (!arg->IsString()) return;
  // The ping has a fixed size whatever the argument says: 16 bytes of bundle header, 4 of element
  // size, 20 for the padded address and 4 for the empty type tags, 44 in all.
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginBundleImmediate << osc::BeginMessage("/ktv/universe/ping") << osc::EndMessage << osc::EndBundle;
  // A name is looked up on the resolver thread (it could hold the frame for seconds); one that does
  // not resolve gets nothing (address 0 would be this very machine).
  send_to_host(arg->AsStringUnchecked(), 7051, p.Data(), p.Size());
}

// Turns the words of a line into a real OSC bundle and queues it, so text input takes the same
// path as datagrams. A token that is a number as a whole becomes a float, any other a string. A
// text that outgrows the buffer makes the stream throw, and is then dropped whole.
void ktv_osc::parse_text_command(const std::string& text, t_osc_channel channel) {
  const std::vector<std::string> tokens = ktv::split_blanks(text);
  const std::string address = tokens.empty() ? std::string() : tokens[0];
  bool translate;
  {
    ktv_singleton_ref<ktv_configuration> config;
    translate = config->get_bool("/osc/rs232/", "translate_int", false);
  }
  std::vector<char> buffer(osc_mtu_size());
  try {
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundle(static_cast<uint64_t>(frame_clock_millis())) << osc::BeginMessage(address.c_str());
    for (size_t i = 1; i < tokens.size(); ++i) {
      double number = 0;
      if (ktv::parse_whole_double(tokens[i], number)) {
        // With translation on, 65535 becomes 1.0 and 0 stays 0. An address with "set" anywhere in
        // it keeps its numbers as written, and that includes words such as "offset".
        if (translate && address.find("set") == std::string::npos) number /= 65535.0;
        p << static_cast<float>(number);
      } else {
        p << tokens[i].c_str();
      }
    }
    p << osc::EndMessage << osc::EndBundle;
    // The default endpoint stands for "no sender"; the channel is what tells this input from the
    // others.
    queue_received_packet(p.Data(), p.Size(), t_osc_endpoint{}, channel);
  } catch (const osc::Exception& e) {
    report_drop(t_osc_endpoint{}, std::string("text command: ") + e.what());
  }
}

// ---- clip positions of a synchronised group ----

void ktv_osc::queue_clip_sync_position(const std::string& key, double position, double speed, double advance) {
  // One value that is not finite discards the whole sample, since get_clip_sync_time combines all
  // three and would hand the NaN or infinity on to the clip.
  if (!std::isfinite(position) || !std::isfinite(speed) || !std::isfinite(advance)) return;
  std::lock_guard lock(clip_sync_lock_);
  auto it = clip_sync_.find(key);
  if (it == clip_sync_.end()) {
    // A full table refuses new keys only; keys already in it go on receiving positions.
    if (clip_sync_.size() >= kMaxClipSyncKeys) return;
    it = clip_sync_.emplace(key, t_clip_sync_entry{}).first;
  }
  t_clip_sync_entry& entry = it->second;
  entry.positions.push_back(position);
  if (entry.positions.size() > kMaxClipSyncPositions) entry.positions.pop_front();
  // Speed and advance are kept once per key, not per position: the newest values apply to the
  // older positions still waiting too.
  entry.speed = speed;
  entry.advance = advance;
}

bool ktv_osc::clip_sync_on() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/osc/broadcast/", "synchronize_clips", false);
}

void ktv_osc::advance_clip_sync(const std::string& key) {
  if (!clip_sync_on()) return;
  std::lock_guard lock(clip_sync_lock_);
  const auto it = clip_sync_.find(key);
  if (it == clip_sync_.end() || it->second.positions.empty()) return;
  t_clip_sync_entry& entry = it->second;
  const size_t n = entry.positions.size();  // at most kMaxClipSyncPositions, which fits the ring's type
  // The length is noted before the position is consumed: with three waiting, 3 is recorded and two
  // remain. The ring wraps by the remainder, so the 33rd step overwrites the first place.
  entry.lengths[entry.lookups++ % kClipSyncLookups] = static_cast<uint16_t>(n);
  // The last position is kept, so when the master's signals pause the clip goes on getting an
  // answer based on it.
  if (n > 1) entry.positions.pop_front();
}

double ktv_osc::get_clip_sync_time(const std::string& key) const {
  if (!clip_sync_on()) return static_cast<double>(KTV_MARKER_ACTIVE);
  std::lock_guard lock(clip_sync_lock_);
  const auto it = clip_sync_.find(key);
  if (it == clip_sync_.end() || it->second.positions.empty()) return static_cast<double>(KTV_MARKER_ACTIVE);
  const t_clip_sync_entry& entry = it->second;
  // Places of the ring not yet written hold 0, below any length seen.
  const uint16_t deepest = *std::max_element(entry.lengths.begin(), entry.lengths.end());
  // The oldest waiting position is moved ahead by the lag in frames: front 0.5, advance 0.001,
  // speed 1 and a deepest length of 4 give 0.504. Before the first step the deepest length is 0
  // and the answer is the front position itself.
  return entry.advance * entry.speed * static_cast<double>(deepest) + entry.positions.front();
}

// Removes the ring of lengths together with the positions, so a key that is heard again starts
// without its old lag, and its place in the bounded table becomes free.
void ktv_osc::forget_clip_sync(const std::string& key) {
  std::lock_guard lock(clip_sync_lock_);
  clip_sync_.erase(key);
}

void ktv_osc::clear_clip_sync() {
  std::lock_guard lock(clip_sync_lock_);
  clip_sync_.clear();
}
