#pragma once
// The wipe-mode and layer-mode tables: GLSL text kept in two plain-text files in the program folder
// ("layer-wipe-track/wipemodes.txt", "layer-wipe-track/layermodes.txt"), read once at start-up.
//
// Wipe-mode file, line by line: "//--NAME" opens the wipe mode NAME; any other line starting with
// "//" and every empty line is skipped; every other line is code and goes, followed by a line feed,
// into one functions text shared by all modes. Each mode X defines coord_X(float, vec2) -> vec2 and
// color_X(float, vec2, vec4) -> vec4 there.
// Layer-mode file: the first line is ignored; then, skipping empty lines and lines starting with
// "//", each line holds a statement up to and including its first ";", two characters that are
// dropped, and the display name. A statement updates BUFCOL from LAYCOL and OPACITY.

#include <string>
#include <string_view>
#include <vector>

struct t_wipe_mode_table {
  std::vector<std::string> names;
  std::string functions;
};

struct t_layer_mode_table {
  std::vector<std::string> statements;  // same order and count as names
  std::vector<std::string> names;
};

// The statement and name a track blends with when the layer-mode table has nothing to offer.
inline constexpr const char* kBuiltinLayerModeStatement = "BUFCOL = mix(BUFCOL, LAYCOL, LAYCOL.a * OPACITY);";
inline constexpr const char* kBuiltinLayerModeName = "Normal";

// The largest table file accepted; a bigger one counts as broken.
inline constexpr size_t kModeTableMaxBytes = 1 << 20;

// The lines of a text: split at LF, CR LF or CR, line ends removed, nothing trimmed. A line end at
// the very end gives one further, empty line.
std::vector<std::string> split_mode_table_lines(std::string_view text);

t_wipe_mode_table parse_wipe_modes(const std::vector<std::string>& lines);
t_layer_mode_table parse_layer_modes(const std::vector<std::string>& lines);

// Reads a table file: its bytes decoded by byte-order mark (UTF-8 otherwise, a single-byte fallback)
// and handed back as UTF-8 lines. False when the file cannot be opened or is larger than the bound.
bool read_mode_table_lines(const std::string& path, std::vector<std::string>& lines);

// Both tables as the program uses them, read from the program folder. A file that cannot be read, or
// that holds no mode, is reported ("Wipe modes file corrupt, please re-install", "Layer modes file
// corrupt, please re-install"); its lists stay empty, except that the layer-mode table then holds the
// one built-in mode, so tracks still blend.
struct t_mode_tables {
  t_wipe_mode_table wipe;
  t_layer_mode_table layer;
};
t_mode_tables load_mode_tables();
t_mode_tables load_mode_tables_from(const std::string& wipe_path, const std::string& layer_path);
