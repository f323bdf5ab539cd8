#include "protocols/ktv_citp_mediaserver.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_program_version.h"
#include "platform/process_priority.h"
#include "protocols/ktv_citp_peer.h"

#include <FreeImage.h>
// libjpeg's header uses FILE without including stdio.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

static constexpr ktv_logger logger{"CITP media server"};
// The media library thread speaks as the protocol.
static constexpr ktv_logger citp_logger{"CITP"};

namespace fs = std::filesystem;

namespace {

constexpr const char* kPreloadSection = "/windows/misc/preload";
constexpr const char* kLegendFile = "openlivedevices.txt";
// Numbers on the wire are single bytes: at most this many libraries, and elements per library
// (element 0 included).
constexpr int kMaxLibraries = 255;
constexpr int kMaxElements = 255;
// New files handed to the file browser per frame.
constexpr size_t kInfoRequestsPerFrame = 16;
// Thumbnails: pixels made per frame (one picture of the largest size), requests waiting at most.
constexpr size_t kThumbnailPixelsPerFrame = static_cast<size_t>(kCitpMaxThumbnailSide) * kCitpMaxThumbnailSide;
constexpr size_t kThumbnailRequestsWaiting = 64;

t_citp_media_lookup& current_lookup() {
  static t_citp_media_lookup lookup;
  return lookup;
}

t_citp_host& host() {
  static t_citp_host h;
  return h;
}

struct t_library {
  std::mutex lock;
  t_citp_library_snapshot snapshot;
  std::string base;  // the base folder the snapshot was made of
  std::vector<std::string> live_names;
  std::vector<std::string> new_paths;  // files met for the first time, for the file browser
  std::mutex crawl_lock;               // one crawl at a time; guards known_paths and reported_empty
  std::set<std::string> known_paths;
  bool reported_empty = false;
};

t_library& library() {
  static t_library l;
  return l;
}

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string base_setting() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string(kPreloadSection, "media_base_lib_path", "");
}

// The folder as compared: absolute, without a final separator.
std::string normal_folder(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool inside(const std::string& path, const std::string& base) {
  if (base.empty()) return false;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return false;
  const fs::path root = fs::weakly_canonical(fs::path(base), ec);
  if (ec) return false;
  const std::string p = canonical.string();
  const std::string r = root.string();
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

uint64_t file_timestamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_mtime < 0 || st.st_mtime >= INT32_MAX) {
    return ~uint64_t{0};
  }
  return static_cast<uint64_t>(st.st_mtime);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void citp_mediaserver_set(t_citp_media_lookup lookup) { current_lookup() = std::move(lookup); }

bool citp_mediaserver_is_open() { return static_cast<bool>(current_lookup()); }

std::string citp_mediaserver_get(int file, int folder) {
  const t_citp_media_lookup& lookup = current_lookup();
  if (!lookup) {
    KTV_ERROR("IO009:No CITP Media Server open, check CITP/Art-Net configuration");
    return {};
  }
  return lookup(file, folder);
}

void citp_set_host(t_citp_host h) { host() = std::move(h); }

namespace {

// The JPEG writer: libjpeg straight from the blue-green-red rows (no copy into a bitmap, no swap of
// red and blue, the bytes written into a growing vector). Its errors end the encoding by a jump
// back into `encode_bgr_jpeg`; with a valid picture the only ones left are running out of memory.
struct t_jpeg_error {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<t_jpeg_error*>(info->err)->jump, 1);
}

void jpeg_no_message(j_common_ptr) {}

struct t_jpeg_vector_destination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* out;
};

bool jpeg_grow(j_compress_ptr info, size_t size) {
  auto* d = reinterpret_cast<t_jpeg_vector_destination*>(info->dest);
  const size_t used = d->out->size() - d->manager.free_in_buffer;
  try {
    d->out->resize(size);
  } catch (const std::bad_alloc&) {
    logger.caught("growing a JPEG");
    return false;
  }
  d->manager.next_output_byte = d->out->data() + used;
  d->manager.free_in_buffer = d->out->size() - used;
  return true;
}

