#pragma once
// Number pools: a short text such as "1,2,3,3x4,2-4,5x7-9" from which a random number is drawn.
//
//   pool := item { "," item }      item := [ count "x" ] term      term := number | number "-" number
//
// Each item adds count entries (none for a count of 0 or less); an entry of a range is drawn from
// it on its own. The result is one entry of the whole pool, every entry equally likely; 0 when the
// pool is empty. Numbers are decimal integers with optional leading white space and sign and nothing
// after the digits; pieces that do not follow the grammar are skipped. A range may be written high
// to low: 5-2 means 2..5. Any thread; every call uses a generator of its own.

#include <cstdint>
#include <string>
#include <vector>

// One item of a pool: count entries, each from lo..hi.
struct t_pool_item {
  int64_t count = 0;
  int32_t lo = 0, hi = 0;
  bool operator==(const t_pool_item&) const = default;
};

// The valid items of the text, in order (items that add nothing are left out).
std::vector<t_pool_item> number_pool_items(const std::string& text);
// A number drawn from the pool text.
int32_t number_list_pick(const std::string& text);
// True for a text that is not empty and not a plain integer (optional sign, digits only).
bool is_pool_expression(const std::string& text);
