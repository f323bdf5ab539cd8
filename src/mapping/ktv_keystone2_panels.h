#pragma once
// The side panels of the Keystone tab's two views: creating grids and single elements, the pivot
// animation controls, the element list with its type filter, and the inspector of the selected
// pivots. Their lasting state is shared by every surface and never saved. GUI thread only.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ktv_ptr.h"

class ktv_keystone2;
class ktv_keystone2pivot;

// One row of the "Editor Settings" table: which element type the editor lists and the output draws.
struct t_keystone2_type_filter_row {
  std::string label;
  bool in_editor = true;
  bool in_output = true;
  int32_t type = 0;
};

struct t_keystone2_panel_state {
  std::pair<int32_t, int32_t> grid_size{2, 1};
  int32_t single_element_kind_index = 0;
  bool element_list_autoscroll = true;
  bool element_list_autoopen = true;
  bool animation_curve_visible = false;
  char animator_title_buffer[64] = {};
  std::vector<t_keystone2_type_filter_row> element_type_filter;  // built on first use
};
t_keystone2_panel_state& keystone2_panel_state();

using t_keystone2_pivot_set = std::set<ktv_wptr<ktv_keystone2pivot>>;

// The type sets of the surface become exactly the types of the ticked rows.
void keystone2_apply_type_filter(ktv_keystone2& surface, const std::vector<t_keystone2_type_filter_row>& rows);
// The grid flags a grid of that size can have: none for 1 x 1, no black level without soft edges.
void keystone2_limit_grid_flags(std::pair<int32_t, int32_t> size, bool& softedge, bool& blacklevel);
// True when the value of every pivot lies closer than the double epsilon to the first one's.
bool keystone2_pivots_share(const t_keystone2_pivot_set& pivots,
                            const std::function<double(const ktv_keystone2pivot&)>& value);
// The title as the title field shows it: its first 63 characters, cut to fit 63 bytes.
std::string keystone2_title_for_field(const std::string& title);
// The kinds the single-element combo offers: the indices of element_kind_names whose kind this
// program can add.
std::vector<size_t> keystone2_creatable_kinds(const ktv_keystone2& surface);
