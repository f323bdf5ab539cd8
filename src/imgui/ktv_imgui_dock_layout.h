#pragma once
// The dock layout of one host area: a tree of nodes over the area. A split node divides its
// rectangle between two children along one axis by a ratio; a leaf holds GUI windows as tabs, one of
// them selected. One leaf is the central node: the part left over by the splits, where windows docked
// into the dock space itself go; it stays even when empty. A leaf other than the central node that
// loses its last window is removed and its sibling takes its place.
//
// Pure layout data: no GUI calls, so it is tested on its own. Directions are ImGui's: 0 left,
// 1 right, 2 up, 3 down.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct t_dock_rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class ktv_imgui_dock_layout {
 public:
  struct node {
    uint32_t id = 0;
    uint32_t parent = 0;  // 0 for the root
    int axis = -1;        // -1 leaf; 0 children side by side (left, right); 1 stacked (top, bottom)
    float ratio = 0.5f;   // share of the first child
    uint32_t children[2] = {0, 0};
    bool central = false;
    std::vector<std::string> windows;  // a leaf's tabs in order
    std::string selected;
    bool is_leaf() const { return axis < 0; }
  };

  // True until the layout is built (no saved layout was read).
  bool empty() const { return nodes_.empty(); }
  // Starts again with one central leaf of the given id (the dock space's id).
  void reset(uint32_t root_id);
  uint32_t root() const { return root_; }

  // Splits a leaf: the part on side `direction` gets `ratio` of it and is returned as first; the
  // rest (which keeps the leaf's windows and its central mark) as second.
  std::pair<uint32_t, uint32_t> split(uint32_t leaf, int direction, float ratio);
  // Docks a window as the selected tab of a node (a split node docks into its target node); the
  // window leaves the node it was in.
  void dock_window(uint32_t node_id, const std::string& window);
  // Takes a window out of the layout (it floats).
  void undock_window(const std::string& window);
  // The leaf that holds the window; 0 when it is not docked.
  uint32_t node_of(const std::string& window) const;
  uint32_t central_node() const;
  // Where a window docked into node `id` goes: the node itself when it is a leaf or unknown,
  // otherwise the central node.
  uint32_t target_node(uint32_t id) const;
  const node* find(uint32_t id) const;
  void select(const std::string& window);
  void set_ratio(uint32_t split_node, float ratio);
  std::vector<uint32_t> leaves() const;
  std::vector<uint32_t> splits() const;
  size_t node_count() const { return nodes_.size(); }

  // Rectangles of every node inside the area, with `gap` pixels between split children.
  std::map<uint32_t, t_dock_rect> compute(const t_dock_rect& area, float gap) const;

  // Text form, one entry per line ("Node=..." and "Window=..."), and its reader.
  std::string serialize() const;
  // Reads one line of the text form; false when it is not one.
  bool parse_line(const std::string& line);
  // After reading: drops what the lines did not make whole (a tree without root or central node).
  void finish_parse();

 private:
  node* find_mutable(uint32_t id);
  uint32_t new_id();
  void compute_into(uint32_t id, const t_dock_rect& area, float gap, std::map<uint32_t, t_dock_rect>& out) const;
  void collapse(uint32_t leaf);

  std::map<uint32_t, node> nodes_;
  uint32_t root_ = 0;
  uint32_t next_serial_ = 1;
};
