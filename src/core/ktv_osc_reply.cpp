#include "core/ktv_osc_reply.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"

#include <mutex>

namespace {
// Replies are also sent from worker threads (the compression thread's progress).
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
t_osc_packet_sink& reply_sink() {
  static t_osc_packet_sink sink;
  return sink;
}
}  // namespace

std::size_t osc_mtu_size() {
  static const std::size_t size = [] {
    ktv_singleton_ref<ktv_configuration> config;
    const int32_t mtu = config->get_int("/osc/sending/", "mtu_size", 8192);
    return static_cast<std::size_t>(mtu >= 512 ? mtu : 512);
  }();
  return size;
}

t_osc_reply::t_osc_reply() : buffer(osc_mtu_size()), stream(buffer.data(), buffer.size()) {}

std::unique_ptr<t_osc_reply> osc_reply_begin(const osc::ReceivedMessage& received, const std::string& id_string) {
  auto reply = std::make_unique<t_osc_reply>();
  // The bundle's time tag is the frame clock in milliseconds, as on every packet the program sends.
  reply->stream << osc::BeginBundle(static_cast<uint64_t>(frame_clock_millis())) << osc::BeginMessage("/ktv/reply");
  if (!id_string.empty()) reply->stream << id_string.c_str();
  reply->stream << received.AddressPattern() << static_cast<osc::int64>(frame_clock_millis());
  return reply;
}

void osc_reply_send(std::unique_ptr<t_osc_reply> reply) {
  if (!reply) return;
  reply->stream << osc::EndMessage << osc::EndBundle;
  // Sent under the lock, so the sink's owner, removing it, waits for a send under way.
  std::lock_guard lock(sink_mutex());
  if (reply_sink()) reply_sink()(reply->stream.Data(), reply->stream.Size());
}

void osc_set_reply_sink(t_osc_packet_sink sink) {
  std::lock_guard lock(sink_mutex());
  reply_sink() = std::move(sink);
}

bool osc_arg_is_number(const osc::ReceivedMessageArgument& a) {
  return a.IsDouble() || a.IsFloat() || a.IsInt64() || a.IsInt32();
}

double osc_arg_as_double(const osc::ReceivedMessageArgument& a) {
  if (a.IsDouble()) return a.AsDoubleUnchecked();
  if (a.IsFloat()) return a.AsFloatUnchecked();
  if (a.IsInt64()) return static_cast<double>(a.AsInt64Unchecked());
  if (a.IsInt32()) return a.AsInt32Unchecked();
  return 0;
}
