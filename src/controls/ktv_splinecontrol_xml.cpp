// The "SplineCurve" element: "Curvetype" as a decimal integer and one "Pivot" element per pivot in
// list order. Files of the older format have no "Curvetype"; their curve keeps the type it has.
//
// A load that fails (a pivot that cannot be read, more pivots than a curve may have) leaves the curve
// as it was: the pivots set aside at the start come back and the new ones are released.

#include "controls/ktv_splinecontrol.h"

#include "core/ktv_log.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <stdexcept>
#include <string>

void ktv_splinecontrol::save_xml(TiXmlNode* parent_node) {
  if (!parent_node) return;
  TiXmlElement element("SplineCurve");
  element.SetAttribute("Curvetype", static_cast<int>(curvetype));
  for (const auto& p : pivots) p->save_xml(&element);
  parent_node->InsertEndChild(element);
}

void ktv_splinecontrol::load_xml(const TiXmlElement* element, uint32_t tag) {
  if (!element) return;
  const TiXmlElement* curve = element->FirstChildElement("SplineCurve");
  if (!curve) return;

  std::vector<ktv_wptr<ktv_pivot>> set_aside;
  set_aside.swap(pivots);
  const t_spline_curvetype previous_type = curvetype;
  auto restore = [&] {
    clear_pivots();
    pivots.swap(set_aside);
    curvetype = previous_type;
  };
  try {
    size_t count = 0;
    for (const TiXmlElement* e = curve->FirstChildElement("Pivot"); e; e = e->NextSiblingElement()) {
      if (++count > SPLINE_MAX_LOADED_PIVOTS)
        throw std::runtime_error("A stored curve holds more than " + std::to_string(SPLINE_MAX_LOADED_PIVOTS) +
                                 " pivots; the curve is left as it was");
      ktv_pivot* p = create_pivot();
      pivots.emplace_back(p);
      p->load_xml(e, tag);
    }
    int type = 0;
    const int read = curve->QueryIntAttribute("Curvetype", &type);
    if (read == TIXML_NO_ATTRIBUTE) {
      KTV_INFO("V003: Importing curve from previous file format. Curve type was not saved. Using default curve type.");
    } else {
      curvetype = static_cast<t_spline_curvetype>(read == TIXML_SUCCESS ? type : 0);
    }
  } catch (const std::exception& error) {
    KTV_ERROR(error.what());
    restore();
  } catch (...) {
    KTV_ERROR("Cannot load animation curve");
    restore();
  }
  release_pivots(set_aside);  // empty when the load failed
  mark_changed();
}
