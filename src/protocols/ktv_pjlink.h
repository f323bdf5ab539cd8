#pragma once
// ktv_pjlink: one PJLink class 1 projector exchange over TCP (port 4352): connect, read the
// projector's greeting, answer a login challenge with the MD5 digest of the challenge and the
// password, send one command, read the reply, close.
//
// An exchange succeeds only when the projector accepts the command ("=OK"). A refused login
// ("PJLINK ERRA"), an error answer ("ERR1".."ERR4"), no listener, no greeting or no reply is a
// failure with its coded notice; without a PJLink greeting nothing is sent. The login digest and
// the password never reach a notice. Answers are read with a bound and logged as printable text.
//
// Every step (name look-up, connect, greeting, reply) blocks the calling thread, the connect and
// each read for at most the time-out; run exchanges on a worker (ktv_pjlink_queue), never on the
// GUI thread. One client is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The six commands of PJLink class 1 that KTV sends.
enum class t_pjlink_command { power_on, power_off, vmute_on, vmute_off, avmute_on, avmute_off };

// The command's text as sent, carriage return included ("%1POWR 1\r").
std::string_view pjlink_command_text(t_pjlink_command command);

enum class t_pjlink_status {
  accepted,         // the projector answered "=OK"
  no_connection,    // empty or unresolvable host, nothing listening, connect timed out
  no_greeting,      // connected, but no PJLink greeting came: nothing was sent
  login_refused,    // "PJLINK ERRA": wrong password
  projector_error,  // "ERR1".."ERR4" or an answer that is not this command's
  no_reply,         // the command was sent, no answer came
  cancelled,        // the exchange was cut off (shut-down)
};

struct t_pjlink_outcome {
  t_pjlink_status status = t_pjlink_status::no_connection;
  std::string reply;  // the projector's answer, printable, without the carriage return
  bool ok() const { return status == t_pjlink_status::accepted; }
};

class ktv_pjlink {
 public:
  // Notices go to the sink (KTV_INFO when none is given); a sink may drop them.
  using t_notice_sink = std::function<void(const std::string&)>;
  static constexpr int kDefaultPort = 4352;
  static constexpr int kTimeoutMs = 5000;
  // The longest greeting or answer read; PJLink class 1 answers to these commands are far shorter.
  static constexpr size_t kReadBound = 64;

  ktv_pjlink() = default;

  // Host name or dotted IPv4 address, TCP port, command dialect (0 is PJLink, the only one that
  // sends), password (may be empty).
  void configure(const std::string& host, int port, int dialect, const std::string& password);
  void set_notice_sink(t_notice_sink sink) { notice_ = std::move(sink); }
  // A descriptor that becomes readable to cut the exchange off (an eventfd); -1 for none.
  void set_cancel_fd(int fd) { cancel_fd_ = fd; }

  bool power_on() { return send(t_pjlink_command::power_on); }
  bool power_off() { return send(t_pjlink_command::power_off); }
  bool avmute_on() { return send(t_pjlink_command::avmute_on); }
  bool avmute_off() { return send(t_pjlink_command::avmute_off); }
  bool vmute_on() { return send(t_pjlink_command::vmute_on); }
  bool vmute_off() { return send(t_pjlink_command::vmute_off); }
  // One exchange; true when the projector accepted the command. Dialects other than 0 send
  // nothing and give false.
  bool send(t_pjlink_command command);
  const t_pjlink_outcome& last_outcome() const { return outcome_; }

  // Two lowercase hexadecimal digits per byte.
  static std::string hex_text(const uint8_t* bytes, size_t count);
  // The login answer: the MD5 digest of the challenge followed by the password, as 32 lowercase
  // hexadecimal characters.
  static std::string login_digest(std::string_view challenge, std::string_view password);
  // The received bytes as a text for a notice: up to the first carriage return, every byte outside
  // printable ASCII shown as '?'.
  static std::string printable(std::string_view bytes);

 private:
  t_pjlink_outcome exchange(t_pjlink_command command);
  void notice(const std::string& text) const;
  std::string where() const;

  std::string host_;
  int port_ = kDefaultPort;
  std::string password_;
  int dialect_ = 0;
  int cancel_fd_ = -1;
  t_notice_sink notice_;
  t_pjlink_outcome outcome_;
};
