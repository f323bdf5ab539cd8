/*
 * Paints a greyscale mask in CPU memory and keeps a GL rectangle texture in step with it. Dabs
 * change the raster first and upload their square; polygons and comments are drawn by the GPU over
 * a copy of the mask, read back into the raster and uploaded again. A texture marked stale ignores
 * uploads until get_mask_texture() refills it whole, so code that changes the raster must either
 * upload the change or set that flag. resize() ends in reset(), which makes a new warp element and
 * drops the texture, so anything set on the element has to come after it. Undo states, records and
 * picture files are all taken from the raster, not from the texture.
 */
#include "mapping/ktv_keystone2_bitmask.h"

#include "media/ktv_picture_file.h"

#include <FreeImage.h>
#include <imgui.h>
#include <lzf.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "core/ktv_utf8_buffer.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "gl/ktv_triangulate.h"

namespace {

std::string translated(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

constexpr int kSideWithoutGl = 16384;
constexpr size_t kCommentBytes = 64;

// Read from the configuration at each call, so a text entered in the panel applies to the next
// release without being passed on.
std::string crosshair_comment() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string("/keystone/", "crosshair_comment", "Screen 1");
}

}  // namespace

void ktv_keystone2element_bitmask::set_draw_color() { gl_set_color(0, 0, 0, 1); }

// The product is formed in 64 bits because large sides overflow an int: 1920 x 1080 gives
// 8,294,400 bytes, but 32768 x 32768 gives 4,294,967,296.
int64_t bitmask_raster_bytes(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return -1;
  return width * height * 4;
}

std::string bitmask_record_size_refusal(int64_t width, int64_t height, const char* data) {
  if (width <= 0 || height <= 0) return {};
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Dividing the limit avoids a product that could overflow with sides read from a record. With a
  // height of 8192 the quotient is 8192, so a width of 8192 passes and 8193 is refused.
  if (width > BITMASK_RECORD_MAX_PIXELS / height) {
    return "LS004: Bitmask size " + size + " is beyond the " + std::to_string(BITMASK_RECORD_MAX_PIXELS) +
           " pixels a bitmask may have";
  }
  if (!data || !*data) return {};
  // Base64 gives 3 bytes for 4 characters; one LZF back reference of 3 bytes gives at most 264.
  const auto text = static_cast<int64_t>(std::strlen(data));
  // Rounded up by one group so that a short last group is never undercounted. 88 is 264 / 3, the
  // most raster bytes per packed byte. Eight characters count as 9 bytes and allow 792 bytes of
  // raster: 14 x 14 pixels (784 bytes) pass, 15 x 14 (840 bytes) do not.
  const int64_t packed = text / 4 * 3 + 3;
  if (bitmask_raster_bytes(width, height) > packed * 88) {
    return "LS004: Bitmask size " + size + " is more than its data of " + std::to_string(text) +
           " characters can hold (at most " + std::to_string(packed * 88) + " bytes of raster)";
  }
  return {};
}

std::pair<double, double> bitmask_decode_pick(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  // Alpha is left out of the test, so a black pixel means no mask whatever its alpha is.
  if (r + g + b == 0) return {-1, -1};
  // Each coordinate is spread over two bytes, the second counting in steps of 1/255 of the first.
  // Red 128 with green 64 gives 0.50196 + 0.00098, about 0.5029.
  return {r / 255.0 + g / 65025.0, b / 255.0 + a / 65025.0};
}

// The painter starts with sides of 0 and no raster, so painting and texture calls return early
// until resize() succeeds. This first element covers texture coordinates 0 to 1 and is replaced in
// reset() by one that covers the mask's pixels.
ktv_bitmask::ktv_bitmask() : ktv_filesaveable("keystone2bitmap", "*.png", translated("Select a PNG File")) {
  // An element from the start, so that the surface always has one to draw and select.
  element_ = ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_bitmask>(
      t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, 1, 1), 2, 32));
  element_->set_xy(0.5f, 0.5f);
  element_->keystone_element_name = translated("Bitmask");
}

ktv_bitmask::~ktv_bitmask() = default;

int ktv_bitmask::max_side() {
  const int limit = gl_max_texture_size();
  return limit > 0 ? limit : kSideWithoutGl;
}

// Goes through resize() even when the output size has not changed, so the current painting is
// replaced by white.
void ktv_bitmask::fit_to_output() {
  const auto [w, h] = keystone2_output_size();
  resize(w, h);
}

