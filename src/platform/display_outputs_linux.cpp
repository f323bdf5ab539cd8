/*
 * Reads the monitors and output configuration of the X server through XRandR, and can make a
 * stored configuration current. The functions that ask the server each open their own connection
 * and close it on return, so nothing is kept between calls and all ids are read anew. The
 * configuration code describes CRTCs in two parallel lists, one as they are and one as they shall
 * be. apply_randr_configuration fills the second completely before it changes anything, then hands
 * both to switch_to while it holds the server grab.
 */
#include "platform/display_outputs.h"

#include "platform/x11_display.h"
#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace ktv::platform {
namespace {

// A unique_ptr does not run its deleter on null, so a failed open never reaches XCloseDisplay.
struct display_closer {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct xfree {
  void operator()(void* p) const { XFree(p); }
};

// The rate is the pixel clock divided by the pixels of a whole frame, blanking included: 148500000
// / (2200 * 1125) gives 60. Double scan sends every line twice and interlace half the lines per
// field, so the line count is adjusted first. Zero totals give 0 instead of a division by zero.
int mode_refresh_hz(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(mode.dotClock) / (mode.hTotal * lines)));
}

// Fills the mode size and refresh rate of a monitor from the CRTC of its first output.
void read_mode(Display* display, XRRScreenResources* resources, const XRRMonitorInfo& monitor, display_output& out) {
  // Each early return leaves out as the caller filled it, with the rectangle as the mode size and
  // 0 as the rate.
  if (monitor.noutput < 1 || !resources) return;
  XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0]);
  if (!output) return;
  // The id is copied because the output info is freed on the next line.
  const RRCrtc crtc_id = output->crtc;
  XRRFreeOutputInfo(output);
  if (!crtc_id) return;
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, crtc_id);
  if (!crtc) return;
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    if (mode.id != crtc->mode) continue;
    // This is the size before rotation: a 1920x1080 mode turned by 90 degrees keeps 1920x1080 here
    // while the monitor's rectangle is 1080x1920.
    out.mode_width = static_cast<int>(mode.width);
    out.mode_height = static_cast<int>(mode.height);
    out.refresh_hz = mode_refresh_hz(mode);
    break;
  }
  XRRFreeCrtcInfo(crtc);
}

}  // namespace

std::vector<display_output> list_display_outputs() {
  std::vector<display_output> outputs;
  std::unique_ptr<Display, display_closer> display(open_x_display());
  if (!display) return outputs;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Monitor objects came with RandR 1.5, so a server with 1.4 ends here with an empty list,
  // although the configuration functions below accept it.
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) || !XRRQueryVersion(display.get(), &major, &minor) ||
      (major < 1 || (major == 1 && minor < 5))) {
    return outputs;
  }
  const Window root = DefaultRootWindow(display.get());
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo* monitors = XRRGetMonitors(display.get(), root, True, &count);
  if (!monitors) return outputs;
  // The Current variant returns what the server already knows and does not make it probe the
  // connectors again, which can be slow. Null is allowed: read_mode then keeps the fallback
  // values.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display.get(), root);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    display_output out;
    if (char* name = XGetAtomName(display.get(), m.name)) {
      out.name = name;
      XFree(name);
    }
    out.x = m.x;
    out.y = m.y;
    out.width = m.width;
    out.height = m.height;
    // The fallback must be set before read_mode, which overwrites it only when it finds the mode.
    out.mode_width = m.width;
    out.mode_height = m.height;
    read_mode(display.get(), resources, m, out);
    outputs.push_back(std::move(out));
  }
  if (resources) XRRFreeScreenResources(resources);
  XRRFreeMonitors(monitors);
  return outputs;
}

// The result points into outputs and is valid only as long as that vector is unchanged. With equal
// distances the earlier output wins.
const display_output* output_at_point(const std::vector<display_output>& outputs, int x, int y) {
  const display_output* nearest = nullptr;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const auto& o : outputs) {
    // Distance from the point to the rectangle along each axis; 0 inside.
    const int64_t dx = x < o.x ? int64_t(o.x) - x : (x >= o.x + o.width ? int64_t(x) - (o.x + o.width - 1) : 0);
    // The last pixel inside is y + height - 1, so a point just past the edge has distance 1: for a
    // monitor at 0 with height 1080, a y of 1080 gives 1080 - 1079.
    const int64_t dy = y < o.y ? int64_t(o.y) - y : (y >= o.y + o.height ? int64_t(y) - (o.y + o.height - 1) : 0);
    const int64_t d = dx * dx + dy * dy;
    // Where rectangles overlap, as with mirrored monitors, the first in the list is taken.
    if (d == 0) return &o;
    if (d < best) {
      best = d;
      nearest = &o;
    }
  }
  return nearest;
}