void jpeg_vector_init(j_compress_ptr info) {
  auto* d = reinterpret_cast<t_jpeg_vector_destination*>(info->dest);
  d->out->clear();
  d->manager.free_in_buffer = 0;
  // A first guess of a tenth of the raw picture; most frames fit it.
  const size_t guess = std::max<size_t>(16384, static_cast<size_t>(info->image_width) * info->image_height * 3 / 10);
  if (!jpeg_grow(info, guess)) ERREXIT(info, JERR_OUT_OF_MEMORY);
}

boolean jpeg_vector_empty(j_compress_ptr info) {
  auto* d = reinterpret_cast<t_jpeg_vector_destination*>(info->dest);
  // libjpeg hands the whole buffer back as written when it asks for more.
  d->manager.free_in_buffer = 0;
  if (!jpeg_grow(info, d->out->size() * 2)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  return TRUE;
}

void jpeg_vector_term(j_compress_ptr info) {
  auto* d = reinterpret_cast<t_jpeg_vector_destination*>(info->dest);
  d->out->resize(d->out->size() - d->manager.free_in_buffer);
}

// Rows bottom first, as the read-backs and FreeImage keep them; 4:2:0 as FreeImage wrote them.
bool encode_bgr_jpeg(const uint8_t* bgr, int width, int height, std::ptrdiff_t stride, int quality,
                     std::vector<uint8_t>& out) {
  jpeg_compress_struct info{};
  t_jpeg_error error{};
  t_jpeg_vector_destination destination{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_exit;
  error.manager.output_message = jpeg_no_message;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    out.clear();
    return false;
  }
  jpeg_create_compress(&info);
  destination.out = &out;
  destination.manager.init_destination = jpeg_vector_init;
  destination.manager.empty_output_buffer = jpeg_vector_empty;
  destination.manager.term_destination = jpeg_vector_term;
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[16];
  while (info.next_scanline < info.image_height) {
    const int first = static_cast<int>(info.next_scanline);
    const int count = std::min(16, height - first);
    for (int i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(bgr + (height - 1 - first - i) * stride);
    jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool citp_encode_jpeg(const uint8_t* bgr, int width, int height, int stride, int target_width, int target_height,
                      std::vector<uint8_t>& jpeg, int quality) {
  jpeg.clear();
  if (!bgr || width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0 || stride < width * 3) return false;
  // Scaled (thumbnails) through a FreeImage bitmap; the encoder then reads the scaled bitmap's rows.
  FIBITMAP* scaled = nullptr;
  if (target_width != width || target_height != height) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (!bitmap) return false;
    for (int y = 0; y < height; ++y) {
      std::memcpy(FreeImage_GetScanLine(bitmap, y), bgr + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  static_cast<size_t>(width) * 3);
    }
    scaled = FreeImage_Rescale(bitmap, target_width, target_height, FILTER_BILINEAR);
    FreeImage_Unload(bitmap);
    if (!scaled) return false;
    bgr = FreeImage_GetBits(scaled);
    width = target_width;
    height = target_height;
    stride = static_cast<int>(FreeImage_GetPitch(scaled));
  }
  bool fitted = false;
  std::vector<int> qualities = {std::clamp(quality, 1, 100)};
  for (const int lower : {75, 50, 25, 10}) {
    if (lower < qualities.front()) qualities.push_back(lower);
  }
  for (const int q : qualities) {
    if (!encode_bgr_jpeg(bgr, width, height, stride, q, jpeg)) break;
    if (!jpeg.empty() && jpeg.size() <= kCitpMaxJpegBytes) {
      fitted = true;
      break;
    }
  }
  if (!fitted) jpeg.clear();
  if (scaled) FreeImage_Unload(scaled);
  return fitted;
}

bool citp_is_live_folder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fs::path(p).filename().string().find("live") != std::string::npos;
}

t_citp_library_snapshot citp_crawl_library(const std::string& base_text, const std::vector<std::string>& live_names,
                                           const std::function<bool(const std::string&)>& is_forbidden) {
  t_citp_library_snapshot out;
  const std::string base = normal_folder(base_text);
  if (base.empty()) return out;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_directory(e) && !it->is_symlink(e)) folders.push_back(it->path());
  }
  // Numbered in name order, so the numbers a console stored stay those of the same folders.
  std::sort(folders.begin(), folders.end());
  int number = 0;
  for (const fs::path& folder : folders) {
    if (number >= kMaxLibraries) break;
    const std::string folder_text = folder.string();
    out.folders[number] = folder_text;
    std::map<int, std::string>& elements = out.elements[number];
    elements[0] = "";
    if (citp_is_live_folder(folder_text)) {
      std::string legend = "(DMX Value 0)  - Clear Clip\n";
      int i = 1;
      for (const std::string& name : live_names) {
        if (i >= kMaxElements) break;
        elements[i] = name;
        legend += "(DMX Value " + std::to_string(i) + ") " + name + "\n";
        ++i;
      }
      legend += "(This file is auto generated by Lumeranta, do not edit)\n";
      const fs::path legend_path = folder / kLegendFile;
      std::string old;
      {
        std::ifstream in(legend_path, std::ios::binary);
        if (in) old.assign(std::istreambuf_iterator<char>(in), {});
      }
      if (old != legend) {
        const fs::path temp = folder / (std::string(kLegendFile) + ".tmp");
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << legend;
        file.close();
        if (file)
          fs::rename(temp, legend_path, ec);
        else
          fs::remove(temp, ec);
      }
    } else {
      std::vector<fs::path> files;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // A link may lead out of the base folder: only files that lie inside it are elements.
        if (it->is_regular_file(e) && (!it->is_symlink(e) || inside(it->path().string(), base))) {
          files.push_back(it->path());
        }
      }
      std::sort(files.begin(), files.end());
      int element = 1;
      for (const fs::path& file : files) {
        if (element >= kMaxElements) break;
        const std::string path = file.string();
        if (is_forbidden && is_forbidden(path)) continue;
        if (::access(path.c_str(), R_OK) != 0) continue;
        elements[element++] = path;
      }
    }
    ++number;
  }
  return out;
}

