#include "app/ktv_glcanvas.h"
#include "app/ktv_citp_host.h"
#include "app/ktv_capture_commands.h"
#include "app/ktv_show_loading.h"

#include "platform/termination_signals.h"
#include "app/ktv_show_editor_setup.h"
#include "audio/analyzer/ktv_audioanalyzer.h"
#include "editor/ktv_editor.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_globals.h"
#include "app/ktv_glslavecanvas.h"
#include "app/ktv_https_fetch.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_system_services.h"
#include "app/ktv_timer.h"
#include "audio/ktv_audio_clock.h"
#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_menu_commands.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_undoable.h"
#include "controls/ktv_skin.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_backend.h"
#include "imgui/ktv_imgui_sizer.h"
#include "app/ktv_stand_in_panels.h"
#include "compositing/ktv_compositing_services.h"
#include "gl/ktv_layer_limits.h"
#include "compositing/ktv_clip_sync_samples.h"
#include "compositing/ktv_layermanager_impl.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_linksunten.h"
#include "app/ktv_main_window_layout.h"
#include "controls/ktv_panelresizerpivot.h"
#include "widgets/ktv_widget_imgui_link.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_iotuio.h"
#include "io/ktv_iowii.h"
#include "app/ktv_script_model.h"
#include "dialogs/ktv_dialog_timewarp.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_iomidi.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_tcpgeneric.h"
#include "io/ktv_timewarp.h"
#include "playlist/ktv_playlist.h"
#include "io/ktv_osc.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_iodmx.h"
#include "protocols/ktv_pjlink_queue.h"
#include "compositing/ktv_mode_tables.h"
#include "output/ktv_output_render.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <wx/stopwatch.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

double g_live_update_hold_ms = 0;

// clang-format off
wxBEGIN_EVENT_TABLE(ktvGLCanvas, wxGLCanvas)
  EVT_PAINT(ktvGLCanvas::OnPaint)
  EVT_SIZE(ktvGLCanvas::OnSize)
  EVT_ERASE_BACKGROUND(ktvGLCanvas::OnEraseBackground)
  EVT_COMMAND(wxID_ANY, g_frame_event_type, ktvGLCanvas::PrePaint)
  EVT_COMMAND(wxID_ANY, g_wheel_end_event_type, ktvGLCanvas::OnWheelEnd)
  EVT_COMMAND(wxID_ANY, ktvEVT_MEDIACACHE_NOTICE, ktvGLCanvas::OnUpdateLive)
  EVT_KEY_DOWN(ktvGLCanvas::OnKeyDown)
  EVT_KEY_UP(ktvGLCanvas::OnKeyUp)
  EVT_CHAR(ktvGLCanvas::OnChar)
  EVT_IDLE(ktvGLCanvas::OnIdle)
  EVT_MOUSE_EVENTS(ktvGLCanvas::OnMouse)
  EVT_MOUSE_CAPTURE_LOST(ktvGLCanvas::OnMouseCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// The playlist and the analyser as the MIDI receive thread reaches them: set once both exist, cleared
// after the thread has ended and before they go.
std::atomic<ktv_playlist*> g_midi_playlist{nullptr};
std::atomic<ktv_audioanalyzer*> g_midi_analyzer{nullptr};

constexpr const char* kRequiredExtensions[] = {
    "GL_ARB_fragment_shader",     "GL_ARB_vertex_shader",       "GL_ARB_geometry_shader4",
    "GL_ARB_tessellation_shader", "GL_ARB_shader_objects",      "GL_ARB_shading_language_100",
    "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression", "GL_ARB_texture_non_power_of_two"};

bool has_gl_extension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  if (count > 0 && glGetStringi) {
    for (GLint i = 0; i < count; ++i) {
      const auto* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
      if (ext && std::strcmp(ext, name) == 0) return true;
    }
  } else if (const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))) {
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name)) {
      if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
  }
  // The window-system extension list (GLX here).
  if (Display* display = glXGetCurrentDisplay()) {
    const char* glx = glXQueryExtensionsString(display, DefaultScreen(display));
    if (glx && std::strstr(glx, name)) return true;
  }
  return false;
}

