/*
 * Holds the divider's current position and checks a stored one before it is used.
 */
#include "widgets/ktv_main_split.h"

#include <cmath>
#include <string>

#include "core/ktv_log.h"

float g_main_split_fraction = kDefaultSplitFraction;

float main_window_split_fraction_from_setting(double stored) {
  // Both ends are excluded, since 0 or 1 would leave one side without any width; 0.25 passes,
  // while 1 and NaN give the default.
  if (std::isfinite(stored) && stored > 0 && stored < 1) return static_cast<float>(stored);
  KTV_INFO("The stored position of the main window's divider (" + std::to_string(stored) +
           ") is not a fraction of the width; the divider starts at " + std::to_string(kDefaultSplitFraction));
  return kDefaultSplitFraction;
}
