#pragma once
// Whether a playlist, a pasted selection or a show is being read right now. Cue items that reach
// outside the program (commands, shutdown, scripts, show loads) do nothing that a file could start
// while one is read. GUI thread.

class ktv_document_load_scope {
 public:
  ktv_document_load_scope();
  ~ktv_document_load_scope();
  ktv_document_load_scope(const ktv_document_load_scope&) = delete;
  ktv_document_load_scope& operator=(const ktv_document_load_scope&) = delete;

  static bool active();
};
