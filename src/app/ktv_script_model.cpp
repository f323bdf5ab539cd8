/*
 * Gives show scripts their object model: two print functions and proxy classes for ktv, widgets,
 * grabbers, preload clips and the playlist. Installing only hands register_model over; run with a
 * Duktape context, it defines the classes and evaluates two statements that create the global ktv
 * and its playlist. From ktv a script fetches the other proxies, whose natives hold a ktv_wptr
 * that may be empty at a later call. Methods look up their native before they read arguments, and
 * those that act on the show also ask js_may_act.
 */
#include "app/ktv_script_model.h"

#include "app/ktv_show_editor_setup.h"
#include "compositing/ktv_preloadclip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_jsconsole.h"
#include "editor/ktv_editor.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_jsbind.h"
#include "io/ktv_osc.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2element.h"
#include "output/ktv_render.h"
#include "playlist/ktv_playlist.h"
#include "preload/ktv_preloadbank.h"
#include "protocols/ktv_pjlink_passwords.h"
#include "protocols/ktv_pjlink_queue.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetresolver.h"

#include <wx/log.h>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// These names tie together the classes defined in register_model, the objects pushed for them and
// the js_this lookups. The set-up statements spell two of them out as script text, so a rename has
// to be made there too.
constexpr const char* kKtv = "duk_proxy_ktv";
constexpr const char* kWidget = "duk_proxy_widget";
constexpr const char* kGrabber = "duk_proxy_grabber";
constexpr const char* kPreload = "duk_proxy_preload";
constexpr const char* kPlaylist = "duk_proxy_playlist";

// Neither holds data: ktv and the playlist are found through globals at the time of the call, so
// these script objects have nothing that can go stale.
struct t_ktv_native : t_js_native {};
struct t_playlist_native : t_js_native {};
// A script can keep the proxy in a variable longer than the widget exists, so methods read target
// anew at each call and treat an empty one as a missing widget.
struct t_widget_native : t_js_native {
  ktv_wptr<ktv_widget> target;
};
struct t_grabber_native : t_js_native {
  ktv_wptr<ktv_keystone2element> target;
};
struct t_preload_native : t_js_native {
  ktv_wptr<ktv_preloadclip> target;
};

// ---- global functions ----

duk_ret_t print_console(duk_context* ctx) {
  jsconsole_print(js_value_text(ctx, 0) + "\n");
  return 0;
}

duk_ret_t print_statusline(duk_context* ctx) {
  const std::string text = js_value_text(ctx, 0);
  if (g_status_panel) g_status_panel->set_status_text(text);
  return 0;
}

// ---- ktv ----

duk_ret_t ktv_construct(duk_context* ctx) {
  js_construct_native(ctx, kKtv, new t_ktv_native);
  return 0;
}

void render_size(int& width, int& height) {
  width = height = 0;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
}

int32_t out_width() {
  int w = 0, h = 0;
  render_size(w, h);
  return w;
}
int32_t out_height() {
  int w = 0, h = 0;
  render_size(w, h);
  return h;
}
int32_t canvas_width() { return g_canvas_width.load(); }
int32_t canvas_height() { return g_canvas_height.load(); }
// The value is pushed as a signed 32-bit int: a clock of 2147483648 ms, about 24.9 days, reads as
// -2147483648, which a script subtracting two readings has to allow for.
int32_t frame_millis() { return static_cast<int32_t>(static_cast<uint32_t>(frame_clock_millis())); }
int32_t frame_count() { return g_frame_counter.load(); }

// A getter-only property of ktv.
template <int32_t (*Value)()>
duk_ret_t ktv_property(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  duk_push_int(ctx, Value());
  return 1;
}

duk_ret_t ktv_dmx(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32});
  // The first of the two keys is fixed at 0 here, while MIDI and keyboard take both from the
  // script. Values pass through float, so 0.1 arrives in the script as about 0.10000000149.
  duk_push_number(ctx, static_cast<float>(iobase_get_value(g_iodmx, 0, duk_get_int(ctx, 0))));
  return 1;
}
duk_ret_t ktv_midi(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32, t_js_arg::int32});
  duk_push_number(ctx, static_cast<float>(iobase_get_value(g_iomidi, duk_get_int(ctx, 0), duk_get_int(ctx, 1))));
  return 1;
}
duk_ret_t ktv_keyboard(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32, t_js_arg::int32});
  duk_push_number(ctx, static_cast<float>(iobase_get_value(g_iokeyboard, duk_get_int(ctx, 0), duk_get_int(ctx, 1))));
  return 1;
}

