/*
 * Fetches a list of effect packs over HTTPS and stores the acceptable ones below the effects
 * folder. The caller and the running work share one download record, whose flag cancels the
 * transfers. The work reads the list, checks its words as relative paths, reports the rows, then
 * fetches the packs one after another. Names from the list become both file paths and URLs, so the
 * check has to come before either use.
 */
#include "app/ktv_effect_pack_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/ktv_crash.h"
#include "core/ktv_log.h"

namespace {

constexpr size_t kMaxPackPathBytes = 1024;
// Counts the file name as well: seven folders and a file pass, a ninth part is refused.
constexpr size_t kMaxPackPathParts = 8;
constexpr const char* kPackExtension = ".fxpack";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Expects a word that is not empty, since it reads front(); the extension check in
// effect_pack_relative_path ensures that. A refused word leaves its reason in why, which may be
// null.
bool acceptable_parts(const std::string& word, std::string* why) {
  if (word.size() > kMaxPackPathBytes) return refuse(why, "the name is too long");
  if (word.front() == '/') return refuse(why, "an absolute path");
  for (unsigned char c : word) {
    if (c == '\\') return refuse(why, "a backslash");
    if (c == ':') return refuse(why, "a colon");
    if (c < 0x20 || c == 0x7f) return refuse(why, "a control character");
  }
  size_t parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = word.find('/', start);
    const std::string part = word.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Catches a doubled or trailing slash: "a//b.fxpack" has an empty second part.
    if (part.empty()) return refuse(why, "an empty folder name");
    if (part == "." || part == "..") return refuse(why, "a \".\" or \"..\" folder");
    // Also refuses a bare ".fxpack", which passes the extension check.
    if (part.front() == '.') return refuse(why, "a hidden name");
    if (++parts > kMaxPackPathParts) return refuse(why, "too many folders");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

void log_failure(const std::string& code, const std::string& name, const std::string& why) {
  KTV_ERROR(code + ": Effect pack " + name + " was not downloaded: " + why);
}

}  // namespace

// Returns the word unchanged or nothing; no path is normalised, so what was checked is exactly
// what is later used.
std::optional<std::string> effect_pack_relative_path(const std::string& word, std::string* why) {
  if (!ends_with(word, kPackExtension)) {
    if (why) *why = "no effect pack";
    return std::nullopt;
  }
  if (!acceptable_parts(word, why)) return std::nullopt;
  return word;
}

std::vector<std::string> effect_pack_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word += c;
    }
  }
  // Takes the last word when the text does not end in white space.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Returns an empty string for a blank source or one that brings its own scheme, so the result is
// HTTPS or nothing. No slash is inserted: "host/fx/" and "a.fxpack" join to "host/fx/a.fxpack"
// behind the scheme, so the source has to end in its slash.
std::string effect_pack_source_url(const std::string& source, const std::string& file) {
  const size_t first = source.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::string trimmed = source.substr(first, source.find_last_not_of(" \t\r\n") - first + 1);
  if (trimmed.find("://") != std::string::npos || trimmed.rfind("file:", 0) == 0) return {};
  return "https://" + trimmed + file;
}

const char* pack_state_word(t_pack_state state) {
  switch (state) {
    case t_pack_state::requested:
      return "done";
    case t_pack_state::success:
      return "success";
    case t_pack_state::fail:
      return "fail";
  }
  return "fail";
}

t_pack_download_options::t_pack_download_options() {
  // 1 MiB for the list, which is held in memory as a whole; packs are streamed to disk instead.
  list.max_body_bytes = 1 << 20;
  list.connect_timeout_ms = 10000;
  list.total_timeout_ms = 30000;
  // A pack may be large and the line slow: bounded in size, and ended when it stalls.
  pack.max_body_bytes = size_t(256) << 20;
  pack.connect_timeout_ms = 10000;
  pack.total_timeout_ms = 0;
  pack.stall_seconds = 30;
}

