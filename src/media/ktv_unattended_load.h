#pragma once
// Loads nobody is there to answer for: media opened by a cue, an IO event, an OSC message, a route,
// a patch, the start-up show of the command line, or the frame loop itself are made inside this
// scope (per thread, nestable). The media cache then asks no question: a missing file is logged and
// shows the dummy media instead of the modal question for its new folder; a picture sequence opens
// as one, a video plays with the external codec, stale chunks are built with the stored compression
// settings, a missing effect keeps its name. Nothing of it is stored as the operator's answer, so
// the next load somebody opens asks.

#include <string>

class ktv_unattended_load_scope {
 public:
  ktv_unattended_load_scope();
  ~ktv_unattended_load_scope();
  ktv_unattended_load_scope(const ktv_unattended_load_scope&) = delete;
  ktv_unattended_load_scope& operator=(const ktv_unattended_load_scope&) = delete;
  // True while a scope is open on the calling thread.
  static bool active();
};

// The log's notice that an unattended load went on without asking: the question it would have
// asked and what it took instead ("ME035").
void ktv_log_unattended_choice(const std::string& question, const std::string& taken);