namespace {

// The same calculation as mode_refresh_hz, but fine enough to tell 59.94 Hz (59940) from 60 Hz
// (60000), which both round to 60 there.
uint32_t mode_refresh_mhz(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines <= 0) return 0;
  return static_cast<uint32_t>(std::lround(static_cast<double>(mode.dotClock) * 1000.0 / (mode.hTotal * lines)));
}

// The result points into res and must not be used after res is freed.
const XRRModeInfo* find_mode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i) {
    if (res->modes[i].id == id) return &res->modes[i];
  }
  return nullptr;
}

// The value is a bit mask that may also carry reflection bits, so the rotation is tested by mask
// and not by equality.
bool rotated_sideways(uint16_t rotation) { return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

// An X connection with RandR 1.2 or later, or null.
std::unique_ptr<Display, display_closer> open_randr_display() {
  std::unique_ptr<Display, display_closer> display(open_x_display());
  if (!display) return display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) || !XRRQueryVersion(display.get(), &major, &minor) ||
      (major < 1 || (major == 1 && minor < 2))) {
    display.reset();
  }
  return display;
}

struct resources_closer {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};

// One CRTC as it is or as it shall be.
struct crtc_state {
  RRCrtc crtc = 0;
  RRMode mode = 0;
  int x = 0, y = 0;
  Rotation rotation = RR_Rotate_0;
  // Empty means the CRTC is off, whatever mode and place say.
  std::vector<RROutput> outputs;
  bool operator==(const crtc_state&) const = default;
};

// The list has one entry per CRTC in the order of res->crtcs, even when the info cannot be read;
// such an entry counts as off. switch_to relies on this, as it pairs two lists by index.
std::vector<crtc_state> read_crtcs(Display* display, XRRScreenResources* res) {
  std::vector<crtc_state> crtcs;
  for (int i = 0; i < res->ncrtc; ++i) {
    crtc_state state;
    state.crtc = res->crtcs[i];
    if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, res, res->crtcs[i])) {
      state.mode = info->mode;
      state.x = info->x;
      state.y = info->y;
      state.rotation = info->rotation;
      if (info->mode) state.outputs.assign(info->outputs, info->outputs + info->noutput);
      XRRFreeCrtcInfo(info);
    }
    crtcs.push_back(std::move(state));
  }
  return crtcs;
}

// A state without outputs switches the CRTC off, for which RandR wants no mode and no outputs. A
// failure can come in two ways, as an X error or as a status other than success, so both are
// checked.
bool set_crtc(Display* display, XRRScreenResources* res, const crtc_state& state) {
  x11_error_trap trap(display);
  const Status status =
      XRRSetCrtcConfig(display, res, state.crtc, CurrentTime, state.x, state.y,
                       state.outputs.empty() ? None : state.mode, state.outputs.empty() ? RR_Rotate_0 : state.rotation,
                       state.outputs.empty() ? nullptr : const_cast<RROutput*>(state.outputs.data()),
                       static_cast<int>(state.outputs.size()));
  return !trap.caught() && status == RRSetConfigSuccess;
}

bool set_screen_size(Display* display, Window root, int width, int height) {
  const int screen = DefaultScreen(display);
  // The physical size keeps the server's current pixel density.
  const double dpi_x = DisplayWidthMM(display, screen) > 0
                           ? DisplayWidth(display, screen) * 25.4 / DisplayWidthMM(display, screen)
                           : 96.0;
  const double dpi_y = DisplayHeightMM(display, screen) > 0
                           ? DisplayHeight(display, screen) * 25.4 / DisplayHeightMM(display, screen)
                           : 96.0;
  x11_error_trap trap(display);
  XRRSetScreenSize(display, root, width, height, std::max(1, static_cast<int>(std::lround(width * 25.4 / dpi_x))),
                   std::max(1, static_cast<int>(std::lround(height * 25.4 / dpi_y))));
  return !trap.caught();
}

