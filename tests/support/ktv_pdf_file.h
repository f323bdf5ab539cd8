#pragma once
// PDF documents made by the tests: pages of one colour each, with a correct cross-reference table.

#include <cstdio>
#include <string>
#include <vector>

namespace ktv::test {

// One page of width x height points per fill, each filled with the colour ("r g b", 0 to 1).
inline std::string solid_pages_pdf(const std::vector<std::string>& fills, int width = 320, int height = 180) {
  const std::string box = "0 0 " + std::to_string(width) + " " + std::to_string(height);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < fills.size(); ++i) {
    const std::string content = fills[i] + " rg " + box + " re f";
    kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(fills.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    xref += line;
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t at = out.size();
  return out + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

}  // namespace ktv::test
