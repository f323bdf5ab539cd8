// The surface's IO side: the addresses below "/ktv/keystone" (elements by group and number or as
// "active", their pivots by column and row, the children of both) and the surface's OSC reply.

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "core/ktv_text_scan.h"
#include "mapping/ktv_keystone2.h"

namespace {

// The size test comes first because std::equal reads b for the full length of a. The casts matter
// because std::tolower is undefined for negative char values, which bytes of UTF-8 text can be.
bool equal_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The kind name up to its first blank.
std::string group_word(const std::string& kind_name) { return kind_name.substr(0, kind_name.find(' ')); }

// The kinds "active" may name: the black levels and the mask never count as the active one.
bool active_kind(const std::string& kind_name) {
  return kind_name == "Element" || kind_name == "Softedge" || kind_name.find("Grabber") != std::string::npos;
}

}  // namespace

void keystone2_reply_element_block(osc::OutboundPacketStream& reply, const t_keystone2_element_list& group,
                                   const std::set<ktv_wptr<ktv_keystone2element>>& selected) {
  int32_t place = -1;
  std::string name, names;
  // A later selected element overwrites place and name, so the last one is reported. For elements
  // a, b and c with a and c selected the block is 3, "c", 3, "a,b,c,"; with none selected it
  // starts with -1 and an empty name.
  for (size_t i = 0; i < group.size(); ++i) {
    if (!group[i]) throw std::runtime_error("Null pointer");
    if (selected.count(group[i])) {
      place = static_cast<int32_t>(i + 1);
      name = group[i]->keystone_element_name;
    }
    names += group[i]->keystone_element_name + ",";
  }
  reply << place << name.c_str() << static_cast<int32_t>(group.size()) << names.c_str();
}

// As the order of the group map this makes words that differ only in case one key, so looking up
// "softedge" finds "Softedge".
bool t_nocase_less::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::map<std::string, t_keystone2_element_list, t_nocase_less> ktv_keystone2::group_elements_by_kind() {
  std::map<std::string, t_keystone2_element_list, t_nocase_less> groups;
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    // A group comes into being with its first element, so none in the map is empty. Appending
    // keeps the list order, which the numbers in addresses count by.
    groups[group_word(e->get_type_name())].push_back(e);
  }
  return groups;
}

ktv_wptr<ktv_keystone2element> ktv_keystone2::find_element_in_group(const std::string& group, int64_t i) {
  const auto groups = group_elements_by_kind();
  const auto it = groups.find(group);
  // The range is tested on the signed 64-bit value before the cast, since a negative i would turn
  // into a huge index.
  if (it == groups.end() || i < 0 || i >= static_cast<int64_t>(it->second.size())) return {};
  return it->second[static_cast<size_t>(i)];
}

ktv_wptr<ktv_widget> ktv_keystone2::find_element(const std::string& kind, const std::string& id) {
  int64_t m = 0;
  if (ktv::parse_whole_integer(id, m)) {
    // Addresses count from 1: 0 and below find nothing.
    if (m < 1) return {};
    const ktv_wptr<ktv_keystone2element> e = find_element_in_group(kind, m - 1);
    return e ? ktv_wptr<ktv_widget>(e.get()) : ktv_wptr<ktv_widget>();
  }
  // A number searches by group word, but "active" needs the complete kind name. The first selected
  // element in list order wins here, whereas the reply reports the last one.
  if (!equal_nocase(id, "active")) return {};
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    const std::string name = e->get_type_name();
    if (!equal_nocase(name, kind) || !active_kind(name)) continue;
    if (e->is_selected()) return ktv_wptr<ktv_widget>(e.get());
  }
  return {};
}

ktv_wptr<ktv_keystone2element> ktv_keystone2::find_element_by_name(const std::string& name) {
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    if (e->keystone_element_name == name) return e;
  }
  return {};
}

ktv_wptr<ktv_widget> ktv_keystone2::find_pivot(const ktv_wptr<ktv_widget>& element, t_address_elements position) {
  for (const auto& e : elements) {
    // Only listed elements are searched: one that was taken out of the list finds no pivot, even
    // while an undo state keeps it alive.
    if (!e || static_cast<ktv_widget*>(e.get()) != element.get()) continue;
    const ktv_wptr<ktv_keystone2pivot> p = e->find_pivot(position);
    return p ? ktv_wptr<ktv_widget>(p.get()) : ktv_wptr<ktv_widget>();
  }
  return {};
}

ktv_wptr<ktv_widget> ktv_keystone2::resolve_path(t_address_elements e) {
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  if (e.size() == 1) return widget_address_child(ktv_wptr<ktv_widget>(this), e[0]);
  const ktv_wptr<ktv_widget> element = find_element(e[0], e[1]);
  if (!element || e.size() == 2) return element;
  if (e[2] != "pivot") return widget_address_child(element, e[2]);
  constexpr size_t kPosition = 4;
  // For "Element", "2", "pivot", "col", "1", "row", "1", "x" the position is the four words from
  // index 3, and "x" at index 7 names the pivot's child. The minimum keeps the span inside a
  // shorter address, which then hands over fewer words. Unlike the kind, "pivot" is compared with
  // case.
  const ktv_wptr<ktv_widget> pivot = find_pivot(element, e.subspan(3, std::min(kPosition, e.size() - 3)));
  if (!pivot || e.size() <= 3 + kPosition) return pivot;
  return widget_address_child(pivot, e[3 + kPosition]);
}

void ktv_keystone2::write_reply(osc::OutboundPacketStream& reply) {
  const auto groups = group_elements_by_kind();
  const std::set<ktv_wptr<ktv_keystone2element>> selected(selected_elements.begin(), selected_elements.end());
  // The four blocks go out in this fixed order, and a group without elements still sends -1, "", 0
  // and "". A reader can therefore rely on 16 values by position.
  for (const char* word : {"Element", "Softedge", "Grabber", "Black"}) {
    const auto it = groups.find(word);
    static const t_keystone2_element_list kNone;
    keystone2_reply_element_block(reply, it == groups.end() ? kNone : it->second, selected);
  }
}
