// Whether the show holds what its file holds: what a save of the show would write, part by part,
// against the show as it was last loaded, saved or made new.

#include "editor/ktv_editor.h"

#include "core/ktv_file_io.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>

static constexpr ktv_logger logger{"show comparison"};

namespace {

constexpr const char* kSettingsPart = "settings";
// Written aside in one frame, a show's documents cost about their size in time and many times it in
// memory; a cue grid at its bound is some 6 MB.
constexpr size_t kShowCompareBytesLimit = 2u << 20;

size_t hash_of(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// The name the operator knows a show document by.
std::string part_name(const ktv_filesaveable& document) {
  static const std::pair<const char*, const char*> names[] = {{"*.kqs", "set"},
                                                              {"*.ktvpreload", "preloads"},
                                                              {"*.ktvplaylist", "playlist"},
                                                              {"*.ktvkeystone2", "mapping"},
                                                              {"*.audioanalyzer", "audio analyzer"}};
  for (const auto& [wildcard, name] : names) {
    if (document.wildcard() == wildcard) return name;
  }
  const std::string& wildcard = document.wildcard();
  const std::string kind = wildcard.size() > 2 ? wildcard.substr(2) : wildcard;  // "dmxmappings"
  const size_t mappings = kind.rfind("mappings");
  return mappings != std::string::npos && mappings > 0 ? kind.substr(0, mappings) + " mappings" : kind;
}

}  // namespace

ktv_editor::t_show_fingerprint ktv_editor::show_fingerprint() {
  t_show_fingerprint parts;
  const std::vector<ktv_filesaveable*> documents = get_show_documents();
  ktv_private_temp_folder temp;
  // Writing the set names its file as the program's current one; the show's file stays.
  const std::string file_before = links.current_file ? links.current_file() : std::string();
  {
    // The files are read back at once and removed: nothing of them needs to reach the disk. A part
    // that cannot be written asks nobody: it counts as changed.
    ktv::scratch_writes_scope scratch;
    ktv_errors_as_info_scope as_notices;
    for (ktv_filesaveable* document : documents) {
      if (!document) continue;
      std::optional<size_t> hash;
      if (temp.ok()) {
        const std::string file = temp.path() + show_archive_entry_name(document->wildcard());
        bool written = false;
        try {
          written = document->save_path(file);
        } catch (...) {
          logger.caught("writing " + part_name(*document));
        }
        if (written) {
          if (const std::optional<std::string> bytes = ktv::read_whole_file(file)) hash = hash_of(*bytes);
        }
        ::unlink(file.c_str());
      }
      parts.emplace_back(part_name(*document), hash);
    }
  }
  if (links.set_current_file) links.set_current_file(file_before);
  add_settings_part(parts);
  return parts;
}

void ktv_editor::add_settings_part(t_show_fingerprint& parts) {
  if (links.show_settings) parts.emplace_back(kSettingsPart, hash_of(links.show_settings()));
}

t_show_archive_source ktv_editor::fingerprinted_source(ktv_filesaveable& document, t_show_fingerprint& into) {
  t_show_archive_source source = show_archive_sources({&document}).front();
  source.make = [make = std::move(source.make), &into, name = part_name(document)](const std::string& temp) {
    if (!make(temp)) return false;
    const std::optional<std::string> bytes = ktv::read_whole_file(temp);
    into.emplace_back(name, bytes ? std::optional<size_t>(hash_of(*bytes)) : std::nullopt);
    return true;
  };
  return source;
}

void ktv_editor::mark_show_saved(std::optional<size_t> document_bytes) {
  if (document_bytes) show_document_bytes_ = *document_bytes;
  show_mark_skipped_ = false;
  show_mark_pending_ = true;
  show_mark_asked_frame_ = g_frame_counter.load();
}

bool ktv_editor::settle_show_mark() {
  if (!show_mark_pending_ || g_frame_counter.load() == show_mark_asked_frame_) return false;
  // Places of a loaded preload file fill over the frames; the show is complete once they are in.
  if (links.preload_loading_pending && links.preload_loading_pending()) return false;
  if (show_document_bytes_ > kShowCompareBytesLimit) {
    KTV_INFO("The show's documents hold " + std::to_string(show_document_bytes_ >> 20) +
             " MB: too much to compare in a frame, so the show counts as changed until it is saved");
    show_mark_.clear();
    show_mark_pending_ = false;
    show_mark_skipped_ = true;
    return true;
  }
  show_mark_ = show_fingerprint();
  show_mark_pending_ = false;
  return true;
}

void ktv_editor::settle_show_settings_mark() {
  if (show_mark_pending_ || show_mark_skipped_) return;  // the mark still to come takes them as they are
  const auto it =
      std::find_if(show_mark_.begin(), show_mark_.end(), [](const auto& part) { return part.first == kSettingsPart; });
  if (it != show_mark_.end()) show_mark_.erase(it);
  add_settings_part(show_mark_);
}

std::vector<std::string> ktv_editor::changed_show_parts() {
  if (show_mark_pending_) return {};
  if (show_mark_skipped_) return {"the show (too large to compare)"};
  const t_show_fingerprint now = show_fingerprint();
  std::vector<std::string> changed;
  for (const auto& [name, hash] : now) {
    const auto marked = std::find_if(show_mark_.begin(), show_mark_.end(),
                                     [&name = name](const auto& part) { return part.first == name; });
    // A part that could not be written, now or then, may hold anything: it counts as changed.
    if (marked == show_mark_.end() || !hash || !marked->second || *marked->second != *hash) changed.push_back(name);
  }
  return changed;
}