// ---- the server ----

struct ktv_iodmx_citp_mediaserver::t_thread {
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  bool crawl_now = false;
};

namespace {
// The running server, for citp_clear_library_cache (servers are made and ended on the GUI thread).
ktv_iodmx_citp_mediaserver* g_running_server = nullptr;
}  // namespace

void citp_clear_library_cache() {
  if (!g_running_server) return;
  ktv_iodmx_citp_mediaserver::clear_library();
  g_running_server->wake_crawl();
}

ktv_iodmx_citp_mediaserver::ktv_iodmx_citp_mediaserver(ktv_citp_peer& peer, t_settings settings, bool start_thread)
    : peer_(peer), settings_(std::move(settings)) {
  const auto handler = [this](const uint8_t* data, size_t size, const t_citp_header& h) {
    const citp_reader m(data, size);
    if (h.content_type == citp_cookie("PINF"))
      handle_pinf(m, h);
    else
      handle_msex(m, h);
  };
  peer_.register_handler(citp_cookie("MSEX"), handler);
  peer_.register_handler(citp_cookie("PINF"), handler);
  if (start_thread) {
    thread_ = std::make_unique<t_thread>();
    thread_->thread = std::thread([this] { thread_main(); });
  }
  g_running_server = this;
}

ktv_iodmx_citp_mediaserver::~ktv_iodmx_citp_mediaserver() {
  if (g_running_server == this) g_running_server = nullptr;
  if (thread_) {
    {
      std::lock_guard lock(thread_->lock);
      thread_->stop = true;
    }
    thread_->wake.notify_all();
    if (thread_->thread.joinable()) thread_->thread.join();
  }
  peer_.unregister_handler(citp_cookie("MSEX"));
  peer_.unregister_handler(citp_cookie("PINF"));
}

