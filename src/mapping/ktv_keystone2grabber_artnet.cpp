/*
 * Turns the grabbed picture into a block of DMX bytes and queues it on the DMX device, once per
 * rendered frame. render_source obtains the corrected picture, pack lays it out, and
 * before_draw_and_render works out the first universe and channel and queues the block. The layout
 * comes from a patch, a table of byte positions, while one with entries is loaded; otherwise it
 * follows the output type. A patch is built from XML against the current grab size, so the size
 * must be set first. The XML source is kept beside the built table because the source is what gets
 * saved.
 */
#include "mapping/ktv_keystone2grabber_artnet.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <limits>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "core/ktv_xml_reader.h"
#include "gl/ktv_glstate.h"
#include "io/ktv_iobase.h"
#include "protocols/ktv_dmx_fixture.h"
#include "protocols/ktv_iodmx.h"

namespace {

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }
// ImGui does not display what follows "##" but counts it in the widget's identity, so two labels
// with the same translated text stay apart.
std::string label(const char* text, int id) { return tr(text) + "##" + std::to_string(id); }

// The leading decimal integer of an attribute (an optional sign, then digits; none reads as 0),
// saturated to 64 bits; false when the attribute is missing.
bool leading_integer(const TiXmlElement& e, const char* name, int64_t& out) {
  // " -12px" gives -12, and "abc" gives 0 and still returns true, because the attribute is there.
  const char* text = e.Attribute(name);
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  // Below this limit, v * 10 + 9 still fits into 64 bits; from the limit on, further digits set v
  // to the limit and it stops growing.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
  for (; *p >= '0' && *p <= '9'; ++p) v = v < kLimit ? v * 10 + (*p - '0') : kLimit;
  out = negative ? -v : v;
  return true;
}

// Null when there is no device or when it is of another class; callers must check.
ktv_iodmx* dmx_device() { return dynamic_cast<ktv_iodmx*>(g_iodmx); }

}  // namespace

// ---- packing ----

const std::vector<std::string>& artnet_output_type_names() {
  // The position in this list is the output type stored in records and switched on in
  // artnet_pack_pixels, so entries may be added at the end but not reordered.
  static const std::vector<std::string> names{"RGB", "RGBW", "RGB SUM"};
  return names;
}

