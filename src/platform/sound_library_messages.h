#pragma once
// The sound device libraries below the audio library (ALSA, JACK) print their own complaints to the
// standard error stream while devices are probed: "cannot find card", "jack server is not running".
// This layer hands them to the program instead, which logs them with its own rules.
//
// The libraries' message hooks are looked up at run time in the libraries the process has loaded
// (snd_lib_error_set_handler; jack_set_error_function and jack_set_info_function); a library that is
// not loaded, or lacks the hook, keeps printing by itself.

namespace ktv::platform {

// Every message of those libraries from now on goes to the sink (one text, no line feed at its end),
// on whatever thread the library reports it. The sink must stay valid for the rest of the process.
// Answers how many of the three hooks were found.
using sound_library_message_sink = void (*)(const char* text);
int route_sound_library_messages(sound_library_message_sink sink);

}  // namespace ktv::platform