// The CRTC's rectangle fits into a screen of that size.
bool fits(const XRRScreenResources* res, const crtc_state& state, int width, int height) {
  if (state.outputs.empty()) return true;
  const XRRModeInfo* mode = find_mode(res, state.mode);
  if (!mode) return false;
  // A sideways rotation swaps the sides: a 1920x1080 mode takes up 1080x1920 of the screen.
  const int w = static_cast<int>(rotated_sideways(state.rotation) ? mode->height : mode->width);
  const int h = static_cast<int>(rotated_sideways(state.rotation) ? mode->width : mode->height);
  return state.x >= 0 && state.y >= 0 && state.x + w <= width && state.y + h <= height;
}

// Switches off what must change or does not fit, sets the screen size, then sets the wanted CRTCs.
bool switch_to(Display* display, Window root, XRRScreenResources* res, const std::vector<crtc_state>& now,
               const std::vector<crtc_state>& wanted, int width, int height) {
  // This pass must come first: the server refuses a screen size that would cut off an active CRTC,
  // and an output has to leave its old CRTC before another can drive it. now and wanted must list
  // the same CRTCs in the same order.
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i].outputs.empty() || (now[i] == wanted[i] && fits(res, now[i], width, height))) continue;
    crtc_state off = now[i];
    off.outputs.clear();
    if (!set_crtc(display, res, off)) return false;
  }
  const int screen = DefaultScreen(display);
  if ((DisplayWidth(display, screen) != width || DisplayHeight(display, screen) != height) &&
      !set_screen_size(display, root, width, height)) {
    return false;
  }
  for (size_t i = 0; i < now.size(); ++i) {
    // The unchanged CRTCs skipped here are those the first pass left running, so they show their
    // picture without interruption.
    if (wanted[i].outputs.empty() || (now[i] == wanted[i] && fits(res, now[i], width, height))) continue;
    if (!set_crtc(display, res, wanted[i])) return false;
  }
  return true;
}

}  // namespace

int read_randr_configuration(std::vector<randr_output_config>& active) {
  // Cleared before anything can fail, so a failed call leaves an empty list and not old entries.
  active.clear();
  auto display = open_randr_display();
  if (!display) return kRandrNoDisplay;
  std::unique_ptr<XRRScreenResources, resources_closer> res(
      XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
  if (!res) return kRandrNoDisplay;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display.get(), res.get(), res->outputs[i]);
    if (!output) continue;
    randr_output_config config;
    config.output.assign(output->name, static_cast<size_t>(std::max(output->nameLen, 0)));
    config.output_id = static_cast<uint32_t>(res->outputs[i]);
    config.crtc_id = static_cast<uint32_t>(output->crtc);
    XRRFreeOutputInfo(output);
    // An output without a CRTC shows nothing, even if a monitor is plugged in, and is not part of
    // the configuration.
    if (!config.crtc_id) continue;
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display.get(), res.get(), config.crtc_id);
    if (!crtc) continue;
    const XRRModeInfo* mode = crtc->mode ? find_mode(res.get(), crtc->mode) : nullptr;
    if (mode) {
      config.x = crtc->x;
      config.y = crtc->y;
      config.mode_id = static_cast<uint32_t>(mode->id);
      config.mode_width = mode->width;
      config.mode_height = mode->height;
      config.refresh_mhz = mode_refresh_mhz(*mode);
      config.rotation = crtc->rotation;
      active.push_back(std::move(config));
    }
    XRRFreeCrtcInfo(crtc);
  }
  return kRandrDone;
}