// The level is a number 0..1 (the DMX device refuses levels outside), the channel the 0-based index.
duk_ret_t ktv_send_dmx(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32, t_js_arg::float32});
  const int32_t channel = duk_get_int(ctx, 0);
  const float level = static_cast<float>(duk_get_number(ctx, 1));
  // The permission stands first in the &&, so a refused call does not reach the device. The script
  // gets false for a refusal and for a failed send alike.
  duk_push_boolean(ctx, js_may_act("ktv.send_dmx") && io_send_dmx(channel, level));
  return 1;
}
duk_ret_t ktv_send_midi(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32, t_js_arg::int32, t_js_arg::float32});
  const int32_t a = duk_get_int(ctx, 0);
  const int32_t b = duk_get_int(ctx, 1);
  const float value = static_cast<float>(duk_get_number(ctx, 2));
  duk_push_boolean(ctx, js_may_act("ktv.send_midi") && io_send_midi(a, b, 0, value));
  return 1;
}

// The leading number of a text ("12abc" is 12), 0 when it has none.
template <class T>
T leading_number(const std::string& text) {
  // std::from_chars skips neither white space nor a plus sign, so both are stepped over by hand. "
  // +7.5x" gives 7.5 as float and 7 as int32_t. Text without a number, or one too large for T such
  // as 99999999999 for int32_t, leaves value at 0.
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  T value{};
  std::from_chars(text.data() + at, text.data() + text.size(), value);
  return value;
}

size_t osc_mtu_size() {
  ktv_singleton_ref<ktv_configuration> config;
  // Read anew for each message, so a changed setting counts from the next send. The clamp precedes
  // the cast: -1 becomes 64 instead of a huge size_t.
  return static_cast<size_t>(std::clamp(config->get_int("/osc/sending/", "mtu_size", 8192), 64, 65507));
}

// Arguments are host, port, address, tags and then one value for each tag letter, so tags "id"
// need 4 + 2 = 6 arguments. One message in one bundle carries them, and all of it has to fit a
// single buffer.
duk_ret_t ktv_send_osc(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  const duk_idx_t count = duk_get_top(ctx);
  // Registered with DUK_VARARGS, the function gets its arguments neither padded nor cut and has to
  // count them itself. A negative return value makes Duktape throw an error in the script.
  if (count < 5) return -1;
  const std::string host = js_text(ctx, 0);
  const int port = std::clamp(duk_get_int(ctx, 1), 0, 65535);
  const std::string address = js_text(ctx, 2);
  const std::string tags = js_text(ctx, 3);
  if (static_cast<size_t>(count) != tags.size() + 4) return -1;
  // Checked before anything is written, so the switch below meets only these four letters and
  // index stays in step with them.
  for (char tag : tags) {
    if (tag != 'b' && tag != 'c' && tag != 'd' && tag != 'i') return -1;
  }
  const size_t mtu = osc_mtu_size();
  std::vector<char> buffer(mtu);
  std::string failure;
  size_t size = 0;
  try {
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginBundle(static_cast<osc::uint64>(frame_clock_millis()));
    stream << osc::BeginMessage(address.c_str());
    duk_idx_t index = 4;
    for (char tag : tags) {
      // The letters are the script's own and differ from the OSC type tags written: c goes out as
      // a string, d as a 32-bit float, i as a 32-bit integer and b as a blob.
      switch (tag) {
        case 'b': {
          const duk_size_t length = duk_get_length(ctx, index);
          // The length comes from the script, so it is compared with the buffer size before memory
          // is taken: an object claiming 4000000000 elements ends in the error for a full buffer.
          if (length > mtu) throw osc::OutOfBufferMemoryException();
          std::vector<char> blob(length);
          for (duk_size_t k = 0; k < length; ++k) {
            duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(k));
            // Elements are limited to a byte: [7, 300, -5] becomes 7, 255, 0, and an element that
            // is no number counts as 0. Without the pop the value stack would grow by one entry
            // per byte.
            blob[k] = static_cast<char>(std::clamp(duk_get_int(ctx, -1), 0, 255));
            duk_pop(ctx);
          }
          stream << osc::Blob(blob.data(), static_cast<osc::osc_bundle_element_size_t>(blob.size()));
          break;
        }
        case 'c':
          stream << js_text(ctx, index).c_str();
          break;
        case 'd':
          stream << leading_number<float>(js_text(ctx, index));
          break;
        case 'i':
          stream << static_cast<osc::int32>(leading_number<int32_t>(js_text(ctx, index)));
          break;
      }
      ++index;
    }
    stream << osc::EndMessage << osc::EndBundle;
    size = stream.Size();
  } catch (const osc::Exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) return duk_error(ctx, DUK_ERR_RANGE_ERROR, "%s", failure.c_str());
  // Permission is asked only once the message is complete, so wrong arguments raise their error
  // even where sending is refused. Without g_osc the message is dropped and the call returns
  // normally.
  if (g_osc && js_may_act("ktv.send_osc")) g_osc->send_to_host(host, static_cast<uint16_t>(port), buffer.data(), size);
  return 0;
}

