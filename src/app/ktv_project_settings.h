#pragma once
// The settings a show archive carries (its project settings) against this machine's: the list of
// settings to compare, read from "config/config_vs_system_compare.txt" in the working folder.
//
// The list is a stream of words separated by white space, five per setting: section path, key,
// default value, type ("long", "double" or "string", exactly) and restart mark ("x" when taking
// the project's value needs a restart; anything else means none). A last group of fewer than five
// words is ignored.

#include <cstdint>
#include <string>
#include <vector>

struct t_config_compare_row {
  std::string section, key, def, type, restart;
};

// The most bytes and settings a comparison list may hold; a longer one is cut there (with notice
// C005).
inline constexpr size_t kCompareListMaxBytes = 256 * 1024;
inline constexpr size_t kCompareListMaxRows = 2000;

// The rows of the list text, in order.
std::vector<t_config_compare_row> parse_config_compare_list(const std::string& text);
// The list of the working folder's "config" folder.
std::string config_compare_list_path();
// The listed settings as this machine holds them, one line "section key value" each: the settings a
// show carries (the part of its copy of the configuration that its load compares).
std::string show_settings_text();
