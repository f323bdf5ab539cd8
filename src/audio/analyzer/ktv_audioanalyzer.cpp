// The analyser: its widgets and their per-frame values, the tempo and the beat phase, and the presets.
// The file is in ktv_audioanalyzer_file.cpp, the window in ktv_audioanalyzer_window.cpp.

#include "audio/analyzer/ktv_audioanalyzer.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_ptr.h"
#include "core/ktv_text_scan.h"
#include "controls/ktv_route.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

ktv_audioanalyzer* g_audioanalyzer = nullptr;

namespace {

constexpr const char* kGenerators = "/generators/";
constexpr const char* kPresets = "/analyzer/";
constexpr const char* kPresetElement = "analyzerpresets";

// The text is the name, "##", the slider count, then width, position and sensitivity for each
// slider, then dimmer, softness, device and channel. The first entry thus holds two sliders of
// width 0.05 at 0.25 and 0.75, with dimmer 20, softness 1.1, device 0 and channel 0.
const char* const kBuiltinPresets[] = {
    "Two Sliders##2,0.05,0.25,0.5,0.05,0.75,0.5,20,1.1,0,0",
    "Three Sliders##3,0.26,0.20,0.37,0.22,0.83,0.36,0.26,0.52,0.36,40,0.5,1,1",
};

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// A preset field as "%f" reads it, 0 when it is missing or no number (or beyond a float).
float float_field(const std::vector<std::string>& fields, size_t i) {
  double v = 0;
  if (i >= fields.size() || !ktv::scan_decimal_prefix(fields[i].c_str(), v)) return 0;
  const auto f = static_cast<float>(v);
  return std::isfinite(f) ? f : 0;
}

// A preset field as "%d" reads it, the fallback when it is missing or no number.
int32_t int_field(const std::vector<std::string>& fields, size_t i, int32_t fallback) {
  int32_t v = fallback;
  if (i < fields.size()) ktv::scan_int_prefix(fields[i].c_str(), v);
  return v;
}

// Expects the complete list of user presets, because it replaces what the section held.
void write_presets(const std::vector<std::string>& presets) {
  TiXmlElement holder("analyzer");
  for (const std::string& p : presets) {
    TiXmlElement e(kPresetElement);
    e.SetAttribute("preset", p);
    holder.InsertEndChild(e);
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->replace_section_children(kPresets, holder);
}

// The first "#" piece of a preset text (its name).
std::string preset_name_of(const std::string& text) { return text.substr(0, text.find('#')); }

}  // namespace

t_analyzer_preset analyzer_parse_preset(const std::string& text) {
  t_analyzer_preset preset;
  // "Name##2,..." splits into the name, an empty piece and the fields; taking the last piece makes
  // the number of "#" between them irrelevant. Text without any "#" returns with has_fields false.
  const std::vector<std::string> pieces = ktv::split_keep_empty(text, '#');
  if (pieces.size() < 2) return preset;
  preset.has_fields = true;
  const std::vector<std::string> fields = ktv::split_keep_empty(pieces.back(), ',');
  // A count of -3 becomes 0. The count is not checked against the fields present: "x##5" gives
  // five sliders whose values are all 0.
  const int32_t n = std::clamp(int_field(fields, 0, 0), 0, static_cast<int32_t>(kAnalyzerMaxSliders));
  size_t i = 1;
  for (int32_t s = 0; s < n; ++s, i += 3) {
    preset.sliders.push_back({float_field(fields, i), float_field(fields, i + 1), float_field(fields, i + 2)});
  }
  // The settings start at field 1 + 3n, which is 7 for two sliders. A group may be incomplete:
  // "x##0,20" gives dimmer 20, softness 0, device 1 and channel 0. If further groups follow, the
  // last one wins.
  for (; i < fields.size(); i += 4) {
    preset.has_settings = true;
    preset.dimmer = float_field(fields, i);
    preset.softness = float_field(fields, i + 1);
    preset.device = int_field(fields, i + 2, 1);
    preset.channel = int_field(fields, i + 3, 0);
  }
  return preset;
}

ktv_audioanalyzer::ktv_audioanalyzer()
    : ktv_filesaveable("audioanalyzer", "*.audioanalyzer", translated("Select an audio analyzer file")) {
  set_window_name(wxGetTranslation("Audio Analyzer"), ktv_wptr<ktv_widget>(this));
  beat_slider.set_registry_name("/ktv/beatslider");
  tap_button.set_registry_name("/ktv/beatbutton");
  tap_button.set_name("beat tap button.(counts mouseup AND mousedown)");
  tap_button.set_label("0");
  tap_button.set_parent(ktv_wptr<ktv_widget>(this), 0);
  beat_circle.set_registry_name("/ktv/beatcircle");
  for (const char* p : kBuiltinPresets) builtin_presets.emplace_back(p);
  // Must be set before apply_preset, which dereferences audio_ to learn the channel count. The
  // reference inside may be empty, so each use tests it first.
  audio_ = std::make_unique<ktv_singleton_ref<ktv_audiomanager>>(ktv_if_exists);
  apply_preset(builtin_presets.front());
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  // Handed over only after the preset has set the dimmer and softness.
  if (*audio_) (*audio_)->set_analysis(&analysis);
  // Routes that a document loads from a slider of this analyser find it, or make it.
  route_set_audio_channel_maker([this](int channel) { set_slider(channel, 0, 0.05f, 0.5f); });
}

ktv_audioanalyzer::~ktv_audioanalyzer() {
  // The registered maker captures this, so it is withdrawn before anything else goes.
  route_set_audio_channel_maker(nullptr);
  // Waits for a block in progress: the analysis is not used once this returns.
  if (*audio_) (*audio_)->set_analysis(nullptr);
  // Released last, since the call above still needs the audio manager.
  audio_.reset();
}

// ---- per frame ----

void ktv_audioanalyzer::update() {
  // The detector needs the sample rate, so it is made at the first update that finds an audio
  // manager; later updates skip this.
  if (*audio_ && !analysis.has_detector()) analysis.ensure_detector((*audio_)->get_samplerate());
  apply_band_values();
  advance_beat();
  ktv_widget::update();
}

void ktv_audioanalyzer::apply_band_values() {
  std::array<float, kAnalyzerBandCount> bands;
  // With 0 the array is still uninitialised and must not be read; the sliders then keep their
  // values.
  if (analysis.take_bands(bands) == 0) return;
  // set_dimmer refuses anything not above 0, which keeps the division below sound. An energy of 10
  // at sensitivity 0.5 and dimmer 20 gives 0.25.
  const float dimmer = get_dimmer();
  for (ktv_analyzer_slider* s : get_sliders())
    s->setValue(s->sensitivity * analyzer_window_energy(bands, s->position, s->width) / dimmer);
}

void ktv_audioanalyzer::advance_beat() {
  const double beats_per_second = get_bpm() / 60.0;
  const int64_t now = frame_clock_millis();
  // The beat slider itself holds the phase, so a value set on it from elsewhere shifts the beat.
  // At 120 bpm, 100 ms add 0.2: from 0.9 the sum is 1.1, and dropping the whole beats leaves 0.1.
  double phase = static_cast<double>(now - last_update_time) * beats_per_second * 0.001 + beat_slider.getValue();
  // Stored before the check below, so time spent with an unusable tempo does not pile up into a
  // later jump.
  last_update_time = now;
  phase -= std::floor(phase);
  // Infinity minus its own floor is NaN, so this one test catches both and the last good phase
  // stays.
  if (!std::isfinite(phase)) return;
  // Compared as float, the slider's own precision; a phase that stands still sets neither widget.
  if (beat_slider.getValue() != static_cast<float>(phase)) {
    beat_slider.setValue(static_cast<float>(phase));
    beat_circle.setValue(beat_slider.getValue());
  }
}

float ktv_audioanalyzer::get_bpm() {
  int32_t type;
  {
    // The inner block releases the configuration before the tempo is worked out.
    ktv_singleton_ref<ktv_configuration> config;
    type = config->get_int(kGenerators, "beatdetectiontype", BEAT_DETECTION_AUDIO);
  }
  // For the other detection types the detector is not asked and the tempo code receives 0.
  const float detected = type == BEAT_DETECTION_AUDIO ? analysis.detector_bpm() : 0.0f;
  return tempo.get_bpm(type, detected, g_frame_clock.millis_exact.load());
}

void ktv_audioanalyzer::on_child_event(const t_widget_event& event) {
  // The tap button reports its press and its release; each is a tap.
  if (button_event_is_press(event.kind) || button_event_is_click(event.kind)) {
    // One full click therefore counts as two taps, and the label shows that count. The sender is
    // not checked: button events of any child that arrive here are taken as taps.
    tempo.add_tap(g_frame_clock.millis_exact.load());
    tap_button.set_label(std::to_string(tempo.tap_count()));
  }
}

// ---- settings ----

bool ktv_audioanalyzer::set_dimmer(float value) {
  // Written as a negated comparison so that NaN is refused as well; infinity needs the second
  // test.
  if (!(value > 0) || !std::isfinite(value)) {
    KTV_INFO("The audio analyzer's dimmer must be above 0; " + ktv::format_real(value) + " is refused and it stays " +
             ktv::format_real(get_dimmer()));
    return false;
  }
  analysis.dimmer = value;
  return true;
}

bool ktv_audioanalyzer::set_softness(float value) {
  // NaN fails both comparisons and is refused too. 0 is accepted, 2 is not.
  if (!(value >= 0 && value < 2)) {
    KTV_INFO("The audio analyzer's softness must lie within 0 and 2; " + ktv::format_real(value) +
             " is refused and it stays " + ktv::format_real(get_softness()));
    return false;
  }
  analysis.softness = value;
  return true;
}

// ---- presets ----

bool ktv_audioanalyzer::apply_preset(const std::string& text) {
  // Runs before the text is parsed, so a text without fields answers false and leaves no sliders.
  // It also restarts the local IDs at 0, giving the preset's sliders the addresses from
  // "/ktv/audiochannel0" on.
  clear();
  const t_analyzer_preset preset = analyzer_parse_preset(text);
  if (!preset.has_fields) return false;
  for (const auto& s : preset.sliders) add_slider(std::clamp(s.position, 0.0f, 1.0f), s.width, s.sensitivity);
  if (preset.has_settings) {
    // A value the setter refuses, such as the 0 of a missing dimmer field, leaves the current
    // setting in place.
    set_dimmer(preset.dimmer);
    set_softness(preset.softness);
    set_device_selection(preset.device);
    const int32_t channels = *audio_ ? (*audio_)->get_output_channel_count() : 0;
    // With two output channels, 0 and 1 are kept, while 2 or -1 become 0. Without an audio manager
    // the count is 0, so channel 0 is chosen.
    set_channel(preset.channel >= 0 && preset.channel < channels ? preset.channel : 0);
  }
  return true;
}

std::string ktv_audioanalyzer::preset_text(const std::string& name) const {
  // The field order has to match analyzer_parse_preset, and no number may contain a comma, the
  // separator. A width of 0.05 is written as 0.050000.
  std::string text = name + "##" + std::to_string(get_sliders().size());
  for (const ktv_analyzer_slider* s : get_sliders()) {
    text += "," + ktv::format_fixed6(s->width) + "," + ktv::format_fixed6(s->position) + "," +
            ktv::format_fixed6(s->sensitivity);
  }
  text += "," + ktv::format_fixed6(get_dimmer()) + "," + ktv::format_fixed6(get_softness()) + "," +
          std::to_string(get_device_selection()) + "," + std::to_string(get_channel());
  return text;
}

std::vector<std::string> ktv_audioanalyzer::read_user_presets() const {
  std::vector<std::string> list;
  ktv_singleton_ref<ktv_configuration> config;
  const TiXmlElement section = config->get_section_copy(kPresets);
  for (const TiXmlElement* e = section.FirstChildElement(kPresetElement); e;
       e = e->NextSiblingElement(kPresetElement)) {
    // Elements without the attribute are skipped; the text itself is not checked here.
    if (const char* text = e->Attribute("preset")) list.emplace_back(text);
  }
  return list;
}

void ktv_audioanalyzer::add_preset(const std::string& given_name) {
  const std::vector<std::string> pieces = ktv::split_keep_empty(given_name, '#');
  // When a whole preset text is given as the name, only its front is kept: "Two Sliders##2,0.05"
  // becomes "Two Sliders".
  const std::string name = pieces.size() > 2 ? pieces.front() : given_name;
  std::vector<std::string> list;
  // Starts from the stored presets, not from the user_presets member. An entry of the same name is
  // dropped and the new one goes to the end; entries without "##" are dropped as well.
  for (const std::string& p : read_user_presets()) {
    if (p.find("##") == std::string::npos || preset_name_of(p) == name) continue;
    list.push_back(p);
  }
  list.push_back(preset_text(name));
  write_presets(list);
  user_presets = list;
}

// The list is written out whole as the user's presets, so it must be the user list and not
// builtin_presets. An index past the end changes and writes nothing.
void ktv_audioanalyzer::delete_preset(std::vector<std::string>& list, size_t index) {
  if (index >= list.size()) return;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  write_presets(list);
}
