#pragma once
// The pattern that splits a widget condition into its left side, operator and right side, created
// with a widget's first condition. Private to the widget base.

#include "widgets/ktv_widget.h"

#include <regex>

struct t_widget_condition_regex {
  std::regex expression{"(.+)(==|>=?|<=?)(.+)", std::regex::extended | std::regex::icase};
};
