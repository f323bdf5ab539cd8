#pragma once
// A media cache GL test with what clips and their effects draw through: a widget registry of its
// own, the shipped blend mode tables, a counted layer manager, Shift not held, and an effect manager
// with the shipped effect packs. Message boxes on errors are off unless a test's configure() says
// otherwise after calling this one.

#include "compositing/compositing_test_support.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "media/ktv_media_cache_fixture.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <memory>
#include <string>

namespace ktv::test {

class effects_gl_test : public media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", false); }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    g_widgetregistry = new ktv_widgetregistry;
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_shift_source([] { return false; });
    manager_ = std::make_unique<ktv_effectmanager>(std::string(KTV_BIN_DIR) + "/effects/");
    g_effectmanager = manager_.get();
  }
  void TearDown() override {
    g_effectmanager = nullptr;
    manager_.reset();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_layermanager = nullptr;
    set_widget_shift_source({});
    FramebufferObject::reset_bind_stack();
    media_cache_gl_test::TearDown();
  }

  counted_layermanager layers_;
  std::unique_ptr<ktv_effectmanager> manager_;
};

}  // namespace ktv::test