bool ktv_bitmask::resize(int width, int height) {
  raster.clear();
  // Asks for the old memory to be given up before the new raster is allocated, so that two large
  // masks need not fit at once.
  raster.shrink_to_fit();
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  texture_stale_ = true;
  if (width_ == 0 || height_ == 0) return false;
  const int limit = max_side();
  if (width_ > limit || height_ > limit) {
    KTV_ERROR("LS004: Bitmask size " + std::to_string(width_) + " x " + std::to_string(height_) +
              " is beyond the texture limit of " + std::to_string(limit));
    // Cleared after the message, which still needs the refused size. Sides and raster have to
    // agree, because the loops and uploads take their bounds from width_ and height_.
    width_ = height_ = 0;
    return false;
  }
  try {
    // 255 in all four bytes is opaque white, which leaves a picture unchanged when multiplied into
    // it.
    raster.assign(static_cast<size_t>(bitmask_raster_bytes(width_, height_)), 255);
  } catch (const std::bad_alloc&) {
    KTV_ERROR("LS004: No memory for a bitmask of " + std::to_string(width_) + " x " + std::to_string(height_));
    width_ = height_ = 0;
    return false;
  }
  // Supplies the element and the undo step for the new size; it must run after the raster is
  // allocated, since the undo step stores the raster.
  reset();
  return true;
}

void ktv_bitmask::reset() {
  std::fill(raster.begin(), raster.end(), 255);
  // Dropping the texture makes get_mask_texture() create one with the current sides; the old one
  // may have had another size.
  texture_.reset();
  texture_stale_ = true;
  texture_white_ = false;
  // Rectangle textures are addressed in pixels, so the texture box ends at width_ and height_
  // rather than at 1.
  auto* e = keystone2_make_element<ktv_keystone2element_bitmask>(
      t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, static_cast<float>(width_), static_cast<float>(height_)), 2, 32);
  element_ = ktv_wptr<ktv_keystone2element>(e);
  e->set_xy(0.5f, 0.5f);
  e->set_construction_mode(KEYSTONE2_MODE_PIVOT);
  e->fopacity = 1.0f;
  e->keystone_element_name = translated("Bitmask");
  e->mark_geometry_changed();
  upload_all();
  store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_bitmask::clear_polygon() {
  polygon_mask_points.clear();
  polygon_view_points.clear();
}

// ---- GL ----

GLuint ktv_bitmask::get_mask_texture() {
  if (raster.empty()) return 0;
  if (!texture_) {
    // The caller's rectangle texture binding is remembered and put back, so this can be called in
    // the middle of other drawing.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture_.create());
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only reserves storage. The stale flag set below makes the block after it fill the texture
    // from the raster in the same call.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound));
    texture_stale_ = true;
  }
  if (texture_stale_) {
    // Must be cleared before the upload, because upload_region() returns at once while the flag is
    // set.
    texture_stale_ = false;
    upload_region(0, 0, width_, height_);
  }
  return texture_.get();
}

void ktv_bitmask::upload_region(int x, int y, int w, int h) {
  // While the texture is stale a partial upload is pointless: the next get_mask_texture() sends
  // the whole raster. Empty rectangles end here too, which paint_dab() relies on for dabs wholly
  // outside the mask.
  if (!texture_ || texture_stale_ || raster.empty() || w <= 0 || h <= 0) return;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture_.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The rectangle is cut out of the full raster, so GL has to step by whole mask rows. With a
  // width of 1920, x = 10 and y = 2 start at byte (2 * 1920 + 10) * 4 = 15400. The row length goes
  // back to 0 afterwards so that other uploads are read as tightly packed.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, width_);
  const size_t first = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, raster.data() + first);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound));
  // Every change of the texture comes through here; the whole raster is what it now holds.
  texture_white_ = std::all_of(raster.begin(), raster.end(), [](uint8_t b) { return b == 255; });
}

void ktv_bitmask::upload_all() {
  if (!texture_) return;  // filled when it is made
  upload_region(0, 0, width_, height_);
}

// ---- painting ----

