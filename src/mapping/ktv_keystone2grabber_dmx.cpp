/*
 * Keeps a grabber and a DMX fixture in step: the fixture's matrix sets the grab size, and each
 * frame render_source grabs and corrects the picture and passes the bytes to the fixture at the
 * start channel. The dialog and loading both change the fixture or the start channel and then call
 * fixture_changed, which resizes the grab and reports channels that do not fit. A saved record
 * carries the fixture, the colour matrix and the general element data as children.
 */
#include "mapping/ktv_keystone2grabber_dmx.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_dialogdmxgrabber.h"
#include "protocols/ktv_iodmx.h"

namespace {

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }
// ImGui hides what follows ## but counts it in the widget's id, so equal captions with different
// numbers stay apart.
std::string label(const char* text, int id) { return tr(text) + "##" + std::to_string(id); }

}  // namespace

ktv_keystone2grabber_dmx::ktv_keystone2grabber_dmx() : ktv_keystone2grabber(KEYSTONE2_GRABBER_DMX) {
  size_color_matrix_box(color_matrix);
  keystone_element_name = tr("DMX Grabber");
  frame_grabber.set_rgba_output(true);
  fixture.matrix_columns = 1;
  fixture.matrix_rows = 1;
  set_grab_size(1, 1);
}

ktv_keystone2grabber_dmx::~ktv_keystone2grabber_dmx() {
  color_matrix.set_size(0, 0);
  ktv_keystone2grabber::set_grab_size(0, 0);
}

void ktv_keystone2grabber_dmx::set_grab_size(int32_t width, int32_t height) {
  // Resized together with the grab, so that the matrix has one cell for each grabbed pixel; a
  // negative size counts as 0 here.
  color_matrix.set_size(std::max(width, 0), std::max(height, 0));
  ktv_keystone2grabber::set_grab_size(width, height);
}

bool ktv_keystone2grabber_dmx::bind_grabbed_texture() { return bind_own_texture(); }

void ktv_keystone2grabber_dmx::fixture_changed() {
  const auto [ow, oh] = keystone2_output_size();
  // The grab stays within the output: 3000 columns on an output 1920 wide give 1920. An output
  // size of 0 still admits one cell.
  set_grab_size(std::clamp(fixture.matrix_columns, 0, std::max(ow, 1)),
                std::clamp(fixture.matrix_rows, 0, std::max(oh, 1)));
  const int64_t past = dmx_fixture_channels_past_universe(fixture, dmx_start_value);
  if (past > 0)
    KTV_ERROR("Send DMX: the fixture of " + keystone_element_name + " runs " + std::to_string(past) +
              " channels past the universe; those channels are not sent");
}

void ktv_keystone2grabber_dmx::send_pixels(const uint8_t* picture, size_t n) {
  fixture.map_rgba_pixels(picture, n, dmx_start_value);
}

void ktv_keystone2grabber_dmx::render_source() {
  // When no corrected picture is available this frame, no channels are set.
  if (grab_corrected(color_matrix)) send_pixels(corrected_.data(), corrected_.size());
}

void ktv_keystone2grabber_dmx::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Keystone2Grabber_DMX");
  xml_attr_write_int32(e, "dmx_start_value", dmx_start_value);
  fixture.write_xml(&e);
  color_matrix.save_xml(&e);
  ktv_keystone2element::save_xml(&e);
  parent->InsertEndChild(e);
}

void ktv_keystone2grabber_dmx::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  try {
    xml_attr_read_int32(*element, "dmx_start_value", dmx_start_value);
    // The start channel counts from 0, so the last one allowed is kDmxChannels - 1.
    dmx_start_value = std::clamp(dmx_start_value, 0, kDmxChannels - 1);
    if (const TiXmlElement* base = element->FirstChildElement("Keystone2Element")) {
      read_record(*base, load_tag);
    } else {
      KTV_INFO(
          "M013: Warning: keystone file was stored with a lower software version(V5 and lower), import DMX "
          "grabber");
      // Without the nested element the general attributes stand on the grabber's own tag.
      read_record(*element, load_tag);
    }
    // Set after read_record, so that a type taken from the record does not remain.
    type = KEYSTONE2_GRABBER_DMX;
    if (const TiXmlElement* f = element->FirstChildElement("KTV_DMX_Fixture")) fixture.read_xml(f);
    if (const TiXmlElement* matrix = element->FirstChildElement("ColorMatrixControl"))
      color_matrix.load_xml(matrix, load_tag);
    // Comes last because it needs both the start channel and the loaded matrix size.
    fixture_changed();
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS003: Cannot load keystone dmx grabber.Possibly corrupted file.");
  }
}

void ktv_keystone2grabber_dmx::define_fixture() {
  ktv_dialogdmxgrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, wxGetTranslation("DMX Grabber"));
  dialog.fixture = &fixture;
  dialog.set_start_channel(dmx_start_value);
  dialog.read_fixture();
  if (dialog.ShowModal() != wxID_OK) return;
  dmx_start_value = dialog.start_channel();
  dialog.write_fixture();
  fixture_changed();
}

void ktv_keystone2grabber_dmx::imgui_inspector() {
  ktv_keystone2grabber::imgui_inspector();
  if (ImGui::Button(tr("Define Fixture").c_str())) define_fixture();
  ImGui::Checkbox(label("Show Color Matrix Control", 242).c_str(), &show_color_matrix);
  if (show_color_matrix) {
    ImGui::SetNextWindowSize(ImVec2(320, 140), ImGuiCond_Always);
    if (ImGui::Begin(label("DMX Color Matrix Control", 246).c_str(), &show_color_matrix, ImGuiWindowFlags_NoResize))
      color_matrix.imgui_editor("##DMX color matrix");
    // ImGui wants End after every Begin, also when Begin returned false for a collapsed window.
    ImGui::End();
  }
  imgui_mode_buttons();
  imgui_delete_button();
}
