/*
 * Turns each library's message into one prefixed line for a single process-wide sink. Both
 * callbacks build their text on the stack and end in hand_over, which reads the sink atomically
 * because a library may report on any thread.
 */
#include "platform/sound_library_messages.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ktv::platform {
namespace {

std::atomic<sound_library_message_sink> g_sink{nullptr};

void hand_over(const char* text) {
  const sound_library_message_sink sink = g_sink.load();
  if (!sink || !text) return;
  char line[1024];
  std::snprintf(line, sizeof line, "%s", text);
  // The line ends are cut from the copy, not from the library's text: "x\r\n" becomes "x".
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  sink(line);
}

// ALSA's error handler: the source place, an error number and a printf format with its arguments.
void alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[768];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format ? format : "", arguments);
  va_end(arguments);
  char whole[1024];
  // The error number may come negated, as -2 for ENOENT, while strerror wants 2; with 0 no error
  // text is added.
  if (error != 0) {
    std::snprintf(whole, sizeof whole, "ALSA lib %s:%i:(%s) %s: %s", file ? file : "?", line, function ? function : "?",
                  text, std::strerror(error < 0 ? -error : error));
  } else {
    std::snprintf(whole, sizeof whole, "ALSA lib %s:%i:(%s) %s", file ? file : "?", line, function ? function : "?",
                  text);
  }
  hand_over(whole);
}

void jack_message(const char* text) {
  char whole[1024];
  std::snprintf(whole, sizeof whole, "JACK: %s", text ? text : "");
  hand_over(whole);
}

using alsa_handler = void (*)(const char*, int, const char*, int, const char*, ...);
using jack_handler = void (*)(const char*);

}  // namespace

int route_sound_library_messages(sound_library_message_sink sink) {
  // Stored before the hooks are set: a library may report as soon as its hook is in place, and
  // hand_over drops messages while the sink is null.
  g_sink = sink;
  int found = 0;
  if (auto set = reinterpret_cast<int (*)(alsa_handler)>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
    set(&alsa_message);
    ++found;
  }
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<void (*)(jack_handler)>(dlsym(RTLD_DEFAULT, name))) {
      set(&jack_message);
      ++found;
    }
  }
  return found;
}

}  // namespace ktv::platform
