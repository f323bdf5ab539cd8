#pragma once
// Where KTV_ENCODER writes, and what: the cache folder of a source by the "/filecache/" settings
// that KTV's file cache uses (the same configuration store, so the folder chosen in either program
// is the one both use), the chunk names and headers, and the video information file.

#include "ktvse_job.h"

#include "media/ktv_framecache_file.h"

#include <string>

// "__" + (first frame / 50 x 50) + ".kqc".
std::string encoder_cache_chunk_suffix(uint32_t first_frame);

// The header of the chunk starting at first_frame of a source of frame_count frames: writer version
// 5000, FourCC "ktv5" (Lossless) or "ktv6", the frame duration in microseconds (truncated) and the
// chunk's own path in the whole 256-byte name field.
t_cachefile_header encoder_cache_header(const std::string& chunk_path, int width, int height, int frame_count,
                                        float ms_per_frame, uint32_t first_frame, int quality);

// The video information file "ktvvideoinfo.ktvvideoinfo" of the folder (ending with a separator),
// replacing an older one; false with why when it cannot be written.
bool encoder_write_videoinfo(const std::string& folder, const t_encoder_video_info& info, std::string* why = nullptr);
std::string encoder_videoinfo_path(const std::string& folder);

// The cache folder of a source, ending with a separator, created when missing: "/filecache/"
// "usecache" 0 or 2 the absolute folder, 1 (or relative forced, for picture sequences) the folder
// "relpath" beside the source, then the source's name and extension run together. An absolute
// folder stored without a final separator is taken whole. Empty when the absolute folder is empty.
std::string encoder_cache_folder(const std::string& source, bool relative_forced);

// The absolute cache folder as stored (the default when missing), with a final separator.
std::string encoder_absolute_cache_folder();
// Whether that folder exists and can be written.
bool encoder_cache_path_usable();
// Stores the folder (a separator added) as the absolute cache folder and saves the configuration.
bool encoder_store_cache_folder(const std::string& folder);
