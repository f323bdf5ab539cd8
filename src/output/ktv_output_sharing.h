#pragma once
// What the output sharing step decides without GL: the file a screenshot goes to, the part of the
// picture it keeps, and the addresses of the configured virtual senders.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct t_screenshot_region {
  int x = 0, y = 0, width = 0, height = 0;
};

// The file a screenshot is written to, always with the extension ".png":
// - an empty name: directory + "/Lumeranta_Frame_" + frame + ".png";
// - a relative name: inside the directory, its extension replaced by "png" (a name that ends in a
//   separator gets the frame name);
// - an absolute name: used as it stands, with the extension ".png", when it is the operator's own
//   choice.
// Empty (refused) for an absolute name that is not the operator's choice, for a name with a ".."
// part or a NUL byte, and for a relative name while there is no directory.
std::string screenshot_file_path(const std::string& directory, const std::string& name, int64_t frame,
                                 bool operators_choice);

// The part of a width x height picture (from its top-left corner) that a screenshot keeps: the
// whole picture unless the region's width and height are both at least 1, then the region clipped
// to the picture. False when the clipped region is empty (nothing is saved).
bool screenshot_clip_region(const t_screenshot_region& region, int width, int height, t_screenshot_region& kept);

// One item of "/media/live" "virtual_senders": "address;ndi;spout;", the address without ";" and
// at least one character long, the second field "ndi" or empty, the third "spout" or empty.
struct t_virtual_sender_item {
  std::string address;
  bool ndi = false;
  bool spout = false;
};
// Parses an item by its three fields (at most 4096 characters); false when it is not of that form.
// A channel field holding another word sends on no channel.
bool parse_virtual_sender(const std::string& text, t_virtual_sender_item& item);
// The stored form of an item.
std::string virtual_sender_text(const t_virtual_sender_item& item);

// The widget addresses of the entries of "/media/live" "virtual_senders" ("address;ndi;spout;")
// whose field of the kind ("ndi" or "spout") holds that word, each address once, in order.
std::set<std::string> virtual_sender_addresses(const std::vector<std::string>& entries, const std::string& kind);