// Leaves the re-entrancy guard, clears the rendering flag and releases the store on every way out.
struct frame_scope {
  bool& guard;
  ktv_configuration* config = nullptr;
  bool drawn = false;  // the frame went through all its phases: they count in the phase times
  ~frame_scope() {
    if (drawn) {
      frame_phases().end_frame();
    } else {
      frame_phases().abandon_frame();
    }
    if (config) ktv_singleton_ref<ktv_configuration>::release();
    g_rendering = false;
    guard = false;
  }
};

}  // namespace

ktvGLCanvas::ktvGLCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "GLCanvas") {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
  imgui_init(this);
  start_input();
}

ktvGLCanvas::~ktvGLCanvas() {
  stop_input();
  if (HasCapture()) ReleaseMouse();
  if (initialised_) ShutdownGL();
  engine_.abandon();
}

std::string ktvGLCanvas::check_gl_extensions() {
  std::string text;
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  if (status != GLEW_OK) {
    text += "OpenGL Extensions Init Error: ";
    text += reinterpret_cast<const char*>(glewGetErrorString(status));
    text += "\n\n";
  }
  for (const char* name : kRequiredExtensions) {
    if (!has_gl_extension(name)) text += std::string("Driver does not support OpenGL Extension ") + name + "\n";
  }
  return text;
}

namespace {

// What the OSC device's synchronisation reaches of the tracks, the clips and the frame timer.
void install_osc_sync_links() {
  t_osc_sync_links& links = osc_sync_links();
  links.clips = [counts = std::pair<int, int>{-1, -1}](std::vector<t_osc_clip_sample>& out) mutable {
    if (!g_trackmanager || !g_layermanager) return;
    // Taken at the first signal and kept for the run.
    if (counts.first < 0) counts = {g_trackmanager->get_track_count(), g_layermanager->get_layer_count()};
    compositing_clip_sync_samples(counts.first, counts.second, static_cast<float>(engine_framerate()), out);
  };
  links.nudge = [](double ms) { frame_schedule_add_offset(ms); };
  status_panel_set_sync_master_source([] { return g_osc ? g_osc->get_master_address() : std::string(); });
}

}  // namespace

