/*
 * Turns TUIO messages into one event per cursor parameter. The constructor builds the tables
 * between names and key pairs; on_tuio_message then relies on an "alive" message to give session
 * ids their tap numbers before "set" messages deliver values for them. A "set" for a session
 * outside the latest "alive" list is dropped. Both sides number keys by the order of profiles_ and
 * its parameter lists, so a change there must keep them in step.
 */
#include "io/ktv_iotuio.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

ktv_iotuio* g_iotuio = nullptr;

ktv_iotuio::ktv_iotuio() : ktv_iobase("tuio", 7, t_io_queue_policy::newest_value) {
  // "s" holds the place of the session id, which is read separately. It must stay first, because
  // on_tuio_message starts at index 1 and takes the rest in the order of the message's values.
  profiles_["2Dcur"] = {"s", "x", "y", "X", "Y", "m"};
  build_key_tables();
}

ktv_iotuio::~ktv_iotuio() = default;

std::string ktv_iotuio::format_tap_name(const std::string& profile, int32_t tap, const std::string& parameter) {
  char name[128];
  std::snprintf(name, sizeof name, "%s_Tap%02i_%s", profile.c_str(), static_cast<int>(tap), parameter.c_str());
  return name;
}

void ktv_iotuio::build_key_tables() {
  int32_t taps;
  {
    ktv_singleton_ref<ktv_configuration> config;
    taps = config->get_int("/io/tuio", "max_tap_count", 5);
  }
  taps = std::clamp<int32_t>(taps, 0, kMaxTapNames);
  named_taps_ = taps;
  int32_t p = 0;
  for (const auto& [profile, parameters] : profiles_) {
    int32_t q = 0;
    for (const std::string& parameter : parameters) {
      if (parameter == "s") continue;
      for (int32_t t = 0; t < taps; ++t) {
        const std::string name = format_tap_name(profile, t, parameter);
        // Key A joins tap and profile, key B is the parameter's place without "s": tap 2 and "y"
        // of the first profile give (2, 1), named "2Dcur_Tap02_y". The step of 100 keeps profiles
        // apart while there are at most 100 taps.
        name_to_key_[name] = {t + 100 * p, q};
        key_to_name_[t + 100 * p][q] = name;
        mappable_names_.push_back(name);
      }
      ++q;
    }
    ++p;
  }
}

std::string ktv_iotuio::key_to_text(int32_t keyA, int32_t keyB) {
  const auto a = key_to_name_.find(keyA);
  if (a == key_to_name_.end()) return {};
  const auto b = a->second.find(keyB);
  return b == a->second.end() ? std::string() : b->second;
}

void ktv_iotuio::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  const auto it = name_to_key_.find(text);
  if (it == name_to_key_.end()) {
    keyA = keyB = IO_NO_KEY;
  } else {
    keyA = it->second.first;
    keyB = it->second.second;
  }
}

void ktv_iotuio::on_tuio_message(const osc::ReceivedMessage& message) {
  auto it = message.ArgumentsBegin();
  const auto end = message.ArgumentsEnd();
  if (it == end) {
    KTV_ERROR("TUIO IO: no command found");
    return;
  }
  if (!it->IsString()) return;
  const std::string command = (it++)->AsStringUnchecked();
  if (command == "alive") {
    // Each list replaces the previous one, and a session's place in it is its tap number: ids 12,
    // 15 and 17 become taps 0, 1 and 2. Once 12 is gone, 15 becomes tap 0.
    alive_.clear();
    int32_t place = 0;
    for (; it != end && it->IsInt32() && static_cast<size_t>(place) < kMaxAlive; ++it)
      alive_[it->AsInt32Unchecked()] = place++;
    return;
  }
  if (command != "set") return;
  if (it == end) {
    KTV_INFO("TUIO IO: set command has no index");
    return;
  }
  if (!it->IsInt32()) {
    KTV_INFO("TUIO IO: set index is not a number");
    return;
  }
  const auto session = alive_.find((it++)->AsInt32Unchecked());
  if (session == alive_.end()) {
    KTV_INFO("TUIO IO: Session ID (temporary object ID) unknown");
    return;
  }
  const int32_t tap = session->second;
  const std::string address = message.AddressPattern();
  // Drops the six characters of "/tuio/", so "/tuio/2Dcur" leaves "2Dcur"; a shorter address gives
  // an empty profile, which is not in the table.
  const std::string profile = address.size() > 6 ? address.substr(6) : std::string();
  const auto known = profiles_.find(profile);
  if (known == profiles_.end() || known->second.size() < 2) return;
  // The key pair of each parameter as the name tables give it (a tap past the named ones has none),
  // found without making and looking up its name: a tracker sends hundreds of these a frame.
  const int32_t profile_index = static_cast<int32_t>(std::distance(profiles_.begin(), known));
  const bool named = tap < named_taps_;
  for (size_t i = 1; i < known->second.size(); ++i) {
    const int32_t keyA = named ? tap + 100 * profile_index : IO_NO_KEY;
    const int32_t keyB = named ? static_cast<int32_t>(i - 1) : IO_NO_KEY;
    if (it == end) {
      KTV_ERROR("TUIO IO: set command missing values");
      return;
    }
    if (!it->IsFloat()) {
      KTV_ERROR("TUIO IO: set command value is not a float");
      return;
    }
    const float v = (it++)->AsFloatUnchecked();
    // Posted value by value, so a message that breaks off or holds a wrong type has already
    // delivered the parameters before that point.
    post_event(keyA, keyB, t_widget_io_value{v, v, 1, 7});
  }
}
