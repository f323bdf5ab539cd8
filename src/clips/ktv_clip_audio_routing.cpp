/*
 * Keeps one integer control per audio output and turns mouse drags between endpoints into writes
 * on those controls. The ranges, the input endpoints and the identity routing come from the clip's
 * media in rebuild; linking, relinking and loading then change single entries. Drawing the two
 * columns records the anchors that the link curves use, so curves drawn before them would show the
 * previous frame's positions. The draw methods only report a change: the media learns of it when
 * apply_audio_mapping reads the entries back as a list.
 */
#include "clips/ktv_clip_audio_routing.h"

#include "audio/ktv_audiomanager.h"
#include "clips/ktv_clip.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Negative, so it can't be an output index: imgui_draw_outputs acts on pending_unlink only when it
// is 0 or more.
constexpr int kNoUnlink = -33;
constexpr const char* kRoutingAttribute = "audio_channel_routing";

ImVec2 offset(const ImVec2& p, float d) { return ImVec2(p.x + d, p.y + d); }

t_widget_io_value raw_io(int v) { return {static_cast<float>(v), static_cast<float>(v), IO_VALUE_SET, 0}; }

}  // namespace

ktv_clip_audiochannels::ktv_clip_audiochannels(uint32_t id_number, ktv_clip* host)
    : id_text(std::to_string(id_number)), host_(host) {
  if (ImGui::GetCurrentContext()) {
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
    c.w = 1;
    link_colour = ImGui::ColorConvertFloat4ToU32(c);
  }
  // Controls need the widget registry: a clip made without one (media tests hold their users
  // themselves) routes nothing.
  if (!g_widgetregistry) return;
  // The manager is held just long enough to read the count. A negative count becomes 0, which
  // gives a panel without outputs.
  ktv_audiomanager* manager = ktv_audiomanager::acquire();
  const int count = std::max(manager->get_output_channel_count(), 0);
  ktv_audiomanager::release();
  const int media_channels = get_input_channel_count();
  for (int k = 0; k < count; ++k) {
    auto out = std::make_unique<ktv_outchannel>();
    out->endpoint_id = "##out_ch_but_" + std::to_string(k) + id_text;
    out->output_index = k;
    out->panel = this;
    out->set_label(std::to_string(k));
    // -1 stays inside the range even without media: 2 media channels give -1..1, none give -1..-1.
    // The entry starts silent; the identity routing comes only with rebuild.
    out->set_range(-1, media_channels - 1, 1);
    out->set_value(-1);
    // The name counts from 1 while the index and the label count from 0: output 0 has the label
    // "0" and the name "channel/1".
    out->set_name("channel/" + std::to_string(k + 1));
    out->set_owner(get_owner());
    outputs.push_back(std::move(out));
  }
}

// Destroys the controls last to first while the panel's other members still exist; each control
// holds a raw pointer to this panel.
ktv_clip_audiochannels::~ktv_clip_audiochannels() {
  while (!outputs.empty()) outputs.pop_back();
}

// Never negative, so callers can use the count minus 1 as the upper bound of a range that starts
// at -1.
int ktv_clip_audiochannels::get_input_channel_count() const {
  if (!host_ || !host_->media || !host_->media->has_audio()) return 0;
  return std::max(host_->media->audio_channels, 0);
}

void ktv_clip_audiochannels::set_entry(ktv_outchannel& output, int media_channel) {
  output.set_value_from_io(raw_io(media_channel));
}

// With 4 outputs and 2 media channels the entries become 0, 1, -1, -1, and links made before are
// lost. Endpoints exist only for channels that also have an output: 8 media channels on 2 outputs
// give 2 endpoints, though the ranges reach 7. The endpoint at position k stands for channel k,
// which imgui_draw_links relies on.
void ktv_clip_audiochannels::rebuild() {
  const int m = get_input_channel_count();
  inputs.clear();
  for (auto& out : outputs) {
    const int k = out->output_index;
    // The range changes before the entry, so that the new entry is held against the new media's
    // channels.
    out->set_range(-1, m - 1, 1);
    out->set_owner(get_owner());
    if (k < m) {
      inputs.push_back({"##in_ch_but_" + std::to_string(k) + id_text, ImVec2(0, 0), this, k});
      set_entry(*out, k);
    } else {
      set_entry(*out, -1);
    }
  }
}

