#pragma once
// The senders of widget pictures to other programs (network video sources and shared textures,
// named by the widget's address). This build has no sending library: the default factory makes no
// sender, and the render says once at its start that sending is unavailable. Tests install a
// factory of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class t_video_sender_kind { ndi, spout };

// One frame: width x height pixels of 4 bytes (blue, green, red, unused), first row the top of the
// picture, stride bytes from row to row.
struct t_video_sender_frame {
  int width = 0, height = 0, stride = 0;
  int rate_numerator = 30, rate_denominator = 1;
  const uint8_t* data = nullptr;
};

class ktv_video_sender {
 public:
  virtual ~ktv_video_sender() = default;
  // Hands the frame over without waiting: the sender may read its pixels until the next send on
  // this sender has been issued (or the sender is destroyed), and the caller keeps them untouched
  // until then.
  virtual void send(const t_video_sender_frame& frame) = 0;
};

using t_video_sender_factory =
    std::function<std::unique_ptr<ktv_video_sender>(t_video_sender_kind kind, const std::string& name)>;
// Null restores the default (no sender).
void set_video_sender_factory(t_video_sender_factory factory);
std::unique_ptr<ktv_video_sender> make_video_sender(t_video_sender_kind kind, const std::string& name);
