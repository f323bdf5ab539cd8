/*
 * Keeps linked GL programs in one map keyed by a hash of their stage sources, and stores those
 * sources so that a later run can rebuild the programs. load checks the files, passes their
 * sources to the builder and records what links; find and store serve the run itself; save writes
 * what is still missing. The on_disk flag ties these together: load sets it, store clears it, and
 * save sets it after a successful write.
 */
#include "gl/ktv_shadercache.h"

#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace ktv::shadercache {
namespace {

struct t_entry {
  GLuint program = 0;
  t_stage_sources sources;
  bool on_disk = false;  // a file with exactly these sources exists (read at start or written)
};

// The cache: key -> entry. GUI thread only.
std::map<uint32_t, t_entry>& entries() {
  static std::map<uint32_t, t_entry> m;
  return m;
}

// Shifting fixes the byte order whatever the host's: 5006 (0x138E) is written as 8E 13 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Needs at <= bytes.size(), or the unsigned subtraction wraps. On failure at and v keep their
// values.
bool get_u32(std::string_view bytes, size_t& at, uint32_t& v) {
  if (bytes.size() - at < 4) return false;
  v = 0;
  // Without the step through unsigned char, a byte from 0x80 up could be sign-extended and set the
  // higher bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  at += 4;
  return true;
}

std::string file_name_of(uint32_t key) { return std::to_string(key) + "." + kExtension; }

void record(uint32_t key, const t_stage_sources& sources, GLuint program, bool on_disk) {
  t_entry& e = entries()[key];
  e.program = program;
  e.sources = sources;
  e.on_disk = on_disk;
}

// Moves a cache file that cannot be used out of the way, so it is reported once and not at every start.
void set_aside(const std::string& path, const std::string& why) {
  KTV_INFO("Shader cache: the file " + path + " is " + why + " and was ignored");
  ktv::keep_damaged_file(path);
}

}  // namespace

uint32_t key_of(const t_stage_sources& sources) {
  uint32_t key = kMagic;
  for (const std::string& s : sources) {
    // XOR ignores order, so swapping the texts of two stages gives the same key; find compares the
    // texts for that reason.
    if (!s.empty()) key ^= murmur_hash2(s.data(), s.size(), 0);
  }
  return key;
}

std::string encode_file(const t_cache_file& file) {
  std::string out;
  put_u32(out, kMagic);
  put_u32(out, file.key);
  for (const std::string& s : file.sources) {
    // An empty stage is written as length 0, so a stage is identified by its position alone.
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
  }
  return out;
}

std::optional<t_cache_file> decode_file(std::string_view bytes, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<t_cache_file> {
    if (why) *why = reason;
    return std::nullopt;
  };
  size_t at = 0;
  uint32_t magic = 0;
  t_cache_file file;
  if (!get_u32(bytes, at, magic) || magic != kMagic) return fail("not a shader cache file");
  if (!get_u32(bytes, at, file.key)) return fail("cut short");
  for (std::string& s : file.sources) {
    uint32_t length = 0;
    // Comparing with the bytes that remain keeps at within the view, as get_u32 requires, and
    // stops a damaged length from reading past the end.
    if (!get_u32(bytes, at, length) || bytes.size() - at < length) return fail("cut short");
    s.assign(bytes.data() + at, length);
    at += length;
  }
  if (at != bytes.size()) return fail("longer than its contents");
  return file;
}

GLuint find(const t_stage_sources& sources) {
  auto it = entries().find(key_of(sources));
  // GL never names a program 0, so 0 can stand for a miss.
  if (it == entries().end()) return 0;
  // The key is a 32-bit hash: only the same text is the same program.
  return it->second.sources == sources ? it->second.program : 0;
}

void store(const t_stage_sources& sources, GLuint program) { record(key_of(sources), sources, program, false); }

size_t size() { return entries().size(); }

std::string folder() { return user_local_data_subdir(kFolderName); }

void load(const t_builder& build) {
  const std::string dir = folder();
  if (dir.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> paths;
  // The error_code overloads end the scan on a failure instead of throwing; paths found before it
  // are still loaded.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && it->path().extension().string() == kDotExtension) {
      paths.push_back(it->path().string());
    }
  }
  // Directory order is unspecified; sorting makes the build order repeatable.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    const std::optional<std::string> bytes = ktv::read_whole_file(path);
    if (!bytes) continue;
    std::string why;
    std::optional<t_cache_file> file = decode_file(*bytes, &why);
    if (!file) {
      set_aside(path, why);
      continue;
    }
    // The name must match too, because save looks for an entry's file under file_name_of(key)
    // only.
    if (key_of(file->sources) != file->key || fs::path(path).filename().string() != file_name_of(file->key)) {
      set_aside(path, "out of date (its key does not match its sources)");
      continue;
    }
    t_shader_sources sources;
    // The builder gets a copy it may change; the entry is recorded with the text as read from the
    // file.
    sources.sources = file->sources;
    const GLuint program = build("restored from cache", sources);
    // When the build fails, the file stays in place and is tried again by the next load.
    if (program != 0) record(file->key, file->sources, program, true);
  }
}

void save() {
  if (entries().empty()) return;
  const std::string dir = folder();
  if (dir.empty()) return;
  for (auto& [key, e] : entries()) {
    const std::string path = dir + file_name_of(key);
    std::error_code ec;
    // A file read at start or written before is not written again, unless the caches were cleared.
    if (e.on_disk && std::filesystem::exists(path, ec)) continue;
    std::string error;
    if (ktv::write_file_atomically(path, encode_file({key, e.sources}), &error)) {
      // After a failed write the flag stays false, so a later save tries again.
      e.on_disk = true;
    } else {
      KTV_DEBUG("Shader cache: cannot write " + path + ": " + error);
    }
  }
}

}  // namespace ktv::shadercache

namespace ktv::shadercache_detail {
void forget_all() {
  for (auto& [key, e] : ktv::shadercache::entries()) {
    // The GL context must be current here; names that GL does not know as programs are skipped.
    if (e.program != 0 && glIsProgram(e.program)) glDeleteProgram(e.program);
  }
  ktv::shadercache::entries().clear();
}
}  // namespace ktv::shadercache_detail
