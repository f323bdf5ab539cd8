#pragma once
// The CITP/MSEX media server: lighting consoles find it by its PLoc, ask its name (PNam, answered
// with PNam and SInf), see the layers (LSta about four times a second), browse the media library
// (GELI, GEIn, GETh answered with ELIn, MEIn, EThn; ELUp when a library changes) and receive JPEG
// frames of the rendered output and of track 1 (GVSr, RqSt, StFr). Clips select library media by
// library and element number through citp_mediaserver_get.
//
// The library: each folder directly inside "/windows/misc/preload" "media_base_lib_path" is a
// library (in name order), each media file in it an element from 1 (in name order), element 0 stands
// for no media. Folders whose name contains "live" list the opened live devices and get the legend
// "openlivedevices.txt". The server's thread rebuilds it every 2.5 s; the library lock is held only
// while the new library is put in place or read, never while folders are listed, pictures scaled or
// JPEGs encoded. The library outlives server restarts.
//
// Threads: everything but the crawl runs on the GUI thread (the DMX device's frame work).

#include "protocols/ktv_citp_packet.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ktv_citp_peer;

// Answers the path of element `file` in library `folder`; empty when either does not exist.
using t_citp_media_lookup = std::function<std::string(int file, int folder)>;

// The open media server's lookup (an empty function: none is open). GUI thread.
void citp_mediaserver_set(t_citp_media_lookup lookup);
bool citp_mediaserver_is_open();
// The path of the element; without an open media server the error IO009 and an empty path.
std::string citp_mediaserver_get(int file, int folder);

// What the server asks of the layers above it (file information, thumbnails, previews, the preload
// places), installed by the application. Each may be empty; then the server answers without it.
// GUI thread, except is_forbidden (any thread).
struct t_citp_media_info {
  bool valid = false;
  uint64_t width = 0, height = 0, frame_count = 0, fps = 0;
};
struct t_citp_host {
  // The file browser's information on the file (asking for it when missing).
  std::function<t_citp_media_info(const std::string& path)> fileinfo;
  // The 256 x 256 thumbnail (blue, green, red, bottom row first) of the file, or a placeholder card
  // with the caption when there is none.
  std::function<bool(const std::string& path, const std::string& caption, std::vector<uint8_t>& bgr)> thumbnail;
  // Renders the preview of the widget at the address at that size and reads it back (blue, green,
  // red, bottom row first, rows padded to 4 bytes); false when there is no such previewable widget.
  std::function<bool(const std::string& address, int width, int height, std::vector<uint8_t>& bgr)> render_source;
  // The status of the first `count` preload places.
  std::function<std::vector<t_citp_layer_status>(int count)> layer_status;
  std::function<std::vector<std::string>()> live_media_names;
  std::function<bool(const std::string& path)> is_forbidden;
};
// Set while no server runs (the library thread reads is_forbidden).
void citp_set_host(t_citp_host host);
// When a media server runs: empties its library, so that the next console asking for the library
// list and the server's library thread (woken at once) read the library folder anew. Without a
// server it does nothing. GUI thread.
void citp_clear_library_cache();
// Holds the media library for as long as the answer lives: a crawl under way ends first, and none
// starts meanwhile, so no folder of the library is read while, for example, caches are deleted.
// Any thread.
std::unique_lock<std::mutex> citp_hold_library();

// Bounds of the sizes consoles may ask for.
constexpr int kCitpMaxStreamSide = 1920;
constexpr int kCitpMaxThumbnailSide = 1024;

// Encodes blue-green-red pixels (bottom row first, rows of `stride` bytes) as JPEG, scaled
// (bilinear) to the target size when it differs, at `quality` (1..100) or, when that result does
// not fit the 16-bit size field of StFr and EThn, at the next lower of 75, 50, 25 and 10 that fits.
// False when none fits. Thumbnails are made at the best quality, stream frames at the preview's.
constexpr int kCitpThumbnailQuality = 100;
constexpr int kCitpStreamQuality = 25;
bool citp_encode_jpeg(const uint8_t* bgr, int width, int height, int stride, int target_width, int target_height,
                      std::vector<uint8_t>& jpeg, int quality = kCitpThumbnailQuality);

