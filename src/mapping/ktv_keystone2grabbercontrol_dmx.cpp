/*
 * Draws two buttons for a selected grabber and passes their events on to it. The constructor makes
 * the bar the parent of both buttons under its own child indices; on_child_event reads that index
 * back and uses a dynamic_cast to find out whether the grabber is of the kind the button serves.
 */
#include "mapping/ktv_keystone2grabbercontrol_dmx.h"

#include <wx/intl.h>

#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "mapping/ktv_keystone2grabber_dmx.h"

namespace {

constexpr float kControlWidth = 14.25f;

}  // namespace

ktv_keystone2grabbercontrol_dmx::ktv_keystone2grabbercontrol_dmx()
    : patch_file_button(wxGetTranslation("Patch files (*.ktvartnetpatch)|*.ktvartnetpatch")) {
  const ktv_wptr<ktv_widget> self(this);
  define_fixture_button.set_text(wxGetTranslation("Define Fixture"));
  define_fixture_button.bbox = t_bbox(0, 0, kControlWidth, 1);
  define_fixture_button.set_parent(self, GRABBERCONTROL_DEFINE_FIXTURE);
  patch_file_button.set_text(wxGetTranslation("Set Patchfile"));
  patch_file_button.bbox = t_bbox(0, 0, kControlWidth, 1);
  patch_file_button.set_parent(self, GRABBERCONTROL_PATCH_FILE);
}

ktv_keystone2grabbercontrol_dmx::~ktv_keystone2grabbercontrol_dmx() = default;

bool ktv_keystone2grabbercontrol_dmx::shown() const {
  // The size is tested first, as front() on an empty list is undefined; the second test covers an
  // entry whose element is null.
  if (element_list.size() != 1 || !element_list.front()) return false;
  return dynamic_cast<ktv_keystone2grabber*>(element_list.front().get()) != nullptr;
}

void ktv_keystone2grabbercontrol_dmx::on_child_event(const t_widget_event& event) {
  if (element_list.size() != 1 || !element_list.front()) return;
  ktv_keystone2element* e = element_list.front().get();
  const int32_t index = event.child();
  const t_widget_event_kind kind = event.kind;
  // The two buttons answer to different events: this one to a click, the patch button to a changed
  // label, since its text is the path of the chosen file.
  if (index == GRABBERCONTROL_DEFINE_FIXTURE && button_event_is_click(kind)) {
    if (auto* dmx = dynamic_cast<ktv_keystone2grabber_dmx*>(e)) dmx->define_fixture();
  } else if (index == GRABBERCONTROL_PATCH_FILE && kind == t_widget_event_kind::LABEL_CHANGED) {
    if (auto* artnet = dynamic_cast<ktv_keystone2grabber_artnet*>(e))
      artnet->patch_readfile(patch_file_button.get_text().utf8_string());
  }
}

void ktv_keystone2grabbercontrol_dmx::draw_buttons() {
  gl_push_matrix();
  // Set anew before each button, so the second does not depend on the colour the first leaves
  // current.
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  define_fixture_button.draw();
  // One button height plus a gap of 0.1 downwards, 1.1 units here; the pushed matrix keeps this
  // shift from the caller.
  gl_translate(0, -(define_fixture_button.bbox.height() + 0.1f), 0);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  patch_file_button.draw();
  gl_pop_matrix();
}
