/*
 * Finds the frame cache of a video and decides whether it can be played in place of the video's
 * file. video_cache_folder turns the settings into a folder, and check_video_cache works from
 * cheap tests to dear ones: the time of the information file, its contents, then the header of
 * each chunk in order. The first test that fails ends the check with a state and a reason. Files
 * are only read, and no result is kept between calls, so a later call sees the folder as it is
 * then.
 */
#include "media/ktv_video_framecache.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_framecache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr const char* kVideoInfoName = "ktvvideoinfo.ktvvideoinfo";
constexpr uint64_t kMaxVideoInfoBytes = 64 * 1024;
// More frames than any conversion makes (two days at 60 frames per second): a larger length is taken
// for a damaged file rather than a reason to look for a million chunk files.
constexpr int64_t kMaxFrames = 10'000'000;

// Anything but a regular file counts as missing, a folder of that name included. Fractions of a
// millisecond are cut off: 12 s and 345,678,901 ns give 12345.
std::optional<int64_t> modified_ms(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool whole_number(const char* text, int64_t& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // The number must reach the end of the text, so "33.3" and "50 " are refused and value stays
  // untouched. A number too large for 64 bits is clamped by strtoll; as a length it then fails the
  // kMaxFrames test.
  if (*end != '\0') return false;
  value = v;
  return true;
}

struct t_videoinfo {
  int64_t width = 0, height = 0, length = 0, millis = 0;
};

std::optional<t_videoinfo> read_videoinfo(const std::string& path, std::string& why) {
  std::string error;
  const std::optional<std::string> text = ktv::read_whole_file_bounded(path, kMaxVideoInfoBytes, error);
  if (!text) {
    why = "its video information file cannot be read (" + error + ")";
    return std::nullopt;
  }
  TiXmlDocument doc;
  doc.Parse(text->c_str());
  // A parse error, a wrong root and a missing element all end as a null video, which the condition
  // below tests before it reads an attribute.
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  const TiXmlElement* video =
      root && std::string(root->Value()) == "KTVVideoinfo" ? root->FirstChildElement("videoinfo") : nullptr;
  t_videoinfo info;
  // Of the four numbers the length alone has a range here, because it drives the chunk loop and is
  // cast to 32 bits. The others are compared with the video by check_video_cache.
  if (!video || !whole_number(video->Attribute("width"), info.width) ||
      !whole_number(video->Attribute("height"), info.height) ||
      !whole_number(video->Attribute("length"), info.length) ||
      !whole_number(video->Attribute("millisperframe"), info.millis) || info.length < 1 || info.length > kMaxFrames) {
    why = "its video information file is damaged";
    return std::nullopt;
  }
  return info;
}

// The header of a chunk file (the first 332 bytes), when the chunk reader accepts it.
std::optional<t_cachefile_header> read_chunk_header(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  uint8_t bytes[kCacheHeaderBytes];
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated. The end of the file or an
  // error leaves got short, and the header is refused.
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == sizeof bytes ? cachefile_decode_header(bytes, sizeof bytes) : std::nullopt;
}

// The number is the chunk's first frame, not its index: with 50 frames to a chunk the third file
// is "__100.kqc".
std::string chunk_file_name(uint32_t start) { return "__" + std::to_string(start) + ".kqc"; }

}  // namespace

// Only the last dot goes, so "show.final.mp4" gives "show.finalmp4". Keeping the extension gives
// "intro.mov" and "intro.mp4" folders of their own.
std::string filecache_folder_leaf(const std::string& source) {
  const auto slash = source.rfind('/');
  const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
  const auto dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot) + file.substr(dot + 1);
}

std::string video_cache_folder(const std::string& source) {
  ktv_singleton_ref<ktv_configuration> config;
  const int mode = config->get_int(kFilecacheSection, kFilecacheModeKey, kFilecacheModeDefault);
  std::string base;
  if (mode == 1) {
    // The source's folder keeps its slash: "/shows/intro.mov" with the relative folder "cache"
    // gives "/shows/cache/intromov/". A source without a slash gives a path relative to the
    // working directory.
    const auto slash = source.rfind('/');
    const std::string source_folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    base =
        source_folder + config->get_string(kFilecacheSection, kFilecacheRelativeKey, kFilecacheRelativeDefault) + "/";
  } else if (mode == 2) {
    base = config->get_string(kFilecacheSection, filecache_abspath_key(), filecache_default_folder());
    // Must come before back(), which is undefined on an empty string.
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
  } else {
    return {};
  }
  return base + filecache_folder_leaf(source) + "/";
}