// The library, program-wide.
struct t_citp_library_snapshot {
  std::map<int, std::string> folders;                  // library number -> folder path
  std::map<int, std::map<int, std::string>> elements;  // library number -> element number -> path
};
// Lists the base folder (see above); `live_names` are the opened live devices, written as legend
// into every live folder. An empty or unreadable base gives an empty library.
t_citp_library_snapshot citp_crawl_library(const std::string& base, const std::vector<std::string>& live_names,
                                           const std::function<bool(const std::string&)>& is_forbidden);
bool citp_is_live_folder(const std::string& path);

class ktv_iodmx_citp_mediaserver {
 public:
  struct t_settings {
    std::string name = "Lumeranta Mediaserver";
    int stream_width = 320, stream_height = 240;
    t_citp_channel_layout channels;
  };

  ktv_iodmx_citp_mediaserver(ktv_citp_peer& peer, t_settings settings, bool start_thread = true);
  ~ktv_iodmx_citp_mediaserver();
  ktv_iodmx_citp_mediaserver(const ktv_iodmx_citp_mediaserver&) = delete;
  ktv_iodmx_citp_mediaserver& operator=(const ktv_iodmx_citp_mediaserver&) = delete;

  // The frame's work: layer status every interval frames, stream frames, new files to the browser.
  void process(int32_t frame_counter, int32_t framerate);
  static int layer_status_interval(int32_t framerate);

  void set_video_sources(std::vector<t_citp_video_source> sources) { sources_ = std::move(sources); }
  const std::vector<t_citp_video_source>& video_sources() const { return sources_; }
  bool has_stream_request(int source) const { return requests_.count(source) > 0; }
  std::pair<int, int> stream_request_size(int source) const;
  void send_stream_frame(int source, const uint8_t* jpeg, size_t count, int width, int height);
  void send_layer_status();

  // Rebuilds the library now (any thread).
  void crawl();
  // Lets the library thread rebuild the library now rather than at its next round.
  void wake_crawl();
  static std::string get_media_path(int element, int library);
  static void clear_library();

 private:
  struct t_stream_request {
    uint32_t format = 0;
    int width = 0, height = 0;
    int64_t expiry = 0;
  };

  void handle_pinf(const citp_reader& m, const t_citp_header& h);
  void handle_msex(const citp_reader& m, const t_citp_header& h);
  void on_pnam(const citp_reader& m);
  void on_geli(const t_citp_geli& request);
  void on_gein(const t_citp_gein& request);
  void on_geth(const t_citp_geth& request);
  void serve_thumbnails();
  // One element's thumbnail as a JPEG of width x height: the host's picture of the file (a live
  // library's element by its caption only), or a grey card.
  bool element_thumbnail(uint8_t element, const std::string& path, bool live_library, int width, int height,
                         std::vector<uint8_t>& jpeg);
  void on_rqst(const t_citp_rqst& request);
  void send(const std::vector<uint8_t>& message, const char* fail_trace = nullptr);
  void thread_main();

  struct t_thread;
  ktv_citp_peer& peer_;
  t_settings settings_;
  std::vector<t_citp_video_source> sources_;
  std::map<int, t_stream_request> requests_;
  // Thumbnail requests being answered, oldest first: a few pictures a frame (see serve_thumbnails).
  struct t_thumbnail_request {
    t_citp_geth request;
    size_t next = 0;                                  // the next element to answer
    std::map<uint8_t, std::vector<uint8_t>> encoded;  // the pictures made for this request
  };
  std::deque<t_thumbnail_request> thumbnails_;
  size_t thumbnails_refused_ = 0;
  std::unique_ptr<t_thread> thread_;
};
