/*
 * Turns a pack archive into a compiled effect in two steps. read_effect_pack walks the zip once
 * and gathers pictures and stage sources in memory, within the size limits. load then writes the
 * pictures to the effect's texture folder, collects the uniform declarations of each stage present
 * and compiles them together. The outcome is kept in loaded_ and failed_, so later calls to load
 * return at once without touching the file.
 */
#include "effects/ktv_fxpack.h"

#include "core/ktv_log.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// The position here is the stage index used for sources, present and the program, so the order
// must match theirs.
constexpr const char* kStageExtensions[kShaderStageCount] = {".kqv", ".kqf", ".kqtc", ".kqte", ".kqg"};

bool ends_with(const std::string& text, const std::string& suffix) {
  // The strict comparison refuses a name that is nothing but the extension, such as ".kqf".
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bytes of the current entry, at most limit of them; false when it is larger or unreadable.
bool read_entry(wxZipInputStream& zip, size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  while (true) {
    zip.Read(buffer, sizeof buffer);
    const size_t got = zip.LastRead();
    if (got == 0) break;
    // Checked before appending, so the text never grows past the limit, whatever size the archive
    // declares for the entry.
    if (bytes.size() + got > limit) return false;
    bytes.append(buffer, got);
  }
  return zip.Eof() || zip.GetLastError() == wxSTREAM_NO_ERROR;
}

// The entry's name below the folder when it lies directly in it, else "".
std::string direct_child(const std::string& entry, const std::string& folder) {
  // For the folder "textures/", "textures/a.png" gives "a.png", while "textures/sub/a.png" and the
  // folder entry itself give "". The result is later joined to a folder path, which is why "." and
  // ".." are refused too.
  if (entry.compare(0, folder.size(), folder) != 0) return {};
  const std::string rest = entry.substr(folder.size());
  if (rest.empty() || rest.find('/') != std::string::npos || rest == "." || rest == "..") return {};
  return rest;
}

}  // namespace

bool read_effect_pack(const std::string& path, t_effect_pack_contents& contents) {
  contents = t_effect_pack_contents();
  if (!wxFileName::FileExists(wxString::FromUTF8(path))) return false;
  // A damaged archive is the pack's failure, reported by the caller, not a toolkit error.
  wxLogNull quiet;
  wxFFileInputStream file(wxString::FromUTF8(path));
  if (!file.IsOk()) return false;
  wxZipInputStream zip(file);
  if (!zip.IsOk()) return false;
  size_t entries = 0, picture_bytes = 0;
  bool any = false;
  while (std::unique_ptr<wxZipEntry> entry{zip.GetNextEntry()}) {
    any = true;
    if (++entries > kPackMaxEntries) break;
    if (entry->IsDir()) continue;
    const std::string name = entry->GetInternalName().utf8_string();
    if (const std::string picture = direct_child(name, "textures/"); !picture.empty()) {
      // Pictures are named "<file>.<extension>".
      if (picture.find('.') == std::string::npos) continue;
      std::string bytes;
      // The room left shrinks with each picture kept: after 200 MB, the next may take min(64, 56)
      // = 56 MB. A picture that does not fit is skipped, and a smaller one after it can still get
      // in.
      const size_t room = std::min(kPackMaxPictureBytes, kPackMaxPictureTotalBytes - picture_bytes);
      if (read_entry(zip, room, bytes)) {
        picture_bytes += bytes.size();
        contents.pictures.emplace_back(picture, std::move(bytes));
      }
      continue;
    }
    const std::string source = direct_child(name, "effects/");
    if (source.empty()) continue;
    for (int stage = 0; stage < kShaderStageCount; ++stage) {
      // The first readable entry for a stage wins. One that is too large or damaged leaves present
      // false, so a later entry with the same extension can still fill the stage.
      if (contents.present[stage] || !ends_with(source, kStageExtensions[stage])) continue;
      std::string bytes;
      if (!read_entry(zip, kPackMaxSourceBytes, bytes)) break;
      contents.sources[stage] = decode_shader_text(bytes);
      contents.present[stage] = true;
      break;
    }
  }
  // An archive without entries yields no first entry but ends with wxSTREAM_EOF, so it counts as
  // readable; other errors before the first entry make it fail.
  return any || zip.GetLastError() == wxSTREAM_EOF;
}

ktv_fxpack::ktv_fxpack(std::string effect_name) : ktv_effectbase(std::move(effect_name)) {}

bool ktv_fxpack::open(const std::string& path) {
  path_ = path;
  return load();
}

bool ktv_fxpack::load() {
  if (loaded_) return true;
  if (failed_) return false;
  // Every attempt starts from nothing: a pack is loaded once, never on top of an earlier attempt.
  failed_ = true;
  reset_declarations();
  t_effect_pack_contents contents;
  if (!read_effect_pack(path_, contents)) {
    KTV_INFO("Effect pack cannot be read: " + path_);
    return false;
  }
  const std::string& folder = texture_folder();
  for (const auto& [name, bytes] : contents.pictures) {
    // Without a texture folder no picture is written, yet loading goes on with the shaders.
    if (folder.empty()) break;
    std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  t_shader_sources sources;
  for (int stage = 0; stage < kShaderStageCount; ++stage) {
    if (!contents.present[stage]) continue;
    std::string error;
    if (!parse_uniform_declarations(contents.sources[stage], error)) {
      // An empty error text means the load fails without a log line from here.
      if (!error.empty()) KTV_INFO(error + path_);
      return false;
    }
    if (stage == 3 || stage == 4) has_patch_stages_ = true;
    sources.sources[stage] = contents.sources[stage];
  }
  loaded_ = compileProgram(get_name(), sources);
  // Each early return above leaves failed_ true; only a successful compile clears it.
  failed_ = !loaded_;
  return loaded_;
}
