/*
 * Opens a live source by its name and supplies its current picture as a texture. Opening tries the
 * Datapath path if it is enabled, then the "NDI:" and "Spout:" prefixes, and finally a capture
 * graph. For a capture device, SampleCB uploads each sample and then advances the sample counter,
 * from which loadFrameIntoTexture works out the frame to show. The state left by opening (YUV
 * subtype, row order, which source object exists) decides both the texture branch and the shader,
 * so these have to stay in step.
 */
#include "media/live/ktv_livecapture.h"

#include "media/ktv_media_skin.h"
#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_streamtexture.h"
#include "media/ktv_texturepool.h"
#include "media/live/ktv_capture_graph.h"
#include "media/live/ktv_livecapture_datapath.h"

#include "platform/spout_library.h"

#include <wx/event.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>

static constexpr ktv_logger logger{"live capture"};

namespace {

// Set by the output render; GUI thread only.
unsigned int g_own_camera_texture = 0;

constexpr const char* kLiveSection = "/media/live/";
constexpr int kFloorFps = 25;
constexpr int kMaxFps = 1000;
constexpr int kMaxSide = 16384;

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The occurrence number after "|": decimal digits only; anything else counts as the first device.
size_t occurrence_of(const std::string& suffix) {
  // The number is zero-based: "1" means the second device of that name. Empty text, "1a", "-1" and
  // "1000" all give 0; the limit of three digits keeps atoi within range.
  if (suffix.empty() || suffix.size() > 3 || !std::all_of(suffix.begin(), suffix.end(), ::isdigit)) return 0;
  return static_cast<size_t>(std::atoi(suffix.c_str()));
}

// The stream texture's size for a subtype: RGB32 fills width x height pixels; NV12 (1.5 bytes per
// pixel) and YUY2 (2) fill the rows their shaders read, packed into 4-byte pixels.
void stream_texture_size(t_video_subtype subtype, int width, int height, int& texture_width, int& rows) {
  texture_width = width;
  rows = height;
  if (subtype == t_video_subtype::nv12) {
    // A full-size luma plane is followed by chroma rows at half height, rounded up for odd
    // heights. For 1920x1080 that is 2073600 + 1036800 = 3110400 bytes; at 7680 bytes per texture
    // row this makes 405 rows, with a partial last row rounded up.
    const int64_t bytes = static_cast<int64_t>(width) * height + static_cast<int64_t>(width) * ((height + 1) / 2);
    rows = static_cast<int>((bytes + 4LL * width - 1) / (4LL * width));
  } else if (subtype == t_video_subtype::yuy2) {
    // Four bytes of YUY2 hold two pixels, so one texture pixel covers two picture pixels: 1920
    // becomes 960, and 1921 becomes 961.
    texture_width = (width + 1) / 2;
  }
}

}  // namespace

// The graph exists for every kind of source, not only capture devices, so set_running and
// limit_speed can use graph_ without a null test.
ktv_livecapture::ktv_livecapture() : graph_(std::make_unique<CGraph>()) {}

ktv_livecapture::~ktv_livecapture() {
  datapath_close();
  ndi_close();
  // The capture thread ends with the graph's stop, before the stream texture goes.
  try {
    if (ktv_media_control* control = graph_ ? graph_->GetMediaControl() : nullptr) control->Stop();
    graph_.reset();
  } catch (...) {
    // An exception leaving a destructor would end the program, so it is logged and the teardown
    // goes on.
    logger.debug_caught("stopping the capture graph");
  }
  stream_texture_.reset();
}