// The rebuild comes first so that the ranges fit this clip's own media. Outputs the other panel
// lacks keep their identity entry.
void ktv_clip_audiochannels::copy_routing_from(const ktv_clip_audiochannels& other) {
  rebuild();
  const size_t n = std::min(outputs.size(), other.outputs.size());
  for (size_t k = 0; k < n; ++k) outputs[k]->set_value(other.outputs[k]->get_value());
}

std::vector<int> ktv_clip_audiochannels::get_routing() const {
  std::vector<int> routing;
  routing.reserve(outputs.size());
  for (const auto& out : outputs) routing.push_back(out->get_value());
  return routing;
}

void ktv_clip_audiochannels::save_routing(TiXmlElement& element) const {
  xml_attr_write_int_list(element, kRoutingAttribute, get_routing());
}

bool ktv_clip_audiochannels::load_routing(const TiXmlElement& element) {
  std::vector<int> list;
  if (!xml_attr_read_int_list(element, kRoutingAttribute, list)) return false;
  // A stored "1,0" on three outputs gives 1, 0, -1; entries beyond the last output are ignored.
  for (size_t k = 0; k < outputs.size(); ++k) set_entry(*outputs[k], k < list.size() ? list[k] : -1);
  return true;
}

// The pointer stays owned by outputs. The sign is checked before the cast to size_t, which would
// turn a negative index into a huge one.
ktv_clip_audiochannels::ktv_outchannel* ktv_clip_audiochannels::get_output_channel(int index) const {
  if (index < 0 || index >= static_cast<int>(outputs.size())) return nullptr;
  return outputs[static_cast<size_t>(index)].get();
}

// Other outputs with the same media channel are left alone, since sharing a channel is allowed.
bool ktv_clip_audiochannels::link(int output, int media_channel) {
  ktv_outchannel* out = get_output_channel(output);
  if (!out || out->get_value() == media_channel) return false;
  set_entry(*out, media_channel);
  return true;
}

bool ktv_clip_audiochannels::relink(int from, int to) {
  ktv_outchannel* source = get_output_channel(from);
  bool changed = false;
  if (source && get_output_channel(to)) {
    for (const t_audio_input_endpoint& in : inputs) {
      if (in.channel != source->get_value()) continue;
      // Cleared before the target is set, so that from equal to to ends with the link still in
      // place. From here the channel must come from the endpoint, as source holds -1.
      set_entry(*source, -1);
      link(to, in.channel);
      changed = true;
      break;
    }
  }
  // Ends the pending drag whether or not a link moved, so the release check in imgui_draw_outputs
  // finds nothing left to cut.
  pending_unlink = kNoUnlink;
  return changed;
}

// ---- drawing ----

bool ktv_clip_audiochannels::draw_output_endpoint(ktv_outchannel& output, float h) {
  bool changed = false;
  output.anchor = offset(ImGui::GetCursorScreenPos(), h / 2);
  ImGui::RadioButton(output.endpoint_id.utf8_str(), output.get_value() != -1);
  // The entry decides what a drag means: a silent output offers itself to an input endpoint, a
  // linked one picks up its link to move or cut it.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    const int index = output.output_index;
    if (output.get_value() == -1) {
      ImGui::SetDragDropPayload((id_text + "AUDIO_FROM_TARGET").utf8_str(), &index, sizeof index);
      imgui_draw_connection(ImGui::GetWindowDrawList(), output.anchor, ImGui::GetMousePos(), link_colour);
    } else {
      // Moves the output's end of the link to the mouse, so imgui_draw_links draws the curve
      // there. The anchor is set afresh at the next draw.
      output.anchor = ImGui::GetMousePos();
      pending_unlink = index;
      ImGui::SetDragDropPayload((id_text + "AUDIO_RELINK").utf8_str(), &index, sizeof index);
    }
    ImGui::EndDragDropSource();
  }
  if (ImGui::BeginDragDropTarget()) {
    int carried = 0;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload((id_text + "AUDIO_FROM_SOURCE").utf8_str())) {
      std::memcpy(&carried, p->Data, sizeof carried);
      changed = link(output.output_index, carried);
    } else if (const ImGuiPayload* r = ImGui::AcceptDragDropPayload((id_text + "AUDIO_RELINK").utf8_str())) {
      std::memcpy(&carried, r->Data, sizeof carried);
      changed = relink(carried, output.output_index);
    }
    ImGui::EndDragDropTarget();
  }
  return changed;
}

