#pragma once
// The names of the file-cache settings that KTV and KTV_ENCODER share (section "/filecache/").

#include <string>

// The default folder of frame caches (in the per-user cache folder), ending with a separator.
std::string filecache_default_folder();
// The configuration key of the absolute cache folder under "/filecache/".
std::string filecache_abspath_key();