bool ktv_livecapture::openVerifyInit(const std::string& name_in) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string safe = make_registry_safe_name(name_in);
  // The safe form serves as file name and settings key, while matching below uses name_in, whose
  // original characters the prefixes and device names need. The key includes the occurrence
  // suffix, so "Cam|1" keeps its settings apart from "Cam".
  set_file_name(safe);
  section_ = kLiveSection + ktv_configuration::config_key_from_text(safe) + "/";
  config->set_string(section_, "friendly_name", safe);
  config->get_bool(section_, "use_ocr", false);
  config->get_bool(section_, "use_deinterlace", false);
  std::string name = name_in;
  size_t occurrence = 0;
  // The name is cut at the first "|": "Cam|1" leaves the device name "Cam" and occurrence 1.
  if (const size_t bar = name.find('|'); bar != std::string::npos) {
    occurrence = occurrence_of(name.substr(bar + 1));
    name.resize(bar);
  }
  device_name_ = name;
  // A failed Datapath opening is not an error: the name goes on to the other kinds of source.
  if (config->get_bool(kLiveSection, "try_visionrgb_dma", false) && datapath_open(name)) {
    config->set_int(section_, "size_w", width());
    config->set_int(section_, "size_h", height());
    config->set_int(section_, "fps", static_cast<int32_t>(1000.0f / frame_ms()));
    KTV_INFO("Livemedia: use DirectGMA for" + device_name_);
    return true;
  }
  if (starts_with(name, "NDI:")) return ndi_open(name);
  if (starts_with(name, "Spout:")) return spout_open(name);
  try {
    return open_capture_device(occurrence);
  } catch (const CGraph::Exception& e) {
    KTV_INFO("Livemedia: " + e.message);
    set_error_text("cannot connect video device " + device_name_);
    return false;
  }
}

// Builds the chain from device to sample grabber to null renderer, then sets the media up from the
// format the connection really settled on. Problems come back as false with an error text, or as a
// CGraph::Exception that openVerifyInit catches.
bool ktv_livecapture::open_capture_device(size_t occurrence) {
  ktv_singleton_ref<ktv_configuration> config;
  std::vector<std::string> names;
  CGraph::GetDeviceNames(names);
  // One past the end stands for "no match"; a device that could not be added is caught by the null
  // test below.
  size_t position = names.size();
  for (size_t i = 0, seen = 0; i < names.size(); ++i) {
    // seen advances only on a matching name, because && skips the increment otherwise. Occurrence
    // 1 passes over the first match and stops at the second.
    if (names[i] == device_name_ && ++seen == occurrence + 1) {
      position = i;
      break;
    }
  }
  const std::shared_ptr<ktv_capture_source_filter> device = graph_->AddCaptureDevice(position, device_name_);
  if (!device) {
    set_error_text("cannot find media");
    return false;
  }
  // Size and rate to ask for: the stored ones, else the device's own (at least 25 frames per second).
  t_capture_mode format;
  // When the device cannot tell its format, nothing is requested and format keeps a time of 0,
  // which the frame time fallback further down allows for.
  if (device->GetFormat(format)) {
    const int device_rate =
        format.avg_time_per_frame > 0 ? static_cast<int>(kUnitsPerSecond / format.avg_time_per_frame) : 0;
    // 333333 units give 30 frames per second. An unknown rate counts as 0 and is raised to 25, as
    // is a device's own 15.
    const int default_fps = std::clamp(device_rate, kFloorFps, kMaxFps);
    int fps = config->get_int(section_, "fps", default_fps);
    if (fps <= 0 || fps > kMaxFps) fps = default_fps;  // no frame rate: the device's
    // fps lies between 1 and 1000 here, so the division is valid and the result is never 0.
    format.avg_time_per_frame = kUnitsPerSecond / fps;
    const auto side = [&](const char* key, int own) {
      const int stored = config->get_int(section_, key, own);
      // A negative height from the device fails the range test and is returned as own, so its row
      // order sign survives; a stored height is positive.
      return stored > 0 && stored <= kMaxSide ? stored : own;
    };
    format.width = side("size_w", format.width);
    format.height = side("size_h", format.height);
    device->SetFormat(format);
  }

  graph_->AddFilter(t_filter_class::sample_grabber, "SampleGrabber");
  graph_->AddFilter(t_filter_class::null_renderer, "NullRenderer");
  auto grabber = std::static_pointer_cast<ktv_sample_grabber>(graph_->GetFilter("SampleGrabber"));
  grabber->SetCallback(this, 0);
  t_capture_mode wanted;
  wanted.subtype = t_video_subtype::rgb32;
  if (config->get_bool(kLiveSection, "allow_yuv", true)) {
    // The first NV12 or YUY2 type in pin order wins. The break leaves only the inner loop; the
    // outer one ends through its test of yuv_subtype_. That member also selects the shader, so it
    // is set together with the requested subtype; without a match RGB32 is requested.
    for (int i = 0, n = graph_->GetPinCount(device_name_, PINDIR_OUTPUT);
         i < n && yuv_subtype_ == t_video_subtype::none; ++i) {
      for (const t_capture_mode& type : graph_->GetPin(device_name_, i, PINDIR_OUTPUT)->media_types()) {
        if (type.subtype == t_video_subtype::nv12 || type.subtype == t_video_subtype::yuy2) {
          yuv_subtype_ = wanted.subtype = type.subtype;
          break;
        }
      }
    }
  }
  grabber->SetMediaType(wanted);
  graph_->Connect(device_name_, "SampleGrabber", nullptr, 0, 0);
  graph_->Connect("SampleGrabber", "NullRenderer", nullptr, 0, 0);

  ktv_media_control* control = graph_->GetMediaControl();
  if (!control) {
    set_error_text("no media control");
    return false;
  }
  // Read at the end of the chain, since the device may have settled on a size or rate other than
  // the one requested.
  const t_capture_mode connected = graph_->GetPin("NullRenderer", 0, PINDIR_INPUT)->connection_media_type();
  if (connected.subtype == t_video_subtype::none || connected.width <= 0 || connected.height == 0) {
    set_error_text("cannot get VIDEOINFOHEADER ");
    return false;
  }
  const int width = connected.width;
  const int height = std::abs(connected.height);
  // A device that does not tell its rate runs at the rate asked of it.
  int64_t units = connected.avg_time_per_frame;
  if (units <= 0) units = format.avg_time_per_frame > 0 ? format.avg_time_per_frame : kUnitsPerSecond / kFloorFps;
  // From 100 ns units to milliseconds: 333333 becomes 33.3333.
  const float frame_ms = static_cast<float>(static_cast<double>(units) * 1e-4);
  open_media(width, height, 50, frame_ms, false);
  top_down_ = connected.height < 0;
  // The values really connected are stored, so they become the request of the next opening. The
  // height is stored without its sign, and the rate as whole frames: 33.3333 ms gives 30.
  config->set_int(section_, "size_w", width);
  config->set_int(section_, "size_h", height);
  config->set_int(section_, "fps", static_cast<int32_t>(1000.0f / frame_ms));

  int texture_width = 0, rows = 0;
  stream_texture_size(connected.subtype, width, height, texture_width, rows);
  // The texture must be ready before the graph is paused or run, because SampleCB drops samples
  // while there is none.
  stream_texture_ = std::make_shared<ktv_ringstreamtexture>();
  stream_texture_->init(texture_width, rows, ktv_streamtexture::kFlagFourBytes);
  if (config->get_bool(kLiveSection, "liveframe_quick_redraw", false)) {
    // wxQueueEvent takes ownership of the event and may be called from a thread other than the GUI
    // thread. Without a host or canvas no notice is set up.
    wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr;
    if (canvas)
      stream_texture_->set_on_written(
          [canvas] { wxQueueEvent(canvas, new wxCommandEvent(ktvEVT_MEDIACACHE_NOTICE, -1)); });
  }
  control->Pause();
  return true;
}

