#pragma once
// Whether a playlist, a pasted selection or a show is being read right now. Cue items that reach
// outside the program (commands, shutdown, scripts, show loads) do nothing that a file could start
// while one is read. GUI thread.
//
// And what went wrong while documents loaded: the loading issues. The show archive reader empties
// them before a show loads, a preload file before it queues its places; whoever finds a problem
// (a media file that is missing, a member that cannot be read) adds one line naming it, and the
// loader gives them all in its summary once its loading has ended (a preload file after the last
// of the places it queued). Each line is kept once. Any thread may add.

#include <string>
#include <vector>

class ktv_document_load_scope {
 public:
  ktv_document_load_scope();
  ~ktv_document_load_scope();
  ktv_document_load_scope(const ktv_document_load_scope&) = delete;
  ktv_document_load_scope& operator=(const ktv_document_load_scope&) = delete;

  static bool active();
};

void loading_issues_clear();
// Adds the line unless it is there already; at most kMaxLoadingIssues lines are kept (a show of
// thousands of missing files names the first ones and counts the further reports).
void loading_issue_add(const std::string& line);
// The lines found since the last clear or take, in the order found, and empties them.
std::vector<std::string> loading_issues_take();
inline constexpr size_t kMaxLoadingIssues = 200;
