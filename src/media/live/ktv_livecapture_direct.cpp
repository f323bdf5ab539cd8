// Spout senders and Datapath cards as live media: both bypass the capture graph and copy pictures on
// the GPU from the GUI thread. Also the device list the media cache opens at start.
//
// Spout comes from the platform layer (platform/spout_library.h), which has no senders on this
// system. Datapath's RGBEasy (platform/rgbeasy_library.h) is loaded by name ("rgbeasy.dll", the
// system's search order) and bound export by export; this system has none, so a Datapath name falls
// back to the capture devices.
//
// Datapath threads: RGBEasy calls the frame-captured callback on its own thread; it touches only the
// ready buffer and the hand-back of buffers to the card, under the buffer lock. The GUI thread sets
// up, uploads and releases under the DMA lock and takes the buffer lock inside it.

#include "media/live/ktv_livecapture.h"

#include "core/ktv_system.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_skin.h"
#include "core/ktv_host.h"
#include "media/ktv_texturepool.h"
#include "media/live/ktv_capture_graph.h"
#include "media/live/ktv_livecapture_datapath.h"

#include "platform/dynamic_library.h"
#include "platform/rgbeasy_library.h"
#include "platform/spout_library.h"

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <wx/event.h>
#include <wx/window.h>

using namespace ktv::platform;

// Brings pictures in from two GPU sources, each opened by name and then asked for a texture.
// Opening Spout creates its receiver at once, and spout_receive copies into a pooled texture.
// Opening a Datapath input registers callbacks and raises reinit; datapath_upload later sees the
// flag, runs datapath_setup and then uploads the buffer that datapath_frame_captured marked ready.
// A buffer thus goes from card to ready to upload and back to the card, and one index ties
// together its header, address, GL buffer and texture. Closing stops the capture first, then
// releases the buffers, and closes the input last.
static constexpr ktv_logger logger{"Spout"};

namespace {

constexpr const char* kLiveSection = "/media/live/";
constexpr int kMaxSide = 16384;

library_handle g_rgbeasy_library = nullptr;  // loaded once, kept
uint64_t g_rgbeasy_dll = 0;                  // what RGBLoad fills
// Held across load and bind in datapath_open, so two opens cannot both load the library.
std::mutex g_rgbeasy_mutex;

// Callers use the result without a null test, so they rely on datapath_open having bound the table
// first. F must match the export's real signature, as nothing checks it here.
template <class F>
F rgb(const char* name) {
  return rgbeasy_function<F>(name);
}

// The setting is read at the first call and kept for the run, so a later change has no effect
// until restart. That first call may come from RGBEasy's thread; initialising a local static is
// thread-safe.
bool quick_redraw() {
  static const bool on = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return config->get_bool(kLiveSection, "liveframe_quick_redraw", false);
  }();
  return on;
}

void post_redraw() {
  wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr;
  // wxQueueEvent may be called from a thread other than the GUI's and takes ownership of the
  // event, so it is not deleted here.
  if (canvas) wxQueueEvent(canvas, new wxCommandEvent(ktvEVT_MEDIACACHE_NOTICE, -1));
}

// The callbacks RGBEasy calls with the live capture as user data.
void on_mode_changed(uint64_t, const void*, void* user) {
  // Only raises a flag: the rebuild makes OpenGL calls, which belong on the GUI thread.
  static_cast<ktv_livecapture*>(user)->datapath_reinit_request();
}
void on_no_signal(uint64_t, void* user) { static_cast<ktv_livecapture*>(user)->datapath_reinit_request(); }
void on_value_changed(uint64_t, int32_t, void*) {}
void on_frame_captured(uint64_t input, const void* header, void* buffer, void* user) {
  static_cast<ktv_livecapture*>(user)->datapath_frame_captured(input, header, buffer);
}

}  // namespace

// --- the device list ---

