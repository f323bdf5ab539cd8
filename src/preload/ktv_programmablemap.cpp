/*
 * Builds and draws the map of input and output devices: a page each for keyboard, MIDI and DMX,
 * with a picture and the faces that widgets are connected to. Construction does the file work:
 * add_device_panel() takes the map's name from the configuration, iomap_panel_load() reads picture
 * and layout, and iomap_read_face_layout() turns the XML into the specs the faces are made from.
 * Drawing uploads the picture and lays the faces over it at the size shown. Page, tab and
 * device_choice_ selection share one number, which the resync button relies on to find its device.
 */
#include "preload/ktv_programmablemap.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/translation.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_reader.h"

namespace {

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// A face layout is small: a few hundred faces of one line each.
constexpr ktv::xml_limits kFaceLayoutLimits{1u << 20, 8, 50000, 4096};
// Pictures of a device are a few thousand pixels wide at most.
constexpr int kMaxPictureSide = 8192;

// Parses into 64 bits first, so a number too large for int32_t is refused instead of being cut
// short. A missing attribute and unreadable text also give nullopt, and the caller then skips the
// face.
std::optional<int32_t> int_attribute(const TiXmlElement& e, const char* name) {
  const char* text = e.Attribute(name);
  int64_t v = 0;
  if (!text || !ktv::parse_whole_integer(text, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

bool iomap_read_face_layout(const TiXmlDocument& document, int width, int height, int32_t& map_type,
                            std::vector<t_iomap_face_spec>& faces) {
  // Cleared before any check, so a failed read leaves no faces of an earlier layout; map_type is
  // written only once a known "iotype" is found.
  faces.clear();
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    KTV_ERROR("no keymap file");
    return false;
  }
  const char* type = root->Attribute("iotype");
  const std::string t = type ? type : "";
  if (t == "keyboard") {
    map_type = IOMAP_KEYBOARD;
  } else if (t == "midi") {
    map_type = IOMAP_MIDI;
  } else if (t == "dmx") {
    map_type = IOMAP_DMX;
  } else {
    KTV_ERROR("please specify type of map");
    return false;
  }
  // Coordinates must lie on the picture (any size while there is none).
  const int64_t max_x = width > 0 ? width : kMaxPictureSide;
  const int64_t max_y = height > 0 ? height : kMaxPictureSide;
  for (const TiXmlElement* e = root->FirstChildElement("face"); e && faces.size() < ktv_programmablemap::kMaxFaces;
       e = e->NextSiblingElement("face")) {
    const auto x1 = int_attribute(*e, "x1"), y1 = int_attribute(*e, "y1"), x2 = int_attribute(*e, "x2"),
               y2 = int_attribute(*e, "y2"), keyA = int_attribute(*e, "keyA"), keyB = int_attribute(*e, "keyB");
    if (!x1 || !y1 || !x2 || !y2 || !keyA || !keyB) continue;
    t_iomap_face_spec f;
    // The corners may come in either order: x1 = 120 and x2 = 80 become 80..120. The bounds test
    // below needs this, since it checks only the lower edges against 0 and the upper edges against
    // the picture.
    f.x1 = std::min(*x1, *x2);
    f.x2 = std::max(*x1, *x2);
    f.y1 = std::min(*y1, *y2);
    f.y2 = std::max(*y1, *y2);
    // An edge may lie exactly on the picture's border: with a width of 800, x2 = 800 is kept and
    // 801 drops the face.
    if (f.x1 < 0 || f.y1 < 0 || f.x2 > max_x || f.y2 > max_y) continue;
    f.keyA = *keyA;
    f.keyB = *keyB;
    const char* claviature = e->Attribute("claviature");
    f.kind = iomap_face_kind(map_type, static_cast<int64_t>(f.x2) - f.x1, static_cast<int64_t>(f.y2) - f.y1,
                             claviature ? claviature : "");
    const char* comment = e->Attribute("comment");
    f.comment = comment ? comment : "";
    faces.push_back(std::move(f));
  }
  return true;
}

t_iomap_panel::~t_iomap_panel() {
  // Faces go from the last; each leaves its device's listener set.
  while (!faces.empty()) faces.pop_back();
  skin_release_picture_texture(texture, pooled, own);
}

// The picture is read first because its size bounds the layout's coordinates. Either file can fail
// alone: without the picture the size stays 0 x 0 and the layout is still read, and without the
// layout the picture is shown with no faces.
void iomap_panel_load(t_iomap_panel& panel, const std::string& folder, const std::string& name) {
  if (skin_read_picture(folder + name + ".png", kMaxPictureSide, panel.picture)) {
    panel.width = panel.picture.width;
    panel.height = panel.picture.height;
  }
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.limits = kFaceLayoutLimits;
  const std::string path = folder + name + ".xml";
  const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
  if (!read.ok()) {
    KTV_ERROR("no keymap file (" + path + ": " + read.reason + ")");
    return;
  }
  std::vector<t_iomap_face_spec> specs;
  if (!iomap_read_face_layout(document, panel.width, panel.height, panel.map_type, specs)) return;
  const float w = static_cast<float>(panel.width), h = static_cast<float>(panel.height);
  for (const t_iomap_face_spec& s : specs) {
    auto face = std::make_unique<ktv_mapfacet>(panel.device, panel.map_type, s.kind, s.keyA, s.keyB);
    face->set_name(s.comment.empty() ? tr("Drag patch/slider/button here to connect") : s.comment);
    // A page without a picture has no size to place its faces in.
    face->bbox =
        panel.width > 0 && panel.height > 0 ? t_bbox(s.x1 / w, s.y1 / h, s.x2 / w, s.y2 / h) : t_bbox(0, 0, 0, 0);
    panel.faces.push_back(std::move(face));
  }
}

ktv_programmablemap::ktv_programmablemap(ktv_iobase* keyboard, ktv_iobase* midi, ktv_iobase* dmx) {
  set_window_name(wxGetTranslation("Trigger"), ktv_wptr<ktv_widget>(this));
  // The order of these three calls fixes the page numbers, and the names added below must follow
  // the same order.
  add_device_panel(keyboard, IOMAP_KEYBOARD);
  add_device_panel(midi, IOMAP_MIDI);
  add_device_panel(dmx, IOMAP_DMX);
  for (const char* name : {"Keyboard", "Midi", "DMX"}) page_names_.Add(wxGetTranslation(name));
  device_choice_.set_elements(&page_names_);
  device_choice_.set_visible_rows(static_cast<int64_t>(page_names_.size()));
  device_choice_.set_parent(ktv_wptr<ktv_widget>(this), 0);
  device_choice_.set_selection(0);
  resync_button_.set_text(wxGetTranslation("ReSync"));
  // The number 1 is what on_child_event() tests to recognise this button; the combo has 0.
  resync_button_.set_parent(ktv_wptr<ktv_widget>(this), 1);
  set_name(tr("Drag-Drop IO Programming Map"));
  // A face dropped on a widget (or a widget on a face) makes the face's line to it.
  button_set_io_key_connector([](ktv_widget& key, ktv_widget& target) {
    if (auto* face = dynamic_cast<ktv_mapfacet*>(&key)) face->connect_widget(target);
  });
}

ktv_programmablemap::~ktv_programmablemap() {
  // Removed before the pages go, so no drop can be handed to a face that is being destroyed.
  button_set_io_key_connector({});
  while (!pages_.empty()) pages_.pop_back();
}

// A missing device still gets its page, empty, so that the pages after it keep the numbers of
// their names.
void ktv_programmablemap::add_device_panel(ktv_iobase* device, int32_t map_type) {
  auto panel = std::make_unique<t_iomap_panel>();
  panel->device = device;
  panel->map_type = map_type;
  if (device) {
    std::string name;
    {
      ktv_singleton_ref<ktv_configuration> config;
      name = config->get_string("/io/" + device->type_name() + "/", "io_map", device->get_default_preset_name());
    }
    iomap_panel_load(*panel, app_relative_path("./skin/") + "io/" + device->type_name() + "/", name);
  }
  pages_.push_back(std::move(panel));
}

// Acts on the device of the open tab, because draw_panels() keeps device_choice_ on that tab. A
// page without a device ignores the click.
void ktv_programmablemap::on_child_event(const t_widget_event& event) {
  if (event.child() != 1 || !button_event_is_click(event.kind)) return;
  const int page = device_choice_.get_selection();
  if (page >= 0 && page < static_cast<int>(pages_.size()) && pages_[page]->device)
    pages_[page]->device->resend_last_values();
}

void ktv_programmablemap::draw() {
  if (!ImGui::GetCurrentContext()) return;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // end_window() runs even when begin_window() returns false, and the style variable is popped
  // after it, so every path leaves ImGui's stacks balanced.
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) draw_panels();
  end_window();
  ImGui::PopStyleVar();
}

void ktv_programmablemap::draw_panels() {
  if (!ImGui::BeginTabBar("programmable_panels")) return;
  for (size_t i = 0; i < pages_.size() && i < page_names_.size(); ++i) {
    if (!ImGui::BeginTabItem(page_names_[i].utf8_string().c_str())) continue;
    if (device_choice_.get_selection() != static_cast<int>(i)) device_choice_.set_selection(static_cast<int>(i));
    t_iomap_panel& page = *pages_[i];
    if (page.device && page.device->has_key_dialog()) resync_button_.imgui_draw("programmable_resync", ImVec2(-1, -1));
    if (ImGui::BeginChild("map_content", ImVec2(0, 0), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      // The pixels are released after the upload whatever it returned, so it is tried once and not
      // again in every frame.
      if (!page.texture && !page.picture.bgra.empty()) {
        page.texture = skin_upload_picture(page.picture, page.pooled, page.own);
        page.picture = {};
      }
      // The picture fills the width (at most twice the height), centred at the top.
      const ImVec2 origin = ImGui::GetCursorPos();
      const ImVec2 region = ImGui::GetContentRegionAvail();
      t_bbox picture(0, 0, 0, 0);
      if (page.width > 0 && page.height > 0) {
        // In a region of 1000 x 300 the width is min(1000, 600) = 600; a picture of 1200 x 400 is
        // then drawn 200 high and starts 500 - 300 = 200 from the left.
        const float dw = std::min(region.x, 2 * region.y);
        const float dh = dw * static_cast<float>(page.height) / static_cast<float>(page.width);
        const float x = origin.x + region.x / 2 - dw / 2;
        picture = t_bbox(x, origin.y, x + dw, origin.y + dh);
        if (page.texture) {
          ImGui::SetCursorPos(ImVec2(x, origin.y));
          // The v coordinates run from 1 to 0, so the texture's v = 1 edge is drawn at the top.
          ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(page.texture)), ImVec2(dw, dh),
                       ImVec2(0, 1), ImVec2(1, 0));
        }
      }
      // Drawn after the picture so that the faces lie over it; a page without a picture size
      // passes an all-zero box.
      for (const auto& face : page.faces) face->draw_face(picture);
    }
    ImGui::EndChild();
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}
