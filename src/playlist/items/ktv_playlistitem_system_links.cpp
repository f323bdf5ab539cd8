/*
 * Holds the process-wide links through which cue items reach the program and the computer, the
 * settings that gate them, the queue of after-close actions and the editor's file questions. Only
 * start_program and show_notice get a default here; the other links stay empty until they are
 * assigned, so a caller tests them first. Actions queued by cue_after_close wait until
 * cue_run_after_close drains them.
 */
#include "playlist/items/ktv_playlistitem_system_links.h"

#include "core/ktv_configuration.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_noticebox.h"
#include "platform/process_launch.h"

#include <wx/app.h>
#include <wx/intl.h>

namespace {
// The program's main window, over which the boxes show.
wxWindow* main_window() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }
}  // namespace

bool cue_system_commands_allowed() {
  ktv_singleton_ref<ktv_configuration> config;
  // Read at each call and not cached, so a changed setting counts from the next cue on.
  return config->get_bool("/stability/", "cue_system_commands_live", false);
}

bool cue_system_shutdown_allowed() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/stability/", "cue_system_shutdown_live", false);
}

t_cue_system_links& cue_system_links() {
  // Filled on the first call; an assignment through the returned reference replaces the link for
  // all callers.
  static t_cue_system_links links = [] {
    t_cue_system_links l;
    l.start_program = [](const std::vector<std::string>& argv) { return ktv::platform::start_detached(argv); };
    // A cue runs in the show: its notice waits for nobody.
    l.show_notice = [](const std::string& message, const std::string& caption) {
      KTV_INFO(caption + ": " + message);
      if (ktv_host* host = ktv_get_host()) host->host_show_notice(caption + ": " + message);
      ktv_show_notice_box(wxString::FromUTF8(message), wxString::FromUTF8(caption));
    };
    return l;
  }();
  return links;
}

namespace {
std::vector<std::function<void()>>& after_close_actions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}
}  // namespace

void cue_after_close(std::function<void()> action) {
  if (action) after_close_actions().push_back(std::move(action));
}

void cue_run_after_close() {
  std::vector<std::function<void()>> actions;
  // Swapped out before running: an action that queues another one does not grow the vector being
  // walked, and a second call repeats nothing.
  actions.swap(after_close_actions());
  for (const auto& action : actions) action();
}

std::optional<std::string> cue_choose_file(const std::string& message, const std::string& wildcard,
                                           const std::string& start_path) {
  ktv_dialog_provider* provider = get_dialog_provider();
  if (!provider) return std::nullopt;
  t_file_dialog_request request;
  request.open = true;
  request.message = message;
  request.wildcard = wildcard;
  // "/shows/a/b.xml" gives folder "/shows/a" and file "b.xml"; a path without a slash leaves both
  // unset.
  const size_t slash = start_path.find_last_of('/');
  if (slash != std::string::npos) {
    request.folder = start_path.substr(0, slash);
    request.file = start_path.substr(slash + 1);
  }
  const t_file_dialog_answer answer = provider->show_file_dialog(request);
  // An empty path counts as cancelled, so in cue_choose_file_or_clear an empty answer can only
  // mean "clear".
  if (!answer.confirmed || answer.paths.empty() || answer.paths.front().empty()) return std::nullopt;
  return answer.paths.front();
}

bool cue_confirm(const char* question) {
  const wxString text = wxGetTranslation(wxString::FromUTF8(question));
  ktv_messagebox box(main_window(), text, text, wxYES_NO);
  return box.ShowModal() == wxID_YES;
}

std::optional<std::string> cue_choose_file_or_clear(const std::string& message, const std::string& wildcard,
                                                    const std::string& current) {
  if (auto chosen = cue_choose_file(message, wildcard, current)) return chosen;
  if (!current.empty() && cue_confirm("Clear filename?")) return std::string();
  return std::nullopt;
}