std::vector<std::string> livecapture_find_spout_senders() {
  // Despite the name, the list starts with the capture devices and the NDI sources; Spout senders
  // are appended when spout_try_receive is on. An exception in the Spout part keeps the names
  // gathered so far.
  std::vector<std::string> names;
  CGraph::GetDeviceNames(names);
  const std::vector<std::string> ndi = livecapture_get_ndi_source_names();
  names.insert(names.end(), ndi.begin(), ndi.end());
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool(kLiveSection, "spout_try_receive", false)) return names;
  try {
    std::unique_ptr<spout_library> spout = spout_get_library();
    if (!spout) {
      KTV_INFO_ONCE("Spout: no Spout library on this system; Spout senders are not received");
      return names;
    }
    const int count = spout->get_sender_count();
    for (int i = 0; i < count && i < 1024; ++i) {
      char name[256] = {};
      if (spout->get_sender(i, name, sizeof name)) {
        // Forces an end on a name that fills all 256 bytes, so building the string cannot read
        // past the array.
        name[sizeof name - 1] = '\0';
        names.push_back(std::string("Spout:") + name);
      }
    }
    spout->release();
  } catch (...) {
    logger.caught("listing the senders");
  }
  return names;
}

// --- Spout ---

bool ktv_livecapture::spout_open(const std::string& name) {
  try {
    // Strips the prefix the device list adds: "Spout:Cam" gives "Cam". Without a colon, npos + 1
    // wraps to 0 and the whole name is kept.
    spout_sender_ = name.substr(name.find(':') + 1);
    spout_ = spout_get_library();
    if (!spout_) {
      set_error_text("Spout: no Spout library on this system");
      return false;
    }
    unsigned int width = 0, height = 0;
    // The size starts at 0 x 0, so a receiver that reports none is refused like one beyond 16384 a
    // side.
    if (!spout_->create_receiver(spout_sender_.c_str(), width, height, false) || width == 0 || height == 0 ||
        width > kMaxSide || height > kMaxSide) {
      spout_.reset();
      set_error_text("Spout: CreateReceiver failed" + name);
      return false;
    }
    const int fps = engine_framerate();
    open_media(static_cast<int32_t>(width), static_cast<int32_t>(height), 50, 1000.0f / static_cast<float>(fps), true);
    return true;
  } catch (...) {
    spout_.reset();
    KTV_INFO("ME013: Exception during Spout initialization");
    return false;
  }
}

bool ktv_livecapture::spout_receive(unsigned int& texture) {
  if (!g_globalmediacache) return false;
  try {
    GLint framebuffer = 0;
    // The current framebuffer binding is read before the copy and handed to receive_texture, which
    // is thereby told what the caller had bound.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    const unsigned int target = g_globalmediacache->get_pooled_texture(width(), height(), t_pool_owner::frame_temporary,
                                                                       t_pool_kind::dxt5, GL_RGBA8);
    // Copies of the media's size: whatever the call does to them, the size set at opening stays.
    unsigned int w = static_cast<unsigned int>(width()), h = static_cast<unsigned int>(height());
    if (!target || !spout_->receive_texture(spout_sender_.c_str(), w, h, target, GL_TEXTURE_2D, true,
                                            static_cast<unsigned int>(framebuffer)))
      return false;
    texture = target;
    return true;
  } catch (...) {
    logger.caught("receiving from " + spout_sender_);
    return false;
  }
}

// --- Datapath ---

bool ktv_livecapture::datapath_is_set_up() const { return datapath_ && datapath_->set_up; }

void ktv_livecapture::datapath_reinit_request() {
  // An atomic flag, because RGBEasy's callbacks set it while datapath_upload reads and clears it
  // on the GUI thread.
  if (datapath_) datapath_->reinit = true;
}

