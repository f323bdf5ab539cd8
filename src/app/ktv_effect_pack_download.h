#pragma once
// The download of effect packs from a source without windows: the source's pack list "fxpack.txt",
// then each pack it names, fetched over HTTPS one after the other on a worker thread and written
// below the effects folder. The shader dialog shows the rows and their states.
//
// A source is a host name followed by a path ending in "/", without a scheme; its files are
// "https://" + source + name. The pack list is outside input: each word ending in ".fxpack" names a
// pack by a relative path below the source, and only a plain relative path below the effects folder
// is accepted (effect_pack_relative_path); anything else is refused with a notice and never
// requested. A pack goes to a hidden temporary file in its folder first and takes its name only
// when it is whole, so a failed or cancelled transfer leaves the pack that was there.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ktv_https_fetch.h"

// The "shader" settings of the download: the offered sources, the chosen one, the source whose
// "sources.txt" refreshes the offered ones (empty: none; no server is built in) and the certificates
// to trust instead of the system's (empty: the system's).
inline constexpr const char* ktv_shader_section = "shader";

// The path below the effects folder that a pack-list word names, or nothing when the word is no
// pack name (it does not end in ".fxpack", letter case exact) or is refused: empty parts, "." or
// "..", an absolute path, a backslash, a colon, control characters, a part beginning with "."
// (hidden), more than 8 parts or 1024 bytes.
std::optional<std::string> effect_pack_relative_path(const std::string& word, std::string* why = nullptr);
// The words of a pack list or source list: split at blanks, tabs, carriage returns and line feeds.
std::vector<std::string> effect_pack_words(const std::string& text);
// "https://" + source + file; the source is trimmed of blanks. Empty when the source is empty or
// names a scheme of its own ("http://", "file:").
std::string effect_pack_source_url(const std::string& source, const std::string& file);

enum class t_pack_state { requested, success, fail };
// "done", "success", "fail": the words the progress list shows.
const char* pack_state_word(t_pack_state state);

struct t_pack_download_options {
  ktv_https_options list;  // of "fxpack.txt"
  ktv_https_options pack;  // of each pack
  t_pack_download_options();
};

// What the download reports, each on the download's own thread, in this order: the rows (one per
// ".fxpack" word, refused ones included, those already failed), each row's state as it changes,
// then the end (the list's failure, or empty).
struct t_pack_download_events {
  std::function<void(const std::vector<std::string>& names)> listed;
  std::function<void(size_t row, t_pack_state state)> changed;
  std::function<void(const std::string& list_error)> finished;
};

// One download, shared by its thread and its owner. Cancel stops it before the next pack and ends
// a transfer under way.
struct t_pack_download {
  std::atomic<bool> cancelled{false};
};

// The whole download, blocking. Every refused name, failed request and failed write is logged.
void run_effect_pack_download(const std::string& source, const std::string& effects_folder,
                              t_pack_download_options options, const t_pack_download_events& events,
                              t_pack_download& download);
// The same on a thread of its own, kept with the program's HTTPS work (ktv_run_https_work), whose
// stop cancels it and waits for its end; the answer lets the owner cancel it.
std::shared_ptr<t_pack_download> start_effect_pack_download(const std::string& source,
                                                            const std::string& effects_folder,
                                                            const t_pack_download_options& options,
                                                            t_pack_download_events events);

// Writes a pack's bytes below the folder: a temporary hidden file beside the target, renamed onto it
// once whole; folders made with the usual permissions. fetch fills the sink it is given and answers
// whether the bytes are whole. False with why when nothing was written.
bool write_effect_pack(const std::string& effects_folder, const std::string& relative_path,
                       const std::function<bool(const ktv_https_sink&, std::string& why)>& fetch, std::string& why);

// Makes the effects folder when it is missing; false with why when the program cannot write there.
bool effects_folder_writable(const std::string& effects_folder, std::string& why);
