/*
 * Counts the document reads under way in a plain integer, so nested scopes add up, and gathers
 * load problems in one list behind a mutex until a summary takes them.
 */
#include "core/ktv_document_load.h"

#include <algorithm>
#include <mutex>

namespace {
int g_depth = 0;

struct t_loading_issues {
  std::mutex mutex;  // guards the rest
  std::vector<std::string> lines;
  size_t more = 0;  // lines beyond the kept ones
};
t_loading_issues& issues() {
  static t_loading_issues i;
  return i;
}
}  // namespace

ktv_document_load_scope::ktv_document_load_scope() { ++g_depth; }
ktv_document_load_scope::~ktv_document_load_scope() { --g_depth; }
bool ktv_document_load_scope::active() { return g_depth > 0; }

void loading_issues_clear() {
  std::lock_guard lock(issues().mutex);
  issues().lines.clear();
  issues().more = 0;
}

void loading_issue_add(const std::string& line) {
  t_loading_issues& i = issues();
  std::lock_guard lock(i.mutex);
  // Only kept lines are compared: with 200 kept, the same new line added twice counts as 2 further
  // reports.
  if (std::find(i.lines.begin(), i.lines.end(), line) != i.lines.end()) return;
  if (i.lines.size() < kMaxLoadingIssues) {
    i.lines.push_back(line);
  } else {
    ++i.more;
  }
}

std::vector<std::string> loading_issues_take() {
  t_loading_issues& i = issues();
  std::lock_guard lock(i.mutex);
  std::vector<std::string> out = std::move(i.lines);
  if (i.more > 0) out.push_back("... and " + std::to_string(i.more) + " further reports");
  // A moved-from vector has no promised contents, so it is emptied here.
  i.lines.clear();
  i.more = 0;
  return out;
}
