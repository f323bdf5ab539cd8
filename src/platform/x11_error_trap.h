#pragma once
// Catches the X protocol errors of the requests made during a block on the GUI thread, instead of the
// toolkit's default handler, which ends the program. Errors of requests sent before the trap was set
// are not counted (they are flushed to the previous handler first), so a block is judged only by what
// it asked of the display server.

namespace ktv::platform {

class x11_error_trap {
 public:
  // display: the X connection the block uses (an Xlib Display*).
  explicit x11_error_trap(void* display);
  ~x11_error_trap();
  x11_error_trap(const x11_error_trap&) = delete;
  x11_error_trap& operator=(const x11_error_trap&) = delete;

  // True when a request sent since the trap was set failed; its code in error_code(). Waits for the
  // server to answer every request sent so far.
  bool caught();
  int error_code();

 private:
  void* display_;
  unsigned long first_serial_;
};

}  // namespace ktv::platform
