// The Wii remote kit on libcwiid.
#include "io/ktv_iowii.h"

#include <cwiid.h>

#include <cstdarg>
#include <cstring>

namespace {

// libcwiid writes its errors to stderr; the device reports what matters itself.
void quiet_errors(cwiid_wiimote_t*, const char*, va_list) {}

class cwiid_kit : public wii_remote_kit {
 public:
  ~cwiid_kit() override { disconnect(); }
  bool connect() override {
    cwiid_set_err(&quiet_errors);
    bdaddr_t any{};
    // A short inquiry per try: the device's thread tries again a second later.
    remote_ = cwiid_open_timeout(&any, 0, 1);
    return remote_ != nullptr;
  }
  void set_leds(uint8_t mask) override {
    if (remote_) cwiid_set_led(remote_, mask & 0x0F);
  }
  void set_report_mode() override {
    if (!remote_) return;
    uint8_t mode = CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR;
    cwiid_state state{};
    if (cwiid_get_state(remote_, &state) == 0 && state.ext_type != CWIID_EXT_NONE) mode |= CWIID_RPT_EXT;
    cwiid_set_rpt_mode(remote_, mode);
  }
  bool refresh(t_wii_state& out) override {
    if (!remote_) return false;
    cwiid_state state{};
    if (cwiid_get_state(remote_, &state) != 0) return false;
    // libcwiid's button word is the device's with its two bytes swapped.
    out.buttons = static_cast<uint16_t>((state.buttons >> 8) | (state.buttons << 8));
    for (int i = 0; i < 4 && i < CWIID_IR_SRC_COUNT; ++i) {
      out.ir[i].visible = state.ir_src[i].valid != 0;
      out.ir[i].x = state.ir_src[i].pos[0];
      out.ir[i].y = state.ir_src[i].pos[1];
    }
    return true;
  }
  void disconnect() override {
    if (remote_) cwiid_close(remote_);
    remote_ = nullptr;
  }

 private:
  cwiid_wiimote_t* remote_ = nullptr;
};

}  // namespace

std::unique_ptr<wii_remote_kit> wii_remote_kit_cwiid() { return std::make_unique<cwiid_kit>(); }