void ktv_iodmx_citp_mediaserver::thread_main() {
  install_se_translator();
  set_thread_name("CITP library");
  ktv::platform::lower_current_thread_priority(0);
  try {
    std::unique_lock lock(thread_->lock);
    for (;;) {
      thread_->wake.wait_for(lock, std::chrono::milliseconds(2500),
                             [this] { return thread_->stop || thread_->crawl_now; });
      if (thread_->stop) return;
      thread_->crawl_now = false;
      if (g_starting_up) continue;
      lock.unlock();
      crawl();
      lock.lock();
    }
  } catch (...) {
    citp_logger.caught("the media library thread ended, the library is no longer crawled");
  }
}

void ktv_iodmx_citp_mediaserver::crawl() {
  t_library& l = library();
  // One crawl at a time (the thread's, or a console's first GELI); the library lock is taken only to
  // read the live names and to put the result in place.
  std::lock_guard crawling(l.crawl_lock);
  const std::string base = base_setting();
  if (base.empty()) return;
  std::vector<std::string> live;
  {
    std::lock_guard lock(l.lock);
    live = l.live_names;
  }
  t_citp_library_snapshot fresh = citp_crawl_library(base, live, host().is_forbidden);
  if (fresh.folders.empty() && !l.reported_empty) {
    l.reported_empty = true;
    KTV_INFO(
        "IO016: CITP media library folder has no folders. Check for correct library set up with one level sub "
        "folders and media files inside the sub folders.");
  }
  std::vector<std::string> new_paths;
  for (const auto& [number, elements] : fresh.elements) {
    if (citp_is_live_folder(fresh.folders[number])) continue;
    for (const auto& [element, path] : elements) {
      if (!path.empty() && l.known_paths.size() < 100000 && l.known_paths.insert(path).second)
        new_paths.push_back(path);
    }
  }
  const std::string normal = normal_folder(base);
  t_citp_library_snapshot old;  // what is replaced, freed after the lock
  std::lock_guard lock(l.lock);
  // Numbers that no longer name a folder keep what they held, unless the base folder itself changed.
  if (normal != l.base) std::swap(old, l.snapshot);
  l.base = normal;
  for (auto& [number, folder] : fresh.folders) std::swap(l.snapshot.folders[number], folder);
  for (auto& [number, elements] : fresh.elements) std::swap(l.snapshot.elements[number], elements);
  l.new_paths.insert(l.new_paths.end(), std::make_move_iterator(new_paths.begin()),
                     std::make_move_iterator(new_paths.end()));
  // `fresh` now holds the replaced maps; they and `old` are freed when the locks are gone (reverse
  // order of declaration: the library lock goes first).
}

std::string ktv_iodmx_citp_mediaserver::get_media_path(int element, int library_number) {
  const std::string base = normal_folder(base_setting());
  if (base.empty()) return {};
  t_library& l = library();
  std::lock_guard lock(l.lock);
  const auto lib = l.snapshot.elements.find(library_number);
  if (lib == l.snapshot.elements.end()) return {};
  const auto it = lib->second.find(element);
  if (it == lib->second.end()) return {};
  // Paths are answered only from a library of the base folder set now (the crawl took only what lies
  // inside it).
  if (l.base != base) return {};
  return it->second;
}

void ktv_iodmx_citp_mediaserver::wake_crawl() {
  if (!thread_) return;
  {
    std::lock_guard lock(thread_->lock);
    thread_->crawl_now = true;
  }
  thread_->wake.notify_all();
}

std::unique_lock<std::mutex> citp_hold_library() { return std::unique_lock(library().crawl_lock); }

void ktv_iodmx_citp_mediaserver::clear_library() {
  t_library& l = library();
  // A crawl under way (of the folder as it was) puts its result in place before this empties it.
  std::lock_guard crawling(l.crawl_lock);
  std::lock_guard lock(l.lock);
  l.snapshot.elements.clear();
}

