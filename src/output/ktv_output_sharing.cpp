/*
 * Decides where screenshots go and which part of the picture they keep, and hands the render's
 * finished picture to its consumers. Once per frame send_virtual_camera_frame takes the shared
 * texture, feeds the virtual senders, draws a camera-sized copy for the live inputs and the frame
 * block, and then serves a pending screenshot. open_output_sharing has to run first, since it sets
 * the camera size, the frame block and the sender list which the frame step relies on.
 * close_output_sharing gives them up again. The free functions at the top touch no GL state and
 * can be used on their own.
 */
#include "output/ktv_output_sharing.h"

#include "core/ktv_system.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "gl/ktv_gl_draw.h"
#include "media/ktv_globalmediacache.h"
#include "media/live/ktv_livecapture.h"
#include "output/ktv_output_render.h"
#include "platform/camera_frame_block.h"
#include "platform/ktv_ipc_memory.h"
#include "platform/user_folders.h"
#include "platform/user_registry.h"
#include "widgets/ktv_widgetresolver.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaptureDriverError = "Cannot open capture driver. - Please re-open capturing applications.";

// Compares whole path parts, so "a/../b" matches while a file called "a..b" does not.
bool has_parent_part(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace

std::string screenshot_file_path(const std::string& directory, const std::string& name, int64_t frame,
                                 bool operators_choice) {
  // An embedded NUL would end the path early once it is passed on as a C string, as
  // write_screenshot does with c_str().
  if (name.find('\0') != std::string::npos) return {};
  fs::path file(name);
  if (has_parent_part(file)) return {};
  if (file.is_absolute()) {
    if (!operators_choice) return {};
  } else {
    if (directory.empty()) return {};
    file = fs::path(directory) / file;
  }
  // Joining an empty name leaves a path that ends in a separator and so has no filename. With
  // directory "/out" and frame 12 the result is "/out/Lumeranta_Frame_12.png".
  if (!file.has_filename() || name.empty()) file /= "Lumeranta_Frame_" + std::to_string(frame);
  // Only the last extension is exchanged: "take.1" becomes "take.png" and "a.b.jpg" becomes
  // "a.b.png".
  file.replace_extension(".png");
  return file.string();
}

bool screenshot_clip_region(const t_screenshot_region& region, int width, int height, t_screenshot_region& kept) {
  if (region.width < 1 || region.height < 1) {
    kept = {0, 0, width, height};
    return width > 0 && height > 0;
  }
  // The edges are computed in 64 bits because x + width may exceed an int. For a 1920 x 100
  // picture the region x -10, y 20, 50 wide, 100 high gives the edges 0..40 and 20..100, so kept
  // is {0, 20, 40, 80}.
  const int64_t x0 = std::max<int64_t>(region.x, 0), y0 = std::max<int64_t>(region.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{region.x} + region.width, width);
  const int64_t y1 = std::min<int64_t>(int64_t{region.y} + region.height, height);
  // A region wholly outside the picture ends here and leaves kept as the caller passed it.
  if (x1 <= x0 || y1 <= y0) return false;
  kept = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  return true;
}

bool parse_virtual_sender(const std::string& text, t_virtual_sender_item& item) {
  static const std::regex entry("([^;]+);([^;]*);([^;]*);");
  std::smatch parts;
  // The length test stands before the match, so the regular expression never runs on longer text.
  // item is written only after a full match: "cam;ndi;;" sets ndi alone, while "cam;NDI;;" is
  // accepted with both channels off.
  if (text.size() > 4096 || !std::regex_match(text, parts, entry)) return false;
  item.address = parts[1].str();
  item.ndi = parts[2].str() == "ndi";
  item.spout = parts[3].str() == "spout";
  return true;
}

std::string virtual_sender_text(const t_virtual_sender_item& item) {
  return item.address + ";" + (item.ndi ? "ndi" : "") + ";" + (item.spout ? "spout" : "") + ";";
}

std::set<std::string> virtual_sender_addresses(const std::vector<std::string>& entries, const std::string& kind) {
  std::set<std::string> addresses;
  // Any other kind gives an empty set; without this test it would be treated as spout by the
  // choice below.
  if (kind != "ndi" && kind != "spout") return addresses;
  for (const std::string& text : entries) {
    t_virtual_sender_item item;
    // Malformed entries are skipped without a message. The set merges duplicates and sorts the
    // addresses, so senders open in alphabetical order and not in the order of the configuration.
    if (parse_virtual_sender(text, item) && (kind == "ndi" ? item.ndi : item.spout)) addresses.insert(item.address);
  }
  return addresses;
}

// ---- the render's sharing ----

void ktv_output_render::open_output_sharing() {
  const ktv::camera_block::t_camera_format format =
      ktv::camera_block::camera_format_from(ktv::platform::user_registry());
  if (!format.notice.empty()) KTV_INFO(format.notice);
  camera_width_ = format.width;
  camera_height_ = format.height;
  // No recording yet: End Capturing stays off until one starts, also while no frame is shared.
  // (the first frame's hand-over sets them again, should the menu come later).
  if (ktv_host* host = ktv_get_host()) host->host_enable_capture_items(false);
  camera_block_ = std::make_unique<ktv_ipc_memory>();
  if (!camera_block_->open(ktv::camera_block::kName, format.data_size(), ktv::camera_block::kLockTimeoutMs)) {
    KTV_ERROR("cannot create inter process memory");
    KTV_DEBUG("the virtual camera's frame block: " + camera_block_->error());
  }
  std::vector<std::string> senders;
  {
    // The reference to the configuration ends with this block, before any sender is made.
    ktv_singleton_ref<ktv_configuration> config;
    senders = config->get_string_array("/media/live", "virtual_senders");
  }
  open_virtual_senders(senders);
}

void ktv_output_render::close_output_sharing() {
  senders_.clear();
  camera_block_.reset();
  // The live inputs are told to forget the texture before it is released; the other way round they
  // would briefly hold the name of a texture that is gone.
  livecapture_set_own_camera_texture(0);
  camera_texture_.reset();
}

GLuint ktv_output_render::get_shared_output_texture() {
  ktv_host* host = ktv_get_host();
  // Without a host the picture before the keystone is shared.
  const bool before_keystone = host ? host->host_record_before_keystone() : true;
  return before_keystone ? mixed_output_ : mapped_output_.get();
}

void ktv_output_render::send_virtual_camera_frame() {
  const GLuint shared = get_shared_output_texture();
  if (shared == 0 || !g_globalmediacache) return;
  // The readback is sized once, at the first frame that has something to share, with the size that
  // open_output_sharing stored.
  if (!camera_readback_sized_) {
    camera_readback_sized_ = true;
    camera_readback_.resize(camera_width_, camera_height_, GL_BGRA);
  }
  // The passes below change the viewport, so it is kept here and put back as the last step.
  const auto viewport = gl_get_viewport();
  send_virtual_senders();
  {
    ktv_gl_2d_scope matrices;
    ktv_gl_scissor_scope scissor;
    gl_disable_scissor();
    framebuffer_.bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    if (!camera_texture_) {
      // Kept for the render's life: the live inputs read it between frames.
      camera_texture_ = kept_texture(camera_width_, camera_height_);
      livecapture_set_own_camera_texture(camera_texture_.get());
    }
    begin_pass(camera_texture_.get(), camera_width_, camera_height_);
    {
      const ktv_gl_enable_scope no_blend(GL_BLEND, false);
      const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
      const t_gl_color colour = gl_get_color();
      // The texture is drawn in plain white so that a colour left from earlier drawing does not
      // tint the copy. Blending and depth test are off for the same reason: the copy replaces what
      // the texture held.
      gl_set_color(1, 1, 1, 1);
      draw_textured_rect(t_bbox(0, 0, 1, 1), 1, 1, shared);
      gl_set_color(colour.r, colour.g, colour.b, colour.a);
    }
    bool pure_internal = true;
    {
      ktv_singleton_ref<ktv_configuration> config;
      pure_internal = config->get_bool("/media/virtual/", "pure_internal", true);
    }
    // With "pure_internal" on, which is the default, the camera texture is still refreshed for the
    // live inputs, but nothing goes to the frame block or, from here, to the recorder. The call
    // has to come before the unbind because it reads back from the bound framebuffer.
    if (!pure_internal) write_camera_block();
    framebuffer_.unbind();
  }
  FramebufferObject::reset_bind_stack();
  // Takes the shared texture and not the camera copy, so a screenshot has the full output size.
  write_screenshot(shared);
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void ktv_output_render::write_camera_block() {
  uint8_t* data = camera_block_ ? camera_block_->lock() : nullptr;
  if (!data) {
    KTV_ERROR(kCaptureDriverError);
    if (camera_block_) camera_block_->unlock();
    return;
  }
  // The flag limits the notice to one per render, however often the lock is recovered.
  if (camera_block_->recovered() && !camera_lock_recovery_noticed_) {
    camera_lock_recovery_noticed_ = true;
    KTV_INFO("The lock of the virtual camera's frame block was left by a program that ended; it is taken over");
  }
  const int64_t bytes = int64_t{camera_width_} * camera_height_ * 4;
  if (const uint8_t* pixels = camera_readback_.read_origin()) {
    // The copy is bounded by the smaller of frame and block. A 1280 x 720 frame has 1280 * 720 * 4
    // = 3686400 bytes.
    std::memcpy(data, pixels, static_cast<size_t>(std::min(bytes, camera_block_->data_size())));
    // The lock is given back before the recorder works, so other programs wait only for the copy.
    // The pixels stay mapped until unmap() below, which therefore must follow push_recorder_frame.
    camera_block_->unlock();
    push_recorder_frame(pixels, bytes);
  } else {
    camera_block_->unlock();
    push_recorder_frame(nullptr, 0);
  }
  camera_readback_.unmap();
}

void ktv_output_render::request_screenshot(const std::string& name, int x, int y, int width, int height,
                                           bool operators_choice) {
  // Only notes the request; the next write_screenshot carries it out on the render's side. A
  // second request before that frame replaces the first.
  screenshot_request_ = true;
  screenshot_name_ = name;
  screenshot_region_ = {x, y, width, height};
  screenshot_operators_choice_ = operators_choice;
}

std::string ktv_output_render::screenshot_folder() const {
  if (!screenshot_directory.empty()) return screenshot_directory;
  {
    ktv_singleton_ref<ktv_configuration> config;
    const std::string stored = config->get_string("/render/", "screenshot_directory", "");
    if (!stored.empty()) return stored;
  }
  // The operator is asked for the folder; a script's screenshot on a new installation goes to the
  // desktop.
  if (screenshot_operators_choice_) return {};
  const std::string desktop = ktv::platform::desktop_folder();
  ktv::platform::make_folders(desktop);
  return desktop;
}

void ktv_output_render::write_screenshot(GLuint texture) {
  if (!screenshot_request_) return;
  // Cleared before anything can fail, so a refused or failed screenshot is reported once and not
  // tried again each frame.
  screenshot_request_ = false;
  const std::string file =
      screenshot_file_path(screenshot_folder(), screenshot_name_, g_frame_counter.load(), screenshot_operators_choice_);
  if (file.empty()) {
    KTV_ERROR("V020: The screenshot name \"" + screenshot_name_ +
              "\" is refused: it must stay inside the screenshot directory (no absolute path, no \"..\")");
    return;
  }
  GLint width = 0, height = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  t_screenshot_region kept;
  if (width < 1 || height < 1 || !screenshot_clip_region(screenshot_region_, width, height, kept)) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  // Rows of 24-bit pixels (blue, green, red) from the bottom up, each padded to 4 bytes: the layout
  // of GL's default pack alignment and of the bitmap's rows.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> pixels(row * static_cast<size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  FIBITMAP* whole = FreeImage_Allocate(width, height, 24);
  if (!whole) {
    KTV_ERROR("V021: Cannot write the screenshot " + file + ": out of memory");
    return;
  }
  // Both buffers start with the bottom row, so rows are copied in the same order without a flip.
  // Row length here is the width times 3 rounded up to 4: a width of 5 gives 15 bytes, padded to
  // 16. The smaller of the two row lengths keeps the copy inside both.
  const size_t copied = std::min<size_t>(row, FreeImage_GetPitch(whole));
  for (int y = 0; y < height; ++y) std::memcpy(FreeImage_GetScanLine(whole, y), pixels.data() + row * y, copied);
  FIBITMAP* picture = whole;
  if (kept.x != 0 || kept.y != 0 || kept.width != width || kept.height != height) {
    // FreeImage_Copy counts from the top-left corner, as the region does, and its right and bottom
    // edges are exclusive. It returns null on failure, which the save below treats as not saved.
    picture = FreeImage_Copy(whole, kept.x, kept.y, kept.x + kept.width, kept.y + kept.height);
  }
  const bool saved = picture && FreeImage_Save(FIF_PNG, picture, file.c_str(), 0) == TRUE;
  // Without clipping picture and whole are the same bitmap, which must be unloaded only once.
  if (picture && picture != whole) FreeImage_Unload(picture);
  FreeImage_Unload(whole);
  if (!saved) {
    KTV_ERROR("V021: Cannot write the screenshot " + file);
  } else {
    KTV_INFO("Screenshot written: " + file);
  }
}

// ---- the virtual senders ----

namespace {

t_video_sender_factory& sender_factory() {
  // Built at first use, so a factory can be registered even while other globals are still being
  // initialised.
  static t_video_sender_factory factory;
  return factory;
}

}  // namespace

void set_video_sender_factory(t_video_sender_factory factory) { sender_factory() = std::move(factory); }

std::unique_ptr<ktv_video_sender> make_video_sender(t_video_sender_kind kind, const std::string& name) {
  // An unset factory is a normal case: the null result is what open_virtual_senders counts as
  // unavailable.
  return sender_factory() ? sender_factory()(kind, name) : nullptr;
}

void ktv_output_render::open_virtual_senders(const std::vector<std::string>& entries) {
  int w = 0, h = 0;
  output_render_size(w, h);
  const int rate = engine_framerate();
  sender_rate_ = rate;
  bool unavailable = false;
  for (const auto& [kind, word] :
       {std::pair{t_video_sender_kind::ndi, "ndi"}, std::pair{t_video_sender_kind::spout, "spout"}}) {
    // An address marked for both kinds appears in both rounds and gets two independent senders.
    for (const std::string& address : virtual_sender_addresses(entries, word)) {
      std::unique_ptr<ktv_video_sender> sender;
      try {
        sender = make_video_sender(kind, address);
      } catch (const std::exception& e) {
        // A sender that throws is treated like one that could not be made, and the remaining
        // addresses are still tried.
        KTV_INFO_ONCE("output sharing: making the sender " + address + ": " + e.what());
        sender.reset();
      }
      if (!sender) {
        unavailable = true;
        continue;
      }
      auto entry = std::make_unique<t_sender>();
      entry->address = address;
      entry->sender = std::move(sender);
      entry->flipped = kind == t_video_sender_kind::ndi;
      entry->width = w;
      entry->height = h;
      senders_.push_back(std::move(entry));
    }
  }
  if (unavailable) {
    KTV_INFO(
        "The virtual senders of \"/media/live\" \"virtual_senders\": sending unavailable (this build has no "
        "NDI or Spout library)");
  }
}

void ktv_output_render::send_virtual_senders() {
  if (senders_.empty()) return;
  ktv_widgetresolver_ref resolver;
  for (auto& entry : senders_) {
    // The address is resolved anew each frame, so a widget that is missing now is just skipped and
    // is picked up once it exists. Both this skip and the one for a missing texture happen before
    // the framebuffer is bound.
    const ktv_wptr<ktv_widget> widget = resolver->resolve(entry->address);
    ktv_previewable* previewable = widget ? dynamic_cast<ktv_previewable*>(widget.get()) : nullptr;
    if (!previewable) continue;
    // Network sources keep the size of the opening; shared textures follow the render size.
    if (!entry->flipped) output_render_size(entry->width, entry->height);
    const int w = entry->width, h = entry->height;
    // Only the preview call gets the negated height for NDI; readback and frame use the positive
    // h.
    previewable->render_preview(w, entry->flipped ? -h : h);
    const GLuint texture = previewable->get_preview_texture();
    if (texture == 0) continue;
    if (entry->readback.width() != w || entry->readback.height() != h) entry->readback.resize(w, h, GL_BGRA);
    framebuffer_.bind();
    framebuffer_.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    const uint8_t* pixels = entry->readback.read_origin();
    if (pixels) {
      // Two buffers take turns: the one handed over last stays unchanged while the next is filled,
      // so a sender may go on reading it until the following send.
      std::vector<uint8_t>& copy = entry->copies[entry->next];
      copy.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
      entry->next ^= 1;
      t_video_sender_frame frame;
      frame.width = w;
      frame.height = h;
      // Four bytes per BGRA pixel without padding, for example 7680 for a width of 1920.
      frame.stride = w * 4;
      frame.rate_numerator = sender_rate_;
      frame.data = copy.data();
      try {
        entry->sender->send(frame);
      } catch (const std::exception&) {
        KTV_INFO("S019: Exception during ndi send");
      }
    }
    entry->readback.unmap();
    framebuffer_.unbind();
  }
}