// A script's screenshot name: a plain file name in the screenshot folder, or the default name.
bool screenshot_name(const std::string& given, std::string& name) {
  if (given.empty()) {
    name = "ktv_jsscreenshot_" + std::to_string(g_frame_counter.load()) + ".png";
    return true;
  }
  // A separator would let the name point to another folder, and "." and ".." are folders without
  // containing one. A zero byte would cut the name short as a C string. "a..b.png" passes.
  if (given == "." || given == ".." || given.find_first_of("/\\") != std::string::npos ||
      given.find('\0') != std::string::npos) {
    const std::string text = "JS008: screenshot name refused (a plain file name is needed): " + given;
    jsconsole_print(text + "\n");
    KTV_ERROR(text);
    return false;
  }
  name = given;
  return true;
}

duk_ret_t ktv_makescreenshot(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::c_string});
  std::string name;
  if (!js_may_act("ktv.makescreenshot") || !screenshot_name(js_text(ctx, 0), name) || !g_render) return 0;
  int w = 0, h = 0;
  render_size(w, h);
  g_render->request_screenshot(name, 0, 0, w, h, false);
  return 0;
}

duk_ret_t ktv_makesectionscreenshot(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::c_string, t_js_arg::int32, t_js_arg::int32, t_js_arg::int32, t_js_arg::int32});
  std::string name;
  if (!js_may_act("ktv.makesectionscreenshot") || !screenshot_name(js_text(ctx, 0), name) || !g_render) return 0;
  g_render->request_screenshot(name, duk_get_int(ctx, 1), duk_get_int(ctx, 2), duk_get_int(ctx, 3), duk_get_int(ctx, 4),
                               false);
  return 0;
}

duk_ret_t ktv_pjlink(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  // The password may be left out: the store's password for the projector is used then.
  js_check_args(ctx, {t_js_arg::c_string, t_js_arg::c_string});
  std::string command = js_text(ctx, 0);
  std::transform(command.begin(), command.end(), command.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, t_pjlink_command> kCommands[] = {
      {"on", t_pjlink_command::power_on},         {"off", t_pjlink_command::power_off},
      {"avmute_on", t_pjlink_command::avmute_on}, {"avmute_off", t_pjlink_command::avmute_off},
      {"vmute_on", t_pjlink_command::vmute_on},   {"vmute_off", t_pjlink_command::vmute_off}};
  const auto* found =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const auto& c) { return command == c.first; });
  const std::string host = js_text(ctx, 1);
  // An unknown command, an empty host and a refusal all answer false. The permission comes last,
  // so js_may_act is not asked about a call that could not run anyway.
  if (found == std::end(kCommands) || host.empty() || !js_may_act("ktv.pjlink")) {
    duk_push_false(ctx);
    return 1;
  }
  std::string password = js_text(ctx, 2);
  if (password.empty()) password = pjlink_passwords().password_for(host, ktv_pjlink::kDefaultPort);
  duk_push_boolean(ctx, pjlink_queue().submit({host, ktv_pjlink::kDefaultPort, password, found->second}));
  return 1;
}