void ktvGLCanvas::InitGL() {
  if (initialised_) return;
  wxStopWatch stopwatch;
  // The extension loader is normally set up by the extension check; make sure of it either way.
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) KTV_INFO("P101: The OpenGL extension loader could not be initialised");
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  undo_set_suspended(true);
  frame_clock_set(0);

  // The engine objects, in their fixed order.
  heap_ = ktv_singleton_ref<ktv_heapmanager>::acquire();
  config_ = ktv_singleton_ref<ktv_configuration>::acquire();
  engine_.make(engine_.glfont, g_glfont);
  engine_.make(engine_.media_cache, g_globalmediacache);
  g_audiomanager = ktv_audiomanager::acquire();
  engine_.make(engine_.effects, g_effectmanager);
  widget_resolver_acquire();
  engine_.make(engine_.widget_registry, g_widgetregistry);
  g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(&engine_.make(engine_.status_panel, g_status_panel)));
  engine_.make(engine_.skin, g_skin);
  set_media_skin_source(&ktv_skin::get_image);
  panelresizer_set_grip_drawer([] {
    if (g_skin) g_skin->draw_resize_grip();
  });
  install_widget_imgui_link();
  imgui_install_right_panels();
  {
    // The track manager (with its tracks) before the layer manager; the output render copies the
    // track manager's wipe functions and names.
    ktv_trackmanager_impl& tracks = engine_.make(engine_.tracks, g_trackmanager, compositing_mode_tables());
    engine_.make(engine_.layers, g_layermanager, ktv_layer_count_per_track());
    ktv_output_render& render =
        engine_.make(engine_.render, g_render, tracks.get_wipe_functions(), tracks.get_wipe_mode_names());
    g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(&render));
    bind_capture_commands(true);
  }
  // The script heap comes with the first IO device; every heap registers the object model.
  script_model_install();
  ktv_bind_menu_command(ktv_menu_id::javascript_console, [] {
    jsconsole_show(true);
    return true;
  });
  // The Wii device reaches for a remote off this thread.
  engine_.make(engine_.wii, g_iowii, wii_remote_kit_cwiid());
  install_osc_sync_links();
  engine_.make(engine_.osc, g_osc);
  install_citp_host();
  engine_.make(engine_.dmx, g_iodmx);
  show_documents().load_dmx_mappings = [](const std::string& path) { return g_iodmx && g_iodmx->load_file(path); };
  {
    t_midi_links links;
    links.set_sync_clock = [this](int ms) { set_sync_clock(ms); };
    links.advance_sync_clock = [this](int ms) { advance_sync_clock(ms); };
    links.timecode = [](const std::string& text) {
      if (ktv_playlist* playlist = g_midi_playlist.load()) playlist->set_timecode_text(text);
    };
    links.located_timecode = [](const std::string& text) {
      if (ktv_playlist* playlist = g_midi_playlist.load()) playlist->set_locate_timecode_text(text);
    };
    links.clock_tick = [](uint32_t timestamp_ms) {
      if (ktv_audioanalyzer* analyzer = g_midi_analyzer.load()) analyzer->push_midi_clock(timestamp_ms);
    };
    engine_.make(engine_.midi, g_iomidi, midi_backend_portmidi(), std::move(links));
    show_documents().load_midi_mappings = [](const std::string& path) { return g_iomidi && g_iomidi->load_file(path); };
  }
  engine_.make(engine_.timer, g_iotimer).set_only_warps_query([] {
    const ktvFrame* frame = get_main_frame();
    const wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    const wxMenuItem* item = bar ? bar->FindItem(ktv_menu_id::do_only_warps) : nullptr;
    return item && item->IsChecked();
  });
  playlist_timewarp() = {&timewarp_reset, &timewarp_is_running, &timewarp_get_time_text, &timewarp_get_date_text};
  ktv_bind_menu_command(ktv_menu_id::define_time_warp, [] { return timewarp_setup_dialog(); });
  ktv_bind_menu_command(ktv_menu_id::run_time_warp, [] {
    timewarp_run();
    return true;
  });
  ktv_bind_menu_command(ktv_menu_id::stop_time_warp, [] {
    timewarp_stop();
    return true;
  });
  engine_.make(engine_.keyboard, g_iokeyboard);
  engine_.make(engine_.tuio, g_iotuio);
  engine_.make(engine_.tcp, g_tcpgeneric);
  show_editor_create(engine_);
  audio_analyzer_create(engine_);
  // From now on the MIDI thread hands time code and clock ticks on.
  g_midi_playlist = g_editor ? g_editor->get_playlist() : nullptr;
  g_midi_analyzer = g_audioanalyzer;

  g_main_split_fraction = main_window_split_fraction_from_setting(
      config_->get_double("/windows/misc/", "vertical_divider_position", kDefaultSplitFraction));
  imgui_load_focus_memory();
  // Ctrl+C, Ctrl+V and Ctrl+X over a floating GUI window reach the main window's clipboard commands.
  ImGui_ImplKTV_SetClipboardCommandHook([](int key_code) {
    if (ktvFrame* frame = get_main_frame()) frame->clipboard_key(key_code);
  });

  ktv_bind_menu_command(ktv_menu_id::clear_all_caches, [this] {
    wxCommandEvent event;
    ClearAllCaches(event);
    return true;
  });

  frame_timer_ = std::make_unique<ktv_timer>(this);
  run_clock_.Start();
  initialised_ = true;
  frame_timer_->Notify();

  gl_enable(GL_BLEND);
  gl_enable(GL_DEPTH_TEST);
  gl_disable(GL_LIGHTING);
  gl_disable(GL_POLYGON_SMOOTH);
  gl_disable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glClearColor(0, 0, 0, 0);
  glEnableClientState(GL_VERTEX_ARRAY);

  KTV_DEBUG("ktvGLCanvas::InitGL startup time " + std::to_string(stopwatch.Time()));
  undo_set_suspended(false);
}

