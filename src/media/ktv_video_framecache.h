#pragma once
// The frame cache that KTV_ENCODER makes of a video: a folder of chunk files ("__0.kqc", "__50.kqc"
// ...) and the video information file "ktvvideoinfo.ktvvideoinfo" (root "KTVVideoinfo" with one
// "videoinfo" element: "width", "height", "length" in frames, "millisperframe"), which the encoder
// writes last. The folder is found by the "/filecache/" settings both programs share: mode 1 the
// "relpath" folder beside the video, mode 2 the absolute cache folder, then the video's name and
// extension run together ("intro.mov" gives "intromov/"); mode 0 plays every video from its file.
//
// A cache is used only when it is whole and belongs to the file as it is now: the information file
// gives the video's size, frame count and rate, every chunk is there with a header the chunk reader
// accepts and the frames of its place, and neither the information file nor any chunk is older than
// the video. Otherwise the check names why, and the video is decoded from its file. The records
// inside the chunks are checked when each chunk is mapped for playing.

#include <cstdint>
#include <string>

// The folder name of a source in a cache folder: its name and extension run together ("intro.mov"
// gives "intromov"; a name that starts with its only dot, ".clip", stays whole).
std::string filecache_folder_leaf(const std::string& source);

// The folder where KTV_ENCODER puts the cache of the video (ending with a separator), by the
// settings; empty in mode 0 or with no folder set. Nothing is created.
std::string video_cache_folder(const std::string& source);

// What the video's own file says of it (without decoding a picture).
struct t_video_source_facts {
  int32_t width = 0, height = 0;
  double fps = 0;            // frames per second; 0 when unknown
  int64_t frame_count = -1;  // as the file states it; -1 when unknown
  int64_t modified_ms = 0;   // the file's modification time (ms since 1970)
};

enum class t_video_cache_state {
  none,  // no cache of the video (nothing is said)
  usable,
  incomplete,  // chunks or the information file missing: the conversion did not finish
  stale,       // older than the video
  damaged,     // an information file or chunk header that cannot be read
  mismatch,    // made of another video: size, rate or frame count differ
};

struct t_video_cache_check {
  t_video_cache_state state = t_video_cache_state::none;
  std::string why;      // for the operator, when not usable
  std::string folder;   // ending with a separator
  uint32_t frames = 0;  // of a usable cache
  float frame_ms = 0;   // of a usable cache, from its chunks
};

t_video_cache_check check_video_cache(const std::string& source, const t_video_source_facts& facts);
