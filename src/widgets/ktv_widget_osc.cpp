// OSC messages addressed to a widget: the "info" query and the base command (a number sets the value).

#include "widgets/ktv_widget.h"

#include "core/ktv_log.h"
#include "core/ktv_osc_reply.h"

#include <cstring>

namespace {

// The first argument after the id string (which comes first when the message carries one).
osc::ReceivedMessageArgumentIterator first_command_argument(const osc::ReceivedMessage& message,
                                                            const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  return it;
}

}  // namespace

void ktv_widget::write_reply(osc::OutboundPacketStream& reply) { reply << getValue(); }

bool ktv_widget::handle_osc_message(const osc::ReceivedMessage& message, const std::string& id_string) {
  if (message.ArgumentCount() == 0) return false;
  const osc::ReceivedMessageArgumentIterator it = first_command_argument(message, id_string);
  if (it == message.ArgumentsEnd()) {
    KTV_INFO("IO018: OSC message received with idstring but no command");
    return false;
  }
  if (it->IsString() && std::strcmp(it->AsStringUnchecked(), "info") == 0) {
    auto reply = osc_reply_begin(message, id_string);
    write_reply(reply->stream);
    osc_reply_send(std::move(reply));
    return true;
  }
  return handle_command(message, id_string);
}

bool ktv_widget::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  const osc::ReceivedMessageArgumentIterator it = first_command_argument(message, id_string);
  if (it == message.ArgumentsEnd() || !osc_arg_is_number(*it)) return false;
  t_widget_io_value v;
  v.value = static_cast<float>(osc_arg_as_double(*it));
  v.raw_value = v.value;
  v.kind = IO_VALUE_SET;
  v.source = IO_SOURCE_OSC;
  set_value_from_io(v);
  return true;
}