void ktvGLCanvas::ShutdownGL() {
  if (!initialised_) return;
  if (ktvApp* app = ktv_app(); app && app->has_gl_context()) SetCurrent(*app->get_gl_context());
  stop_input();
  if (frame_timer_) frame_timer_->Stop();
  frame_timer_.reset();
  {
    const double seconds = run_clock_.Time() / 1000.0;
    char line[160];
    std::snprintf(line, sizeof line, "ktvGLCanvas::ShutdownGL drew %d frames in %.1f s (%.1f per second)",
                  g_frame_counter.load(), seconds, seconds > 0 ? g_frame_counter.load() / seconds : 0.0);
    KTV_DEBUG(line);
  }
  ktv_bind_menu_command(ktv_menu_id::clear_all_caches, {});
  bind_capture_commands(false);
  // No pause before the steps below: each stops and joins the threads of what it deletes, and a
  // thread that paces itself by drawn frames (a decoder thread waits up to 1.5 frame durations for
  // the next texture fetch) is woken by that stop.
  undo_set_suspended(true);

  // A step that throws is abandoned and the next one runs. The failure is a notice naming the step,
  // its line and the exception's text; each step is named at debug level as it starts, so a shut-down
  // that hangs shows where.
  auto guarded = [](const char* step, int line, auto&& fn) {
    KTV_DEBUG(std::string("ktvGLCanvas::ShutdownGL: ") + step);
    try {
      fn();
    } catch (...) {
      KTV_INFO(std::string("severe exception at ") + step + " (ktv_glcanvas.cpp:" + std::to_string(line) +
               "): " + ktv_caught_text());
    }
  };
  // Projector exchanges still waiting are cut off while the log and the application still stand.
  guarded("projector queue", __LINE__, [&] { pjlink_queue_shutdown(); });
  // HTTPS requests and effect-pack downloads are cut off and their threads joined the same way.
  guarded("HTTPS work", __LINE__, [&] { ktv_stop_https_work(); });
  guarded("run count", __LINE__,
          [&] { config_->set_int("/stability/", "runcount", config_->get_int("/stability/", "runcount", 0) + 1); });
  guarded("GUI", __LINE__, [&] {
    imgui_store_focus_memory();
    imgui_release_stand_in_panels();
    imgui_remove_right_panels();
    imgui_shutdown();
  });
  // The MIDI thread hands time code to the playlist and clock ticks to the analyser: it ends first.
  guarded("MIDI receiving", __LINE__, [&] {
    if (ktv_iomidi* midi = iomidi_device()) midi->stop_receiving();
    g_midi_playlist = nullptr;
    g_midi_analyzer = nullptr;
  });
  guarded("audio analyser", __LINE__, [&] { audio_analyzer_destroy(engine_); });
  guarded("show editor", __LINE__, [&] { show_editor_destroy(engine_); });
  guarded("TCP text port", __LINE__, [&] { engine_.drop(engine_.tcp, g_tcpgeneric); });
  guarded("TUIO device", __LINE__, [&] { engine_.drop_unobserved(engine_.tuio, g_iotuio); });
  guarded("keyboard device", __LINE__, [&] { engine_.drop(engine_.keyboard, g_iokeyboard); });
  ktv_bind_menu_command(ktv_menu_id::javascript_console, {});
  jsconsole_destroy();
  guarded("timer device", __LINE__, [&] {
    ktv_bind_menu_command(ktv_menu_id::define_time_warp, {});
    ktv_bind_menu_command(ktv_menu_id::run_time_warp, {});
    ktv_bind_menu_command(ktv_menu_id::stop_time_warp, {});
    playlist_timewarp() = {};
    engine_.drop_unobserved(engine_.timer, g_iotimer);
  });
  guarded("MIDI device", __LINE__, [&] {
    show_documents().load_midi_mappings = {};
    engine_.drop(engine_.midi, g_iomidi);
  });
  guarded("DMX device", __LINE__, [&] {
    show_documents().load_dmx_mappings = {};
    engine_.drop(engine_.dmx, g_iodmx);
    remove_citp_host();
  });
  guarded("output render", __LINE__, [&] { engine_.drop(engine_.render, g_render); });
  guarded("layer manager", __LINE__, [&] { engine_.drop(engine_.layers, g_layermanager); });
  // The tracks go with their manager, which they still find.
  guarded("track manager", __LINE__, [&] { engine_.drop(engine_.tracks, g_trackmanager); });
  // The resolver goes first: it destroys the widget it owns while the registry still exists.
  guarded("widget resolver", __LINE__, [&] { widget_resolver_release(); });
  guarded("skin", __LINE__, [&] {
    panelresizer_set_grip_drawer({});
    engine_.drop(engine_.skin, g_skin);
  });
  guarded("status strip", __LINE__, [&] { engine_.drop_unobserved(engine_.status_panel, g_status_panel); });
  // The effects delete their parameter widgets while the registry still exists.
  guarded("effect manager", __LINE__, [&] { engine_.drop_unobserved(engine_.effects, g_effectmanager); });
  guarded("widget registry", __LINE__, [&] {
    remove_widget_imgui_link();
    engine_.drop(engine_.widget_registry, g_widgetregistry);
  });
  guarded("media cache", __LINE__, [&] { engine_.drop(engine_.media_cache, g_globalmediacache); });
  // After the media cache: its compression thread answers through the OSC device until it ends.
  guarded("OSC device", __LINE__, [&] {
    engine_.drop_unobserved(engine_.osc, g_osc);
    osc_sync_links() = {};
    status_panel_set_sync_master_source({});
  });
  guarded("Wii device", __LINE__, [&] { engine_.drop(engine_.wii, g_iowii); });
  guarded("GL font", __LINE__, [&] { engine_.drop(engine_.glfont, g_glfont); });
  // The last reference deletes the audio manager, which stores its devices before the save.
  guarded("audio manager", __LINE__, [&] {
    if (g_audiomanager) ktv_audiomanager::release();
    g_audiomanager = nullptr;
  });
  guarded("configuration save", __LINE__, [&] { config_->save(); });
  guarded("configuration store", __LINE__, [&] { ktv_singleton_ref<ktv_configuration>::release(); });
  config_ = nullptr;
  guarded("heap manager", __LINE__, [&] { ktv_singleton_ref<ktv_heapmanager>::release(); });
  heap_ = nullptr;
  initialised_ = false;
  // No context stays current once the engine is gone.
  if (Display* display = glXGetCurrentDisplay()) glXMakeCurrent(display, None, nullptr);
  undo_set_suspended(false);
}

