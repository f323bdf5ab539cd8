#pragma once
// The engine objects the main canvas makes in its first GL initialisation, in one owner, with the
// show editor, its set and file browser and the audio analyser that the set-up beside the editor
// makes into it. Their globals (g_glfont, g_globalmediacache, g_editor, ...) are observers that the
// owner alone sets and clears: make() points the observer at the new object, drop() deletes the
// object and then clears the observer (code its destructor runs still finds it there), and
// drop_unobserved() clears the observer first (the destructor runs without it). No constructor or
// destructor assigns its own global.
//
// The canvas's GL shut-down deletes them one by one, each in its own named step, between steps that
// delete nothing (the resolver, the console, the audio manager) and with work of its own before or
// after the delete, so the order is the shut-down's code and no loop here can run it. The members
// are declared in the reverse of that order, as members are destroyed.

#include <memory>
#include <utility>

class ktv_glfont;
class ktv_globalmediacache;
class ktv_effectmanager;
class ktv_widgetregistry;
class ktv_linksunten;
class ktv_skin;
class ktv_trackmanager_impl;
class ktv_layermanager_impl;
class ktv_output_render;
class ktv_iowii;
class ktv_osc;
class ktv_iodmx;
class ktv_iomidi;
class ktv_iotimer;
class ktv_iokeyboard;
class ktv_iotuio;
class ktv_tcpgeneric;
class ktv_filebrowser;
class ktv_show_editor;
class ktv_set_impl;
class ktv_audioanalyzer;

struct ktv_engine_objects {
  ktv_engine_objects();
  ~ktv_engine_objects();
  ktv_engine_objects(const ktv_engine_objects&) = delete;
  ktv_engine_objects& operator=(const ktv_engine_objects&) = delete;

  // Gives up every object still held without deleting it: a start that failed part way leaves what
  // it made to the end of the process, since their shut-down steps need the whole engine.
  void abandon();

  // Makes the object into its member and points its observer at it.
  template <class T, class O, class... A>
  static T& make(std::unique_ptr<T>& member, O*& observer, A&&... args) {
    member = std::make_unique<T>(std::forward<A>(args)...);
    observer = member.get();
    return *member;
  }
  // Deletes the member, then clears its observer.
  template <class T, class O>
  static void drop(std::unique_ptr<T>& member, O*& observer) {
    member.reset();
    observer = nullptr;
  }
  // Clears the observer, then deletes the member.
  template <class T, class O>
  static void drop_unobserved(std::unique_ptr<T>& member, O*& observer) {
    observer = nullptr;
    member.reset();
  }

  // The last to be deleted first.
  std::unique_ptr<ktv_glfont> glfont;
  std::unique_ptr<ktv_iowii> wii;
  std::unique_ptr<ktv_osc> osc;
  std::unique_ptr<ktv_globalmediacache> media_cache;
  std::unique_ptr<ktv_widgetregistry> widget_registry;
  std::unique_ptr<ktv_effectmanager> effects;
  std::unique_ptr<ktv_linksunten> status_panel;
  std::unique_ptr<ktv_skin> skin;
  std::unique_ptr<ktv_trackmanager_impl> tracks;
  std::unique_ptr<ktv_layermanager_impl> layers;
  std::unique_ptr<ktv_output_render> render;
  std::unique_ptr<ktv_iodmx> dmx;
  std::unique_ptr<ktv_iomidi> midi;
  std::unique_ptr<ktv_iotimer> timer;
  std::unique_ptr<ktv_iokeyboard> keyboard;
  std::unique_ptr<ktv_iotuio> tuio;
  std::unique_ptr<ktv_tcpgeneric> tcp;
  std::unique_ptr<ktv_filebrowser> file_browser;
  std::unique_ptr<ktv_show_editor> editor;
  std::unique_ptr<ktv_set_impl> set;
  std::unique_ptr<ktv_audioanalyzer> analyser;
};