t_video_cache_check check_video_cache(const std::string& source, const t_video_source_facts& facts) {
  t_video_cache_check check;
  check.folder = video_cache_folder(source);
  // The state is still none here, so a video without a cache folder is reported without a reason.
  if (check.folder.empty()) return check;
  // Fills in the shared result and returns a copy. The folder stays set, and frame_ms may already
  // hold the first chunk's value when a later chunk is refused, so frames and frame_ms count only
  // with the state usable.
  auto refuse = [&](t_video_cache_state state, const std::string& why) {
    check.state = state;
    check.why = why;
    return check;
  };

  const std::string info_path = check.folder + kVideoInfoName;
  const std::optional<int64_t> info_time = modified_ms(info_path);
  if (!info_time) {
    // Chunks without the information file: a conversion that did not finish (or is still running).
    if (modified_ms(check.folder + chunk_file_name(0))) {
      return refuse(t_video_cache_state::incomplete,
                    "its video information file is missing (the conversion did not finish)");
    }
    return check;
  }
  // Equal times pass; only a strictly older information file is stale.
  if (*info_time < facts.modified_ms)
    return refuse(t_video_cache_state::stale, "the video is newer than its frame cache");
  std::string why;
  const std::optional<t_videoinfo> info = read_videoinfo(info_path, why);
  if (!info) return refuse(t_video_cache_state::damaged, why);

  const std::string source_size = std::to_string(facts.width) + " x " + std::to_string(facts.height);
  if (info->width != facts.width || info->height != facts.height) {
    return refuse(t_video_cache_state::mismatch, "it was made of a video of " + std::to_string(info->width) + " x " +
                                                     std::to_string(info->height) + ", this one is " + source_size);
  }
  // 0 stands for an unknown rate and turns off the comparisons with the video's frame time, here
  // and in the chunk loop.
  const double source_ms = facts.fps > 0 ? 1000.0 / facts.fps : 0.0;
  // The file keeps whole milliseconds (cut off).
  if (source_ms > 0 && (static_cast<double>(info->millis) > source_ms + 1e-6 || source_ms - info->millis >= 1.0)) {
    // At 30 frames per second the video has 33.333 ms: a stored 33 passes, 34 is too long, and 32
    // is more than a whole millisecond short. The 1e-6 absorbs rounding where the frame time is a
    // whole number, as 40 ms at 25 frames per second.
    return refuse(t_video_cache_state::mismatch, "it was made at " + std::to_string(info->millis) +
                                                     " ms per frame, the video has " + std::to_string(source_ms) +
                                                     " ms");
  }
  // A count the file gives by its duration may be one frame off the frames it holds.
  if (facts.frame_count >= 0 && std::llabs(info->length - facts.frame_count) > 1) {
    return refuse(t_video_cache_state::mismatch, "it holds " + std::to_string(info->length) + " frames, the video " +
                                                     std::to_string(facts.frame_count));
  }

  // read_videoinfo has limited the length to 1 through kMaxFrames, so the cast loses nothing and
  // the loop runs at least once, which sets frame_ms for a usable cache.
  const auto frames = static_cast<uint32_t>(info->length);
  // With 120 frames and chunks of 50 the loop visits the starts 0, 50 and 100.
  for (uint32_t start = 0; start < frames; start += kFramesPerChunk) {
    const std::string name = chunk_file_name(start);
    const std::string path = check.folder + name;
    const std::optional<int64_t> chunk_time = modified_ms(path);
    if (!chunk_time) return refuse(t_video_cache_state::incomplete, "the chunk " + name + " is missing");
    // Each chunk is tested by its own time, since a new information file does not show that the
    // chunks beside it are new.
    if (*chunk_time < facts.modified_ms)
      return refuse(t_video_cache_state::stale, "the video is newer than its frame cache");
    const std::optional<t_cachefile_header> header = read_chunk_header(path);
    if (!header) return refuse(t_video_cache_state::damaged, "the chunk " + name + " has no valid header");
    const auto expected = static_cast<int32_t>(framecache_chunk_frames(frames, start));
    if (header->frames != expected) {
      return refuse(t_video_cache_state::damaged, "the chunk " + name + " holds " + std::to_string(header->frames) +
                                                      " frames, " + std::to_string(expected) + " belong there");
    }
    if (header->width != facts.width || header->height != facts.height) {
      return refuse(t_video_cache_state::mismatch,
                    "the chunk " + name + " holds frames of " + std::to_string(header->width) + " x " +
                        std::to_string(header->height) + ", the video is " + source_size);
    }
    const double chunk_ms = header->frame_us / 1000.0;
    // Chunk headers hold microseconds, so the match can be closer than with the information file:
    // within half a percent, 39.8 to 40.2 ms for a 40 ms frame. A time of zero or less is refused
    // even when the video's rate is unknown.
    if (chunk_ms <= 0 || (source_ms > 0 && std::fabs(chunk_ms - source_ms) > source_ms * 0.005)) {
      return refuse(t_video_cache_state::mismatch, "the chunk " + name + " holds frames of " +
                                                       std::to_string(chunk_ms) + " ms, the video's are " +
                                                       std::to_string(source_ms) + " ms");
    }
    if (start == 0) check.frame_ms = static_cast<float>(chunk_ms);
  }
  check.state = t_video_cache_state::usable;
  check.frames = frames;
  return check;
}
