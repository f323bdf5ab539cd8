/*
 * Holds the out-of-line members of the engine objects' owner, in a place where the full type
 * behind each member is included: it starts empty, deletes on destruction whatever it still holds,
 * or lets everything go undeleted.
 */
#include "app/ktv_engine_objects.h"

#include "app/ktv_show_editor_setup.h"
#include "audio/analyzer/ktv_audioanalyzer.h"
#include "editor/ktv_filebrowser.h"
#include "output/ktv_set_impl.h"

#include "compositing/ktv_layermanager_impl.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "controls/ktv_skin.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_glfont.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_iomidi.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_iotuio.h"
#include "io/ktv_iowii.h"
#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_output_render.h"
#include "protocols/ktv_iodmx.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"

// Defaulted here because the header only forward-declares the member types, and unique_ptr needs
// the complete type to delete.
ktv_engine_objects::ktv_engine_objects() = default;
ktv_engine_objects::~ktv_engine_objects() = default;

// Afterwards the destructor finds only null members. The observers are left as they are. A member
// added to the struct needs its line here, or it would still be deleted.
void ktv_engine_objects::abandon() {
  (void)analyser.release();
  (void)set.release();
  (void)editor.release();
  (void)file_browser.release();
  (void)tcp.release();
  (void)tuio.release();
  (void)keyboard.release();
  (void)timer.release();
  (void)midi.release();
  (void)dmx.release();
  (void)render.release();
  (void)layers.release();
  (void)tracks.release();
  (void)skin.release();
  (void)status_panel.release();
  (void)effects.release();
  (void)widget_registry.release();
  (void)media_cache.release();
  (void)osc.release();
  (void)wii.release();
  (void)glfont.release();
}
