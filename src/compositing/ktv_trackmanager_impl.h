#pragma once
// The engine's track manager: it owns the tracks ("/windows/misc/" "track_count", at least one, in
// order, registered as "/ktv/track/1" ...), keeps the active track (its value: index / count) and
// the crossfade pair (at most two tracks whose faders move opposite, oldest first), places clips on
// layers, stores tracks into patches and applies patches to them, draws the "Tracks" window as a
// grid of track tiles, answers "/ktv/trackmanager" and adds the tracks' part of the OSC state.
//
// It keeps the mode tables the tracks, the layers and the output render use.
//
// GUI thread with the GL context current.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "compositing/ktv_mode_tables.h"
#include "compositing/ktv_trackmanager.h"
#include "imgui/ktv_imgui_sizer.h"

class ktv_patch_record;
class TiXmlElement;

class ktv_trackmanager_impl : public ktv_trackmanager, public t_ktv_imgui_sizer_member_base {
 public:
  // Reads "track_count" (below 1 gives one track) and the crossfade settings and makes the tracks.
  // tables: the mode tables the tracks were made with.
  explicit ktv_trackmanager_impl(const t_mode_tables& tables);
  ~ktv_trackmanager_impl() override;

  static int default_track_count() { return 2; }

  // ---- tracks ----
  int get_track_count() override { return static_cast<int>(tracks_.size()); }
  ktv_wptr<ktv_track> get_track(int index) override;
  // The track's index; 0 for a track that is none of these.
  int get_track_index(const ktv_track* track) const;
  void set_active_track(ktv_track& track) override;
  // Selects the track by 0-based index; an index outside the tracks is logged and changes nothing.
  void select_track(int index);
  bool is_active_track(const ktv_track& track) override;

  // ---- layers of the active track ----
  ktv_wptr<ktv_layer> get_active_layer();
  ktv_wptr<ktv_layer> get_active_track_layer(int slot);
  ktv_wptr<ktv_layer> place_clip(const ktv_wptr<ktv_clip>& clip, int track, int slot) override;
  // Removes the layer at once from whichever track holds it, the active one first.
  bool remove_clip(const ktv_wptr<ktv_layer>& layer);
  bool remove_layer_at(int slot);
  void select_layer(int slot);
  void select_layer_all_tracks(int slot);
  void move_layer(int from, int to);

  // ---- notifications and crossfade ----
  void on_track_changed(ktv_track& track) override;
  void set_crossfade(ktv_track& track, bool on) override;
  void crossfade_follow(ktv_track& track, float value) override;
  const std::deque<ktv_track*>& crossfade_pair() const { return crossfade_; }

  // ---- patches ----
  // The active track and then the tracks before it (wrapping), n of them, into the patch.
  void store_in_patch(ktv_patch_record& patch, int n) override;
  // Applies the patch's "Track" elements to the first track and then the tracks before it
  // (wrapping); each track's load has its own load tag. A failure is reported ("track cannot load
  // patch"); what loaded before it stays. False when the patch was not applied in full.
  bool loadPatch(ktv_patch_record& patch, ktv_track* first) override;

  // ---- OSC ----
  void write_osc_state(const std::string& prefix, std::map<std::string, float>& state) override;
  void write_active_track_xml(TiXmlElement& element) override;
  void load_active_track_xml(const TiXmlElement& element) override;

  // ---- widget ----
  void draw() override;
  void imgui_draw_tracks();
  void write_reply(osc::OutboundPacketStream& reply) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void set_value_from_io(const t_widget_io_value& v) override;
  void setValue(float v) override;

  // ---- mode tables ----
  const std::string& get_wipe_functions() const { return tables_.wipe.functions; }
  const std::vector<std::string>& get_wipe_mode_names() const { return tables_.wipe.names; }
  const std::vector<std::string>& get_layer_mode_names() const { return tables_.layer.names; }

 private:
  ktv_track& active();  // throws "Null pointer" without an active track

  t_mode_tables tables_;
  std::vector<ktv_wptr<ktv_track>> tracks_;
  std::deque<ktv_track*> crossfade_;
};

// The reply texts of a selection widget: "track1,track2," for ("track", 2).
std::string selection_names_text(const std::string& stem, int count);
