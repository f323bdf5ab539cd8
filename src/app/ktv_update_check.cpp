/*
 * Turns the base address from the settings into the version file's address, has it fetched by the
 * shared HTTPS code, and words the answer for the operator. The fetch either blocks or runs on a
 * thread that calls done; the result then goes to ktv_update_message, which accepts only a body it
 * can compare with this program's own version.
 */
#include "app/ktv_update_check.h"

#include <wx/intl.h>

#include <algorithm>

#include "core/ktv_conversions.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"

namespace {

// Three dot-separated parts, each nothing but decimal digits.
bool is_version_number(std::string_view text) {
  const auto parts = ktv::split_keep_empty(text, '.');
  // The count is tested first, so back() is never called on empty text.
  if (parts.size() != 3 || text.back() == '.') return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    // Nine digits keep a part at 999999999 or below, which fits a 32-bit int.
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
}

}  // namespace

std::string ktv_update_file_url(std::string_view base_url) {
  std::string url(base_url);
  if (!url.empty() && url.back() != '/') url += '/';
  return url + "win" + "70.txt";
}

ktv_update_result ktv_fetch_update_file(const std::string& url, const ktv_update_options& options) {
  return ktv_https_fetch(url, options);
}

void ktv_start_update_request(const std::string& url, const ktv_update_options& options,
                              std::function<void(ktv_update_result)> done) {
  ktv_start_https_request(url, options, std::move(done));
}

wxString ktv_update_message(const ktv_update_result& result, const wxString& download_site) {
  const wxString error_message = _("An error occurred. Please check the log.");
  if (result.state == ktv_update_result::t_state::failed) {
    KTV_ERROR(wxString::Format("Could not connect: %s", wxString::FromUTF8(result.error)));
    return error_message;
  }
  // A body that is not valid UTF-8 becomes an empty string here and ends as the error message.
  // Only the right end is trimmed, which drops a final newline.
  wxString server = wxString::FromUTF8(result.body);
  server.Trim(true);
  const std::string server_text = server.utf8_string();
  const std::string own = ktv_program_version;

  // A page that is no version number (an error page, a captive portal) proves nothing about the
  // version: the check failed. Three parts of which some are no number still decide when the
  // numbered parts differ.
  int order = 0;
  if (is_version_number(server_text)) {
    order = compare_versions(server_text, own);
  } else {
    if (ktv::split_keep_empty(server_text, '.').size() == 3) order = compare_versions(server_text, own);
    if (order == 0) {
      KTV_ERROR("Ill formatted tokens");
      return error_message;
    }
  }

  const wxString versions = " ( " + _("web ") + server + " / " + _("this ") + own + " )";
  if (order == 0) return _("This is the latest version") + versions;
  // A positive order reports this program as ahead of the server; a negative one falls through to
  // the download notice.
  if (order > 0) return _("This is a newer version") + versions;
  wxString message = _("There is a newer version") + " ( " + server + " ) ";
  if (!download_site.empty()) message += wxString::Format(_("Download it from %s"), download_site);
  return message;
}