size_t clear_all_caches(const std::string& folder) {
  // The media-server thread reads no library folder while the files go.
  const std::unique_lock library = citp_hold_library();
  // Nothing is logged while files go; a missing or busy file is simply skipped.
  wxLogNull quiet;
  return clear_cache_folder(folder);
}

void ktvGLCanvas::ClearAllCaches(wxCommandEvent&) {
  const size_t removed = clear_all_caches(user_cache_root());
  tell_operator("Cleared all caches: removed " + std::to_string(removed) + " file(s) from " + user_cache_root());
}

void ktvGLCanvas::apply_vsync() {
  // The output canvas carries the swap interval; the main canvas keeps its own.
  ktvApp* app = ktv_app();
  if (!app || !app->has_gl_context()) return;
  ktvSlaveframe* output = app->get_output_frame();
  if (output && output->IsShown() && output->get_canvas()) {
    output->get_canvas()->SetCurrent(*app->get_gl_context());
    set_vsync_from_settings();
  }
  SetCurrent(*app->get_gl_context());
}

void ktvGLCanvas::set_output_canvas(ktvGLSlaveCanvas* canvas) { output_canvas_ = canvas; }

void ktvGLCanvas::set_sync_clock(int ms) {
  std::lock_guard lock(sync_mutex_);
  sync_clock_ms_ = ms;
  sync_hold_frames_ = 250;
}

