#pragma once
// OSC replies as the widgets use them: a reply is a bundle, time-tagged with the frame clock in
// milliseconds, with one message addressed "/ktv/reply" whose first arguments are the id string
// (when not empty), the address of the received message and the frame clock in milliseconds as a
// 64-bit integer; the caller appends its values.
// Finished packets go to the reply sink, which the OSC device sets to its sender towards the
// configured reply address; without one they are dropped.

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One reply being built; its buffer is "/osc/sending/" "mtu_size" bytes (default 8192).
struct t_osc_reply {
  t_osc_reply();
  std::vector<char> buffer;
  osc::OutboundPacketStream stream;
};

std::unique_ptr<t_osc_reply> osc_reply_begin(const osc::ReceivedMessage& received, const std::string& id_string);
// Closes the message and the bundle and hands the packet to the reply sink. Any thread.
void osc_reply_send(std::unique_ptr<t_osc_reply> reply);

using t_osc_packet_sink = std::function<void(const char* data, std::size_t size)>;
// Sets (or with an empty function removes) the sink; returns once no send to the old one runs.
void osc_set_reply_sink(t_osc_packet_sink sink);

// True for the OSC number types double, float, 64-bit and 32-bit integer.
bool osc_arg_is_number(const osc::ReceivedMessageArgument& argument);
// The argument as a double, for the same four types (0 for others).
double osc_arg_as_double(const osc::ReceivedMessageArgument& argument);

// The packet size limit, read once.
std::size_t osc_mtu_size();
