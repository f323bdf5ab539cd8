/*
 * Edits, measures and saves a tree of docked windows, held as a map from node id to node, with
 * links stored as ids. split turns a leaf into a split node over two new leaves, and collapse
 * undoes this when undock_window empties a leaf; in both, the upper node keeps its id while tabs
 * and the central mark move to another. Loading feeds lines to parse_line and must end with
 * finish_parse, which checks the links and sets the serial new_id goes on from.
 */
#include "imgui/ktv_imgui_dock_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// The ratio stops short of 0 and 1 so that neither child is squeezed out: 1.2 becomes 0.95, and 0
// becomes 0.05.
constexpr float kMinRatio = 0.05f, kMaxRatio = 0.95f;
float clamp_ratio(float r) { return std::clamp(r, kMinRatio, kMaxRatio); }
}  // namespace

void ktv_imgui_dock_layout::reset(uint32_t root_id) {
  nodes_.clear();
  root_ = root_id;
  next_serial_ = 1;
  node root;
  root.id = root_id;
  root.central = true;
  nodes_[root_id] = root;
}

// Ids count up from the root id in unsigned arithmetic, so the sum can wrap. 0 is skipped because
// it means no node. With root 100 and serial 1, the first id tried is 101.
uint32_t ktv_imgui_dock_layout::new_id() {
  uint32_t id;
  do {
    id = root_ + next_serial_++;
  } while (id == 0 || nodes_.count(id));
  return id;
}

