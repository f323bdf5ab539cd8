// Saved widgets: a tree of widgets with routes written to a document and read back into new
// widgets (new registry ids, the saved ids found again by the load's tag), a document with
// malformed parts, and numbers under a user locale with a decimal comma.

#include "controls/ktv_route.h"
#include "widgets/ktv_widget.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_xml_attr.h"
#include "support/ktv_log_capture.h"
#include "widget_test_support.h"

#include <tinyxml.h>

#include <clocale>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::counting_widget;

// A widget kind with an element of its own ("TestWidget": its value, then its "InnerWidget", then
// the elements of its children), as every saved kind writes it.
struct saved_widget : counting_widget {
  saved_widget() : counting_widget(WIDGET_TYPE_SLIDER) {}
  void save_xml(TiXmlNode* parent) override {
    TiXmlElement e("TestWidget");
    xml_attr_write_float(e, "value", getValue());
    ktv_widget::save_xml(&e);
    for (saved_widget* child : kids) child->save_xml(&e);
    parent->InsertEndChild(e);
  }
  void load_xml(const TiXmlElement* e, uint32_t tag) override {
    float v = 0;
    if (xml_attr_read_float(*e, "value", v)) setValue(v);
    ktv_widget::load_xml(e->FirstChildElement("InnerWidget"), tag);
  }
  // The widget part alone, from an element given directly.
  void load_xml_base_for_test(const TiXmlElement* e, uint32_t tag) { ktv_widget::load_xml(e, tag); }
  std::vector<saved_widget*> kids;
};

// The loader of a document of TestWidget elements: one new widget per element, depth first.
struct loaded_tree {
  std::vector<std::unique_ptr<saved_widget>> widgets;
  void load(const TiXmlElement* e, uint32_t tag, saved_widget* parent = nullptr) {
    for (; e; e = e->NextSiblingElement("TestWidget")) {
      widgets.push_back(std::make_unique<saved_widget>());
      saved_widget* w = widgets.back().get();
      if (parent) parent->kids.push_back(w);
      w->load_xml(e, tag);
      load(e->FirstChildElement("TestWidget"), tag, w);
    }
  }
  saved_widget& at(size_t i) { return *widgets.at(i); }
};

std::string document_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.CStr();
}

class widget_xml : public ktv::test::widget_test {
 protected:
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    widget_test::TearDown();
  }
  // A document's text parsed again, as a file would be.
  static std::unique_ptr<TiXmlDocument> reparsed(const TiXmlDocument& doc) {
    auto copy = std::make_unique<TiXmlDocument>();
    copy->Parse(document_text(doc).c_str());
    EXPECT_FALSE(copy->Error()) << copy->ErrorDesc();
    return copy;
  }
  static void frame() { g_widgetregistry->update_widgets(); }
};

