#include "app/ktv_update_check.h"

#include <curl/curl.h>
#include <wx/intl.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/ktv_conversions.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"

namespace {

constexpr long kMaxRedirects = 3;

struct t_body_sink {
  std::string text;
  size_t limit = 0;
  bool too_long = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<t_body_sink*>(user);
  const size_t bytes = size * count;
  if (sink->text.size() + bytes > sink->limit) {
    sink->too_long = true;
    return 0;  // ends the transfer with a write error
  }
  sink->text.append(data, bytes);
  return bytes;
}

// curl_global_init is not safe while another thread uses the library: done once, first.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ktv_update_result failed(std::string error) {
  ktv_update_result result;
  result.error = std::move(error);
  return result;
}

// Three dot-separated parts, each nothing but decimal digits.
bool is_version_number(std::string_view text) {
  const auto parts = ktv::split_keep_empty(text, '.');
  if (parts.size() != 3 || text.back() == '.') return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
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
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return failed("the HTTPS library could not start a request");

  t_body_sink sink;
  sink.limit = options.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: this is a worker thread
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an HTTP error status is a failed request
  curl_easy_setopt(curl, CURLOPT_USERAGENT, (std::string("KTV/") + ktv_program_version).c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  if (sink.too_long || code == CURLE_FILESIZE_EXCEEDED) {
    return failed("the answer is longer than " + std::to_string(options.max_body_bytes) + " bytes");
  }
  if (code != CURLE_OK) return failed(error_text[0] ? error_text : curl_easy_strerror(code));
  ktv_update_result result;
  result.state = ktv_update_result::t_state::completed;
  result.body = std::move(sink.text);
  return result;
}

void ktv_start_update_request(const std::string& url, const ktv_update_options& options,
                              std::function<void(ktv_update_result)> done) {
  std::thread([url, options, done = std::move(done)] {
    install_se_translator();
    set_thread_name("update_check");
    ktv_update_result result;
    try {
      result = ktv_fetch_update_file(url, options);
    } catch (const std::exception& e) {
      result = failed(e.what());
    }
    done(std::move(result));
  }).detach();
}

wxString ktv_update_message(const ktv_update_result& result, const wxString& download_site) {
  const wxString error_message = _("An error occurred. Please check the log.");
  if (result.state == ktv_update_result::t_state::failed) {
    KTV_ERROR(wxString::Format("Could not connect: %s", wxString::FromUTF8(result.error)));
    return error_message;
  }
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
  if (order > 0) return _("This is a newer version") + versions;
  wxString message = _("There is a newer version") + " ( " + server + " ) ";
  if (!download_site.empty()) message += wxString::Format(_("Download it from %s"), download_site);
  return message;
}
