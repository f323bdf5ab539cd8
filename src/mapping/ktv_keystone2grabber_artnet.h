#pragma once
// ktv_keystone2grabber_artnet: a pixel grabber whose grabbed pixels pass a colour matrix (gain curves
// and damping) and are packed into DMX channel bytes, by one of the output types "RGB", "RGBW",
// "RGB SUM" or by a patch file (".ktvartnetpatch", root "Lumeranta_ARTNETPatch") that places each
// pixel's bytes at a chosen channel. One block a frame goes to the DMX device's Art-Net output
// queue, starting at the start universe and DMX offset and spilling into the following universes.
//
// A patch file: its first "Section" has "SizeX", "SizeY" (the grab size), "InFormat" "RGBA" and
// "OutFormat" "RGBW" or "RGB"; from its first "Pixel" child on every element is a pixel with "X",
// "Y", "InputOffset" (byte offset in the grabbed picture) and "OutputOffset" (byte offset in the
// block). The block of a patch holds at most 256 universes of 512 channels.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/ktv_colormatrix_control.h"
#include "mapping/ktv_keystone2grabber.h"

class TiXmlElement;

// The packings without a patch, in the order of their type numbers.
const std::vector<std::string>& artnet_output_type_names();
// The block of the output type for p pixels of RGBA bytes: 3p, 4p or p bytes; empty for any other type.
std::vector<uint8_t> artnet_pack_pixels(int32_t output_type, const uint8_t* rgba, size_t pixels);

// Where a block of the start universe and DMX offset (0..512) begins: an offset of 512 is the next
// universe's first channel. Universes are Art-Net port addresses, so 256 is not universe 0 again.
std::pair<int64_t, int32_t> artnet_block_start(int32_t universe, int32_t offset);

// The largest block a patch may lay out.
constexpr int64_t kArtnetPatchMaxOutput = 256 * 512;

struct t_artnet_patch_pixel {
  int32_t input_offset = 0;
  int32_t output_offset = 0;
  int32_t input_size = 4;
  int32_t output_size = 3;
};

struct t_artnet_patch {
  std::map<int32_t, t_artnet_patch_pixel> pixels;  // by Y x SizeX + X
  int32_t output_size = 0;
};

// Builds a patch for a grab of width x height from a patch root. Empty answer on success; else the
// error text (without the "patch_readfile:" prefix) and out unchanged. Notices about skipped pixels
// go to notices.
std::string artnet_build_patch(const TiXmlElement& root, int32_t width, int32_t height, t_artnet_patch& out,
                               std::vector<std::string>& notices);
// Lays the picture of n bytes out by the patch into block (output_size bytes); false, block
// undefined, when an entry lies outside the picture or the block.
bool artnet_apply_patch(const t_artnet_patch& patch, const uint8_t* picture, size_t n, std::vector<uint8_t>& block);

class ktv_keystone2grabber_artnet : public ktv_keystone2grabber {
 public:
  ktv_keystone2grabber_artnet();
  ~ktv_keystone2grabber_artnet() override;

  void render_source() override;
  std::string get_type_name() override { return "Grabber Art-Net"; }
  void imgui_inspector() override;
  bool bind_grabbed_texture() override;
  bool init_new() override;
  void set_grab_size(int32_t width, int32_t height) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // Reads a patch file and applies it; a file that cannot be read, or a patch that does not fit,
  // leaves the patch in use and the one saved as they were.
  void patch_readfile(const std::string& path);
  // The patch from patch_element; false (reported) when it does not fit, the old one kept.
  bool apply_patch();
  // Packs one frame's picture of n bytes and queues it.
  void before_draw_and_render(size_t n, const uint8_t* picture);
  // The block of this frame's picture as it would be queued.
  std::vector<uint8_t> pack(size_t n, const uint8_t* picture);

  int32_t dmx_offset = 0;
  int32_t artnet_universe_start_value = 0;
  int32_t artnet_output_type = 0;
  ktv_colormatrix_control color_matrix;
  bool show_color_matrix = false;
  t_artnet_patch patch;
  std::unique_ptr<TiXmlElement> patch_element;
};
