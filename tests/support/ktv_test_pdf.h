#pragma once
// PDF documents for tests, written out from their objects.

#include <cstdio>
#include <string>
#include <vector>

namespace ktv::test {

// A PDF whose objects are numbered from 1 in the order given, the first being the catalogue, with
// a correct cross-reference table; trailer_tail goes into the trailer's dictionary as it stands,
// after the root.
inline std::string pdf_of_objects(const std::vector<std::string>& objects, const std::string& trailer_tail = "") {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailer_tail +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace ktv::test