int ktv_livecapture::SampleCB(double, const uint8_t* data, size_t size) {
  if (!stream_texture_) return 0;
  // The stream texture copies at most one picture of its own size.
  stream_texture_->upload(data, size, static_cast<int32_t>(sample_counter_.load()), false);
  // Counted only after the upload, so a reader that sees a count of n can ask for sample n - 1
  // knowing its upload call has returned.
  ++sample_counter_;
  return 0;
}

void ktv_livecapture::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) {
  // Negative slots arrive as wrapped unsigned values; the cast restores them, so 0xFFFFFFFF
  // becomes -1.
  const auto offset = static_cast<int32_t>(slot);
  // When Spout has no picture, the branches below still run and end at black if no other source
  // applies.
  if (spout_ && spout_receive(texture)) return;
  if (!spout_ && ndi_framesync_) {
    texture = ndi_frame_step(user);
  } else if (datapath_ && (datapath_->set_up || datapath_->reinit)) {
    texture = datapath_upload();
  } else if (is_own_virtual_camera()) {
    // The output render's camera texture comes with the output sharing; black until then.
    texture = g_own_camera_texture != 0 ? g_own_camera_texture : g_tex_black;
  } else if (stream_texture_) {
    // With 10 samples counted the newest is 9, so slot -2 asks for frame 7. A positive slot is
    // held at the newest frame. Before the first sample newest is -1.
    const auto newest = static_cast<int32_t>(sample_counter_.load()) - 1;
    texture = stream_texture_->get_texture_for_frame(newest + std::min(offset, 0), offset);
  } else {
    texture = g_tex_black;
  }
}