void ktvGLCanvas::advance_sync_clock(int ms) {
  std::lock_guard lock(sync_mutex_);
  sync_clock_ms_ = std::trunc(sync_clock_ms_ + ms);
  sync_hold_frames_ = 250;
}

double ktvGLCanvas::get_sync_clock_ms() const {
  std::lock_guard lock(sync_mutex_);
  return sync_clock_ms_;
}

int ktvGLCanvas::get_sync_hold_frames() const {
  std::lock_guard lock(sync_mutex_);
  return sync_hold_frames_;
}

void ktvGLCanvas::OnSize(wxSizeEvent& event) {
  event.Skip();
  const double scale = GetContentScaleFactor();
  const wxSize size = GetClientSize();
  g_canvas_width = static_cast<int>(size.x * scale);
  g_canvas_height = static_cast<int>(size.y * scale);
  ktvApp* app = ktv_app();
  if (!initialised_ || !app || !app->has_gl_context() || !IsShownOnScreen()) return;
  SetCurrent(*app->get_gl_context());
  setup_2d_view();
  glDrawBuffer(GL_FRONT);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawBuffer(GL_BACK);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ktvGLCanvas::OnPaint(wxPaintEvent&) { wxPaintDC validate(this); }

void ktvGLCanvas::OnEraseBackground(wxEraseEvent&) {}

void setup_2d_view() {
  if (g_canvas_height == 0) g_canvas_height = 1;
  const int width = g_canvas_width, height = g_canvas_height;
  gl_set_viewport_i(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0, 17, 0, 17.0 / (static_cast<double>(width) / height), -1, 1);
  gl_set_scissor({0, 0, static_cast<float>(width), static_cast<float>(height)});
}

void sleep_for_us(int64_t microseconds) {
  if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void ktvGLCanvas::PrePaint(wxCommandEvent& event) {
  --g_pending_frame_events;
  if (in_preprint_) return;
  in_preprint_ = true;
  frame_scope scope{in_preprint_};
  g_rendering = true;

  // Once the system asked the program to end, no further frame is drawn: the next event the loop
  // handles is the request's shut-down.
  if (g_shutting_down || g_render_paused || g_canvas_width == 0 || !initialised_ ||
      ktv::platform::termination_requested()) {
    frame_timer_gate();  // empties the frame time history
    return;
  }
  scope.config = ktv_singleton_ref<ktv_configuration>::acquire();
  ktvApp* app = ktv_app();

  phase("frame clock");
  double sync_ms;
  {
    std::lock_guard lock(sync_mutex_);
    if (sync_hold_frames_ == 0) {
      sync_clock_ms_ = g_frame_stamp_ms;
    } else {
      --sync_hold_frames_;
    }
    sync_ms = sync_clock_ms_;
  }
  const double new_time =
      (app && app->record_in_realtime()) ? sync_ms : g_frame_clock.millis_exact + 1000.0 / engine_framerate();
  frame_clock_set(new_time);

  static const wxString live_update("ktv_update_live");  // made once: a frame allocates nothing here
  if (event.GetString() != live_update && g_live_update_hold_ms > new_time) return;
  ++g_frame_counter;
  gui_turn_.frame_started(1000.0 / engine_framerate());

  phase("2d view");
  if (app && app->has_gl_context()) SetCurrent(*app->get_gl_context());
  setup_2d_view();
  // The audience's picture first: the widgets' updates, the output's frame and the output window,
  // presented at the frame's time before any of the operator's window is laid out or drawn.
  phase("show step");
  try {
    main_window_show_step();
  } catch (const std::exception& e) {
    KTV_INFO_ONCE(std::string("S021: General severe fault in: show step: ") + e.what());
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: show step");
  }
  phase("pacing");
  const double lead = static_cast<double>(g_frame_clock.millis) - ktv_audio_clock_ms();
  if (lead > 0 && lead < 10) sleep_for_us(static_cast<int64_t>(lead * 1000));
  phase("output window");
  if (app) {
    app->show_output_window(scope.config->get_bool("/windows/out/", "showoutwin", false));
  }
  if (ktvGLSlaveCanvas* output = output_canvas_.get();
      output && output->GetParent() && output->GetParent()->IsShown()) {
    output->render_output();
  }

  // The operator's window with what is left of the period, the previews showing the picture just made.
  if (gui_turn_.due()) draw_gui_step();

  phase("osc");
  if (g_osc) g_osc->update();
  phase("media");
  if (g_globalmediacache) {
    g_globalmediacache->update();
    g_globalmediacache->trim_memory();
  }
  phase("io");
  iobase_process_all();
  phase("pending show");
  if (app && app->get_main_frame()) app->get_main_frame()->load_pending_show();
  // A show just loaded, saved or made new is, once it has settled, the one that the question about
  // unsaved changes compares with; the title says it is saved.
  if (const t_show_documents& docs = show_documents(); docs.settle_mark && docs.settle_mark() && app) {
    app->set_title_modified(true);
  }
  scope.drawn = true;
}

void ktvGLCanvas::draw_gui_step() {
  gui_turn_.gui_started();
  // The GUI takes the input queued since its last frame, and the widgets' pick list is made anew.
  phase("gui frame");
  ImGui_ImplKTV_NewFrame(imgui_may_take_mouse());
  widget_pick_list_clear();
  phase("main window layout");
  try {
    main_window_layout_draw();
  } catch (const std::exception& e) {
    // A fault ends only this frame's layout; each kind is said once.
    KTV_INFO_ONCE(std::string("S021: General severe fault in: main window layout: ") + e.what());
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: main window layout");
  }
  // The panels of the right column that draw themselves as GUI windows.
  for (ktv_widget* panel : {static_cast<ktv_widget*>(g_layermanager), static_cast<ktv_widget*>(g_trackmanager)}) {
    if (!panel) continue;
    try {
      panel->draw();
    } catch (const std::exception& e) {
      KTV_INFO_ONCE(std::string("S021: General severe fault in: panels: ") + e.what());
    }
  }
  imgui_draw_stand_in_panels();
  phase("editor overlay");
  if (g_editor) g_editor->draw_kiosk_overlay();

  phase("gui render");
  {
    ktv_gl_canvas_scope gui(this);
    imgui_render();
  }
  phase("editor overlay");
  if (g_editor) g_editor->draw_kiosk_overlay();
  phase("swap");
  swap_frame();
  imgui_viewport_frames_render();  // the GUI windows outside the canvas, now that its frame is shown
  gui_turn_.gui_finished();
}

void ktvGLCanvas::OnUpdateLive(wxCommandEvent& event) {
  event.SetString("ktv_update_live");
  PrePaint(event);
  g_live_update_hold_ms = g_frame_clock.millis_exact + 1000.0 / engine_framerate();
}

void ktvGLCanvas::swap_frame() { SwapBuffers(); }