duk_ret_t ktv_widget_of(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::c_string});
  // A name that resolves to nothing still gives an object, with an empty target, so a script can
  // chain calls and ask isvalid() when it matters.
  auto* native = new t_widget_native;
  {
    ktv_widgetresolver_ref resolver;
    native->target = resolver->resolve(js_text(ctx, 0));
  }
  js_push_native(ctx, kWidget, native);
  return 1;
}

duk_ret_t ktv_grabber_of(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::c_string});
  auto* native = new t_grabber_native;
  if (g_editor) {
    if (ktv_keystone2* keystone = g_editor->get_keystone())
      native->target = keystone->find_element_by_name(js_text(ctx, 0));
  }
  js_push_native(ctx, kGrabber, native);
  return 1;
}

duk_ret_t ktv_preload_of(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_check_args(ctx, {t_js_arg::int32});
  auto* native = new t_preload_native;
  const int32_t number = duk_get_int(ctx, 0);
  // Scripts count clips from 1, the editor from 0: ktv.preload(1) asks for index 0. Zero and
  // negative numbers skip the lookup and give a proxy without a clip.
  if (g_editor && number >= 1) native->target = g_editor->get_preload_clip(number - 1);
  js_push_native(ctx, kPreload, native);
  return 1;
}

duk_ret_t ktv_playlist_of(duk_context* ctx) {
  js_this<t_ktv_native>(ctx, kKtv);
  js_push_native(ctx, kPlaylist, new t_playlist_native);
  return 1;
}

// ---- widget ----

duk_ret_t widget_isvalid(duk_context* ctx) {
  duk_push_boolean(ctx, static_cast<bool>(js_this<t_widget_native>(ctx, kWidget)->target));
  return 1;
}
duk_ret_t widget_getvalue(duk_context* ctx) {
  ktv_widget* w = js_this<t_widget_native>(ctx, kWidget)->target.raw();
  // -1 stands for a missing widget. Where a widget could hold -1 itself, only isvalid() tells the
  // two apart.
  duk_push_number(ctx, w ? static_cast<double>(w->getValue()) : -1.0);
  return 1;
}
duk_ret_t widget_setvalue(duk_context* ctx) {
  auto* native = js_this<t_widget_native>(ctx, kWidget);
  js_check_args(ctx, {t_js_arg::float32});
  const float value = static_cast<float>(duk_get_number(ctx, 0));
  // The widget is tested first, so js_may_act is asked only when there is something to change;
  // animate and setStringValue keep the same order.
  if (ktv_widget* w = native->target.raw(); w && js_may_act("setValue")) w->setValue(value);
  return 0;
}
duk_ret_t widget_animate(duk_context* ctx) {
  auto* native = js_this<t_widget_native>(ctx, kWidget);
  js_check_args(ctx, {t_js_arg::float64, t_js_arg::float64, t_js_arg::float64, t_js_arg::float64, t_js_arg::int32});
  if (ktv_widget* w = native->target.raw(); w && js_may_act("animate")) {
    w->get_animation().start(static_cast<double>(frame_clock_millis()), duk_get_number(ctx, 0), duk_get_number(ctx, 1),
                             duk_get_number(ctx, 2), duk_get_number(ctx, 3),
                             animation_type_of_number(duk_get_int(ctx, 4)));
  }
  return 0;
}
duk_ret_t widget_getstring(duk_context* ctx) {
  ktv_widget* w = js_this<t_widget_native>(ctx, kWidget)->target.raw();
  const std::string text = w ? w->get_label() : std::string();
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}
duk_ret_t widget_setstring(duk_context* ctx) {
  auto* native = js_this<t_widget_native>(ctx, kWidget);
  js_check_args(ctx, {t_js_arg::c_string});
  if (ktv_widget* w = native->target.raw(); w && js_may_act("setStringValue")) w->set_label(js_text(ctx, 0));
  return 0;
}

// ---- grabber ----

std::pair<int32_t, int32_t> grab_size(ktv_keystone2element* e) {
  if (!e) return {0, 0};
  const auto size = e->get_grab_size();
  // Negative sizes become 0 because grabber_getdata turns the sizes into size_t, where -1 would
  // become an enormous count.
  return {std::max(0, size.first), std::max(0, size.second)};
}