void ktv_livecapture::set_running(int value) {
  // Remembered even for the own virtual camera, which has no graph to start or stop.
  running_request_ = value;
  if (is_own_virtual_camera()) return;
  if (ktv_media_control* control = graph_->GetMediaControl()) {
    if (value > 0) {
      control->Run();
    } else {
      control->StopWhenReady();
    }
  }
}

void ktv_livecapture::get_speed_range(float& minimum, float& maximum) {
  minimum = 0.0f;
  maximum = 1.0f;
}

void ktv_livecapture::limit_speed(user_ptr, double& speed) {
  // The caller's speed is overwritten: 0.5 becomes 0.0 and 0.6 becomes 1.0. The exact comparisons
  // below are valid because only these two values remain.
  speed = speed > 0.5 ? 1.0 : 0.0;
  if (is_own_virtual_camera()) return;
  if (datapath_is_set_up()) {
    // The card is not driven by the graph, so only its running flag changes.
    datapath_->running = speed != 0.0;
    return;
  }
  if (ktv_media_control* control = graph_->GetMediaControl()) {
    if (speed == 0.0) {
      control->Pause();
    } else {
      control->Run();
    }
  }
}

bool ktv_livecapture::supports_play_mode(const std::string& play_mode) {
  // This is a list of refusals: any mode not named here, even an unknown one, counts as supported.
  return play_mode != "oneshot" && play_mode != "bounce" && play_mode != "jitter" && play_mode != "random" &&
         play_mode != "stop###end";
}

std::string ktv_livecapture::get_info_text(user_ptr) { return datapath_is_set_up() ? "DirectGMA" : ""; }

std::string ktv_livecapture::get_shader_name() {
  // The order matters: the first match wins, and the last line is reached only when no YUV
  // subtype, Datapath, Spout or NDI state applies, as with RGB32 samples.
  if (yuv_subtype_ == t_video_subtype::nv12) return "sys_NV12_BGRA";
  if (yuv_subtype_ == t_video_subtype::yuy2) return "sys_YUY2_BGRA";
  if (datapath_is_set_up() && !datapath_->reinit) return "sys_BGRAFlipY";
  if (spout_) return "0-No-Effect";
  if (ndi_framesync_) {
    if (!stream_texture_) return "sys_live_remove_alpha_flip_vertical";
    return uyvy_ ? "sys_UYVY2BGRA_flip" : "sys_BGRAFlipY";
  }
  // top_down_ comes from the sign of the connected height.
  return top_down_ ? "sys_live_remove_alpha_flip_vertical" : "sys_live_remove_alpha";
}

void ktv_livecapture::edit(double, double, int mode) {
  if (mode == 2) show_device_properties();
}

bool ktv_livecapture::is_own_virtual_camera() const {
  ktv_singleton_ref<ktv_configuration> config;
  // The file name is the registry-safe form, so a source named "Lumeranta 01" matches too. The
  // setting is read on each call, so a change applies from the next one.
  return config->get_bool("/media/virtual/", "pure_internal", true) && get_filename() == kOwnVirtualCameraName;
}

void ktv_livecapture::show_device_properties() {
  try {
    graph_->ShowPropertyPage(device_name_, ktv_host_main_window());
  } catch (const CGraph::Exception& e) {
    // A graph exception is only logged, so a failing settings dialog does not disturb the running
    // source.
    KTV_INFO("Livemedia: " + e.message);
  }
}

t_skin_image livecapture_ndi_placeholder_image(int variant) {
  if (variant == 0) return media_skin_image({"media", "ndi", "ndi_256x256_basic_flipped_mini_16-9"});
  if (variant == 1) return media_skin_image({"media", "ndi", "ndi_256x256_delayed"});
  return {};
}

// The program's own virtual camera device belongs to the output sharing.
void livecapture_set_own_camera_texture(unsigned int texture) { g_own_camera_texture = texture; }

bool livecapture_get_opening_state(const std::string& device_name) {
  // The own camera counts as known without a look at the configuration.
  if (device_name == kOwnVirtualCameraName) return true;
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = kLiveSection + ktv_configuration::config_key_from_text(device_name) + "/";
  // Any stored text other than "known" gives false.
  return config->get_string(section, "opening_state", "unknown") == "known";
}