bool ktv_clip_audiochannels::imgui_draw_outputs() {
  ImGui::SetCursorPos(panel_origin);
  const float h = ImGui::GetFrameHeight();
  const float w = ImGui::GetContentRegionAvail().x;
  // With h = 20 and w = 400 this is 144 + 148 = 292 plus the padding; from w = 256 downwards the
  // first term is 0 and the column stops moving left.
  const float x = std::max(w - 12.8f * h, 0.0f) + 7.4f * h + ImGui::GetStyle().WindowPadding.x;
  ImGui::NewLine();
  ImGui::SameLine(x);
  ImGui::TextUnformatted(wxGetTranslation("Output").utf8_str());
  bool changed = false;
  bool any_hovered = false;
  for (auto& out : outputs) {
    ImGui::NewLine();
    ImGui::SameLine(x);
    changed |= draw_output_endpoint(*out, h);
    // Asks about the radio button, so it must precede the channel text. During a drag the source
    // endpoint is the active item and would otherwise block hovering on the others.
    any_hovered |= ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ImGui::SameLine();
    ImGui::Text("Channel %d", out->output_index + 1);
  }
  // A picked-up link released away from every output is cut.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !any_hovered && pending_unlink >= 0) {
    if (ktv_outchannel* out = get_output_channel(pending_unlink)) set_entry(*out, -1);
    pending_unlink = kNoUnlink;
    changed = true;
  }
  return changed;
}

bool ktv_clip_audiochannels::imgui_draw_inputs() {
  const float h = ImGui::GetFrameHeight();
  bool changed = false;
  for (t_audio_input_endpoint& in : inputs) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + h);
    in.anchor = offset(ImGui::GetCursorScreenPos(), h / 2);
    ImGui::RadioButton(in.id.utf8_str(), true);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
      ImGui::SetDragDropPayload((id_text + "AUDIO_FROM_SOURCE").utf8_str(), &in.channel, sizeof in.channel);
      imgui_draw_connection(ImGui::GetWindowDrawList(), ImGui::GetMousePos(), in.anchor, link_colour);
      ImGui::EndDragDropSource();
    }
    // Counterpart of the drag that starts at a silent output: the payload holds the output index,
    // and this endpoint supplies the channel.
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload((id_text + "AUDIO_FROM_TARGET").utf8_str())) {
        int output = 0;
        std::memcpy(&output, p->Data, sizeof output);
        changed |= link(output, in.channel);
      }
      ImGui::EndDragDropTarget();
    }
  }
  return changed;
}

void ktv_clip_audiochannels::imgui_draw_links() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (const auto& out : outputs) {
    const int e = out->get_value();
    // Skips silent outputs and entries whose channel has no endpoint, such as channel 5 with only
    // 2 endpoints.
    if (e < 0 || e >= static_cast<int>(inputs.size())) continue;
    imgui_draw_connection(list, out->anchor, inputs[static_cast<size_t>(e)].anchor, link_colour);
  }
}

// ---- the clip's side ----

ktv_wptr<ktv_widget> ktv_clip::get_output_channel_widget(int index) {
  ktv_clip_audiochannels::ktv_outchannel* out = audio_channels.get_output_channel(index);
  return out ? ktv_wptr<ktv_widget>(out) : ktv_wptr<ktv_widget>();
}

void ktv_clip::apply_audio_mapping() {
  // Without media nothing is handed over, and handed_routing_ keeps the last list given.
  if (!media) return;
  handed_routing_ = audio_channels.get_routing();
  media->set_audio_mapping(ktv_wptr<ktv_clip>(this), handed_routing_);
}

void ktv_clip::rebuild_audio_routing() {
  audio_channels.rebuild();
  apply_audio_mapping();
}