duk_ret_t grabber_isvalid(duk_context* ctx) {
  duk_push_boolean(ctx, static_cast<bool>(js_this<t_grabber_native>(ctx, kGrabber)->target));
  return 1;
}
duk_ret_t grabber_sizex(duk_context* ctx) {
  duk_push_number(ctx, grab_size(js_this<t_grabber_native>(ctx, kGrabber)->target.raw()).first);
  return 1;
}
duk_ret_t grabber_sizey(duk_context* ctx) {
  duk_push_number(ctx, grab_size(js_this<t_grabber_native>(ctx, kGrabber)->target.raw()).second);
  return 1;
}
duk_ret_t grabber_getdata(duk_context* ctx) {
  ktv_keystone2element* e = js_this<t_grabber_native>(ctx, kGrabber)->target.raw();
  const auto [w, h] = grab_size(e);
  // Multiplied as size_t because 30000 x 30000 x 4 = 3600000000 no longer fits an int. The check
  // that follows reckons 8 bytes of heap per element: a limit of 64 MiB admits 8388608 bytes, so a
  // 1920 x 1080 picture (8294400) passes and 1920 x 1200 (9216000) raises the error.
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  // Every byte becomes an array element of the script heap: more than the heap can hold fails here.
  if (n > js_heap_limit_bytes() / 8)
    return duk_error(ctx, DUK_ERR_RANGE_ERROR, "grabbed picture too large for the script heap");
  // grab_frame gets no length, so it relies on the buffer having the size reported just before;
  // nothing may change the grab size between the two calls.
  std::vector<uint8_t> bytes(n, 0);
  if (e && n > 0) e->grab_frame(bytes.data());
  duk_push_array(ctx);
  for (size_t i = 0; i < n; ++i) {
    duk_push_int(ctx, bytes[i]);
    // duk_put_prop_index takes the value off the stack, so the array is back on top for the next
    // round and, after the loop, is the return value. A missing grabber gives an empty array.
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
  }
  return 1;
}

// ---- preload ----

ktv_preloadclip* preload_of(duk_context* ctx) { return js_this<t_preload_native>(ctx, kPreload)->target.raw(); }

duk_ret_t preload_clear_media(duk_context* ctx) {
  if (ktv_preloadclip* p = preload_of(ctx); p && js_may_act("clear_media")) p->set_media(nullptr, true);
  return 0;
}
duk_ret_t preload_set_media(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  js_check_args(ctx, {t_js_arg::std_string});
  if (p && js_may_act("set_media")) p->open_file(js_text(ctx, 0), true);
  return 0;
}
duk_ret_t preload_set_name(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  js_check_args(ctx, {t_js_arg::std_string});
  if (p && js_may_act("set_name")) p->set_name(wxString::FromUTF8(js_text(ctx, 0)));
  return 0;
}
duk_ret_t preload_get_name(duk_context* ctx) {
  wxString name;
  ktv_preloadclip* p = preload_of(ctx);
  const std::string text = p && p->get_name(name) ? name.utf8_string() : std::string();
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}
duk_ret_t preload_add(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  // add_preload and trigger_preload differ in the clip method they end in, trigger(0, 0) here and
  // press_trigger() there. The result is reduced to yes or no; the script gets no handle to it.
  duk_push_boolean(ctx, p && js_may_act("add_preload") && static_cast<bool>(p->trigger(0, 0)));
  return 1;
}
duk_ret_t preload_trigger(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  duk_push_boolean(ctx, p && js_may_act("trigger_preload") && static_cast<bool>(p->press_trigger()));
  return 1;
}
duk_ret_t preload_get_activated(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  duk_push_boolean(ctx, p && p->active);
  return 1;
}
duk_ret_t preload_set_activated(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  js_check_args(ctx, {t_js_arg::boolean});
  const bool on = duk_get_boolean(ctx, 0);
  ktv_preloadbank* bank = show_editor_preload_bank();
  if (!bank || !js_may_act("set_activated")) return 0;
  // The bank holds the choice of the active clip: false clears it whichever clip this proxy stands
  // for, even an empty one, while true needs a clip to take the index from.
  if (!on) {
    bank->canvas.set_active_preload(IO_NO_KEY);
  } else if (p) {
    bank->canvas.set_active_preload(static_cast<int>(p->get_index()));
  }
  return 0;
}
duk_ret_t preload_get_layer_position(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  duk_push_int(ctx, p ? p->get_layer_position() : IO_NO_KEY);
  return 1;
}
duk_ret_t preload_get_track_position(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  duk_push_int(ctx, p ? p->get_track_position() : IO_NO_KEY);
  return 1;
}
duk_ret_t preload_set_layer_position(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  js_check_args(ctx, {t_js_arg::int32});
  if (p && js_may_act("set_layer_position")) p->set_layer_position(duk_get_int(ctx, 0));
  return 0;
}
duk_ret_t preload_set_track_position(duk_context* ctx) {
  ktv_preloadclip* p = preload_of(ctx);
  js_check_args(ctx, {t_js_arg::int32});
  if (p && js_may_act("set_track_position")) p->set_track_position(duk_get_int(ctx, 0));
  return 0;
}

