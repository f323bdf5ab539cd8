#pragma once
// The file-cache settings that KTV and KTV_ENCODER share, all in the section "/filecache/":
// - "usecache": 0 no cache files, 1 a cache folder beside each media file, 2 one absolute cache
//   folder (default 2);
// - "relpath": the name of the cache folder beside a media file in mode 1 (default "cache");
// - filecache_abspath_key(): the absolute cache folder, ending with a separator.

#include <string>

inline constexpr const char* kFilecacheSection = "/filecache/";
inline constexpr const char* kFilecacheModeKey = "usecache";
inline constexpr int kFilecacheModeDefault = 2;
inline constexpr const char* kFilecacheRelativeKey = "relpath";
inline constexpr const char* kFilecacheRelativeDefault = "cache";

// The default folder of frame caches (in the per-user cache folder), ending with a separator.
std::string filecache_default_folder();
// The configuration key of the absolute cache folder under "/filecache/".
std::string filecache_abspath_key();
