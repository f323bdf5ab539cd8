// The bounded XML reader: nesting measured before TinyXML recurses, size, NUL bytes, roots, and
// files that are not regular files.

#include "core/ktv_xml_reader.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using ktv::xml_read_status;

namespace {

std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(xml_reader, nesting_depth_never_counts_less_than_the_parser_nests) {
  struct {
    std::string text;
    int depth;
  } rows[] = {
      {"<r/>", 0},
      {"<r><a/><b x=\"1\"/><c></c></r>", 2},
      {"<?xml version=\"1.0\"?><!-- <a><a> --><r><![CDATA[<a><a><a>]]></r>", 1},
      {"<r a=\"/>\"><s b='>'><t/></s></r>", 2},  // a "/>" or ">" inside a value ends nothing
      {"<r><x a=\"<y><y><y>\"/></r>", 1},        // tags inside a value are text
      {"<r>< a><b></b></r>", 2},                 // "< a" is no element: it ends at its ">"
      {"<r><?pi <a><a> ?></r>", 2},              // a processing instruction ends at its first ">"
      {nested(1000), 101},                       // the count stops past the bound
  };
  for (const auto& row : rows) EXPECT_EQ(ktv::xml_nesting_depth(row.text, 100), row.depth) << row.text;
}

TEST(xml_reader, documents_past_the_bounds_or_of_another_kind_are_damaged) {
  const std::string folder = ktv::test::fresh_folder("xml-reader");
  const std::string outside = ktv::test::fresh_folder("xml-reader-outside") + "/elsewhere.xml";
  ktv::test::write_file(outside, "<show/>");
  const std::string fifo = folder + "/fifo.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder + "/folder.xml");
  fs::create_symlink(outside, folder + "/link.xml");

  ktv::xml_read_options options;
  options.limits = {4096, 16};
  options.root = "show";
  options.confine_to_folder = folder;
  struct {
    const char* name;
    std::string bytes;  // written to the file unless the row's file is made above
    xml_read_status status;
  } rows[] = {
      {"good.xml", "<show><a><b/></a></show>", xml_read_status::ok},
      {"deep.xml", "<show>" + nested(100000) + "</show>", xml_read_status::damaged},
      {"just_deep_enough.xml", "<show>" + nested(15) + "</show>", xml_read_status::ok},
      {"oversize.xml", "<show>" + std::string(5000, ' ') + "</show>", xml_read_status::damaged},
      {"wrong_root.xml", "<other/>", xml_read_status::damaged},
      {"binary.xml", std::string("<show>\0\x01\xff</show>", 14), xml_read_status::damaged},
      {"empty.xml", "", xml_read_status::damaged},
      {"broken.xml", "<show><a></show>", xml_read_status::damaged},
      {"text_only.xml", "just words", xml_read_status::damaged},
      // Ending inside a UTF-8 sequence (in a name, in a text): TinyXML steps over the sequence's
      // announced length, which must stay inside the text it was given.
      {"cut_in_name.xml", "<show>" + std::string(40, ' ') + "<a\xa5V11\xe0", xml_read_status::damaged},
      {"cut_in_text.xml", "<show>" + std::string(40, ' ') + "words\xf0", xml_read_status::damaged},
      {"folder.xml", {}, xml_read_status::damaged},
      {"link.xml", {}, xml_read_status::damaged},
      {"fifo.xml", {}, xml_read_status::damaged},
      {"missing.xml", {}, xml_read_status::missing},
  };
  for (const auto& row : rows) {
    const std::string path = folder + "/" + row.name;
    if (!row.bytes.empty() || std::string(row.name) == "empty.xml") ktv::test::write_file(path, row.bytes);
    TiXmlDocument doc;
    const ktv::xml_read_result result = ktv::read_xml_file(path, doc, options);
    EXPECT_EQ(result.status, row.status) << row.name << ": " << result.reason;
    if (row.status == xml_read_status::ok) {
      EXPECT_NE(doc.RootElement(), nullptr) << row.name;
    } else {
      EXPECT_EQ(doc.FirstChild(), nullptr) << row.name << ": a refused document stays empty";
      EXPECT_FALSE(result.reason.empty()) << row.name;
    }
  }
  // Without the folder bound the same link is an ordinary document.
  options.confine_to_folder.clear();
  TiXmlDocument doc;
  EXPECT_TRUE(ktv::read_xml_file(folder + "/link.xml", doc, options).ok());
}

}  // namespace

namespace {

// What TinyXML would hold is bounded before it builds it: objects of any kind, the length of one
// value, and the length of the named path and title attributes.
TEST(xml_reader, what_a_document_holds_is_bounded_before_it_is_built) {
  constexpr ktv::xml_attribute_bound bounds[] = {{"movie", 16}, {"title", 32}};
  const ktv::xml_limits limits{1u << 20, 16, 10, 64, bounds};
  const auto many = [](int elements) {
    std::string text = "<r>";
    for (int i = 0; i < elements; ++i) text += "<a/>";
    return text + "</r>";
  };
  struct {
    std::string text;
    bool ok;
  } rows[] = {
      {many(9), true},  // ten elements
      {many(10), false},
      {"<r a=\"1\" b=\"2\" c='3' d=4><x e = \"5\" g=\"7\"/>text<!-- c --></r>", true},  // ten nodes
      {"<r a=\"1\" b=\"2\" c='3' d=4><x e = \"5\" g=\"7\" f=\"6\"/>text<!-- c --></r>", false},
      {"<r><c movie=\"" + std::string(16, 'm') + "\"/></r>", true},
      {"<r><c movie=\"" + std::string(17, 'm') + "\"/></r>", false},
      {"<r><c movie = '" + std::string(17, 'm') + "'/></r>", false},
      {"<r><c movie=" + std::string(17, 'm') + "/></r>", false},  // unquoted, as TinyXML reads it
      {"<r><c title=\"" + std::string(32, 't') + "\" other=\"" + std::string(64, 'o') + "\"/></r>", true},
      {"<r><c title=\"" + std::string(33, 't') + "\"/></r>", false},
      {"<r><c other=\"" + std::string(65, 'o') + "\"/></r>", false},
      {"<r>" + std::string(65, 'x') + "</r>", false},  // a text
      {"<r><!--" + std::string(200, 'x') + "--></r>", false},
      {"<r>  \n\t  <a/>   </r>", true},  // blanks between tags are no text
  };
  for (const auto& row : rows) {
    TiXmlDocument doc;
    const ktv::xml_read_result result = ktv::parse_xml_text(row.text, doc, {limits, {}, {}});
    EXPECT_EQ(result.ok(), row.ok) << row.text.substr(0, 120) << ": " << result.reason;
    if (!row.ok) EXPECT_EQ(doc.FirstChild(), nullptr);
  }
  // Limits left at their defaults bound nothing but bytes and nesting: long comments, declarations
  // and texts are read.
  TiXmlDocument doc;
  const std::string text =
      "<?xml version=\"1.0\"?><!-- " + std::string(100, 'c') + " --><r>" + std::string(100, 't') + "</r>";
  const ktv::xml_read_result result = ktv::parse_xml_text(text, doc, {ktv::xml_limits{1u << 20, 16}, {}, {}});
  EXPECT_TRUE(result.ok()) << result.reason;
}

}  // namespace