void ktv_iodmx_citp_mediaserver::send(const std::vector<uint8_t>& message, const char* fail_trace) {
  if (message.empty()) return;
  if (!peer_.send_packet(message) && fail_trace) KTV_DEBUG(fail_trace);
}

void ktv_iodmx_citp_mediaserver::handle_pinf(const citp_reader& m, const t_citp_header& h) {
  if (h.layer_type == citp_cookie("PLoc")) return;  // announcements over TCP are ignored
  if (h.layer_type == citp_cookie("PNam")) {
    on_pnam(m);
    return;
  }
  KTV_DEBUG("CITP COOKIE_PINF: unknown ContentType");
}

void ktv_iodmx_citp_mediaserver::handle_msex(const citp_reader& m, const t_citp_header& h) {
  const uint32_t t = h.layer_type;
  const auto ignored = [](const char* name) {
    KTV_DEBUG(std::string("CITP_Mediaserver::parse") + name + "Packet received, ignored");
  };
  if (t == citp_cookie("GELI")) {
    t_citp_geli r;
    if (citp_read_geli(m, r))
      on_geli(r);
    else
      KTV_DEBUG("CITP: GELI shorter than its fields, ignored");
  } else if (t == citp_cookie("GEIn")) {
    t_citp_gein r;
    if (citp_read_gein(m, r))
      on_gein(r);
    else
      KTV_DEBUG("CITP: GEIn shorter than its fields, ignored");
  } else if (t == citp_cookie("GETh")) {
    t_citp_geth r;
    if (citp_read_geth(m, r))
      on_geth(r);
    else
      KTV_DEBUG("CITP: GETh shorter than its fields, ignored");
  } else if (t == citp_cookie("RqSt")) {
    t_citp_rqst r;
    if (citp_read_rqst(m, r))
      on_rqst(r);
    else
      KTV_DEBUG("CITP: RqSt shorter than its fields, ignored");
  } else if (t == citp_cookie("GVSr")) {
    send(citp_build_vsrc(sources_));
  } else if (t == citp_cookie("LSta")) {
    ignored("LSTA");
  } else if (t == citp_cookie("ELIn")) {
    ignored("ELIN");
  } else if (t == citp_cookie("ELUp")) {
    ignored("ELUP");
  } else if (t == citp_cookie("MEIn")) {
    ignored("MEIn");
  } else if (t == citp_cookie("EEIn")) {
    ignored("EEIn");
  } else if (t == citp_cookie("ELTh")) {
    ignored("ELTH");
  } else if (t == citp_cookie("EThn")) {
    ignored("ETHN");
  } else if (t == citp_cookie("StFr")) {
    KTV_DEBUG("Stream Frame message");
  } else if (t == citp_cookie("GLEI") || t == citp_cookie("GELT") || t == citp_cookie("CInf") ||
             t == citp_cookie("SInf")) {
    // understood, nothing to answer
  } else {
    KTV_DEBUG("parseMSEXPacket: unknown ContentType");
  }
}

void ktv_iodmx_citp_mediaserver::on_pnam(const citp_reader& m) {
  std::string console;
  citp_read_pnam(m, console);
  KTV_INFO("CITP: receive PNam from " + console);
  send(citp_build_pnam(settings_.name), "ktv_iodmx_citp_mediaserver::On_Receive_PNam_Message send PNam fail");
  // The version ("7.0.06"): the text before the first point, and the text between the last two points.
  const std::string version = ktv_program_version;
  const size_t first = version.find('.');
  const size_t last = version.rfind('.');
  const size_t before_last = version.rfind('.', last - 1);
  const int major = std::atoi(version.substr(0, first).c_str());
  const int minor = std::atoi(version.substr(before_last + 1, last - before_last - 1).c_str());
  send(citp_build_sinf(settings_.name, static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                       citp_layer_first_channels(settings_.channels)),
       "ktv_iodmx_citp_mediaserver::On_Receive_PNam_Message send SInf fail");
}

