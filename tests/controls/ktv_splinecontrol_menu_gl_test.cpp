// The curve's context menu: its commands in order and the checked curve type.

#include "controls/ktv_splinecontrol.h"

#include "core/ktv_configuration.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>

namespace {

TEST(spline_menu, the_checked_curve_type_follows_the_curve) {
  // The registry is created before the inner scope and drained and deleted after it, so the
  // control and the configuration reference are destroyed while it still exists.
  g_widgetregistry = new ktv_widgetregistry;
  {
    ktv_singleton_ref<ktv_configuration> config;
    ktv_splinecontrol c;
    for (int type = 0; type <= 4; ++type) {
      c.set_curvetype(static_cast<t_spline_curvetype>(type));
      std::unique_ptr<wxMenu> menu(c.build_popup_menu());
      const int ids[] = {20008, 20000, 20002, 20001};
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(menu->FindItemByPosition(i)->GetId(), ids[i]);
      // Type n has id 20003 + n: with type 3 set, 20006 is checked and the other four are not.
      for (int other = 0; other <= 4; ++other) EXPECT_EQ(menu->IsChecked(20003 + other), other == type) << type;
    }
    // The loop leaves type 4 set, so reading SPLINE_LINEAR below proves that the menu event
    // changed it.
    wxCommandEvent linear(wxEVT_MENU, 20006);
    c.ProcessEvent(linear);
    EXPECT_EQ(c.curvetype, SPLINE_LINEAR);
  }
  g_widgetregistry->delete_pending();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
}

}  // namespace