bool ktv_livecapture::datapath_open(const std::string& name) {
  // A name without "Vision" is not treated as a Datapath input, so this returns without an error
  // text.
  if (name.find("Vision") == std::string::npos) return false;
  std::string error;
  // Destroys the block as well, so anything that still needs datapath_, such as close_input, has
  // to run before it.
  const auto fail = [&](const std::string& text) {
    set_error_text(error_text() + text);
    KTV_INFO("DirectGMA fail:" + error_text());
    datapath_.reset();
    return false;
  };
  // The input number is the text after the last space: a name ending in " 3" gives input 3 and
  // index 2. A trailing letter as in "3a" stops strtol before the end and is refused; a number too
  // large for long is clamped by strtol and fails the 1024 limit.
  const std::string number = name.substr(name.rfind(' ') + 1);
  char* end = nullptr;
  const long input_number = std::strtol(number.c_str(), &end, 10);
  // Inputs count from 1; 0 names no input.
  if (number.empty() || *end != '\0' || input_number < 1 || input_number > 1024) {
    return fail("Cannot read device index");
  }
  auto block = std::make_unique<t_datapath_block>();
  block->index = static_cast<int32_t>(input_number - 1);
  const std::string index = std::to_string(block->index);
  {
    std::lock_guard lock(g_rgbeasy_mutex);
    if (!g_rgbeasy_library) {
      library_handle handle = nullptr;
      if (load_library("rgbeasy.dll", handle) != 0 || !handle) {
        KTV_INFO_ONCE("Datapath: no RGBEasy library on this system; Datapath cards are captured as video devices");
        return fail("Cannot load RGBEasy.dll");
      }
      if (!bind_function_table(handle, rgbeasy_function_table())) {
        free_library(handle);
        return fail("Cannot load RGBEasy.dll functions - ");
      }
      // Stored only after every step succeeded, so a failed load or bind is tried again at the
      // next open.
      g_rgbeasy_library = handle;
    }
  }
  if (rgb<rgb_load_fn>("RGBLoad")(&g_rgbeasy_dll) != 0) return fail("Cannot load rgbdll for " + index);
  if (rgb<rgb_open_input_fn>("RGBOpenInput")(static_cast<uint32_t>(block->index), &block->input) != 0) {
    block->input = 0;
    return fail("Cannot open input " + index);
  }
  // The callbacks find the block through datapath_, so it is in place before the first of them is
  // registered.
  datapath_ = std::move(block);
  const uint64_t input = datapath_->input;
  // RGBEasy gets this as user data, so the capture must stay at its address while callbacks are
  // registered. A return of 0 counts as success, here and in the other checked calls.
  const auto set = [&](const char* function, void* callback) {
    return rgb<rgb_set_callback_fn>(function)(input, callback, this) == 0;
  };
  const auto close_input = [&] {
    rgb<rgb_input_fn>("RGBCloseInput")(input);
    datapath_->input = 0;
  };
  if (!set("RGBSetModeChangedFn", reinterpret_cast<void*>(&on_mode_changed))) {
    close_input();
    return fail("Cannot set mode callback " + index);
  }
  if (!set("RGBSetFrameCapturedFn", reinterpret_cast<void*>(&on_frame_captured))) {
    close_input();
    return fail("Cannot set frame callback " + index);
  }
  if (!set("RGBSetValueChangedFn", reinterpret_cast<void*>(&on_value_changed))) {
    set("RGBSetFrameCapturedFn", nullptr);
    close_input();
    return fail("Cannot set value callback " + index);
  }
  if (!set("RGBSetNoSignalFn", reinterpret_cast<void*>(&on_no_signal))) {
    set("RGBSetFrameCapturedFn", nullptr);
    close_input();
    return fail("Cannot set nosignal callback " + index);
  }
  // A provisional size, the same as the 256 x 256 placeholder picture; datapath_setup opens the
  // media again with the signal's size.
  open_media(256, 256, 50, 33.333332f, false);
  // Leaves buffers and textures to the next datapath_upload, which runs where OpenGL calls can be
  // made.
  datapath_->reinit = true;
  return true;
}