// ---- playlist ----

duk_ret_t playlist_construct(duk_context* ctx) {
  js_construct_native(ctx, kPlaylist, new t_playlist_native);
  return 0;
}

// The editor's playlist when a script may act on it now; null before the editor exists.
ktv_playlist* playlist_for(duk_context* ctx, const char* member) {
  js_this<t_playlist_native>(ctx, kPlaylist);
  // js_may_act is asked only when a playlist exists. Callers get null for a missing playlist and
  // for a refusal, and do nothing in both cases.
  ktv_playlist* playlist = g_editor ? g_editor->get_playlist() : nullptr;
  return playlist && js_may_act(member) ? playlist : nullptr;
}

template <void (ktv_playlist::*Action)()>
duk_ret_t playlist_action(duk_context* ctx) {
  // One template serves the actions without arguments; they all ask under the name "ktv.playlist",
  // so js_may_act cannot tell play from pause.
  if (ktv_playlist* p = playlist_for(ctx, "ktv.playlist")) (p->*Action)();
  return 0;
}
duk_ret_t playlist_go_pause(duk_context* ctx) {
  js_this<t_playlist_native>(ctx, kPlaylist);
  // The argument is checked before playlist_for, because that already asks js_may_act. This is why
  // js_this runs here and a second time inside playlist_for; the two navigate functions follow the
  // same order.
  js_check_args(ctx, {t_js_arg::boolean});
  if (ktv_playlist* p = playlist_for(ctx, "ktv.playlist.go_pause")) p->hold_pause(duk_get_boolean(ctx, 0));
  return 0;
}
duk_ret_t playlist_navigate_index(duk_context* ctx) {
  js_this<t_playlist_native>(ctx, kPlaylist);
  js_check_args(ctx, {t_js_arg::int32});
  if (ktv_playlist* p = playlist_for(ctx, "ktv.playlist.navigate_index")) p->reset_items_for_cue(duk_get_int(ctx, 0));
  return 0;
}
duk_ret_t playlist_navigate_string(duk_context* ctx) {
  js_this<t_playlist_native>(ctx, kPlaylist);
  js_check_args(ctx, {t_js_arg::std_string});
  if (ktv_playlist* p = playlist_for(ctx, "ktv.playlist.navigate_string"))
    p->go_to_cue(wxString::FromUTF8(js_text(ctx, 0)));
  return 0;
}

#define G(f) js_guarded<f>

