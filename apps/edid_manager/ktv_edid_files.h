#pragma once
// KTV_EDID_MGR's files in its data folder: "<name>.edid" holds exactly the EDID bytes of one display;
// "<name>.display" a snapshot of the display server's configuration (which outputs are active, on
// which CRTC, with which mode and where), applied again later.
//
// ".display", integers little-endian:
//   0            4        path count P (at most kDisplayConfigMaxPaths)
//   4            P × 72   path records
//   4 + 72 P     4        mode count M (at most kDisplayConfigMaxModes)
//   8 + 72 P     M × 64   mode records
// Path record, one active output:
//   0 source adapter (u32 low, i32 high: the X screen, 0), 8 source id (the CRTC's id),
//   12 index of its source mode record, 16 flags (1: active), 20 target adapter (u32, i32: 0),
//   28 target id (the output's id), 32 index of its target mode record, 36 rotation (RandR bits),
//   40..71 the output's name, NUL-padded (at most 31 bytes).
// Mode record:
//   0 type (1 source, 2 target), 4 id (the CRTC's for a source, the output's for a target),
//   8 adapter (u32, i32: 0);
//   source: 16 width, 20 height (u32), 24 x, 28 y (i32): the CRTC's rectangle in the screen;
//   target: 16 width, 20 height (u32), 24 refresh rate in thousandths of a hertz, 28 the mode's id.
// The rest of every record is zero. A file whose length is not exactly what its counts say, or whose
// records do not fit together, is refused before anything is allocated or applied.

#include "ktv_edid_mgr_hardware.h"

#include "platform/display_outputs.h"

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kDisplayConfigMaxPaths = 64;
inline constexpr uint32_t kDisplayConfigMaxModes = 2 * kDisplayConfigMaxPaths;
inline constexpr size_t kDisplayPathBytes = 72;
inline constexpr size_t kDisplayModeBytes = 64;

// The data folder of the program; the lists and files live directly in it.
std::string edid_folder();
// True when a typed name can be a file of the folder: not empty, no "/", not "." or "..", no control
// characters, no leading dot, at most 200 bytes.
bool edid_file_name_ok(const wxString& name);
// folder + "/" + name + extension
std::string edid_folder_file(const wxString& name, const char* extension);
// The names of the folder's files with the extension, without it, sorted; the folder is made when
// missing (false when that fails).
bool edid_folder_names(const char* extension, std::vector<wxString>& names);

// The EDID bytes of the record, written atomically; false when the file cannot be written.
bool edid_file_write(const t_edid_connection_data& data, const std::string& path);
// Replaces the record's EDID size and bytes by the file's; the other fields stay. False, and the
// record untouched, when the file cannot be read, holds more than the record's area or is not a
// whole number of 128-byte blocks.
bool edid_file_read(t_edid_connection_data& data, const std::string& path);

// The container's bytes, and back; nothing when the bytes are no valid container.
std::string display_config_encode(const std::vector<ktv::platform::randr_output_config>& active);
std::optional<std::vector<ktv::platform::randr_output_config>> display_config_decode(const std::string& bytes);

// True when the display server can be asked for its configuration.
bool display_config_load_functions();
// 0 done, -1 the file cannot be written, else the server's answer (platform kRandr* codes).
int display_config_save(const std::string& path);
// 0 done, -1 the file cannot be read or is no valid configuration, else the server's answer.
int display_config_apply(const std::string& path);
