#pragma once
// ktv_audioanalyzer: the audio analyser. It turns one channel of the audio devices into control
// values: its analysis (ktv_audio_analysis) folds every block into 128 bands, and each analyser
// slider's value is the energy under its band window. It keeps a tempo (from the blocks, a tap button
// or the MIDI clock) and a beat phase that drives the beat slider and the beat circle. Presets of
// slider layouts live in "/analyzer/", two are built in.
//
// Reached by the operator in the "Audio Analyzer" window of the Live Editor tab, and by OSC, IO
// mappings and routes through its widgets' registry names: "/ktv/audiochannel" + a slider's local
// ID, "/ktv/beatslider", "/ktv/beatbutton" and "/ktv/beatcircle". A document ("*.audioanalyzer") that
// the show archive keeps among its documents.
//
// Threads: the mixing thread only feeds the analysis (the audio manager hands it the blocks); every
// widget, the file and the window are the GUI thread's. Once per frame update takes the bands
// of the latest block and sets the sliders, then advances the beat phase. The MIDI clock
// may arrive on any thread.
//
// The one analyser, g_audioanalyzer, is made into the engine's owner after the editor and deleted
// before it; while it lives, routes from "/ktv/audiochannel" + n that a document loads make
// the slider n when it is missing.

#include "audio/analyzer/ktv_analyzer_slider.h"
#include "audio/analyzer/ktv_beatcircle.h"
#include "audio/ktv_audio_analysis.h"
#include "audio/ktv_audio_tempo.h"
#include "controls/ktv_button.h"
#include "core/ktv_filesaveable.h"
#include "imgui/ktv_imgui_sizer.h"
#include "widgets/ktv_widget.h"

#include <memory>
#include <string>
#include <vector>

class ktv_audiomanager;
template <class T>
class ktv_singleton_ref;
class TiXmlDocument;

// The file's version; a file of a higher one loads with a warning.
constexpr int kAudioAnalyzerFileVersion = 5006;

// A preset text's parts: "name##n,w,p,s,...,dimmer,softness,device,channel".
struct t_analyzer_preset {
  struct slider {
    float width = 0, position = 0, sensitivity = 0;
  };
  bool has_fields = false;  // the text had a "#" with fields after it
  std::vector<slider> sliders;
  bool has_settings = false;  // a field followed the sliders: all four below apply
  float dimmer = 0, softness = 0;
  int32_t device = 1, channel = 0;
};
t_analyzer_preset analyzer_parse_preset(const std::string& text);

class ktv_audioanalyzer : public ktv_widget,
                          public ktv_filesaveable,
                          public t_ktv_imgui_sizer_member_base,
                          public ktv_analyzer_sliders_container {
 public:
  // Feeds on the audio manager when one exists (it is held until the analyser goes).
  ktv_audioanalyzer();
  ~ktv_audioanalyzer() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_AUDIOANALYZER; }
  // Once per frame: the sliders' values, the tempo and the beat phase, then the base update.
  void update() override;
  // Taps of the tap button: its press and its release each count.
  void on_child_event(const t_widget_event& event) override;
  // The "AudioSliderContainer" element.
  void save_xml(TiXmlNode* parent) override;
  // Applies an "AudioSliderContainer" element: each setting only when it is there and sound, each
  // "Audioslider" by its "LocalID" (kept); sliders it does not name go.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  bool save_file(const std::string& path) override;
  // False, with a message and nothing changed, for a file that is missing, damaged or no analyser
  // file; true when it was applied (a newer version warns and loads).
  bool load_file(const std::string& path) override;

  // One block of 1024 samples, as the audio manager hands them (the mixing thread).
  void analyze_block(const int16_t* samples) { analysis.analyze_block(samples); }
  // The tempo by "/generators/" "beatdetectiontype".
  float get_bpm();
  // One MIDI timing clock (any thread).
  void push_midi_clock(uint32_t timestamp_ms) { tempo.push_midi_clock(timestamp_ms); }

  // Presets. apply_preset answers false when the text holds no fields (the sliders still go).
  bool apply_preset(const std::string& text);
  void add_preset(const std::string& name);
  void delete_preset(std::vector<std::string>& list, size_t index);
  std::vector<std::string> read_user_presets() const;
  // The current layout as a preset text.
  std::string preset_text(const std::string& name) const;

  // Settings with their checks: a dimmer must be a number above 0, the softness a number within
  // 0..2 (the bands diverge beyond); a refused value keeps the old one, with a notice.
  bool set_dimmer(float value);
  bool set_softness(float value);
  float get_dimmer() const { return analysis.dimmer.load(); }
  float get_softness() const { return analysis.softness.load(); }
  void set_device_selection(int32_t device) { analysis.device_selection = device == 1 ? 1 : 0; }
  int32_t get_device_selection() const { return analysis.device_selection.load(); }
  void set_channel(int32_t channel) { analysis.channel = channel; }
  int32_t get_channel() const { return analysis.channel.load(); }

  // The window "Audio Analyzer" (ktv_audioanalyzer_window.cpp).
  void draw_window();
  void draw_contents();
  // What the window tells the operator about where the analysed sound comes from, under the
  // device row: empty while the chosen side has a device; "Device In" without an input device hears
  // nothing, and the text says so and names the way to the program's own sound.
  std::string source_notice() const;

  ktv_audio_analysis analysis;
  ktv_audio_tempo tempo;
  std::vector<std::string> user_presets;
  std::vector<std::string> builtin_presets;
  int64_t last_update_time = 0;
  ktv_slider beat_slider;
  ktv_textbutton tap_button;
  ktv_beatcircle beat_circle;

 private:
  // The sliders' values from the bands of the latest block, when a block came since the last frame.
  void apply_band_values();
  void advance_beat();
  // The document of the file, and its application.
  void write_document(TiXmlDocument& document);
  bool read_document(const TiXmlDocument& document);
  // Parts of the window.
  void draw_device_row();
  void draw_presets_popup();
  void draw_frame();
  void draw_beat_column();

  std::unique_ptr<ktv_singleton_ref<ktv_audiomanager>> audio_;
  // The window's state.
  std::vector<std::string> channel_names_;
  std::string preset_name_;
  bool open_preset_name_ = false;
};

// The one analyser; null before it exists and after it is gone.
extern ktv_audioanalyzer* g_audioanalyzer;
