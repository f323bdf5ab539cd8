#pragma once
// The computer keyboard as an IO device: every key pressed or released while the program has the
// keyboard posts value 1 or 0 to the key pair (modifier bits: 1 Shift, 2 Ctrl; key code), and key
// pairs read as texts such as "(shift+)(ctrl+)(f5)" and back. A held key posts one press and one
// release while key events keep coming within the repeat window ("/io/keyboard/"
// "keyboard_successive_press_ignore_ms", default 500); after a longer pause the next event of a key
// posts again. Nothing posts in kiosk mode. GUI thread.
#include "io/ktv_iobase.h"
#include "widgets/ktv_eventreceiver.h"

#include <map>
#include <string>

class ktv_iokeyboard : public ktv_iobase, public ktv_key_receiver {
 public:
  ktv_iokeyboard();
  ~ktv_iokeyboard() override;

  std::string get_default_preset_name() override { return "Keyboardmap_DE"; }
  std::vector<std::string> get_mappable_names() override;
  std::string get_display_name() override { return "Keyboard"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  const std::map<std::string, int32_t>& key_names() const { return key_names_; }

 private:
  std::map<std::string, int32_t> key_names_;
  std::map<int32_t, std::map<int32_t, float>> key_states_;
  bool window_read_ = false;
  int64_t repeat_window_ms_ = 500;
  int64_t previous_event_ms_ = 0;
};

// The keyboard device; null while it does not exist.
extern ktv_iokeyboard* g_iokeyboard;