void ktv_bitmask::paint_dab(double u, double v) {
  if (raster.empty()) return;
  if (std::fabs(u + 1) <= DBL_EPSILON && std::fabs(v + 1) <= DBL_EPSILON) return;
  const int s = std::max(pen_size, 1);
  const int w = width_, h = height_;
  // Lower corner of the pen's square in pixels. With a width of 1920, u = 0.5 and a pen of 150,
  // the square starts at 960 - 75 = 885 and ends at 1034. The 64-bit type also carries the pixel
  // offset computed in the loop.
  const auto x0 = static_cast<int64_t>(std::trunc(w * u - s * 0.5));
  const auto y0 = static_cast<int64_t>(std::trunc(h * v - s * 0.5));
  // Distance from the square's first pixel to its centre: 74.5 for a pen of 150, and 0 for a pen
  // of 1.
  const double c = static_cast<double>(s - 1) / 2;
  const bool cross_tool = tool == BITMASK_CROSSHAIR || tool == BITMASK_CROSSHAIR_COMMENT;
  const auto centre = static_cast<int>(std::trunc(c));
  for (int j = 0; j < s; ++j) {
    const int64_t y = y0 + j;
    if (y < 0 || y > h - 1) continue;
    for (int i = 0; i < s; ++i) {
      const int64_t x = x0 + i;
      if (x < 0 || x > w - 1) continue;
      uint8_t* px = &raster[static_cast<size_t>((y * w + x) * 4)];
      const int old = px[0];
      int fresh = old;
      if (cross_tool) {
        // Only the middle row and column take the brightness, which gives lines one pixel wide;
        // for a pen of 150 that is index 74.
        if (i == centre || j == centre) fresh = brightness;
      } else {
        // a is the share of the old grey that is kept. Pen weight sets its lower bound: at 100 the
        // centre is fully replaced, at 30 at least 0.7 of the old value stays. A pen of one pixel
        // uses this value as it is, since dividing by c would fail.
        double a = 1.0 - pen_weight * 0.01;
        if (c > 0) {
          // The distance is capped at the radius, so the corners of the square count as rim and
          // keep their old value.
          const double d = std::min(std::sqrt((c - i) * (c - i) + (c - j) * (c - j)), c);
          const double sn = std::sin((d / c) * std::numbers::pi - std::numbers::pi / 2);
          // sn runs from -1 at the centre to 1 at the rim, so t runs from 0 to 1. Halfway out the
          // base is 0.5: sharpness 10 keeps 0.5 of the old value, sharpness 100 about 0.001, which
          // pushes the soft edge outwards.
          const double t = std::pow(sn * 0.5 + 0.5, sharpness * 0.1);
          a = t > 1 ? 1.0 : std::max(1.0 - pen_weight * 0.01, t);
        }
        // With brightness 0, an old value of 255 and a = 0.5 the result is 127.5, cut to 127.
        // Repeated dabs over one spot therefore build up towards the brightness.
        fresh = static_cast<int>(std::trunc(brightness * (1 - a) + old * a));
      }
      // The old grey was read from the blue byte and goes to all three colours, so the covered
      // square becomes grey. Alpha is not touched.
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::clamp(fresh, 0, 255));
    }
  }
  // Only the changed square goes to the texture.
  const int64_t left = std::clamp<int64_t>(x0, 0, w), bottom = std::clamp<int64_t>(y0, 0, h);
  // Clamping both edges trims the upload to the mask: a square from -20 with a pen of 150 uploads
  // columns 0 to 129. Wholly outside, both edges meet and the size is 0.
  const int64_t right = std::clamp<int64_t>(x0 + s, 0, w), top = std::clamp<int64_t>(y0 + s, 0, h);
  upload_region(static_cast<int>(left), static_cast<int>(bottom), static_cast<int>(right - left),
                static_cast<int>(top - bottom));
}

void ktv_bitmask::release(double u, double v, double x, double y, double screen_width) {
  const bool on_mask = !(std::fabs(u + 1) <= DBL_EPSILON && std::fabs(v + 1) <= DBL_EPSILON);
  switch (tool) {
    case BITMASK_BRUSH:
      // The stroke's dabs are painted by the pointer events (also the release's last one).
      store_undo_step(UNDO_MODE_NORMAL);
      break;
    case BITMASK_CROSSHAIR:
      // paint_dab() does its own test for a pointer off the mask; the undo step is stored in
      // either case.
      paint_dab(u, v);
      store_undo_step(UNDO_MODE_NORMAL);
      break;
    case BITMASK_CROSSHAIR_COMMENT:
      paint_dab(u, v);
      // A comment off the mask would be drawn where nobody sees it.
      if (on_mask) {
        comment_text = crosshair_comment();
        draw_comment(u, v);
      }
      store_undo_step(UNDO_MODE_NORMAL);
      break;
    case BITMASK_POLYGON: {
      // Closing is tested before the mask test, so a release near the first corner closes the
      // polygon even beside the mask. A width of 0 would divide by zero and skips the test.
      if (!polygon_mask_points.empty() && screen_width > 0) {
        const double dx = polygon_view_points.front().first - x, dy = polygon_view_points.front().second - y;
        // Pointer positions are fractions of the painter's width, so 40 pixels are converted
        // first: at 800 pixels wide the limit is 0.05. The closing release itself adds no corner.
        if (std::sqrt(dx * dx + dy * dy) < 40.0 / screen_width) {
          fill_polygon();
          store_undo_step(UNDO_MODE_NORMAL);
          break;
        }
      }
      // A release beside the mask adds no corner.
      if (!on_mask) break;
      // Both lists grow and are cleared together: the test for an open polygon looks at the mask
      // points but then reads the first view point.
      polygon_mask_points.emplace_back(u, v);
      polygon_view_points.emplace_back(x, y);
      break;
    }
    default:
      break;
  }
}

