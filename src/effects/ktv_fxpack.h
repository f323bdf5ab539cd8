#pragma once
// ktv_fxpack: an effect loaded from an effect pack, a zip file named <effect name>.fxpack or .zip.
// Inside, "effects/" holds one source per shader stage, recognised by its extension (".kqv" vertex,
// ".kqf" fragment, ".kqtc" tessellation control, ".kqte" tessellation evaluation, ".kqg" geometry),
// and "textures/" the pictures those sources name. Loading copies the pictures into the effect's own
// private folder, reads the sources (any encoding with a byte-order mark, else UTF-8, line ends made
// "\n"), collects their declarations and compiles the program through the shader cache.
//
// A pack is loaded once per life of the object: a load that failed is not tried again on later
// calls (the effect manager makes new objects when it reloads).
//
// GUI thread only, with the shared GL context current.

#include "effects/ktv_effectbase.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

// What a pack file holds, as read from the archive.
struct t_effect_pack_contents {
  // Direct entries of "textures/": file name and bytes.
  std::vector<std::pair<std::string, std::string>> pictures;
  // Per stage the first entry of "effects/" with the stage's extension, decoded; empty without one.
  std::array<std::string, kShaderStageCount> sources;
  std::array<bool, kShaderStageCount> present{};
};

// Limits on what a pack may hold; entries beyond them are left out.
inline constexpr size_t kPackMaxEntries = 4096;
inline constexpr size_t kPackMaxPictureBytes = 64u << 20;
inline constexpr size_t kPackMaxSourceBytes = 4u << 20;
inline constexpr size_t kPackMaxPictureTotalBytes = 256u << 20;

// Reads the archive; false when it is no readable zip file.
bool read_effect_pack(const std::string& path, t_effect_pack_contents& contents);

class ktv_fxpack : public ktv_effectbase {
 public:
  explicit ktv_fxpack(std::string effect_name);

  // Stores the path and loads.
  bool open(const std::string& path);
  bool load() override;

  const std::string& path() const { return path_; }
  bool is_loaded() const { return loaded_; }

 private:
  std::string path_;
  bool loaded_ = false;
  bool failed_ = false;
};
