#pragma once
// The analyser's sliders. Each ktv_analyzer_slider is an ordinary value slider whose value is the
// band energy under its window: a position along the band axis (0..1), a half-width and a
// sensitivity. It is registered as "/ktv/audiochannel" + its local ID, so OSC, IO mappings and routes
// reach it by that name; the ID stays with the slider across saving and loading.
//
// ktv_analyzer_sliders_container owns the sliders in list order and hands out the local IDs. A slider
// that leaves the list is deleted at the widget registry's next pass (at once when there is none).
//
// GUI thread.

#include "controls/ktv_slider.h"

#include <cstdint>
#include <string>
#include <vector>

class ktv_analyzer_sliders_container;

// Local IDs are at most nine digits, the longest channel number an address may carry.
constexpr int32_t kAnalyzerMaxLocalId = 999999999;
// Sliders an analyser holds at most; a file or preset naming more loads the first ones.
constexpr size_t kAnalyzerMaxSliders = 256;

class ktv_analyzer_slider : public ktv_slider {
 public:
  ktv_analyzer_slider(int32_t local_id, ktv_analyzer_sliders_container& container);
  ~ktv_analyzer_slider() override;

  // "Audioslider" with its width, position, sensitivity and local ID.
  void save_xml(TiXmlNode* parent) override;
  // The width, position and sensitivity of an "Audioslider" element, each only when it is there and
  // a finite number (the position within 0..1).
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // The slider over the analyser's graph of that width (the current GUI child window's).
  void draw_in_canvas(float canvas_width);

  const int32_t local_id;
  float position = 0;
  float sensitivity = 0.5f;
  float width = 0.05f;
  ktv_analyzer_sliders_container& container;

 private:
  float drag_start_position_ = 0;
};

// "/ktv/audiochannel" + the local ID.
std::string analyzer_slider_address(int32_t local_id);

class ktv_analyzer_sliders_container {
 public:
  ktv_analyzer_sliders_container() = default;
  virtual ~ktv_analyzer_sliders_container();
  ktv_analyzer_sliders_container(const ktv_analyzer_sliders_container&) = delete;
  ktv_analyzer_sliders_container& operator=(const ktv_analyzer_sliders_container&) = delete;

  // A new slider with the next local ID; null when the analyser holds the most it may.
  ktv_analyzer_slider* add_slider(float position, float width, float sensitivity);
  // The slider with that ID updated, or a new one appended with it; answers its index, or -1 when
  // the ID is outside 0..kAnalyzerMaxLocalId or no slider may be added.
  int set_slider(int32_t id, float position, float width, float sensitivity);
  // Takes the slider out of the list and deletes it.
  void remove_slider(ktv_analyzer_slider* slider);
  // All sliders go (last first); the first one's value is kept in "/generators/" "dampvalue". The
  // next local ID is 0.
  void clear();
  // Every slider over the graph; a slider deleted from its own menu leaves after the list is drawn.
  void draw_sliders(float canvas_width);

  ktv_analyzer_slider* find_slider(int32_t id) const;
  const std::vector<ktv_analyzer_slider*>& get_sliders() const { return sliders_; }
  void set_next_local_id(int32_t id) { next_local_id_ = id; }
  // Asked by a slider's menu: the slider goes after the list is drawn.
  void remove_after_drawing(ktv_analyzer_slider* slider) { removals_.push_back(slider); }

 private:
  std::vector<ktv_analyzer_slider*> sliders_;
  std::vector<ktv_analyzer_slider*> removals_;
  int32_t next_local_id_ = 0;
};
