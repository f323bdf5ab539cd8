#pragma once
// ktv_clip_audiochannels: a clip's audio routing. For each output channel of the audio devices it
// holds the 0-based media channel that plays there, or -1 for silence; several outputs may take the
// same media channel, an output takes at most one.
//
// Every output is an integer control named "channel/n" (1-based) below the clip, so IO can set it;
// the controls report to nobody, and the clip hands the routing to its media (apply_audio_mapping)
// when the panel reports a change, on a new media, on loading and on a copy. In the clip's Audio tab
// the operator draws links between the media channels and the outputs with the mouse; every drag
// payload type carries the clip's id text, so links never join the panels of two clips.
//
// The number of outputs is the audio manager's output channel count when the panel is made, for the
// panel's whole life. GUI thread.

#include "controls/ktv_intcontrol.h"
#include "widgets/ktv_widget.h"

#include <imgui.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class TiXmlElement;
class ktv_clip;

class ktv_clip_audiochannels;

// One media channel's endpoint in the panel.
struct t_audio_input_endpoint {
  wxString id;
  ImVec2 anchor{0, 0};  // screen position of the endpoint's centre, set when it is drawn
  ktv_clip_audiochannels* panel = nullptr;
  int channel = 0;
};

class ktv_clip_audiochannels : public ktv_widget {
 public:
  // One output control; its value is the media channel routed to its output (-1: none).
  class ktv_outchannel : public ktv_intcontrol {
   public:
    ktv_outchannel() : ktv_intcontrol(MODE_PLAIN) {}
    wxString endpoint_id;
    ImVec2 anchor{0, 0};
    int output_index = 0;
    ktv_clip_audiochannels* panel = nullptr;
  };

  // id_number: the clip's widget id; host: the clip that owns the panel as a member (may be null
  // for a panel of no clip, which then sees no media channels).
  explicit ktv_clip_audiochannels(uint32_t id_number, ktv_clip* host = nullptr);
  ~ktv_clip_audiochannels() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_CLIP_AUDIOCHANNELS; }

  // Adapts the endpoints and ranges to the owner's current media and sets the identity routing.
  void rebuild();
  // rebuild, then the other panel's entries for the outputs both have (clamped).
  void copy_routing_from(const ktv_clip_audiochannels& other);
  std::vector<int> get_routing() const;
  // "audio_channel_routing": the entries in output order, "," between them.
  void save_routing(TiXmlElement& element) const;
  // False (nothing changed) when the attribute is absent; outputs beyond the list get -1.
  bool load_routing(const TiXmlElement& element);
  // The control of output index; none outside the outputs.
  ktv_outchannel* get_output_channel(int index) const;
  int get_output_count() const { return static_cast<int>(outputs.size()); }
  // Audio channels of the owner clip's media; 0 without media, without audio, or without a clip.
  int get_input_channel_count() const;
  // Sets the output's entry; false when it had that value already.
  bool link(int output, int media_channel);
  // Moves the link of output from onto output to (when from's entry has an input endpoint).
  bool relink(int from, int to);

  // The output column, the input endpoints and the link curves; the first two answer whether the
  // routing changed.
  bool imgui_draw_outputs();
  bool imgui_draw_inputs();
  void imgui_draw_links();

  std::vector<std::unique_ptr<ktv_outchannel>> outputs;
  std::vector<t_audio_input_endpoint> inputs;
  wxString id_text;
  int pending_unlink = -33;
  ImVec2 panel_origin{0, 0};  // window-relative start of the output column, set by the Audio tab
  ImU32 link_colour = 0xffffffff;

 private:
  bool draw_output_endpoint(ktv_outchannel& output, float frame_height);
  void set_entry(ktv_outchannel& output, int media_channel);

  ktv_clip* host_;
};