// The caller guarantees 4 * pixels readable bytes. A null picture or an unknown output type gives
// an empty block.
std::vector<uint8_t> artnet_pack_pixels(int32_t output_type, const uint8_t* rgba, size_t pixels) {
  std::vector<uint8_t> block;
  if (!rgba) return block;
  switch (output_type) {
    case 0:
      block.resize(3 * pixels);
      for (size_t i = 0; i < pixels; ++i)
        for (size_t k = 0; k < 3; ++k) block[3 * i + k] = rgba[4 * i + k];
      break;
    case 1:
      block.resize(4 * pixels);
      for (size_t i = 0; i < pixels; ++i) {
        // The fourth output byte comes from the t_rgbw conversion, not from the picture's alpha.
        const t_rgbw p(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
        block[4 * i] = static_cast<uint8_t>(p.r);
        block[4 * i + 1] = static_cast<uint8_t>(p.g);
        block[4 * i + 2] = static_cast<uint8_t>(p.b);
        block[4 * i + 3] = static_cast<uint8_t>(p.w);
      }
      break;
    case 2:
      block.resize(pixels);
      for (size_t i = 0; i < pixels; ++i) {
        const float sum =
            static_cast<float>(rgba[4 * i]) + static_cast<float>(rgba[4 * i + 1]) + static_cast<float>(rgba[4 * i + 2]);
        // The byte is the mean of the three colours, cut to a whole number: 255, 255, 254 add up
        // to 764 and give 254. The largest sum, 765, gives 255, so the byte cannot overflow.
        block[i] = static_cast<uint8_t>(sum / 3.0f);
      }
      break;
    default:
      break;
  }
  return block;
}

// An offset past the end of a universe moves on to later ones. With 512 channels, universe 2 and
// offset 600 give universe 3, channel 88. Negative input counts as 0, and the 64-bit universe
// keeps the addition from overflowing.
std::pair<int64_t, int32_t> artnet_block_start(int32_t universe, int32_t offset) {
  const int64_t o = std::max(offset, 0);
  return {static_cast<int64_t>(std::max(universe, 0)) + o / kDmxChannels, static_cast<int32_t>(o % kDmxChannels)};
}

// ---- patches ----

std::string artnet_build_patch(const TiXmlElement& root, int32_t width, int32_t height, t_artnet_patch& out,
                               std::vector<std::string>& notices) {
  const TiXmlElement* section = root.FirstChildElement("Section");
  if (!section) return "no section found";
  // A missing size stays 0 and then fails the comparison with any grabber that has a real size.
  int64_t size_x = 0, size_y = 0;
  leading_integer(*section, "SizeX", size_x);
  leading_integer(*section, "SizeY", size_y);
  if (size_y != height)
    return "Pixel height must be " + std::to_string(height) + " (the grabber's height) / the patch's height is " +
           std::to_string(size_y);
  if (size_x != width)
    return "Pixel width must be " + std::to_string(width) + " (the grabber's width) / the patch's width is " +
           std::to_string(size_x);
  const char* in_format = section->Attribute("InFormat");
  const char* out_format = section->Attribute("OutFormat");
  // Tested for null first, because a std::string cannot be made from a null pointer.
  if (!in_format || std::string(in_format) != "RGBA") return "input format must be RGBA";
  const std::string output = out_format ? out_format : "";
  if (output != "RGBW" && output != "RGB") return "output format must be RGBW or RGB";
  const int32_t output_size = output == "RGBW" ? 4 : 3;

  // Built aside and moved to out only at the end, so an error return leaves the caller's patch as
  // it was.
  t_artnet_patch built;
  int64_t end = 0;
  int n = 1;
  // n also advances over skipped pixels, so the number in a message is the element's place in the
  // section, counted from 1.
  for (const TiXmlElement* p = section->FirstChildElement("Pixel"); p; p = p->NextSiblingElement(), ++n) {
    int64_t px = 0, py = 0, in = 0, at = 0;
    const char* missing = nullptr;
    if (!leading_integer(*p, "X", px)) {
      missing = "missing x value";
    } else if (!leading_integer(*p, "Y", py)) {
      missing = "missing y value";
    } else if (!leading_integer(*p, "InputOffset", in)) {
      missing = "missing InputOffset value";
    } else if (!leading_integer(*p, "OutputOffset", at)) {
      missing = "missing OutputOffset value";
    }
    // A missing attribute costs just this pixel, while a value out of range below rejects the
    // whole patch.
    if (missing) {
      notices.push_back("pixel " + std::to_string(n) + missing);
      continue;
    }
    // The block is laid out every frame: its size stays within what Art-Net universes can carry.
    if (at < 0 || at + output_size > kArtnetPatchMaxOutput)
      return "pixel " + std::to_string(n) + " OutputOffset must lie within 0.." +
             std::to_string(kArtnetPatchMaxOutput - output_size);
    // Row by row: in a patch 16 wide, X 3 and Y 2 give key 35. A second pixel with the same X and
    // Y replaces the first.
    const int64_t key = py * size_x + px;
    // This only makes sure that the numbers fit their 32-bit fields. Whether the input offset lies
    // inside the picture is checked by artnet_apply_patch on every use.
    if (in < std::numeric_limits<int32_t>::min() || in > std::numeric_limits<int32_t>::max() ||
        key < std::numeric_limits<int32_t>::min() || key > std::numeric_limits<int32_t>::max())
      return "pixel " + std::to_string(n) + " lies outside any grab";
    built.pixels[static_cast<int32_t>(key)] = {static_cast<int32_t>(in), static_cast<int32_t>(at), 4, output_size};
    // The block reaches to the end of the furthest pixel: RGBW pixels at offsets 0 and 8 give 12
    // bytes.
    end = std::max(end, at + output_size);
  }
  built.output_size = static_cast<int32_t>(end);
  out = std::move(built);
  return {};
}

// On false the block may be partly filled and must not be sent.
bool artnet_apply_patch(const t_artnet_patch& patch, const uint8_t* picture, size_t n, std::vector<uint8_t>& block) {
  // Bytes that no entry covers stay 0.
  block.assign(static_cast<size_t>(std::max(patch.output_size, 0)), 0);
  // The key plays no part here; input_offset alone decides which bytes of the picture are read.
  for (const auto& [key, p] : patch.pixels) {
    const int64_t in = p.input_offset, at = p.output_offset;
    // Tested again for each entry, because the picture can shrink after the patch was built. The
    // sums are 64-bit, so a large offset cannot wrap round and pass.
    if (in < 0 || in + p.input_size > static_cast<int64_t>(n) || at < 0 ||
        at + p.output_size > static_cast<int64_t>(block.size()) || p.input_size != 4 || !picture)
      return false;
    const uint8_t* s = picture + in;
    uint8_t* d = block.data() + at;
    if (p.output_size == 4) {
      const t_rgbw w(s[0], s[1], s[2]);
      d[0] = static_cast<uint8_t>(w.r);
      d[1] = static_cast<uint8_t>(w.g);
      d[2] = static_cast<uint8_t>(w.b);
      d[3] = static_cast<uint8_t>(w.w);
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return true;
}

// ---- the grabber ----

ktv_keystone2grabber_artnet::ktv_keystone2grabber_artnet() : ktv_keystone2grabber(KEYSTONE2_GRABBER_ARTNET) {
  size_color_matrix_box(color_matrix);
  keystone_element_name = tr("Art-Net Grabber");
  frame_grabber.set_rgba_output(true);
}

ktv_keystone2grabber_artnet::~ktv_keystone2grabber_artnet() {
  patch_element.reset();
  color_matrix.set_size(0, 0);
  ktv_keystone2grabber::set_grab_size(0, 0);
}

// The starting values of a new element; a loaded one gets its values from load_xml. A 16 x 16 grab
// as RGB makes a block of 768 bytes.
bool ktv_keystone2grabber_artnet::init_new() {
  dmx_offset = 0;
  artnet_universe_start_value = 0;
  artnet_output_type = 0;
  set_grab_size(16, 16);
  keystone_element_name = tr("Art-Net Grabber");
  return true;
}

void ktv_keystone2grabber_artnet::set_grab_size(int32_t width, int32_t height) {
  // The matrix works on the grabber's buffer, so both must always have the same size; change it
  // through this method only. A loaded patch is not rebuilt here.
  color_matrix.set_size(std::max(width, 0), std::max(height, 0));
  ktv_keystone2grabber::set_grab_size(width, height);
}

bool ktv_keystone2grabber_artnet::bind_grabbed_texture() { return bind_own_texture(); }

void ktv_keystone2grabber_artnet::render_source() {
  const auto [w, h] = get_grab_size();
  if (w <= 0 || h <= 0) {
    before_draw_and_render(0, nullptr);  // an empty block: no universe is sent
    return;
  }
  // Until real pixels are back, nothing is queued for the device.
  if (grab_corrected(color_matrix)) before_draw_and_render(corrected_.size(), corrected_.data());
}

std::vector<uint8_t> ktv_keystone2grabber_artnet::pack(size_t n, const uint8_t* picture) {
  // A patch with entries takes precedence over the output type.
  if (!patch.pixels.empty()) {
    std::vector<uint8_t> block;
    if (artnet_apply_patch(patch, picture, n, block)) return block;
    // An entry outside the picture or the block: the output type packs from now on.
    patch.pixels.clear();
    // This one frame is sent as zeros in the length of the patch; the next finds no entries and
    // packs by output type.
    block.assign(static_cast<size_t>(std::max(patch.output_size, 0)), 0);
    return block;
  }
  const auto [w, h] = get_grab_size();
  // Limited by the bytes really given, so a short picture is never read past its end.
  const size_t pixels = std::min(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), n / 4);
  return artnet_pack_pixels(artnet_output_type, picture, pixels);
}

void ktv_keystone2grabber_artnet::before_draw_and_render(size_t n, const uint8_t* picture) {
  const std::vector<uint8_t> block = pack(n, picture);
  ktv_iodmx* device = dmx_device();
  if (!device) return;
  const auto [universe, offset] = artnet_block_start(artnet_universe_start_value, dmx_offset);
  // A start beyond the highest port address sends nothing at all.
  if (universe > kDmxMaxPortAddress) return;
  device->queue_output(static_cast<int>(universe), offset, static_cast<int>(block.size()), block.data());
}

// ---- patch files ----

void ktv_keystone2grabber_artnet::patch_readfile(const std::string& path) {
  if (path.empty()) return;
  TiXmlDocument document;
  ktv::xml_read_options options;
  if (!ktv::read_xml_file(path, document, options).ok()) {
    KTV_ERROR("patch_readfile: cannot read file");
    return;
  }
  const TiXmlElement* root = nullptr;
  // Takes the first top-level element with the patch name; others beside it are passed over.
  for (const TiXmlElement* e = document.FirstChildElement(); e && !root; e = e->NextSiblingElement())
    if (e->ValueStr() == "Lumeranta_ARTNETPatch") root = e;
  if (!root) return;  // no patch in the document: the one in use stays, and stays saved
  // The old element is held until the new one has been accepted, so that it can be put back. The
  // new one is a copy, because the document ends with this method.
  std::unique_ptr<TiXmlElement> previous = std::move(patch_element);
  patch_element = std::make_unique<TiXmlElement>(*root);
  // A patch that does not fit keeps the one in use, and the one saved with it.
  if (!apply_patch()) patch_element = std::move(previous);
}

// Checks patch_element against the current grab size and replaces the table in use only on
// success. Having no patch element counts as success.
bool ktv_keystone2grabber_artnet::apply_patch() {
  if (!patch_element) return true;
  const auto [w, h] = get_grab_size();
  std::vector<std::string> notices;
  t_artnet_patch built;
  const std::string error = artnet_build_patch(*patch_element, w, h, built, notices);
  for (const std::string& notice : notices) KTV_INFO(notice);
  if (!error.empty()) {
    KTV_ERROR("patch_readfile:" + error);
    return false;
  }
  patch = std::move(built);
  return true;
}

// ---- record ----

void ktv_keystone2grabber_artnet::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  const auto [w, h] = get_grab_size();
  TiXmlElement e("Keystone2Grabber_ARTNET");
  xml_attr_write_int32(e, "dmx_offset", dmx_offset);
  xml_attr_write_int32(e, "artnet_universe_start_value", artnet_universe_start_value);
  xml_attr_write_int32(e, "artnet_output_type", artnet_output_type);
  xml_attr_write_int32(e, "size_x", w);
  xml_attr_write_int32(e, "size_y", h);
  color_matrix.save_xml(&e);
  // The base record is nested as a child, which is how load_xml tells this layout from the older
  // flat one.
  ktv_keystone2element::save_xml(&e);
  // The XML is saved as it was read; the built table is made again on load.
  if (patch_element) e.InsertEndChild(*patch_element);
  parent->InsertEndChild(e);
}

void ktv_keystone2grabber_artnet::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  try {
    xml_attr_read_int32(*element, "dmx_offset", dmx_offset);
    xml_attr_read_int32(*element, "artnet_universe_start_value", artnet_universe_start_value);
    // Set first, so that a record without the attribute does not inherit the type in use before.
    artnet_output_type = 0;
    xml_attr_read_int32(*element, "artnet_output_type", artnet_output_type);
    dmx_offset = std::clamp(dmx_offset, 0, kDmxChannels);
    artnet_universe_start_value = std::clamp(artnet_universe_start_value, 0, kDmxMaxPortAddress);
    if (const TiXmlElement* base = element->FirstChildElement("Keystone2Element")) {
      // Called directly instead of through the base load_xml, which would swallow the exception
      // and let the rest of this load go on.
      read_record(*base, load_tag);
    } else {
      KTV_INFO(
          "M013: Warning: keystone file was stored with a lower software version(V5 and lower), import "
          "Art-Net Grabber");
      // In the older layout the base attributes and pivots stand on the grabber's own element.
      read_record(*element, load_tag);
    }
    type = KEYSTONE2_GRABBER_ARTNET;
    if (const TiXmlElement* matrix = element->FirstChildElement("ColorMatrixControl"))
      color_matrix.load_xml(matrix, load_tag);
    int32_t w = 0, h = 0;
    xml_attr_read_int32(*element, "size_x", w);
    xml_attr_read_int32(*element, "size_y", h);
    const auto [ow, oh] = keystone2_output_size();
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs it not to be below the
    // lower one. On an output 1920 wide, a stored 5000 becomes 1920; a size of 0 is allowed and
    // means no grab.
    set_grab_size(std::clamp(w, 0, std::max(ow, 1)), std::clamp(h, 0, std::max(oh, 1)));
    if (const TiXmlElement* p = element->FirstChildElement("Lumeranta_ARTNETPatch")) {
      // Must follow set_grab_size, since a patch is accepted only when its width and height equal
      // the grab size.
      patch_element = std::make_unique<TiXmlElement>(*p);
      apply_patch();
    }
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS002: Cannot load keystone element. Possibly corrupted file.");
  }
}