// Builds everything that depends on the signal's size and starts the capture. It takes the DMA
// lock itself, so the caller must not hold it. On failure the caller stores false in set_up, which
// keeps datapath_upload away from a half-built set.
bool ktv_livecapture::datapath_setup() {
  t_datapath_block& d = *datapath_;
  std::lock_guard dma(d.dma_lock);
  const std::string index = std::to_string(d.index);
  d.bits_per_pixel = 32;
  int32_t type = 0;
  // The result of the signal query is not checked; these defaults stand for whatever it leaves
  // unwritten.
  uint32_t w = 1920, h = 1080, refresh = 0;
  rgb<rgb_signal_type_fn>("RGBGetInputSignalType")(static_cast<uint32_t>(d.index), &type, &w, &h, &refresh);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
    set_error_text(error_text() + "Cannot use the signal size " + std::to_string(w) + " x " + std::to_string(h) + " " +
                   index);
    return false;
  }
  // The refresh rate in thousandths of a hertz; a card that reports none is taken as 30 Hz.
  float frame_ms = 1000000.0f / static_cast<float>(refresh);
  if (refresh == 0) {
    KTV_INFO("Datapath: input " + index + " reports no refresh rate; 30 frames per second assumed");
    frame_ms = 1000.0f / 30.0f;
  }
  if (!open_media(static_cast<int32_t>(w), static_cast<int32_t>(h), 50, frame_ms, false)) return false;
  // Frees the set of the previous signal before the new one is made; at the first setup there is
  // nothing to free and it returns at once.
  datapath_release();
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  d.frame_ms = frame_ms;
  d.gl_format = GL_BGRA;
  d.gl_type = GL_UNSIGNED_BYTE;
  d.rgb_pixel_format = 3;
  d.bytes_per_pixel = 4;
  for (rgbeasy_bitmap_header*& header : d.headers) {
    header = new rgbeasy_bitmap_header();
    header->width = d.width;
    header->height = d.height;
    // Cannot overflow 32 bits: the largest size, 16384 x 16384 x 4, is 2^30.
    header->image_size = static_cast<uint32_t>(d.width) * static_cast<uint32_t>(d.height) * 4u;
  }
  for (ktv_gl_texture& texture : d.textures) {
    glBindTexture(GL_TEXTURE_2D, texture.create());
    // Allocates storage without pixels. datapath_upload later writes a full d.width x d.height
    // picture into it, so size and format must stay in step with this call.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, d.width, d.height, 0, d.gl_format, d.gl_type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < kBuffers; ++i) d.gl_buffers[i] = d.buffers[i].create();
  rgbeasy_directgpu_params parameters;
  // The address of the member itself is passed, so the init call can store its address table in
  // the block. A table still null afterwards counts as failure.
  parameters.buffer_addresses_field = reinterpret_cast<uint64_t>(&d.buffer_addresses);
  parameters.width = w;
  parameters.height = h;
  parameters.gl_type = d.gl_type;
  parameters.gl_format = d.gl_format;
  parameters.bytes_per_pixel = 4;
  parameters.gl_buffers = reinterpret_cast<uint64_t>(d.gl_buffers);
  const uint64_t input = d.input;
  const auto fail = [&](const std::string& text) {
    set_error_text(error_text() + text + index);
    return false;
  };
  if (rgb<rgb_directgpu_init_fn>("RGBDirectGPUInit")(input, &parameters) != 0 || !d.buffer_addresses)
    return fail("Cannot RGBDirectGPUInit ");
  // The size reported by the init call replaces width x height x 4 (8294400 bytes for 1920 x
  // 1080), and must do so before the headers are chained.
  for (rgbeasy_bitmap_header* header : d.headers) header->image_size = parameters.buffer_size;
  if (rgb<rgb_input_value_fn>("RGBSetFrameDropping")(input, 0) != 0) return fail("Cannot set frame dropping ");
  if (rgb<rgb_input_value_fn>("RGBSetDeinterlace")(input, 1) != 0) return fail("Cannot set deinterlace bob ");
  // All four buffers are handed to the card before output buffers are enabled and the capture
  // starts, so the first picture has somewhere to go.
  for (int i = 0; i < kBuffers; ++i) {
    if (rgb<rgb_chain_fn>("RGBChainOutputBufferEx")(input, d.headers[i], d.buffer_addresses[i], 1) != 0)
      return fail("Cannot chain output buffer ");
  }
  if (rgb<rgb_input_value_fn>("RGBUseOutputBuffers")(input, 1) != 0) return fail("Cannot enable output buffer ");
  rgb<rgb_input_value_fn>("RGBSetLiveStream")(input, 1);
  if (rgb<rgb_input_fn>("RGBStartCapture")(input) != 0) return fail("Cannot start capture ");
  d.running = true;
  return true;
}

void ktv_livecapture::datapath_frame_captured(uint64_t input, const void* header, void* buffer_address) {
  t_datapath_block* d = datapath_.get();
  if (!d || !d->buffer_addresses || !header) return;
  for (int i = 0; i < kBuffers; ++i) {
    // The card names a buffer by address; its position in the table is the index used everywhere
    // else. An unknown address is ignored.
    if (d->buffer_addresses[i] != buffer_address) continue;
    {
      std::lock_guard lock(d->buffer_lock);
      // Say buffer 1 is ready and a picture lands in 2: 1 is chained back to the card and 2
      // becomes ready. If the same buffer is reported again it is not chained, as it is about to
      // be shown.
      const int32_t previous = d->ready.load();
      // The picture the GUI thread has not taken goes back to the card unseen.
      if (previous != kNoBuffer && previous != i)
        rgb<rgb_chain_fn>("RGBChainOutputBufferEx")(input, d->headers[previous], d->buffer_addresses[previous], 1);
      d->ready = i;
    }
    // Posted after the buffer lock is released, so the card's thread does not hold it while
    // queueing the event.
    if (quick_redraw()) post_redraw();
    return;
  }
}

