#pragma once
// TUIO touch input as an IO device. The OSC device hands every message whose address holds "/tuio"
// to on_tuio_message. The device keeps the session ids of the last "alive" message in their order;
// a "set" of the cursor profile "2Dcur" posts its x, y, X, Y and m to the key pair of the touch's
// place in that list (keyA = tap number + 100 x profile index, keyB = the parameter's index), named
// "2Dcur_Tap01_x" and so on for the first "/io/tuio" "max_tap_count" taps. GUI thread.
#include "io/ktv_iobase.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace osc {
class ReceivedMessage;
}

class ktv_iotuio : public ktv_iobase {
 public:
  // Tap names are made for at most this many taps, whatever "max_tap_count" asks.
  static constexpr int32_t kMaxTapNames = 99;
  // An "alive" message lists at most this many touches; further ids are left out.
  static constexpr size_t kMaxAlive = 1024;

  ktv_iotuio();
  ~ktv_iotuio() override;

  std::vector<std::string> get_mappable_names() override { return mappable_names_; }
  std::string get_display_name() override { return "TUIO"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;

  void on_tuio_message(const osc::ReceivedMessage& message);
  static std::string format_tap_name(const std::string& profile, int32_t tap, const std::string& parameter);
  const std::map<int32_t, int32_t>& alive() const { return alive_; }

 private:
  void build_key_tables();

  std::map<std::string, std::pair<int32_t, int32_t>> name_to_key_;
  std::map<int32_t, std::map<int32_t, std::string>> key_to_name_;
  std::map<std::string, std::vector<std::string>> profiles_;
  std::vector<std::string> mappable_names_;
  int32_t named_taps_ = 0;  // the taps that have key names (the first "max_tap_count", at most kMaxTapNames)
  std::map<int32_t, int32_t> alive_;
};

// The TUIO device; null while it does not exist.
extern ktv_iotuio* g_iotuio;