// The number beside each function is its argument count for Duktape, which fills missing arguments
// with undefined and drops extra ones; thus ktv.pjlink called with two arguments still has an
// index 2 to read. Widget, grabber and preload get no constructor function, as their objects come
// from the ktv methods.
void register_model(duk_context* ctx) {
  // js_register_ktv
  js_define_function(ctx, "print_console", G(print_console), 1);
  js_define_function(ctx, "print_statusline", G(print_statusline), 1);
  js_define_class(ctx, kKtv, G(ktv_construct),
                  {{"dmx", G(ktv_dmx), 1},
                   {"midi", G(ktv_midi), 2},
                   {"keyboard", G(ktv_keyboard), 2},
                   {"send_dmx", G(ktv_send_dmx), 2},
                   {"send_midi", G(ktv_send_midi), 3},
                   {"send_osc", G(ktv_send_osc), DUK_VARARGS},
                   {"makescreenshot", G(ktv_makescreenshot), 1},
                   {"makesectionscreenshot", G(ktv_makesectionscreenshot), 5},
                   {"pjlink", G(ktv_pjlink), 3},
                   {"widget", G(ktv_widget_of), 1},
                   {"grabber", G(ktv_grabber_of), 1},
                   {"preload", G(ktv_preload_of), 1},
                   {"playlist", G(ktv_playlist_of), 0}},
                  {{"width", G(ktv_property<canvas_width>), 0},
                   {"height", G(ktv_property<canvas_height>), 0},
                   {"outwidth", G(ktv_property<out_width>), 0},
                   {"outheight", G(ktv_property<out_height>), 0},
                   {"millis", G(ktv_property<frame_millis>), 0},
                   {"framecounter", G(ktv_property<frame_count>), 0}});
  // js_register_widget
  js_define_class(ctx, kWidget, nullptr,
                  {{"isvalid", G(widget_isvalid), 0},
                   {"getValue", G(widget_getvalue), 0},
                   {"setValue", G(widget_setvalue), 1},
                   {"animate", G(widget_animate), 5},
                   {"getStringValue", G(widget_getstring), 0},
                   {"setStringValue", G(widget_setstring), 1}});
  // js_register_grabber
  js_define_class(ctx, kGrabber, nullptr,
                  {{"isvalid", G(grabber_isvalid), 0},
                   {"getGrabSizeX", G(grabber_sizex), 0},
                   {"getGrabSizeY", G(grabber_sizey), 0},
                   {"getData", G(grabber_getdata), DUK_VARARGS}});
  // js_register_preload
  js_define_class(ctx, kPreload, nullptr,
                  {{"clear_media", G(preload_clear_media), 0},
                   {"set_media", G(preload_set_media), 1},
                   {"set_name", G(preload_set_name), 1},
                   {"get_name", G(preload_get_name), 0},
                   {"add_preload", G(preload_add), 0},
                   {"trigger_preload", G(preload_trigger), 0},
                   {"get_activated", G(preload_get_activated), 0},
                   {"set_activated", G(preload_set_activated), 1},
                   {"get_layer_position", G(preload_get_layer_position), 0},
                   {"get_track_position", G(preload_get_track_position), 0},
                   {"set_layer_position", G(preload_set_layer_position), 1},
                   {"set_track_position", G(preload_set_track_position), 1}});
  // js_register_playlist
  js_define_class(ctx, kPlaylist, G(playlist_construct),
                  {{"preload_media", G(playlist_action<&ktv_playlist::prepare_all>), 0},
                   {"pause", G(playlist_action<&ktv_playlist::toggle_pause>), 0},
                   {"play", G(playlist_action<&ktv_playlist::play>), 0},
                   {"go_pause", G(playlist_go_pause), 1},
                   {"skiptonext", G(playlist_action<&ktv_playlist::skip_to_next>), 0},
                   {"go_next", G(playlist_action<&ktv_playlist::go_to_next>), 0},
                   {"go_prev", G(playlist_action<&ktv_playlist::go_to_prev>), 0},
                   {"go_first", G(playlist_action<&ktv_playlist::go_to_start>), 0},
                   {"navigate_index", G(playlist_navigate_index), 1},
                   {"navigate_string", G(playlist_navigate_string), 1}});
  // The second statement needs the ktv made by the first, so a failure ends the loop. It puts a
  // playlist object on ktv under the name of the playlist method, so scripts write
  // ktv.playlist.play() without calling playlist.
  for (const char* statement : {"var ktv = new duk_proxy_ktv()", "ktv.playlist = new duk_proxy_playlist()"}) {
    const t_js_run run = js_eval(ctx, statement, "the script set-up");
    if (!run.ok()) {
      wxLogDebug("Duk error: %s\n", run.error.c_str());
      break;
    }
  }
}

#undef G

}  // namespace

// No script context is touched here; register_model runs when the installed hook is called with
// one.
void script_model_install() { js_set_model_installer(register_model); }
