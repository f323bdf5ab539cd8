#pragma once
// The engine objects the main canvas makes in its first GL initialisation, in one owner. Their
// globals (g_glfont, g_globalmediacache, ...) are observers: each object sets or is given its global
// when it is made and clears it (itself or in its shut-down step) when it goes.
//
// The canvas's GL shut-down deletes them one by one, each in its own named step, between steps that
// delete nothing (the resolver, the editor, the analyser, the console, the audio manager) and with
// work of its own before or after the delete, so the order is the shut-down's code and no loop here
// can run it. The members are declared in the reverse of that order, as members are destroyed.

#include <memory>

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

struct ktv_engine_objects {
  ktv_engine_objects();
  ~ktv_engine_objects();
  ktv_engine_objects(const ktv_engine_objects&) = delete;
  ktv_engine_objects& operator=(const ktv_engine_objects&) = delete;

  // Gives up every object still held without deleting it: a start that failed part way leaves what
  // it made to the end of the process, since their shut-down steps need the whole engine.
  void abandon();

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
};