void ktv_bitmask::fill_polygon() {
  std::vector<std::pair<float, float>> corners, triangles;
  for (const auto& [u, v] : polygon_mask_points) corners.emplace_back(static_cast<float>(u), static_cast<float>(v));
  triangulate_polygon(corners, triangles);
  // Cleared before the test for triangles, so a polygon that yields none is dropped as well
  // instead of staying open.
  clear_polygon();
  if (triangles.empty()) return;
  const float grey = static_cast<float>(std::clamp(brightness, 0, 255)) / 255.0f;
  render_into_mask([&] {
    gl_set_color(grey, grey, grey, 1);
    glBegin(GL_TRIANGLES);
    for (const auto& [x, y] : triangles) glVertex2f(x, y);
    glEnd();
  });
}

void ktv_bitmask::draw_comment(double u, double v) {
  const int canvas_width = g_canvas_width.load();
  // The canvas width is a divisor below, so nothing is drawn before it is known.
  if (!g_glfont || canvas_width <= 0 || comment_text.empty()) return;
  const float grey = static_cast<float>(std::clamp(brightness, 0, 255)) / 255.0f;
  // The font places its text at the modelview's origin in interface units.
  const double sx = 17.0 * width_ / canvas_width, sy = sx * height_ / std::max(width_, 1);
  render_into_mask([&] {
    const ktv_gl_enable_scope blend(GL_BLEND, true);
    const ktv_gl_blend_func_scope over(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_translate(static_cast<float>(sx * u), static_cast<float>(sy * v), 0);
    gl_set_color(grey, grey, grey, 1);
    g_glfont->draw_text(comment_text, static_cast<int>(glfont_size_medium()));
  });
}

// Draws the current mask into a temporary texture, runs the step over it and reads the result
// back, so the raster stays the master copy. Matrices, viewport and framebuffer are put back at
// the end; the shader program and the rectangle texture binding are not, so a caller must set its
// own again.
void ktv_bitmask::render_into_mask(const std::function<void()>& step) {
  // Also sends a pending raster change to the texture first; without that the read-back would
  // overwrite it with older pixels.
  const GLuint mask = get_mask_texture();
  if (!mask) return;
  ktv_gl_modelview_scope modelview;
  ktv_gl_projection_scope projection;
  const std::array<float, 4> viewport = gl_get_viewport();
  GLint previous_framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
  ktv_gl_framebuffer framebuffer;
  ktv_gl_texture target;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.create());
  glBindTexture(GL_TEXTURE_RECTANGLE, target.create());
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The target has no alpha channel, so GL supplies full alpha on reading and blending in the step
  // cannot make the mask transparent.
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB, width_, height_, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target.get(), 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  gl_matrix_mode_projection();
  gl_load_identity();
  // The unit square covers the mask with y = 0 at raster row 0, so steps can use mask coordinates
  // directly as vertices.
  gl_ortho(0, 1, 0, 1, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_set_viewport_i(0, 0, width_, height_);
  glUseProgram(0);
  {
    // The mask as it is, then the drawing over it.
    const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    const ktv_gl_enable_scope rectangle(GL_TEXTURE_RECTANGLE, true);
    glBindTexture(GL_TEXTURE_RECTANGLE, mask);
    // The texture is multiplied by the current colour, so anything but white would darken the mask
    // with each pass.
    gl_set_color(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(static_cast<float>(width_), 0);
    glVertex2f(1, 0);
    glTexCoord2f(static_cast<float>(width_), static_cast<float>(height_));
    glVertex2f(1, 1);
    glTexCoord2f(0, static_cast<float>(height_));
    glVertex2f(0, 1);
    glEnd();
  }
  {
    const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    // Texturing is off for the step so that its plain colour is what lands in the mask.
    const ktv_gl_enable_scope no_rectangle(GL_TEXTURE_RECTANGLE, false);
    const ktv_gl_enable_scope no_2d(GL_TEXTURE_2D, false);
    step();
  }
  glBindTexture(GL_TEXTURE_RECTANGLE, target.get());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Fills exactly width_ * height_ * 4 bytes, the size of the raster; rows of four-byte pixels
  // need no padding at this alignment.
  glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, raster.data());
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
  framebuffer.reset();
  target.reset();
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  upload_all();
}

bool ktv_bitmask::imgui_panel() {
  // The combo box writes the chosen index straight into the tool, so this order must match the
  // values of t_bitmask_tool.
  static const char* const kTools[] = {"Brush", "Crosshair", "Crosshair with comment", "Polygon"};
  std::vector<std::string> names;
  for (const char* t : kTools) names.push_back(translated(t));
  // These pointers refer into the strings above, so they are collected once that list is complete;
  // growing it later could move the strings.
  std::vector<const char*> items;
  for (const std::string& n : names) items.push_back(n.c_str());
  ImGui::PushItemWidth(100.0f * main_window_scale_factor());
  ImGui::Combo((translated("Pen") + "##474").c_str(), &tool, items.data(), static_cast<int>(items.size()));
  if (tool != BITMASK_POLYGON) ImGui::DragInt((translated("Pen size") + "##484").c_str(), &pen_size, 1, 1, 400, "%d");
  ImGui::DragInt((translated("Brightness") + "##485").c_str(), &brightness, 1, 0, 255, "%d");
  if (tool == BITMASK_BRUSH) {
    ImGui::DragInt((translated("Pen weight") + "##486").c_str(), &pen_weight, 1, 1, 100, "%d");
    ImGui::DragInt((translated("Sharpness") + "##487").c_str(), &sharpness, 1, 1, 100, "%d");
  }
  if (tool == BITMASK_CROSSHAIR_COMMENT) {
    // The setting travels in show archives: copied with a bound.
    char buffer[kCommentBytes];
    ktv::copy_utf8_bounded(buffer, sizeof buffer, crosshair_comment());
    // The text is stored only on Enter. The buffer holds 63 bytes and a terminator.
    if (ImGui::InputText("Comment", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
      ktv_singleton_ref<ktv_configuration> config;
      config->set_string("/keystone/", "crosshair_comment", buffer);
    }
  }
  if (ImGui::Button((translated("Import") + "##499").c_str())) load(false);
  ImGui::SameLine();
  if (ImGui::Button((translated("Export") + "##505").c_str())) save_as();
  if (ImGui::Button((translated("Reset") + "##510").c_str())) reset();
  ImGui::PopItemWidth();
  return true;
}

// ---- record ----

void ktv_bitmask::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Bitmask");
  e.SetAttribute("width", width_);
  e.SetAttribute("height", height_);
  if (!raster.empty()) xml_write_lzf_base64(raster.size(), raster.data(), "data", e);
  if (element_) element_->save_xml(&e);
  // TinyXML inserts a copy, so the element has to be complete, data and child included, before
  // this line.
  parent->InsertEndChild(e);
}

void ktv_bitmask::load_xml(const TiXmlElement* root, uint32_t /*load_tag*/) {
  if (!root) return;
  const TiXmlElement* record = root->FirstChildElement("Bitmask");
  if (!record) return;
  try {
    int w = 0, h = 0;
    record->QueryIntAttribute("width", &w);
    record->QueryIntAttribute("height", &h);
    // A size the record cannot back is refused before any raster is made.
    const std::string refusal = bitmask_record_size_refusal(w, h, record->Attribute("data"));
    if (!refusal.empty()) {
      KTV_ERROR(refusal);
      // A refused size continues as 0 x 0: resize() then leaves the painter without a raster, but
      // the element below is still read.
      w = h = 0;
    }
    if (resize(w, h)) {
      xml_read_lzf_base64(raster.size(), raster.data(), "data", *record);
      // The raster was changed behind the texture, so the next get_mask_texture() sends all of it.
      texture_stale_ = true;
      upload_all();
    }
    // Read after resize(), which replaces the element and would discard the loaded warp.
    if (const TiXmlElement* base = record->FirstChildElement("Keystone2Element")) {
      if (element_) {
        element_->load_xml(base, static_cast<uint32_t>(frame_clock_millis32()));
        // The mask is kept at full opacity whatever the record says.
        element_->fopacity = 1.0f;
      }
    }
  } catch (const std::exception& e) {
    // Errors end here with a log entry, so a damaged mask record does not stop the caller's
    // loading.
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("M008: Cannot load keystone2 bitmask");
  }
}

// ---- pictures ----

namespace {

// Lets the picture functions return at any point without leaking a FreeImage bitmap.
struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

}  // namespace

bool ktv_bitmask::save_file(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN) {
    KTV_ERROR("unknown image format ");
    return false;
  }
  if (raster.empty()) return false;
  bitmap_ptr bitmap(FreeImage_Allocate(width_, height_, 32));
  if (!bitmap) return false;
  // FreeImage keeps rows bottom up: raster row 0 becomes the bottom row, as in the texture.
  for (int y = 0; y < height_; ++y)
    std::memcpy(FreeImage_GetScanLine(bitmap.get(), y), raster.data() + static_cast<size_t>(y) * width_ * 4,
                static_cast<size_t>(width_) * 4);
  return FreeImage_Save(format, bitmap.get(), path.c_str(), 0) == TRUE;
}