void ktv_iodmx_citp_mediaserver::on_geli(const t_citp_geli& request) {
  if (request.library_type != 1) return;  // no effect libraries here
  t_library& l = library();
  bool empty;
  {
    std::lock_guard lock(l.lock);
    empty = l.snapshot.elements.empty();
  }
  if (empty) {
    crawl();
    std::vector<int> numbers;
    {
      std::lock_guard lock(l.lock);
      for (const auto& entry : l.snapshot.folders) numbers.push_back(entry.first);
    }
    for (const int n : numbers) send(citp_build_elup(1, static_cast<uint8_t>(n), 3));
  }
  std::vector<t_citp_library_entry> entries;
  {
    std::lock_guard lock(l.lock);
    for (const auto& [number, elements] : l.snapshot.elements) {
      t_citp_library_entry e;
      e.number = static_cast<uint8_t>(number);
      e.element_count = static_cast<uint8_t>(std::min<size_t>(elements.size(), kMaxElements));
      std::string folder = l.snapshot.folders[number];
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      e.name = elements.empty() ? "(empty)" : fs::path(folder).filename().string();
      entries.push_back(std::move(e));
    }
  }
  send(citp_build_elin(entries));
  KTV_DEBUG("CITP_Mediaserver::parseCINFPacket send ELin");
}

void ktv_iodmx_citp_mediaserver::on_gein(const t_citp_gein& request) {
  if (request.library_type != 1) return;
  t_library& l = library();
  std::map<int, std::string> elements;
  bool live_library = false;
  {
    std::lock_guard lock(l.lock);
    const auto lib = l.snapshot.elements.find(request.library);
    if (lib == l.snapshot.elements.end()) {
      KTV_INFO("D001: On_Get_Media_Information_Message for unknown library " + std::to_string(request.library));
      KTV_DEBUG("MEin fail for " + std::to_string(request.library));
      send(citp_build_elup(1, request.library, 0));
      return;
    }
    elements = lib->second;
    live_library = citp_is_live_folder(l.snapshot.folders[request.library]);
  }
  // A request for listed elements is answered for those that exist, in the order asked.
  std::vector<int> wanted;
  if (request.element_count == 0) {
    for (const auto& entry : elements) wanted.push_back(entry.first);
  } else {
    for (const uint8_t e : request.elements) {
      if (elements.count(e)) wanted.push_back(e);
    }
  }
  std::vector<t_citp_element_entry> records;
  for (const int number : wanted) {
    const std::string& path = elements[number];
    t_citp_element_entry r;
    r.number = static_cast<uint8_t>(number);
    if (live_library) {
      KTV_DEBUG("CITP: GEin for Live Media");
      r.timestamp = 0;
    } else if (!path.empty()) {
      r.name = fs::path(path).filename().string();
      r.timestamp = file_timestamp(path);
      const t_citp_media_info info = host().fileinfo ? host().fileinfo(path) : t_citp_media_info{};
      // Information that the file browser does not have yet (or never will) leaves the numbers at 0:
      // the element is listed all the same.
      if (info.valid) {
        r.width = static_cast<uint16_t>(std::min<uint64_t>(info.width, 65535));
        r.height = static_cast<uint16_t>(std::min<uint64_t>(info.height, 65535));
        r.length = static_cast<uint32_t>(std::min<uint64_t>(info.frame_count, UINT32_MAX));
        r.fps = static_cast<uint8_t>(info.fps);
      } else {
        KTV_DEBUG("CITP: No GEin, !me.initialized");
      }
    }
    records.push_back(std::move(r));
  }
  send(citp_build_mein(request.library, records));
  KTV_DEBUG("CITP_Mediaserver::parseCINFPacket send MEin for " + std::to_string(request.library));
}

void ktv_iodmx_citp_mediaserver::on_geth(const t_citp_geth& request) {
  if (thumbnails_.size() >= kThumbnailRequestsWaiting) {
    // A console asking faster than the pictures can be made: the newest requests wait for nothing.
    if (thumbnails_refused_++ % 100 == 0) {
      KTV_INFO("CITP: thumbnail requests come faster than they can be answered; " +
               std::to_string(thumbnails_refused_) + " left unanswered so far");
    }
    return;
  }
  thumbnails_.push_back({request, 0, {}});
}