// ---- inspector ----

void ktv_keystone2grabber_artnet::imgui_inspector() {
  ktv_keystone2grabber::imgui_inspector();
  const auto [w, h] = keystone2_output_size();
  auto [gx, gy] = get_grab_size();
  ImGui::PushItemWidth(80 * main_window_scale_factor());
  bool resized = ImGui::DragInt(tr("Grab Size X").c_str(), &gx, 1, 1, w, "%d");
  resized |= ImGui::DragInt(tr("Grab Size Y").c_str(), &gy, 1, 1, h, "%d");
  // Clamped again because a value typed into a drag field can lie outside the field's range.
  if (resized) set_grab_size(std::clamp(gx, 1, std::max(w, 1)), std::clamp(gy, 1, std::max(h, 1)));
  std::string items;
  // ImGui wants the items separated by zero bytes and closed by an extra one: "RGB", 0, "RGBW", 0,
  // "RGB SUM", 0, 0.
  for (const std::string& name : artnet_output_type_names()) items += name + '\0';
  items += '\0';
  ImGui::Combo(label("Type", 496).c_str(), &artnet_output_type, items.c_str());
  // The speed of 0.01 means about 100 pixels of mouse travel for one universe.
  if (ImGui::DragInt(tr("Universe").c_str(), &artnet_universe_start_value, 0.01f, 0, 256, "%d"))
    artnet_universe_start_value = std::clamp(artnet_universe_start_value, 0, 256);
  if (ImGui::DragInt(tr("DMX Offset").c_str(), &dmx_offset, 1, 0, kDmxChannels, "%d"))
    dmx_offset = std::clamp(dmx_offset, 0, kDmxChannels);
  ImGui::Checkbox(label("Show Color Matrix Control", 504).c_str(), &show_color_matrix);
  if (show_color_matrix) {
    ImGui::SetNextWindowSize(ImVec2(320, 140), ImGuiCond_Always);
    // The window's close button clears show_color_matrix. Begin returns false for a collapsed
    // window, but End has to be called either way.
    if (ImGui::Begin(label("Art-Net Color Matrix Control", 508).c_str(), &show_color_matrix, ImGuiWindowFlags_NoResize))
      color_matrix.imgui_editor("##Art-Net color matrix");
    ImGui::End();
  }
  ImGui::PopItemWidth();
  imgui_delete_button();
}