int apply_randr_configuration(const std::vector<randr_output_config>& active) {
  auto display = open_randr_display();
  if (!display) return kRandrNoDisplay;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  std::unique_ptr<XRRScreenResources, resources_closer> res(XRRGetScreenResourcesCurrent(d, root));
  if (!res) return kRandrNoDisplay;

  // The plan: every stored output found by name, a mode of its size and rate, a CRTC that can drive it.
  const std::vector<crtc_state> now = read_crtcs(d, res.get());
  std::vector<crtc_state> wanted = now;
  // The plan starts with every CRTC off; outputs that no entry of active names therefore end up
  // switched off.
  for (auto& w : wanted) w.outputs.clear();
  int width = 0, height = 0;
  for (const randr_output_config& config : active) {
    XRROutputInfo* info = nullptr;
    RROutput output_id = 0;
    // The loop stops at the first matching name. Its info stays allocated for the mode and CRTC
    // search below, while the others are freed at once.
    for (int i = 0; i < res->noutput && !info; ++i) {
      XRROutputInfo* candidate = XRRGetOutputInfo(d, res.get(), res->outputs[i]);
      if (candidate &&
          std::string(candidate->name, static_cast<size_t>(std::max(candidate->nameLen, 0))) == config.output) {
        info = candidate;
        output_id = res->outputs[i];
      } else if (candidate) {
        XRRFreeOutputInfo(candidate);
      }
    }
    if (!info) return kRandrNoMatch;
    RRMode mode = 0;
    // Only modes the output itself lists are considered. The rate may differ by up to 500
    // thousandths of a hertz, so 59940 satisfies a stored 60000 and 50000 does not.
    for (int m = 0; m < info->nmode && !mode; ++m) {
      const XRRModeInfo* candidate = find_mode(res.get(), info->modes[m]);
      if (candidate && candidate->width == config.mode_width && candidate->height == config.mode_height &&
          std::abs(static_cast<int64_t>(mode_refresh_mhz(*candidate)) - config.refresh_mhz) <= 500) {
        mode = candidate->id;
      }
    }
    // now.size() stands for no CRTC found.
    size_t slot = now.size();
    for (int c = 0; c < info->ncrtc; ++c) {
      for (size_t k = 0; k < now.size(); ++k) {
        if (now[k].crtc != info->crtcs[c] || !wanted[k].outputs.empty()) continue;
        // The first free CRTC is taken, but the stored one replaces it if it is free and can drive
        // the output. With 63 and 64 possible and 64 stored, slot goes to 63 first and then to 64.
        if (slot == now.size() || now[k].crtc == config.crtc_id) slot = k;
      }
    }
    XRRFreeOutputInfo(info);
    if (!mode || slot == now.size()) return kRandrNoMatch;
    crtc_state& target = wanted[slot];
    target.mode = mode;
    target.x = config.x;
    target.y = config.y;
    target.rotation = config.rotation ? config.rotation : RR_Rotate_0;
    target.outputs = {output_id};
    const int w = static_cast<int>(rotated_sideways(config.rotation) ? config.mode_height : config.mode_width);
    const int h = static_cast<int>(rotated_sideways(config.rotation) ? config.mode_width : config.mode_height);
    // Added in 64 bits, since a large stored place plus the mode size could overflow an int.
    const int64_t right = int64_t(config.x) + w, bottom = int64_t(config.y) + h;
    if (config.x < 0 || config.y < 0 || right > INT32_MAX || bottom > INT32_MAX) return kRandrScreenTooLarge;
    // The screen must enclose all outputs: two 1920 wide ones at x 0 and 1920 give a width of
    // 3840.
    width = std::max(width, static_cast<int>(right));
    height = std::max(height, static_cast<int>(bottom));
  }
  // An empty configuration would switch off every output, so it is turned down before any change.
  if (active.empty()) return kRandrNoMatch;
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  if (!XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h)) return kRandrNoDisplay;
  if (width > max_w || height > max_h) return kRandrScreenTooLarge;
  // A small layout is raised to the server's minimum; the outputs keep their places and the rest
  // of the screen stays unused.
  width = std::max(width, min_w);
  height = std::max(height, min_h);

  const int screen = DefaultScreen(d);
  const int old_width = DisplayWidth(d, screen), old_height = DisplayHeight(d, screen);
  // The grab keeps other clients from acting on the server between the single steps.
  XGrabServer(d);
  bool done = switch_to(d, root, res.get(), now, wanted, width, height);
  if (!done) {
    // Back to the state before: whatever was changed is set again as it was.
    std::vector<crtc_state> current = read_crtcs(d, res.get());
    switch_to(d, root, res.get(), current, now, old_width, old_height);
  }
  XUngrabServer(d);
  // Sends the ungrab and waits until the server has handled it.
  XSync(d, False);
  return done ? kRandrDone : kRandrRefused;
}

}  // namespace ktv::platform
