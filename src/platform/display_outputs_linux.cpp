#include "platform/display_outputs.h"

#include "platform/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace ktv::platform {
namespace {

struct display_closer {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct xfree {
  void operator()(void* p) const { XFree(p); }
};

int mode_refresh_hz(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(mode.dotClock) / (mode.hTotal * lines)));
}

// Fills the mode size and refresh rate of a monitor from the CRTC of its first output.
void read_mode(Display* display, XRRScreenResources* resources, const XRRMonitorInfo& monitor,
               display_output& out) {
  if (monitor.noutput < 1 || !resources) return;
  XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0]);
  if (!output) return;
  const RRCrtc crtc_id = output->crtc;
  XRRFreeOutputInfo(output);
  if (!crtc_id) return;
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, crtc_id);
  if (!crtc) return;
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    if (mode.id != crtc->mode) continue;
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
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
      !XRRQueryVersion(display.get(), &major, &minor) || (major < 1 || (major == 1 && minor < 5))) {
    return outputs;
  }
  const Window root = DefaultRootWindow(display.get());
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display.get(), root, True, &count);
  if (!monitors) return outputs;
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
    out.mode_width = m.width;
    out.mode_height = m.height;
    read_mode(display.get(), resources, m, out);
    outputs.push_back(std::move(out));
  }
  if (resources) XRRFreeScreenResources(resources);
  XRRFreeMonitors(monitors);
  return outputs;
}

const display_output* output_at_point(const std::vector<display_output>& outputs, int x, int y) {
  const display_output* nearest = nullptr;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const auto& o : outputs) {
    // Distance from the point to the rectangle along each axis; 0 inside.
    const int64_t dx = x < o.x ? int64_t(o.x) - x : (x >= o.x + o.width ? int64_t(x) - (o.x + o.width - 1) : 0);
    const int64_t dy = y < o.y ? int64_t(o.y) - y : (y >= o.y + o.height ? int64_t(y) - (o.y + o.height - 1) : 0);
    const int64_t d = dx * dx + dy * dy;
    if (d == 0) return &o;
    if (d < best) {
      best = d;
      nearest = &o;
    }
  }
  return nearest;
}

}  // namespace ktv::platform
