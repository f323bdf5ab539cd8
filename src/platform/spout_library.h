#pragma once
// Spout: textures that other programs on this machine share by sender name. A library object lists
// the senders, makes a receiver for one and copies the sender's current picture into a GL texture
// of the caller's (on the thread whose GL context is current).
//
// This system has no Spout: spout_get_library answers null unless a library was installed.

#include <functional>
#include <memory>

namespace ktv::platform {

class spout_library {
 public:
  virtual ~spout_library() = default;
  // A receiver for the sender; width and height receive the sender's size.
  virtual bool create_receiver(const char* sender, unsigned int& width, unsigned int& height, bool use_active) = 0;
  // Copies the sender's picture into texture (of target); width and height are the size asked for
  // and come back as the sender's.
  virtual bool receive_texture(const char* sender, unsigned int& width, unsigned int& height, unsigned int texture,
                               unsigned int target, bool invert, unsigned int host_framebuffer) = 0;
  virtual int get_sender_count() = 0;
  // The name of sender index into name (at most size bytes with the terminating zero).
  virtual bool get_sender(int index, char* name, int size) = 0;
  // The clean-up after listing senders.
  virtual void release() = 0;
};

// A new library object; null when Spout is absent (always on this system, unless a factory was
// installed with spout_library_set_factory).
std::unique_ptr<spout_library> spout_get_library();
// Puts a factory of library objects in place (an in-process one); empty removes it.
void spout_library_set_factory(std::function<std::unique_ptr<spout_library>()> factory);

}  // namespace ktv::platform