TEST_F(widget_xml, a_widget_tree_with_its_routes_comes_back_in_new_widgets) {
  counting_widget named_source(WIDGET_TYPE_SLIDER), named_target(WIDGET_TYPE_SLIDER);
  named_source.set_registry_name("/ktv/audiochannel1");
  named_target.set_registry_name("/ktv/render/opacity");

  TiXmlDocument doc;
  {
    counting_widget spacer;  // so the saved ids are not the ids the loaded widgets get
    saved_widget panel, a, b;
    panel.kids = {&a, &b};
    panel.set_bbox({0.25f, 0.125f, 3.5f, 1});
    a.setValue(0.75f);
    a.store_w(ktv_wptr<ktv_widget>(&b));             // saved with a, its source
    named_source.store_w(ktv_wptr<ktv_widget>(&b));  // saved with b: its source is named
    b.store_w(ktv_wptr<ktv_widget>(&named_target));  // saved with b; the target is named
    panel.save_xml(&doc);
  }
  frame();  // the routes of the destroyed widgets go

  const std::unique_ptr<TiXmlDocument> file = reparsed(doc);
  counting_widget spacer2, spacer3;  // the loaded widgets get other ids than the saved ones
  loaded_tree tree;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  tree.load(file->FirstChildElement("TestWidget"), tag);
  ASSERT_EQ(tree.widgets.size(), 3u);
  saved_widget &panel = tree.at(0), &a = tree.at(1), &b = tree.at(2);
  EXPECT_FLOAT_EQ(panel.bbox.x1, 0.25f);
  EXPECT_FLOAT_EQ(panel.bbox.y1, 0.125f);
  EXPECT_FLOAT_EQ(panel.bbox.x2, 3.5f);
  EXPECT_FLOAT_EQ(a.getValue(), 0.75f);
  EXPECT_EQ(
      g_widgetregistry
          ->find_loaded_widget(
              std::stoul(file->FirstChildElement("TestWidget")->FirstChildElement("InnerWidget")->Attribute("id")), tag)
          .raw(),
      &panel);

  // The route from a finds b by b's saved id at its first evaluation.
  ASSERT_TRUE(a.get_outgoing_route(0));
  EXPECT_FALSE(a.get_outgoing_route(0)->target);
  ASSERT_TRUE(named_source.get_outgoing_route(0));
  named_source.get_outgoing_route(0)->hold = true;  // b has two sources; watch the one from a
  frame();
  ASSERT_TRUE(a.get_outgoing_route(0)->target);
  EXPECT_EQ(a.get_outgoing_route(0)->target.raw(), &b);
  EXPECT_FLOAT_EQ(b.getValue(), 0.75f) << "b follows a";
  ASSERT_TRUE(named_source.get_outgoing_route(0));
  EXPECT_EQ(named_source.get_outgoing_route(0)->target.raw(), &b);
  ASSERT_TRUE(b.get_outgoing_route(0));
  EXPECT_EQ(b.get_outgoing_route(0)->target.raw(), &named_target);
  EXPECT_EQ(route_of(a.get_outgoing_route(0))->expression, "1.000 * x");

  // Saved again, the document has the same shape with the new ids.
  TiXmlDocument again;
  panel.save_xml(&again);
  const TiXmlElement* inner_b = again.FirstChildElement("TestWidget")
                                    ->FirstChildElement("TestWidget")
                                    ->NextSiblingElement("TestWidget")
                                    ->FirstChildElement("InnerWidget");
  ASSERT_NE(inner_b, nullptr);
  std::vector<std::pair<std::string, std::string>> routes;
  for (const TiXmlElement* r = inner_b->FirstChildElement("Route"); r; r = r->NextSiblingElement("Route"))
    routes.emplace_back(r->Attribute("from_id"), r->Attribute("to_id"));
  const std::vector<std::pair<std::string, std::string>> expected = {{b.get_ref_id(), "/ktv/render/opacity"},
                                                                     {"/ktv/audiochannel1", b.get_ref_id()}};
  EXPECT_EQ(routes, expected) << "outgoing routes first, then incoming ones from named sources";
  const TiXmlElement* inner_a =
      again.FirstChildElement("TestWidget")->FirstChildElement("TestWidget")->FirstChildElement("InnerWidget");
  ASSERT_NE(inner_a->FirstChildElement("Route"), nullptr);
  EXPECT_STREQ(inner_a->FirstChildElement("Route")->Attribute("to_id"), b.get_ref_id().c_str());
  EXPECT_STREQ(inner_a->FirstChildElement("Route")->Attribute("Function"), "1.000 * x");
}

TEST_F(widget_xml, a_loaded_route_saved_before_its_first_evaluation_still_names_its_target) {
  saved_widget a, b;
  a.store_w(ktv_wptr<ktv_widget>(&b));
  TiXmlDocument doc;
  a.save_xml(&doc);
  b.save_xml(&doc);
  loaded_tree tree;
  tree.load(doc.FirstChildElement("TestWidget"), g_widgetregistry->new_load_tag());
  TiXmlDocument again;
  tree.at(0).save_xml(&again);  // no frame has run: the route has not looked its target up
  const TiXmlElement* route =
      again.FirstChildElement("TestWidget")->FirstChildElement("InnerWidget")->FirstChildElement("Route");
  ASSERT_NE(route, nullptr);
  ASSERT_NE(route->Attribute("to_id"), nullptr);
  EXPECT_EQ(route->Attribute("to_id"), tree.at(1).get_ref_id());
}

TEST_F(widget_xml, ids_and_references) {
  saved_widget w;
  const struct {
    uint32_t id;
    const char* text;
  } ids[] = {{0, "000000"}, {42, "000042"}, {1234567, "1234567"}};
  for (const auto& c : ids) {
    w.id = c.id;
    TiXmlElement parent("TestWidget");
    w.ktv_widget::save_xml(&parent);
    EXPECT_STREQ(parent.FirstChildElement("InnerWidget")->Attribute("id"), c.text);
    EXPECT_EQ(w.get_ref_id(), c.text);
  }
  w.set_registry_name("/ktv/layermanager");
  EXPECT_EQ(w.get_ref_id(), "/ktv/layermanager");

  // Two documents with a widget saved as 000007 each: every lookup finds its own document's.
  saved_widget first, second;
  TiXmlElement element("InnerWidget");
  element.SetAttribute("id", "000007");
  const uint32_t tag1 = g_widgetregistry->new_load_tag(), tag2 = g_widgetregistry->new_load_tag();
  first.load_xml_base_for_test(&element, tag1);
  second.load_xml_base_for_test(&element, tag2);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(7, tag1).raw(), &first);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(7, tag2).raw(), &second);

  // A source saved by the id 000000 is a saved id like any other: its route is kept.
  TiXmlElement zero("InnerWidget");
  zero.SetAttribute("id", "000000");
  TiXmlElement route("Route");
  route.SetAttribute("from_id", "000000");
  route.SetAttribute("to_id", "000005");
  zero.InsertEndChild(route);
  saved_widget source_zero;
  source_zero.load_xml_base_for_test(&zero, tag2);
  ASSERT_TRUE(source_zero.get_outgoing_route(0));
  EXPECT_EQ(route_of(source_zero.get_outgoing_route(0))->saved_target_id, 5u);
}

