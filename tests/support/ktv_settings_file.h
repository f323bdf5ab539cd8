#pragma once
// What a settings file (config.xml) that the program wrote holds: one attribute, found by its
// section path ("/windows/mainV7/") and key.

#include <tinyxml.h>

#include <sstream>
#include <string>

namespace ktv::test {

// The attribute's text, or "<missing>".
inline std::string setting_in(const std::string& config, const std::string& section, const std::string& key) {
  TiXmlDocument doc;
  doc.Parse(config.c_str());
  const TiXmlElement* e = doc.RootElement() ? doc.RootElement()->FirstChildElement("Configuration0") : nullptr;
  std::istringstream parts(section);
  for (std::string part; e && std::getline(parts, part, '/');) {
    if (!part.empty()) e = e->FirstChildElement(part.c_str());
  }
  const char* v = e ? e->Attribute(key.c_str()) : nullptr;
  return v ? v : "<missing>";
}

}  // namespace ktv::test
