// The keyboard device: key texts both ways, the repeat window on a stepped frame clock, kiosk mode.
#include "core/ktv_globals.h"
#include "io/io_test_support.h"
#include "io/ktv_iokeyboard.h"

#include <wx/event.h>

#include <map>

namespace ktv::test {
namespace {

class keyboard : public io_test {
 protected:
  // Delivers a key event as the main canvas does, at the given frame-clock time.
  static void key(double at_ms, int kind, int code, bool shift = false, bool ctrl = false) {
    frame_clock_set(at_ms);
    wxKeyEvent event(kind == ktv_wxkeyevent::KEY_UP ? wxEVT_KEY_UP : wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetShiftDown(shift);
    event.SetControlDown(ctrl);
    ktv_key_receiver::dispatch(ktv_wxkeyevent(event, kind));
  }
  struct tap : ktv_iokey_listener {
    void note_event(float v) override { values.push_back(v); }
    std::vector<float> values;
  };
  // Listens to the key pairs, then drains every queue; the values each pair got, oldest first.
  std::map<std::pair<int32_t, int32_t>, std::vector<float>> drained(ktv_iokeyboard& device,
                                                                    std::vector<std::pair<int32_t, int32_t>> keys) {
    std::map<std::pair<int32_t, int32_t>, std::vector<float>> out;
    for (auto k : keys) device.add_listener(&taps_[k], k.first, k.second);
    for (int i = 0; i < 20; ++i) device.process();
    for (auto k : keys) {
      out[k] = taps_[k].values;
      taps_[k].values.clear();
    }
    return out;
  }
  std::map<std::pair<int32_t, int32_t>, tap> taps_;
};

TEST_F(keyboard, key_texts_read_back_to_their_pairs) {
  ktv_iokeyboard device;
  EXPECT_EQ(device.key_names().size(), 98u);
  EXPECT_EQ(device.get_mappable_names().size(), 98u);
  struct row {
    int32_t a, b;
    std::string text;
  };
  const row rows[] = {
      {0, 65, "A"},
      {3, 344, "(shift+)(ctrl+)(f5)"},
      {0, 307, "(alt)"},
      {1, 13, "(shift+)(return)"},
      {2, 392, "(ctrl+)(numdivide)"},
      {0, 330, "\xc5\x8a"},
      {0, 44, ","},
      {0, 324, "(num0)"},
      {0, 381, "(numgdown)"},
      {0, 32, "(space)"},
      {0, 363, "(f24)"},
      {0, 0xe4, "\xc3\xa4"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(device.key_to_text(r.a, r.b), r.text) << r.a << "/" << r.b;
    int32_t a = -33, b = -33;
    device.text_to_key(r.text, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(r.a, r.b)) << r.text;
  }
  EXPECT_EQ(device.key_to_text(-33, -33), "--/--");
  int32_t a = -33, b = -33;
  device.text_to_key("(shift+)(ctrl+)(F5)", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(3, 40));  // names are compared with letter case
  device.text_to_key("", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 0));
  EXPECT_EQ(device.get_display_name(), "Keyboard");
  EXPECT_EQ(device.get_default_preset_name(), "Keyboardmap_DE");
  EXPECT_EQ(device.key_name(), "settings_keyboardmappings");
  EXPECT_EQ(device.wildcard(), "*.keyboardmappings");
}

TEST_F(keyboard, held_keys_post_once_within_the_repeat_window) {
  ktv_iokeyboard device;
  // Held for two seconds, repeats every 30 ms after 250 ms: one press, one release.
  key(1000, ktv_wxkeyevent::KEY_DOWN, 'A');
  for (double t = 1250; t < 3000; t += 30) key(t, ktv_wxkeyevent::KEY_DOWN, 'A');
  key(3000, ktv_wxkeyevent::KEY_UP, 'A');
  EXPECT_EQ(drained(device, {{0, 'A'}})[std::make_pair(0, int32_t('A'))], (std::vector<float>{1, 0}));

  // A 600 ms first repeat is past the 500 ms window: a second press, then nothing until the release.
  key(10000, ktv_wxkeyevent::KEY_DOWN, 'B');
  key(10600, ktv_wxkeyevent::KEY_DOWN, 'B');
  for (double t = 10630; t < 11000; t += 30) key(t, ktv_wxkeyevent::KEY_DOWN, 'B');
  key(11000, ktv_wxkeyevent::KEY_UP, 'B');
  EXPECT_EQ(drained(device, {{0, 'B'}})[std::make_pair(0, int32_t('B'))], (std::vector<float>{1, 1, 0}));

  // Modifier keys never post; Ctrl+Shift+F5 is pair 3/344; a lower-case code counts as its letter.
  key(20000, ktv_wxkeyevent::KEY_DOWN, 306, true);
  key(20010, ktv_wxkeyevent::KEY_DOWN, 308, true, true);
  key(20020, ktv_wxkeyevent::KEY_DOWN, 344, true, true);
  key(20030, ktv_wxkeyevent::KEY_CHAR, 'x');
  key(20040, ktv_wxkeyevent::KEY_DOWN, 'c');
  EXPECT_EQ(device.queued_events(1, 306) + device.queued_events(3, 308) + device.queued_events(0, 'x'), 0u);
  auto got = drained(device, {{3, 344}, {0, 'C'}});
  EXPECT_EQ(got[std::make_pair(3, 344)], (std::vector<float>{1}));
  EXPECT_EQ(got[std::make_pair(0, int32_t('C'))], (std::vector<float>{1}));
}

TEST_F(keyboard, kiosk_mode_silences_it_and_a_mapped_key_moves_its_widget) {
  ktv_iokeyboard device;
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="0" keyB="340" receiver="/ktv/test/fader" type="1"/>)");
  // The editor's kiosk state: its setting alone (read by the editor at start) does not silence keys.
  g_kiosk_mode = true;
  key(100, ktv_wxkeyevent::KEY_DOWN, 340);
  EXPECT_EQ(device.queued_events(0, 340), 0u);
  g_kiosk_mode = false;
  config()->set_bool("/windows/misc/", "kiosk_mode", true);
  key(200, ktv_wxkeyevent::KEY_DOWN, 340);
  frame();
  EXPECT_FLOAT_EQ(fader.getValue(), 1);
  iobase_simulate_event("keyboard (f1)");  // a key text without value releases
  frame();
  EXPECT_FLOAT_EQ(fader.getValue(), 0);
  config()->set_bool("/windows/misc/", "kiosk_mode", false);
}

}  // namespace
}  // namespace ktv::test
