#pragma once
// Catches X protocol errors raised during a block on the GUI thread, instead of the toolkit's default
// handler, which ends the program. Used around calls where a passing error of the display server
// (for example while it is busy creating GL contexts for other programs) is answered by trying
// again.

namespace ktv::platform {

class x11_error_trap {
 public:
  x11_error_trap();
  ~x11_error_trap();
  x11_error_trap(const x11_error_trap&) = delete;
  x11_error_trap& operator=(const x11_error_trap&) = delete;

  // True when an X error arrived since the trap was set; its code in error_code().
  bool caught() const;
  int error_code() const;
};

}  // namespace ktv::platform