bool ktv_bitmask::load_file(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN) {
    KTV_ERROR("unknown image format ");
    // The answer is true although nothing was imported; the log has the reason, and raster and
    // history are unchanged.
    return true;
  }
  std::string why;
  const t_picture_bitmap loaded = load_bounded_picture(format, path, why);
  if (!loaded || raster.empty()) {
    if (!loaded) KTV_ERROR(why);
    return true;
  }
  bitmap_ptr wide(FreeImage_ConvertTo32Bits(loaded.get()));
  // Stretched to the mask's size without regard to its proportions. A failed conversion gives null
  // here too, so one test covers both steps.
  bitmap_ptr scaled(wide ? FreeImage_Rescale(wide.get(), width_, height_, FILTER_BILINEAR) : nullptr);
  if (!scaled) {
    KTV_ERROR("cannot open image format ");
    return true;
  }
  for (int y = 0; y < height_; ++y)
    std::memcpy(raster.data() + static_cast<size_t>(y) * width_ * 4, FreeImage_GetScanLine(scaled.get(), y),
                static_cast<size_t>(width_) * 4);
  upload_all();
  store_undo_step(UNDO_MODE_NORMAL);
  return true;
}

// ---- history ----

t_bitmask_undo ktv_bitmask::get_state() {
  // A state holds pixels only, neither the mask's size nor its element. Without a raster it stays
  // empty, and set_state() ignores it.
  t_bitmask_undo state;
  if (raster.empty()) return state;
  try {
    // LZF's worst case: one byte more in 32, plus a little.
    const size_t room = raster.size() + raster.size() / 32 + 64;
    // The buffer only grows, so repeated undo steps do not allocate it again. A 1920 x 1080 mask
    // needs 8,294,400 + 259,200 + 64 bytes.
    if (scratch_.size() < room) scratch_.resize(room);
    // The output limit is one byte below the raster's size, so LZF answers 0 unless packing saves
    // something.
    const unsigned packed = lzf_compress(raster.data(), static_cast<unsigned>(raster.size()), scratch_.data(),
                                         static_cast<unsigned>(raster.size() - 1));
    if (packed == 0) {
      // Does not compress: kept as it is, so that undo still restores it.
      state.data = std::make_shared<std::vector<uint8_t>>(raster);
      state.raw = true;
    } else {
      state.data = std::make_shared<std::vector<uint8_t>>(scratch_.begin(), scratch_.begin() + packed);
    }
    state.length = static_cast<int64_t>(state.data->size());
  } catch (const std::bad_alloc&) {
    KTV_INFO("M009: Cannot store keystone2 bitmask undo: no memory left");
    state = {};
  }
  return state;
}

void ktv_bitmask::set_state(t_bitmask_undo state) {
  if (!state.data) return;
  if (state.raw) {
    // A raw state from a mask of another size is ignored, since it would no longer match width_
    // and height_.
    if (state.data->size() == raster.size()) raster = *state.data;
  } else if (!state.data->empty() && !raster.empty()) {
    // The raster's size bounds the output, so a state packed from a larger mask cannot write past
    // the end.
    lzf_decompress(state.data->data(), static_cast<unsigned>(state.data->size()), raster.data(),
                   static_cast<unsigned>(raster.size()));
  }
  // Defers the upload: the next get_mask_texture() sends the restored raster, so undo needs no GL
  // context here.
  texture_stale_ = true;
  upload_all();
}