// Creates the folder if needed, so asking has a side effect; a folder that already exists is no
// error. Sets why only on failure.
bool effects_folder_writable(const std::string& effects_folder, std::string& why) {
  std::error_code error;
  std::filesystem::create_directories(effects_folder, error);
  if (error) {
    why = error.message();
    return false;
  }
  // Adding an entry to a directory takes search permission as well as write permission.
  if (::access(effects_folder.c_str(), W_OK | X_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// Leaves an existing pack of the same name untouched until the new one is complete. The sink and
// fetch write their reasons into the same why, so fetch should not overwrite one that is already
// there.
bool write_effect_pack(const std::string& effects_folder, const std::string& relative_path,
                       const std::function<bool(const ktv_https_sink&, std::string& why)>& fetch, std::string& why) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(effects_folder) / relative_path;
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) {
    why = "the folder " + target.parent_path().string() + " cannot be made: " + error.message();
    return false;
  }
  // The temporary file sits in the target's own folder, because rename cannot cross file systems.
  // Its leading dot keeps it apart from pack names, which may not start with one.
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".download-XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    why = "a file cannot be made in " + target.parent_path().string() + ": " + std::strerror(errno);
    return false;
  }
  // Read and write for whoever the usual permissions allow, like any file the program writes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  bool written = true;
  const bool whole = fetch(
      [&](std::string_view piece) {
        while (!piece.empty()) {
          // write may take only part of a piece, so the loop drops what was written and goes on
          // with the rest.
          const ssize_t n = ::write(fd, piece.data(), piece.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            why = std::string("the file cannot be written: ") + std::strerror(errno);
            // Records the failure and, by returning false, tells the fetch to stop.
            return written = false;
          }
          piece.remove_prefix(static_cast<size_t>(n));
        }
        return true;
      },
      why);
  // Closes whatever the fetch returned; a delayed write error can surface only here, so the result
  // counts.
  const bool closed = ::close(fd) == 0;
  if (whole && written && !closed) why = std::string("the file cannot be written: ") + std::strerror(errno);
  // The order matters: rename runs only when the three checks before it pass, and then errno below
  // belongs to rename.
  if (!whole || !written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    if (whole && written && closed) why = "the pack cannot take its name: " + std::string(std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Calls listed once, before any changed, and finished last. An error text reaches finished only
// when the list could not be had; failed packs and a cancelled run end with an empty one.
void run_effect_pack_download(const std::string& source, const std::string& effects_folder,
                              t_pack_download_options options, const t_pack_download_events& events,
                              t_pack_download& download) {
  // The options are a private copy, so these pointers can be set here; download has to outlive the
  // transfers.
  options.list.cancel = &download.cancelled;
  options.pack.cancel = &download.cancelled;
  const auto finish = [&](const std::string& error) {
    if (events.finished) events.finished(error);
  };
  const std::string list_url = effect_pack_source_url(source, "fxpack.txt");
  if (list_url.empty()) return finish("no source is set");
  const ktv_https_result list = ktv_https_fetch(list_url, options.list);
  if (list.state != ktv_https_result::t_state::completed) {
    KTV_ERROR("Cannot not access fxpack repository: " + list.error);
    return finish(list.error);
  }

  // Both vectors share the row index that the events report; a refused pack keeps its row with an
  // empty place.
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> places;
  for (const std::string& word : effect_pack_words(list.body)) {
    std::string why;
    std::optional<std::string> place = effect_pack_relative_path(word, &why);
    if (!place && !ends_with(word, kPackExtension)) continue;  // not a pack: no row
    if (!place) KTV_INFO("FX011: Effect pack " + word + " is refused and not requested: " + why);
    names.push_back(word);
    places.push_back(std::move(place));
  }
  if (events.listed) events.listed(names);
  for (size_t row = 0; row < names.size(); ++row) {
    if (!places[row]) {
      if (events.changed) events.changed(row, t_pack_state::fail);
      continue;
    }
    if (download.cancelled) break;
    if (events.changed) events.changed(row, t_pack_state::requested);
    const std::string url = effect_pack_source_url(source, *places[row]);
    std::string why;
    const bool written = write_effect_pack(
        effects_folder, *places[row],
        [&](const ktv_https_sink& sink, std::string& fetch_why) {
          const ktv_https_result result = ktv_https_fetch(url, options.pack, sink);
          if (result.state == ktv_https_result::t_state::completed) return true;
          // Keeps a disk error already noted by the sink, which says more than the transfer's own.
          if (fetch_why.empty()) fetch_why = result.error;
          return false;
        },
        why);
    if (!written) log_failure("FX012", names[row], why);
    if (events.changed) events.changed(row, written ? t_pack_state::success : t_pack_state::fail);
  }
  finish({});
}

// The work owns copies of its arguments and a share of the record, so the caller may drop the
// returned pointer while it runs.
std::shared_ptr<t_pack_download> start_effect_pack_download(const std::string& source,
                                                            const std::string& effects_folder,
                                                            const t_pack_download_options& options,
                                                            t_pack_download_events events) {
  auto download = std::make_shared<t_pack_download>();
  ktv_run_https_work(
      "fxpack_download",
      [download, source, effects_folder, options, events = std::move(events)] {
        try {
          run_effect_pack_download(source, effects_folder, options, events, *download);
        } catch (const std::exception& e) {
          KTV_ERROR(std::string("FX012: The effect pack download stopped: ") + e.what());
          if (events.finished) events.finished(e.what());
        }
      },
      [download] { download->cancelled = true; });
  return download;
}