bool ktv_iodmx_citp_mediaserver::element_thumbnail(uint8_t element, const std::string& path, bool live_library,
                                                   int width, int height, std::vector<uint8_t>& jpeg) {
  std::string caption;
  std::string thumb_path = path;
  if (live_library) {
    caption = "Live / " + std::to_string(element);
    thumb_path.clear();
  } else if (element != 0) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    caption = upper(ext) + "/" + std::to_string(element);
  } else {
    caption = "No\nMedia";
  }
  std::vector<uint8_t> pixels;
  const bool have =
      host().thumbnail && host().thumbnail(thumb_path, caption, pixels) && pixels.size() == 256u * 256u * 3u;
  if (!have) {
    // Without a host (or a picture) a plain grey card.
    pixels.assign(256u * 256u * 3u, 0x80);
  }
  return citp_encode_jpeg(pixels.data(), 256, 256, 256 * 3, width, height, jpeg);
}

void ktv_iodmx_citp_mediaserver::serve_thumbnails() {
  // Each picture is made, scaled and encoded on this (the GUI) thread: a request may name 255
  // elements at 1024 x 1024, seconds of work, so a frame makes pictures of at most
  // kThumbnailPixelsPerFrame pixels (always one), and the rest follow in the next frames.
  t_library& l = library();
  size_t made_pixels = 0;
  while (!thumbnails_.empty()) {
    t_thumbnail_request& job = thumbnails_.front();
    const t_citp_geth& request = job.request;
    const int width = std::clamp<int>(request.width, 1, kCitpMaxThumbnailSide);
    const int height = std::clamp<int>(request.height, 1, kCitpMaxThumbnailSide);
    const size_t pixels_each = static_cast<size_t>(width) * static_cast<size_t>(height);
    while (job.next < request.elements.size()) {
      const uint8_t element = request.elements[job.next];
      // An element listed again in one request gets the picture made for it the first time: a
      // short message naming one element many times at a large size would otherwise cost as many
      // encodings.
      if (const auto done = job.encoded.find(element); done != job.encoded.end()) {
        send(citp_build_ethn(request.library_type, request.library, element, static_cast<uint16_t>(width),
                             static_cast<uint16_t>(height), done->second.data(), done->second.size()));
        ++job.next;
        continue;
      }
      if (made_pixels > 0 && made_pixels + pixels_each > kThumbnailPixelsPerFrame) return;
      std::string path;
      bool live_library = false;
      {
        std::lock_guard lock(l.lock);
        // A library or element that is not there ends the request.
        const auto lib = l.snapshot.elements.find(request.library);
        if (lib == l.snapshot.elements.end()) {
          send(citp_build_elup(1, request.library, 8));
          break;
        }
        const auto it = lib->second.find(element);
        if (it == lib->second.end()) {
          send(citp_build_elup(1, request.library, 6));
          break;
        }
        path = it->second;
        live_library = citp_is_live_folder(l.snapshot.folders[request.library]);
      }
      ++job.next;
      made_pixels += pixels_each;
      // The picture is made, scaled and encoded outside the library lock.
      std::vector<uint8_t> jpeg;
      if (!element_thumbnail(element, path, live_library, width, height, jpeg)) {
        KTV_DEBUG("ktv_iodmx_citp_mediaserver::On_Get_Element_Thumbnail_Message: no thumbnail for " +
                  std::to_string(element));
        continue;
      }
      send(citp_build_ethn(request.library_type, request.library, element, static_cast<uint16_t>(width),
                           static_cast<uint16_t>(height), jpeg.data(), jpeg.size()));
      KTV_DEBUG("CITP_Mediaserver::parseCINFPacket send EThn for " + std::to_string(element));
      job.encoded.emplace(element, std::move(jpeg));
    }
    thumbnails_.pop_front();
  }
}