unsigned int ktv_livecapture::datapath_upload() {
  t_datapath_block& d = *datapath_;
  if (d.reinit) {
    int32_t type = 0;
    uint32_t w = 1920, h = 1080, refresh = 0;
    rgb<rgb_signal_type_fn>("RGBGetInputSignalType")(static_cast<uint32_t>(d.index), &type, &w, &h, &refresh);
    d.signal_type = type;
    // With any other type the flag stays up, so the signal is asked for again at the next call
    // until one of these three appears.
    if (type == 2 || type == 7 || type == 8) {
      // Cleared before the setup, so a mode change arriving during it raises the flag again and is
      // not lost. A failed setup is therefore not repeated until the next request.
      d.reinit = false;
      d.set_up = datapath_setup();
    }
  }
  if (d.signal_type == 0) {
    const unsigned int placeholder = media_skin_image({"media", "datapath", "datapath_dgma_256x256"}).texture;
    return placeholder ? placeholder : g_tex_black;
  }
  if (d.running && d.set_up) {
    std::lock_guard dma(d.dma_lock);
    int32_t taken = kNoBuffer;
    {
      // Taken from the card's rotation while it uploads: a picture arriving meanwhile cannot hand it back.
      std::lock_guard lock(d.buffer_lock);
      taken = d.ready.exchange(kNoBuffer);
    }
    // kNoBuffer is 255 and fails this range test, so without a new picture the previous texture is
    // returned.
    if (taken >= 0 && taken < kBuffers) {
      glBindTexture(GL_TEXTURE_2D, d.textures[taken].get());
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.gl_buffers[taken]);
      // With a pixel unpack buffer bound, the null pointer means offset 0 in that buffer: the
      // pixels come from the memory the card wrote.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, d.width, d.height, d.gl_format, d.gl_type, nullptr);
      // Unbound again, or later texture uploads elsewhere would take their pointers as offsets
      // into this buffer.
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      d.current = d.textures[taken].get();
      ktv_gl_sync fence;
      // The copy is merely queued when glTexSubImage2D returns. Waiting up to one second for the
      // fence keeps the card from writing a new picture into the buffer while the GPU still reads
      // it; the flush bit makes sure the fence gets submitted.
      if (fence.create()) glClientWaitSync(fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
      std::lock_guard lock(d.buffer_lock);
      rgb<rgb_chain_fn>("RGBChainOutputBufferEx")(d.input, d.headers[taken], d.buffer_addresses[taken], 1);
    }
  }
  return d.current;
}

// Expects the DMA lock to be held by the caller, as both callers do; taking it here would
// deadlock, since std::mutex is not recursive.
void ktv_livecapture::datapath_release() {
  t_datapath_block& d = *datapath_;
  // Testing the textures too lets a setup that failed before the init call filled the address
  // table still be cleaned up.
  if (!d.buffer_addresses && !d.textures[0]) return;
  // The card lets go of the GL buffers before they are deleted below.
  if (d.buffer_addresses) rgb<rgb_input_fn>("RGBDirectGPUClose")(d.input);
  for (int i = 0; i < kBuffers; ++i) {
    d.buffers[i].reset();
    d.textures[i].reset();
    d.gl_buffers[i] = 0;
    delete d.headers[i];
    d.headers[i] = nullptr;
  }
  // A null table makes datapath_frame_captured return early and marks the set as released.
  d.buffer_addresses = nullptr;
  d.current = 0;
  // An index left from the old set would otherwise be uploaded from the new one before any picture
  // had arrived in it.
  d.ready = kNoBuffer;
}

void ktv_livecapture::datapath_close() {
  // input is set to 0 at the end, so a second close does nothing.
  if (!datapath_ || !datapath_->input) return;
  t_datapath_block& d = *datapath_;
  rgb<rgb_input_fn>("RGBStopCapture")(d.input);
  rgb<rgb_set_callback_fn>("RGBSetFrameCapturedFn")(d.input, nullptr, this);
  // Ten frame times, about 333 ms at 30 Hz, pass between unhooking the callback and freeing the
  // headers and table it reads, giving a call already under way time to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(d.frame_ms * 10.0f)));
  {
    std::lock_guard dma(d.dma_lock);
    datapath_release();
  }
  rgb<rgb_input_fn>("RGBCloseInput")(d.input);
  d.input = 0;
}
