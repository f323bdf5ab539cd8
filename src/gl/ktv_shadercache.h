#pragma once
// The program-wide cache of linked GLSL programs behind ktv_glslproxy, and its files.
//
// In memory: key -> {GL program, the sources it was built from}. On disk: one file per program in
// <cache folder>/ktv_shadercache/, named "<key>.ktv_shadercache" (key in unsigned decimal), holding
// the sources (not binaries): magic 5006, key, then five length-prefixed UTF-8 stage sources, all
// integers 32-bit little-endian. A file is only taken when it is complete and its key is the key of
// its own sources; anything else is reported once and moved aside. GUI thread only.

#include "gl/ktv_glslproxy.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ktv::shadercache {

using t_stage_sources = std::array<std::string, kShaderStageCount>;

inline constexpr uint32_t kMagic = 5006;
inline constexpr const char* kFolderName = "ktv_shadercache";
inline constexpr const char* kExtension = "ktv_shadercache";
inline constexpr const char* kDotExtension = ".ktv_shadercache";

// 5006 XOR the MurmurHash2 (seed 0) of every non-empty stage source.
uint32_t key_of(const t_stage_sources& sources);

struct t_cache_file {
  uint32_t key = 0;
  t_stage_sources sources;
};
std::string encode_file(const t_cache_file& file);
// The file's contents, or nothing (and the reason in why) when it is not a complete cache file.
std::optional<t_cache_file> decode_file(std::string_view bytes, std::string* why = nullptr);

// The program built from exactly these sources, or 0 when the cache has none.
GLuint find(const t_stage_sources& sources);
// Records a linked program of these sources (replacing an entry of the same key).
void store(const t_stage_sources& sources, GLuint program);
size_t size();

// Builds a program from sources under a label; 0 on failure (reported by the builder).
using t_builder = std::function<GLuint(const std::string& label, t_shader_sources& sources)>;
// Compiles every cache file of the folder and records the programs that link.
void load(const t_builder& build);
// Writes a file for every program not yet on disk.
void save();

// The cache folder with a trailing separator, "" when it cannot be created.
std::string folder();

}  // namespace ktv::shadercache

namespace ktv::shadercache_detail {
// Forgets every cached program and deletes it from GL (tests start a fresh "run").
void forget_all();
}  // namespace ktv::shadercache_detail