void ktv_iodmx_citp_mediaserver::on_rqst(const t_citp_rqst& r) {
  if (r.width == 0 || r.height == 0) {
    KTV_DEBUG("CITP: stream request of size 0, ignored");
    return;
  }
  t_stream_request s;
  s.format = r.format;
  s.width = std::min<int>(r.width, kCitpMaxStreamSide);
  s.height = std::min<int>(r.height, kCitpMaxStreamSide);
  s.expiry = r.timeout > 0 ? now_seconds() + r.timeout : 0;
  requests_[r.source] = s;
}

std::pair<int, int> ktv_iodmx_citp_mediaserver::stream_request_size(int source) const {
  const auto it = requests_.find(source);
  if (it == requests_.end()) return {0, 0};
  return {it->second.width, it->second.height};
}

void ktv_iodmx_citp_mediaserver::send_stream_frame(int source, const uint8_t* jpeg, size_t count, int width,
                                                   int height) {
  if (!jpeg || count == 0) return;
  const auto it = requests_.find(source);
  if (it == requests_.end() || it->second.format != citp_cookie("JPEG")) return;
  const int64_t expiry = it->second.expiry;
  if (expiry == 0 || expiry < now_seconds()) {
    requests_.erase(it);
    if (expiry > 0) return;
  }
  send(citp_build_stfr(static_cast<uint16_t>(source), static_cast<uint16_t>(width), static_cast<uint16_t>(height), jpeg,
                       count));
}

int ktv_iodmx_citp_mediaserver::layer_status_interval(int32_t framerate) {
  // About four times a second; at least every frame below four frames per second.
  return std::max(1, static_cast<int>(framerate * 0.25));
}

void ktv_iodmx_citp_mediaserver::send_layer_status() {
  const int count = std::clamp(settings_.channels.layer_count, 0, 255);
  std::vector<t_citp_layer_status> layers;
  if (host().layer_status) layers = host().layer_status(count);
  layers.resize(static_cast<size_t>(count));
  send(citp_build_lsta(layers));
}

void ktv_iodmx_citp_mediaserver::process(int32_t frame_counter, int32_t framerate) {
  t_library& l = library();
  std::vector<std::string> fresh;
  {
    std::lock_guard lock(l.lock);
    const size_t n = std::min(kInfoRequestsPerFrame, l.new_paths.size());
    fresh.assign(l.new_paths.begin(), l.new_paths.begin() + static_cast<std::ptrdiff_t>(n));
    l.new_paths.erase(l.new_paths.begin(), l.new_paths.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The file browser starts on the information of new files, so it is there when a console asks.
  if (host().fileinfo) {
    for (const std::string& path : fresh) host().fileinfo(path);
  }
  if (host().live_media_names && frame_counter % 30 == 0) {
    std::vector<std::string> names = host().live_media_names();
    std::lock_guard lock(l.lock);
    l.live_names = std::move(names);
  }
  peer_.poll();
  serve_thumbnails();
  if (frame_counter % layer_status_interval(framerate) == 0) send_layer_status();
  for (const t_citp_video_source& source : sources_) {
    const auto request = requests_.find(source.identifier);
    // Only JPEG frames are served: a request for another format costs nothing.
    if (request == requests_.end() || request->second.format != citp_cookie("JPEG")) continue;
    const auto [w, h] = stream_request_size(source.identifier);
    std::vector<uint8_t> pixels;
    if (!host().render_source || !host().render_source(source.address, w, h, pixels)) continue;
    const int stride = (w * 3 + 3) / 4 * 4;
    if (pixels.size() < static_cast<size_t>(stride) * static_cast<size_t>(h)) continue;
    std::vector<uint8_t> jpeg;
    if (!citp_encode_jpeg(pixels.data(), w, h, stride, w, h, jpeg, kCitpStreamQuality)) continue;
    send_stream_frame(source.identifier, jpeg.data(), jpeg.size(), w, h);
  }
  peer_.poll();
}