const ktv_imgui_dock_layout::node* ktv_imgui_dock_layout::find(uint32_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

ktv_imgui_dock_layout::node* ktv_imgui_dock_layout::find_mutable(uint32_t id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::pair<uint32_t, uint32_t> ktv_imgui_dock_layout::split(uint32_t leaf, int direction, float ratio) {
  node* parent = find_mutable(leaf);
  if (!parent || !parent->is_leaf() || direction < 0 || direction > 3) return {0, 0};
  ratio = clamp_ratio(ratio);
  node off, rest;
  off.id = new_id();
  rest.id = new_id();
  off.parent = rest.parent = leaf;
  // The old leaf stays as the split node under its old id, so its tabs are found under the id of
  // rest from here on.
  rest.windows = std::move(parent->windows);
  rest.selected = std::move(parent->selected);
  rest.central = parent->central;
  parent->windows.clear();
  parent->selected.clear();
  parent->central = false;
  parent->axis = direction <= 1 ? 0 : 1;
  // The caller gives the share of the new part, but the node stores that of its first child.
  // Splitting off the right side with 0.25 puts rest first and stores 0.75.
  const bool off_first = direction == 0 || direction == 2;
  parent->children[0] = off_first ? off.id : rest.id;
  parent->children[1] = off_first ? rest.id : off.id;
  parent->ratio = off_first ? ratio : 1 - ratio;
  const uint32_t off_id = off.id, rest_id = rest.id;
  nodes_[off_id] = std::move(off);
  nodes_[rest_id] = std::move(rest);
  return {off_id, rest_id};
}

uint32_t ktv_imgui_dock_layout::node_of(const std::string& window) const {
  for (const auto& [id, n] : nodes_) {
    if (std::find(n.windows.begin(), n.windows.end(), window) != n.windows.end()) return id;
  }
  return 0;
}

// split and collapse move the central mark, so it is searched for on each call; an id kept from
// before an edit may be out of date.
uint32_t ktv_imgui_dock_layout::central_node() const {
  for (const auto& [id, n] : nodes_) {
    if (n.central) return id;
  }
  return 0;
}

uint32_t ktv_imgui_dock_layout::target_node(uint32_t id) const {
  const node* n = find(id);
  if (!n || n->is_leaf()) return id;
  const uint32_t central = central_node();
  return central ? central : id;
}

void ktv_imgui_dock_layout::dock_window(uint32_t node_id, const std::string& window) {
  const uint32_t target = target_node(node_id);
  node* leaf = find_mutable(target);
  if (!leaf || !leaf->is_leaf()) return;
  // A window already in the target is only selected: taking it out and adding it again would move
  // its tab to the end.
  if (node_of(window) == target) {
    leaf->selected = window;
    return;
  }
  undock_window(window);
  leaf = find_mutable(target);  // the tree may have changed
  if (!leaf) return;
  leaf->windows.push_back(window);
  leaf->selected = window;
}

void ktv_imgui_dock_layout::undock_window(const std::string& window) {
  const uint32_t id = node_of(window);
  // A window that is not docked gives id 0, which finds no node, so nothing happens.
  node* leaf = find_mutable(id);
  if (!leaf) return;
  leaf->windows.erase(std::find(leaf->windows.begin(), leaf->windows.end(), window));
  if (leaf->selected == window) leaf->selected = leaf->windows.empty() ? std::string() : leaf->windows.front();
  if (leaf->windows.empty() && !leaf->central) collapse(id);
}

// The emptied leaf goes; its sibling's contents move up into the parent, which keeps its id.
void ktv_imgui_dock_layout::collapse(uint32_t leaf_id) {
  const node* leaf = find(leaf_id);
  // The root has no sibling that could take its place.
  if (!leaf || leaf->parent == 0) return;
  node* parent = find_mutable(leaf->parent);
  if (!parent) return;
  const uint32_t sibling_id = parent->children[0] == leaf_id ? parent->children[1] : parent->children[0];
  // Copied, because the entry is erased before its contents move up. If leaf 101 under split 100
  // empties and 102 is its sibling, 100 takes over the tabs of 102, or its axis, ratio and
  // children if 102 is a split.
  node sibling = nodes_[sibling_id];
  nodes_.erase(leaf_id);
  nodes_.erase(sibling_id);
  parent = find_mutable(sibling.parent);
  parent->axis = sibling.axis;
  parent->ratio = sibling.ratio;
  parent->children[0] = sibling.children[0];
  parent->children[1] = sibling.children[1];
  parent->central = sibling.central;
  parent->windows = std::move(sibling.windows);
  parent->selected = std::move(sibling.selected);
  // The children of a split sibling still name the erased node as their parent. A leaf sibling has
  // child ids 0, which find nothing.
  for (uint32_t child : parent->children) {
    if (node* c = find_mutable(child)) c->parent = parent->id;
  }
}

void ktv_imgui_dock_layout::select(const std::string& window) {
  if (node* n = find_mutable(node_of(window))) n->selected = window;
}

void ktv_imgui_dock_layout::set_ratio(uint32_t split_node, float ratio) {
  node* n = find_mutable(split_node);
  if (n && !n->is_leaf()) n->ratio = clamp_ratio(ratio);
}

std::vector<uint32_t> ktv_imgui_dock_layout::leaves() const {
  std::vector<uint32_t> out;
  for (const auto& [id, n] : nodes_) {
    if (n.is_leaf()) out.push_back(id);
  }
  return out;
}

std::vector<uint32_t> ktv_imgui_dock_layout::splits() const {
  std::vector<uint32_t> out;
  for (const auto& [id, n] : nodes_) {
    if (!n.is_leaf()) out.push_back(id);
  }
  return out;
}

void ktv_imgui_dock_layout::compute_into(uint32_t id, const t_dock_rect& area, float gap,
                                         std::map<uint32_t, t_dock_rect>& out) const {
  const node* n = find(id);
  if (!n) return;
  out[id] = area;
  if (n->is_leaf()) return;
  t_dock_rect first = area, second = area;
  if (n->axis == 0) {
    // The gap comes off before the ratio applies, and the second child takes what the rounding
    // leaves. A width of 1000, a gap of 4 and a ratio of 0.25 give the first floor(996 * 0.25) =
    // 249; the second starts at 253 and gets 747.
    const float usable = std::max(0.0f, area.w - gap);
    first.w = std::floor(usable * n->ratio);
    second.x = area.x + first.w + gap;
    second.w = std::max(0.0f, area.w - first.w - gap);
  } else {
    const float usable = std::max(0.0f, area.h - gap);
    first.h = std::floor(usable * n->ratio);
    second.y = area.y + first.h + gap;
    second.h = std::max(0.0f, area.h - first.h - gap);
  }
  compute_into(n->children[0], first, gap, out);
  compute_into(n->children[1], second, gap, out);
}

std::map<uint32_t, t_dock_rect> ktv_imgui_dock_layout::compute(const t_dock_rect& area, float gap) const {
  std::map<uint32_t, t_dock_rect> out;
  compute_into(root_, area, gap, out);
  return out;
}

std::string ktv_imgui_dock_layout::serialize() const {
  std::string out;
  char line[160];
  // Parents first, so that a reader meets every node before its children.
  std::vector<uint32_t> order{root_};
  // The list grows while it is walked, hence the index: push_back may move the elements.
  for (size_t i = 0; i < order.size(); ++i) {
    const node* n = find(order[i]);
    if (!n) continue;
    std::snprintf(line, sizeof line, "Node=%u,%u,%d,%.4f,%d,%u,%u\n", n->id, n->parent, n->axis, n->ratio,
                  n->central ? 1 : 0, n->children[0], n->children[1]);
    out += line;
    // Windows follow their node's line because parse_line refuses a window whose node it has not
    // met. The name comes last and bypasses the fixed buffer, so it may be long or hold commas.
    for (const std::string& w : n->windows) {
      std::snprintf(line, sizeof line, "Window=%u,%d,", n->id, w == n->selected ? 1 : 0);
      out += line + w + "\n";
    }
    if (!n->is_leaf()) {
      order.push_back(n->children[0]);
      order.push_back(n->children[1]);
    }
  }
  return out;
}

bool ktv_imgui_dock_layout::parse_line(const std::string& text) {
  if (text.rfind("Node=", 0) == 0) {
    node n;
    unsigned id = 0, parent = 0, c0 = 0, c1 = 0;
    int axis = -1, central = 0;
    float ratio = 0.5f;
    if (std::sscanf(text.c_str() + 5, "%u,%u,%d,%f,%d,%u,%u", &id, &parent, &axis, &ratio, &central, &c0, &c1) != 7 ||
        id == 0 || axis < -1 || axis > 1) {
      return false;
    }
    n.id = id;
    n.parent = parent;
    n.axis = axis;
    n.ratio = clamp_ratio(ratio);
    n.central = central != 0 && axis < 0;
    n.children[0] = c0;
    n.children[1] = c1;
    if (parent == 0) root_ = id;
    nodes_[id] = std::move(n);
    return true;
  }
  if (text.rfind("Window=", 0) == 0) {
    unsigned id = 0;
    int selected = 0, consumed = 0;
    // %n is not counted in the result, and consumed stays 0 when the second comma is missing. For
    // "Window=3,1,Output" it is 4, so the name starts at 7 + 4 = 11.
    if (std::sscanf(text.c_str() + 7, "%u,%d,%n", &id, &selected, &consumed) != 2 || consumed == 0) return false;
    const std::string name = text.substr(7 + static_cast<size_t>(consumed));
    node* n = find_mutable(id);
    if (!n || !n->is_leaf() || name.empty() || node_of(name) != 0) return false;
    n->windows.push_back(name);
    // The first tab counts as selected until a line marked as selected replaces it.
    if (selected || n->selected.empty()) n->selected = name;
    return true;
  }
  return false;
}

void ktv_imgui_dock_layout::finish_parse() {
  // Every split needs both children and every node its parent; exactly one central leaf.
  bool whole = root_ != 0 && find(root_) != nullptr;
  int centrals = 0;
  for (const auto& [id, n] : nodes_) {
    if (n.central) ++centrals;
    if (n.parent != 0 && !find(n.parent)) whole = false;
    if (!n.is_leaf()) {
      for (uint32_t child : n.children) {
        const node* c = find(child);
        if (!c || c->parent != id) whole = false;
      }
    }
  }
  if (!whole || centrals != 1) {
    nodes_.clear();
    root_ = 0;
    return;
  }
  uint32_t highest = 1;
  // Subtracting the root gives back the serial even after a wrap. With root 100 and highest id 104
  // the next serial is 5, so new_id goes on with 105.
  for (const auto& [id, n] : nodes_) highest = std::max(highest, id - root_ + 1);
  next_serial_ = highest;
}
