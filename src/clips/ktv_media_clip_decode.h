#pragma once
// The picture of a streamed video frame as a clip texture (RGBA, bottom row first), from the ring
// stream texture FFmpeg media hand out (planar 4:2:0 bytes, or BGRA; both top row first).
// GUI thread with the GL context current.

#include <GL/glew.h>

#include <memory>

class FramebufferObject;
class ktv_glslproxy;

class t_stream_picture_pass {
 public:
  t_stream_picture_pass();
  ~t_stream_picture_pass();
  // A texture of the pool for this frame, or the packed texture itself when no pass can run.
  GLuint run(GLuint packed, int width, int height, bool planar_420);

 private:
  std::unique_ptr<ktv_glslproxy> planar_, flip_;
  std::unique_ptr<FramebufferObject> target_;
};