TEST_F(widget_xml, malformed_parts_are_reported_and_skipped_and_the_rest_loads) {
  saved_widget source, target;
  TiXmlDocument doc;
  source.set_bbox({0, 0, 2, 2});
  source.save_xml(&doc);
  target.save_xml(&doc);
  TiXmlElement* bad = doc.FirstChildElement("TestWidget")->NextSiblingElement("TestWidget");
  TiXmlElement* inner = bad->FirstChildElement("InnerWidget");
  inner->SetAttribute("bboxx1", "abc");
  inner->SetAttribute("bboxy1", "nan");
  inner->SetAttribute("bboxx2", "4");
  inner->SetAttribute("id", "seven");
  TiXmlElement broken_route("Route");
  broken_route.SetAttribute("from_id", "/ktv/no/such/widget");
  inner->InsertEndChild(broken_route);
  TiXmlElement loose_route("Route");
  loose_route.SetAttribute("from_id", "000003");
  loose_route.SetAttribute("to_id", "/ktv/no/such/target");
  inner->InsertEndChild(loose_route);
  saved_widget third;
  third.setValue(0.5f);
  third.save_xml(&doc);

  ktv::test::log_capture log;
  loaded_tree tree;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  tree.load(doc.FirstChildElement("TestWidget"), tag);
  ASSERT_EQ(tree.widgets.size(), 3u);
  EXPECT_FLOAT_EQ(tree.at(0).bbox.x2, 2);
  saved_widget& middle = tree.at(1);
  EXPECT_FLOAT_EQ(middle.bbox.x1, 0) << "the malformed coordinate is skipped";
  EXPECT_FLOAT_EQ(middle.bbox.y1, 0);
  EXPECT_FLOAT_EQ(middle.bbox.x2, 4) << "the good one beside it is read";
  EXPECT_EQ(middle.get_outgoing_route(0).raw(), nullptr) << "routes whose other end is unknown are skipped";
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(0, tag).raw(), &middle) << "an unreadable id maps as 0";
  EXPECT_FLOAT_EQ(tree.at(2).getValue(), 0.5f) << "the rest of the document loads";
  EXPECT_TRUE(log.contains("bboxx1=\"abc\""));
  EXPECT_TRUE(log.contains("bboxy1=\"nan\""));
  EXPECT_TRUE(log.contains("\"seven\""));

  // An element of another kind where the widget part belongs is not read at all.
  saved_widget w;
  w.set_bbox({0, 0, 3, 3});
  TiXmlElement button("Button");
  button.SetAttribute("bboxx1", "1");
  w.load_xml_base_for_test(&button, tag);
  EXPECT_FLOAT_EQ(w.bbox.x1, 0);
  EXPECT_TRUE(log.contains("\"Button\""));
  EXPECT_EQ(w.load_tag, tag);
}

// A user locale whose decimal separator is a comma, for the C++ streams.
struct comma_numpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

void expect_point_numbers(const char* what) {
  saved_widget w;
  w.set_bbox({0.25f, 0, 1, 0.5f});
  TiXmlElement parent("TestWidget");
  w.ktv_widget::save_xml(&parent);
  const TiXmlElement* inner = parent.FirstChildElement("InnerWidget");
  EXPECT_STREQ(inner->Attribute("bboxx1"), "0.25") << what;
  EXPECT_STREQ(inner->Attribute("bboxy2"), "0.5") << what;
  saved_widget loaded;
  loaded.load_xml_base_for_test(inner, 1);
  EXPECT_FLOAT_EQ(loaded.bbox.x1, 0.25f) << what;
  EXPECT_FLOAT_EQ(loaded.bbox.y2, 0.5f) << what;
}

TEST_F(widget_xml, numbers_keep_the_point_under_a_cpp_locale_with_a_decimal_comma) {
  std::locale::global(std::locale(std::locale::classic(), new comma_numpunct));
  expect_point_numbers("C++ locale with a decimal comma");
}

TEST_F(widget_xml, numbers_keep_the_point_under_a_german_locale) {
  const char* german = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "German"}) {
    if (std::setlocale(LC_ALL, name)) {
      german = name;
      break;
    }
  }
  if (!german) {
    GTEST_SKIP() << "no German locale is installed on this machine (see locale -a); the C library's "
                    "decimal comma is not tested";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  expect_point_numbers(german);
}

}  // namespace
