// A dock layout's members may outlive it (the panels are deleted after the GUI layer at shut-down):
// they forget the layout, and a layout that goes first leaves no member pointing at it.

#include "imgui/ktv_imgui_sizer.h"

#include <gtest/gtest.h>

#include <memory>

TEST(imgui_sizer, members_that_outlive_the_layout_forget_it) {
  t_ktv_imgui_sizer_member_base outliving;
  {
    auto sizer = std::make_unique<ktv_imgui_sizer>("right_panels");
    t_ktv_imgui_sizer_member_base short_lived;
    sizer->add_member(&outliving, -1, 0.5f, 1);
    sizer->add_member(&short_lived, -1, 0.5f, 1);
    EXPECT_EQ(outliving.sizer, sizer.get());
    sizer.reset();
    EXPECT_EQ(outliving.sizer, nullptr);
    EXPECT_EQ(short_lived.sizer, nullptr);
  }
  SUCCEED() << "both members ended without touching the layout";
}
