#pragma once
// The update check without windows: one HTTPS GET of the version file on a worker thread, and the
// operator's message built from its answer. The main frame reads the settings, starts the request
// and shows the message; everything here runs without a GUI.

#include <wx/string.h>

#include "app/ktv_https_fetch.h"
#include "core/ktv_program_version.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Settings of the check, in "/update/": "base_url" (the version server's HTTPS address; empty: no
// server, nothing is checked), "download_site" (named in the newer-version message) and "ca_file"
// (certificates to trust instead of the system's; empty: the system's).
inline constexpr const char* ktv_update_section = "/update/";

// A version text is a few bytes; more is no version file.
struct ktv_update_options : ktv_https_options {
  ktv_update_options() { max_body_bytes = 1024; }
};
using ktv_update_result = ktv_https_result;

// The version file's address under the base: base + "win70.txt" (a "/" is put between them when the
// base does not end with one).
std::string ktv_update_file_url(std::string_view base_url);

// One GET of the address through the program's bounded HTTPS fetch. Blocks; any thread.
ktv_update_result ktv_fetch_update_file(const std::string& url, const ktv_update_options& options);

// Runs ktv_fetch_update_file on a thread of its own and hands its result to done on that thread.
void ktv_start_update_request(const std::string& url, const ktv_update_options& options,
                              std::function<void(ktv_update_result)> done);

// The operator's message for a result. A failure, and an answer that is no version number, log
// their reason with KTV_ERROR and give the error message. download_site may be empty.
wxString ktv_update_message(const ktv_update_result& result, const wxString& download_site);
