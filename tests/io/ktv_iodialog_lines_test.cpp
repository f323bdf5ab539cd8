// The IO dialog's copy of a device's mapping lines, without a window: reading the mapping element
// (missing attributes, types out of range, duplicates, scripts of any bytes), applying it back,
// editing one line with texts the device cannot take, the list commands, and the fixed lists of
// the "Do Action" fields with the Time/Value rule.
#include "dialogs/ktv_jsconsole.h"
#include "io/io_test_support.h"
#include "io/ktv_iodialog_lines.h"
#include "io/ktv_iodialog_vocab.h"
#include "core/ktv_dialog_provider.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

// Adds nothing to io_test; the empty class gives these tests a suite name of their own while they
// keep that fixture's set-up.
class iodialog_lines : public io_test {};

// The device holds a script encoded in its attribute, so XML written by hand here has to encode it
// first; iobase_script_decode is the way back.
std::string encoded(const std::string& script) { return iobase_script_encode(script); }

// Six lines cover the cases: complete, the same key and receiver without delta and time, keyB
// alone, and types 14, 99 and -5. Types are held to 0 to 13, so 14 and 99 are read as 13 and -5 as
// 0.
TEST_F(iodialog_lines, load_reads_every_attribute_keeps_duplicates_and_holds_types_to_the_named_ones) {
  test_device device;
  set_lines(device, R"(<iomapline keyA="0" keyB="7" receiver="/ktv/a" delta="0.25" time="500" type="3"/>)"
                    R"(<iomapline keyA="0" keyB="7" receiver="/ktv/a" type="3"/>)"
                    R"(<iomapline keyB="9"/>)"
                    R"(<iomapline keyA="1" keyB="2" receiver="/ktv/b" type="14"/>)"
                    R"(<iomapline keyA="1" keyB="3" receiver="/ktv/c" type="99"/>)"
                    R"(<iomapline keyA="1" keyB="4" receiver="/ktv/d" type="-5"/>)");
  ktv_iodialog_lines lines;
  EXPECT_EQ(lines.load_lines(IO_NO_KEY), 0) << "no device, nothing read";
  lines.set_device(&device);
  // Both are set to values a fresh object would not have, so the checks after loading prove that
  // load_lines resets them.
  lines.changed = true;
  lines.current_row = 2;
  EXPECT_EQ(lines.load_lines(IO_NO_KEY), 6);
  EXPECT_FALSE(lines.changed);
  EXPECT_EQ(lines.current_row, IO_NO_KEY);
  const auto& l = lines.lines();
  ASSERT_EQ(l.size(), 6u) << "both lines of the same key and receiver are shown";
  EXPECT_EQ(l[0].delta, 0.25);
  EXPECT_EQ(l[0].time, 500);
  EXPECT_EQ(l[1].delta, 0);
  // A line without keyA, receiver and type: no key, the empty receiver (not a new line's), "pass value".
  EXPECT_EQ(l[2].keyA, IO_NO_KEY);
  EXPECT_EQ(l[2].keyB, 9);
  EXPECT_EQ(l[2].receiver, "");
  EXPECT_EQ(l[2].type, 1);
  EXPECT_EQ(l[3].type, 13);
  EXPECT_EQ(l[4].type, 13);
  EXPECT_EQ(l[5].type, 0);
  // The type serves as an index into the list of names, so it has to stay below the list's size.
  EXPECT_LT(l[3].type, static_cast<int>(io_value_behaviour_names().size())) << "every type shown has a name";

  // Position: the device's lines are inserted at a row (past the end: at the end), in file order.
  EXPECT_EQ(lines.load_lines(1), 6);
  ASSERT_EQ(lines.lines().size(), 12u);
  // Row 0 stays, the six inserted lines take rows 1 to 6 and the former row 1 moves to 7. Row 6 is
  // therefore the last line of the file and row 7 the earlier duplicate of /ktv/a.
  EXPECT_EQ(lines.lines()[1].receiver, "/ktv/a");
  EXPECT_EQ(lines.lines()[6].receiver, "/ktv/d");
  EXPECT_EQ(lines.lines()[7].receiver, "/ktv/a");
  // Row 500 lies past the 12 lines present, so the six are appended.
  EXPECT_EQ(lines.load_lines(500), 6);
  EXPECT_EQ(lines.lines().size(), 18u);
}

TEST_F(iodialog_lines, scripts_of_any_bytes_go_back_to_the_device_unchanged_and_applying_rebuilds_the_heap) {
  test_device device;
  // The first script has markup characters, both kinds of quotes, CR LF, a tab and multi-byte
  // text; the second has control bytes and a lone 0xff, which is not valid UTF-8. Written raw into
  // an XML attribute, these would be altered or make it unreadable.
  const std::vector<std::string> scripts = {
      "function on_trigger(v) { print_console(\"<&>\\\"'\"); }\r\n// äöü € 😀\n\ttabbed",
      std::string("bytes \x01\x02\x7f and a lone \xff"),
      "x",
  };
  std::string xml;
  // Each script gets its own keyB, because the device merges lines that share key pair and
  // receiver.
  for (size_t i = 0; i < scripts.size(); ++i) {
    xml += "<iomapline keyA=\"0\" keyB=\"" + std::to_string(i) + "\" receiver=\"/ktv/s\" type=\"1\" script=\"" +
           encoded(scripts[i]) + "\"/>";
  }
  set_lines(device, xml);
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  lines.load_lines(IO_NO_KEY);
  ASSERT_EQ(lines.lines().size(), 3u);
  for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(lines.lines()[i].script, scripts[i]) << i;

  // Unchanged: applying writes nothing back and leaves the heap alone.
  const std::string before = jsconsole_text();
  // The changed flag is still false after loading, and apply_lines does its work only when it is
  // set. Re-creating the heap prints to the console, so equal console text shows that it did not
  // happen.
  lines.apply_lines();
  EXPECT_EQ(jsconsole_text(), before);

  lines.lines()[2].script.clear();
  lines.lines().push_back(lines.lines()[0]);  // same key pair and receiver as line 0, later
  lines.lines().back().delta = 0.125;
  // The lines were edited directly through lines(), past the methods that set this flag, so it is
  // set by hand; without it apply_lines would do nothing.
  lines.changed = true;
  lines.apply_lines();
  EXPECT_FALSE(lines.changed);
  EXPECT_NE(jsconsole_text().find("Javascript engine re-init triggered, ktv object re-created"), std::string::npos);
  // The pointers collected below point into this local copy, so it has to outlive them.
  const TiXmlElement stored = iobase_get_mappings_xml(&device);
  std::vector<const TiXmlElement*> kept;
  for (const TiXmlElement* e = stored.FirstChildElement("iomapline"); e; e = e->NextSiblingElement()) kept.push_back(e);
  ASSERT_EQ(kept.size(), 3u) << "the device keeps the later of two lines with one key and receiver";
  // Four lines were applied. The first gave way to its later copy, so the rest move up: script 1,
  // the line with the cleared script, then the copy with script 0.
  EXPECT_EQ(iobase_script_decode(kept[0]->Attribute("script")), scripts[1]);
  EXPECT_EQ(kept[1]->Attribute("script"), nullptr) << "an empty script is not written";
  EXPECT_EQ(iobase_script_decode(kept[2]->Attribute("script")), scripts[0]);
  EXPECT_STREQ(kept[2]->Attribute("delta"), "0.125");
  // Written in the dialog's order.
  const char* order[] = {"keyA", "keyB", "receiver", "script", "delta", "time", "type"};
  // TinyXML keeps attributes in the order they were set, so walking the list checks the order of
  // writing. The last line is used because it has a script; the one before it lacks that
  // attribute.
  const TiXmlAttribute* a = kept[2]->FirstAttribute();
  for (const char* name : order) {
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), name);
    a = a->Next();
  }
}

// Receiver and key are both checked before anything is written, so a refused edit cannot leave a
// line half changed. An unreadable time does not refuse the edit.
TEST_F(iodialog_lines, an_edit_with_a_receiver_or_key_the_dialog_cannot_take_leaves_the_line_as_it_was) {
  test_device device;
  set_lines(device, R"(<iomapline keyA="0" keyB="7" receiver="/ktv/a" delta="0.5" time="100" type="3"/>)");
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  lines.load_lines(IO_NO_KEY);
  // Delta, time and key arrive as the text typed into the fields: "2.5" becomes 2.5, "x" becomes 0
  // and "1/9" becomes keyA 1 and keyB 9.
  t_iodialog_edit edit{"function on_trigger(v) {}", "/ktv/b", 6, "2.5", "x", "1/9"};
  EXPECT_FALSE(lines.apply_edit(edit)) << "no current row";
  lines.current_row = 0;
  // A copy, not a reference, since it has to keep the old values for comparison after each
  // attempt.
  const t_iomapline original = lines.lines()[0];
  struct bad_case {
    std::string receiver, key, code;
  };
  // The first three fail on the receiver (a line break, no leading slash, 2000 characters) and
  // give IO040; the last two have a good receiver but a key text the device cannot read, and give
  // IO041.
  for (const bad_case& c : std::vector<bad_case>{{"/ktv/b\nsecond", "1/9", "IO040"},
                                                 {"ktv/b", "1/9", "IO040"},
                                                 {std::string(2000, '/'), "1/9", "IO040"},
                                                 {"/ktv/b", "no key", "IO041"},
                                                 {"/ktv/b", "", "IO041"}}) {
    // A new capture for each case, so a code logged by an earlier case cannot satisfy this one.
    log_capture log;
    t_iodialog_edit e = edit;
    e.receiver = c.receiver;
    e.key_text = c.key;
    EXPECT_FALSE(lines.apply_edit(e)) << c.receiver << " " << c.key;
    EXPECT_TRUE(log.contains(c.code)) << c.receiver << " " << c.key;
    EXPECT_FALSE(lines.changed);
    EXPECT_EQ(lines.lines()[0].receiver, original.receiver);
    EXPECT_EQ(lines.lines()[0].keyB, original.keyB);
  }
  ASSERT_TRUE(lines.apply_edit(edit));
  const t_iomapline& line = lines.lines()[0];
  EXPECT_EQ(line.receiver, "/ktv/b");
  EXPECT_EQ(line.type, 6);
  EXPECT_EQ(line.delta, 2.5);
  EXPECT_EQ(line.time, 0) << "a time that is no number is 0";
  EXPECT_EQ(line.keyA, 1);
  EXPECT_EQ(line.keyB, 9);
  EXPECT_EQ(line.script, edit.script);
  EXPECT_TRUE(lines.changed);
  // The device's text for "no key" and a new line's receiver are taken.
  edit.key_text = device.key_to_text(IO_NO_KEY, IO_NO_KEY);
  // This placeholder has no leading slash and is accepted all the same, unlike "ktv/b" above.
  // Otherwise a new line could not be edited before it has a receiver.
  edit.receiver = "[no receiver]";
  edit.type = -1;
  ASSERT_TRUE(lines.apply_edit(edit));
  EXPECT_EQ(lines.lines()[0].keyA, IO_NO_KEY);
  EXPECT_EQ(lines.lines()[0].type, 6) << "no type chosen keeps the line's";

  // The key text edited in the list.
  lines.changed = false;
  EXPECT_FALSE(lines.set_key_text(0, "rubbish"));
  EXPECT_FALSE(lines.changed);
  // The text is a good key, but there is no row 3: the list holds one line.
  EXPECT_FALSE(lines.set_key_text(3, "1/1"));
  EXPECT_TRUE(lines.set_key_text(0, "4/5"));
  EXPECT_EQ(lines.lines()[0].keyB, 5);
  EXPECT_TRUE(lines.changed);
}

TEST_F(iodialog_lines, list_commands_move_add_remove_copy_and_clear) {
  test_device device;
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  // Cuts the five characters of "/ktv/" off each receiver, so "/ktv/2" shows as "2". substr throws
  // on a text shorter than that, so each receiver in the list needs at least five characters.
  auto receivers = [&] {
    std::string out;
    for (const auto& l : lines.lines()) out += l.receiver.substr(5) + " ";
    return out;
  };
  for (const char* r : {"/ktv/0", "/ktv/1", "/ktv/2", "/ktv/3", "/ktv/4"}) {
    lines.lines().emplace_back();
    lines.lines().back().receiver = r;
  }
  // The result is the selection's new rows, with which the caller can select the same lines again.
  // Rows 2 and 3 go up by one and the line from row 1 ends up below them.
  EXPECT_EQ(lines.move_selected({2, 3}, -1), (std::set<int>{1, 2}));
  EXPECT_EQ(receivers(), "0 2 3 1 4 ");
  EXPECT_TRUE(lines.changed);
  // Row 0 cannot go up, so the whole selection stays, row 4 included although it has room. This
  // keeps the selected lines' distances from each other.
  EXPECT_EQ(lines.move_selected({0, 4}, -1), (std::set<int>{0, 4}));
  EXPECT_EQ(lines.move_selected({3, 4}, 1), (std::set<int>{3, 4}));
  EXPECT_EQ(receivers(), "0 2 3 1 4 ") << "a selection at the edge does not move";

  lines.current_row = IO_NO_KEY;
  // With no current row the new line goes to the end; with one, as below, it goes right after it
  // and becomes the current row.
  EXPECT_EQ(lines.add_line(), 5);
  EXPECT_EQ(lines.lines()[5].receiver, "[no receiver]");
  lines.current_row = 2;
  EXPECT_EQ(lines.add_line(), 3);
  EXPECT_EQ(lines.current_row, 3);
  // Both numbers count rows before the removal: the line added at 5 was pushed to 6 by the later
  // one at 3. Taking out row 3 must not shift what 6 means.
  lines.remove_lines({3, 6});
  EXPECT_EQ(receivers(), "0 2 3 1 4 ");
  EXPECT_EQ(lines.current_row, IO_NO_KEY);
  // Removing lines left no current row, so there is nothing to copy and -1 is returned instead of
  // a row.
  EXPECT_EQ(lines.copy_line(), -1);
  lines.current_row = 1;
  lines.lines()[1].keyB = 10;
  EXPECT_EQ(lines.copy_line(), 2);
  EXPECT_EQ(lines.lines()[2].keyB, 10) << "only a DMX copy steps the channel";
  EXPECT_EQ(receivers(), "0 2 2 3 1 4 ");
  lines.changed = false;
  lines.clear_all();
  EXPECT_TRUE(lines.lines().empty());
  EXPECT_TRUE(lines.changed);
}

// Answers the file dialog with the path (cancelled when it is empty).
struct one_file : ktv_dialog_provider {
  // Keeps the request so that a test can look at what the dialog was asked for, even when the
  // answer is a cancel.
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& r) override {
    request = r;
    t_file_dialog_answer answer;
    answer.confirmed = !path.empty();
    if (answer.confirmed) answer.paths.push_back(path);
    return answer;
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  std::string path;
  t_file_dialog_request request;
};

TEST_F(iodialog_lines, the_html_overview_is_one_table_with_every_text_escaped) {
  test_device device;
  // The second line keeps its default keys and type, which is why its row below reads -33/-33 and
  // "pass value".
  std::vector<t_iomapline> lines(2);
  lines[0].keyA = 0;
  lines[0].keyB = 7;
  lines[0].receiver = "/ktv/playlist/play";
  lines[0].type = IOLINE_TRIGGER_ON_PRESS;
  lines[1].receiver = "/ktv/<script>&\"x\"";
  const std::string head =
      "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup><col "
      "width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
      "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
  // Without lines the table is closed right after its header row.
  EXPECT_EQ(iodialog_html_table(device, {}), head + "</table>\n");
  EXPECT_EQ(iodialog_html_table(device, lines),
            head +
                "<tr>\n<td>0/7</td><td>/ktv/playlist/play</td><td>trigger a button on press</td><td>  </td></tr>\n"
                "<tr>\n<td>-33/-33</td><td>/ktv/&lt;script&gt;&amp;&quot;x&quot;</td><td>pass value</td><td>  </td>"
                "</tr>\n</table>\n");

  one_file files;
  set_dialog_provider(&files);
  // The path is still empty, so the provider cancels and false is returned. The request was
  // recorded all the same and is checked next.
  EXPECT_FALSE(iodialog_save_html(device, lines)) << "cancelled";
  EXPECT_FALSE(files.request.open);
  EXPECT_TRUE(files.request.overwrite_prompt);
  EXPECT_EQ(files.request.file, "LumerantaEvents.htm");
  EXPECT_EQ(files.request.wildcard, "*.htm");
  files.path = fresh_folder("html") + "/events.htm";
  EXPECT_TRUE(iodialog_save_html(device, lines));
  EXPECT_EQ(read_file(files.path), iodialog_html_table(device, lines));
  {
    log_capture log;
    // The folder does not exist, so the file cannot be created.
    files.path = "/nonexistent-folder/x.htm";
    EXPECT_FALSE(iodialog_save_html(device, lines));
    EXPECT_TRUE(log.contains("IO042")) << "a failed write is said";
  }
  // The provider is a local of this test, so the global pointer to it has to be cleared before it
  // goes out of scope. The checks above are EXPECTs, which carry on after a failure, so this line
  // is reached.
  set_dialog_provider(nullptr);
}

TEST_F(iodialog_lines, a_dmx_copy_steps_the_channel_by_the_channels_the_line_uses) {
  test_device device;
  // Kept to be put back at the end, since the global would otherwise go on pointing to this test's
  // local device.
  ktv_iobase* const dmx = g_iodmx;
  // A device counts as the DMX one by being what g_iodmx points to. In the list commands test the
  // same kind of device is not, and there the copy keeps its key.
  g_iodmx = &device;
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  lines.lines().resize(2);
  lines.lines()[0].keyB = 10;
  lines.lines()[1].keyB = 10;
  lines.lines()[1].type = IOLINE_PASS_DOUBLE_PRECISION;
  lines.current_row = 0;
  EXPECT_EQ(lines.copy_line(), 1);
  EXPECT_EQ(lines.lines()[1].keyB, 11);
  // The first copy went into row 1 and pushed the 16-bit line to row 2. Its copy goes to row 3
  // with keyB 10 + 2 = 12.
  lines.current_row = 2;
  EXPECT_EQ(lines.copy_line(), 3);
  EXPECT_EQ(lines.lines()[3].keyB, 12) << "a 16-bit line takes two channels";
  g_iodmx = dmx;
}

TEST_F(iodialog_lines, reindex_counts_channels_in_row_order_and_refuses_to_run_past_the_last) {
  test_device device;
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  lines.lines().resize(8);
  const auto keys = [&](int row) {
    return std::to_string(lines.lines()[row].keyA) + "/" + std::to_string(lines.lines()[row].keyB);
  };
  // The arguments are the rows, keyA, the first keyB and the last channel allowed. The rows are
  // given as 4, 1, 7 but numbered from the top: 1 gets 10, 4 gets 11 and 7 gets 12.
  EXPECT_TRUE(lines.reindex({4, 1, 7}, 1, 10, 512));
  EXPECT_EQ(keys(1), "1/10");
  EXPECT_EQ(keys(4), "1/11");
  EXPECT_EQ(keys(7), "1/12");
  EXPECT_EQ(keys(0), "-33/-33") << "rows not selected keep their keys";
  EXPECT_TRUE(lines.changed);
  lines.lines()[4].type = IOLINE_PASS_DOUBLE_PRECISION;
  // Row 1 takes channel 10, row 4 takes 11 and 12, so row 7 starts at 13.
  EXPECT_TRUE(lines.reindex({1, 4, 7}, 0, 10, 512));
  EXPECT_EQ(keys(7), "0/13") << "a 16-bit line takes two channels";
  // Ending on the last channel is fine; one more is refused and changes nothing.
  lines.changed = false;
  // Row 1 takes 509, row 4 takes 510 and 511, and row 7 ends exactly on 512.
  EXPECT_TRUE(lines.reindex({1, 4, 7}, 0, 509, 512));
  EXPECT_EQ(keys(7), "0/512");
  lines.changed = false;
  log_capture log;
  // From 510, row 4 would take 511 and 512 and row 7 would need 513. The whole run is refused, so
  // row 1 keeps 0/509 although its own new channel would fit.
  EXPECT_FALSE(lines.reindex({1, 4, 7}, 2, 510, 512));
  EXPECT_TRUE(log.contains("IO043"));
  EXPECT_EQ(keys(1), "0/509");
  EXPECT_FALSE(lines.changed);
}

TEST_F(iodialog_lines, every_named_type_goes_back_to_the_device_as_the_number_it_was_read_as) {
  test_device device;
  std::string xml;
  // The type's number is also the keyB, so the lines differ in key and none replaces another.
  for (int t = 0; t <= IOLINE_LAST; ++t) {
    const std::string n = std::to_string(t);
    xml += R"(<iomapline keyA="0" keyB=")" + n + R"(" receiver="/ktv/a" type=")" + n + R"("/>)";
  }
  set_lines(device, xml);
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  ASSERT_EQ(lines.load_lines(IO_NO_KEY), IOLINE_LAST + 1);
  const TiXmlElement written = iodialog_lines_element(lines.lines());
  int t = 0;
  for (const TiXmlElement* e = written.FirstChildElement("iomapline"); e; e = e->NextSiblingElement("iomapline"), ++t)
    EXPECT_STREQ(e->Attribute("type"), std::to_string(t).c_str());
  // Guards the loop above, which would pass without checking anything if the element held no
  // lines.
  EXPECT_EQ(t, IOLINE_LAST + 1);
}

TEST(iodialog_vocab, completion_groups_by_the_beginning_of_the_word) {
  EXPECT_EQ(io_completion_list("on_", {}),
            "on_trigger(triggervalue)\n{\n} on_repeat(triggervalue)\n{\n} on_always(triggervalue)\n{\n} ");
  EXPECT_EQ(io_completion_list("print", {}),
            "print_console(ktv.javascript_last_error); print_statusline(triggervalue); ");
  EXPECT_EQ(io_completion_list("ktv", {}), "ktv.widget(\"/ktv/render\"); ktv.grabber(\"grabbername\"); ");
  const std::string pjlink = io_completion_list("pjl", {});
  // rfind with position 0 tests whether the text begins so, without searching the rest.
  EXPECT_EQ(pjlink.rfind("pjlink(\"on\",\"10.0.0.1\",\"password\"); pjlink(\"off\"", 0), 0u) << pjlink;
  // Each suggestion ends in a semicolon, so counting them counts the suggestions without spelling
  // them all out.
  EXPECT_EQ(std::count(pjlink.begin(), pjlink.end(), ';'), 6);
  const std::string ptz = io_completion_list("ptz", {});
  EXPECT_EQ(std::count(ptz.begin(), ptz.end(), ';'), 18);
  // This group is built from the names passed in, one entry for each, and a blank in a name is
  // kept as it is.
  EXPECT_EQ(io_completion_list("media", {"/dev/video0", "/x y"}),
            "media(\"/dev/video0\");/*live*/ media(\"/x y\");/*live*/ ");
  // No group: the reserved words.
  EXPECT_EQ(io_completion_list("med", {}), kIoReservedWords);
  EXPECT_EQ(io_completion_list("xyz", {}), kIoReservedWords);
  EXPECT_EQ(io_completion_list("Ktv", {}), kIoReservedWords) << "groups are chosen by case";
}

TEST(iodialog_vocab, lists_and_which_behaviours_use_time_and_value) {
  const auto& names = io_value_behaviour_names();
  ASSERT_EQ(names.size(), 14u);
  // Two types share one name, so a name cannot be turned back into its type; the position in the
  // list has to be used.
  EXPECT_EQ(names[4], names[5]);
  const auto& receivers = io_receiver_suggestions();
  ASSERT_EQ(receivers.size(), 153u);  // no "effectfolder": no clip has a child of that name
  EXPECT_EQ(receivers.front(), "/ktv/keystone_io_animator");
  EXPECT_EQ(receivers.back(), "/ktv/keystone/element/active/pivot/col/1/row/1/yposition");
  // The separators are entries of the list too: 153 less 12 leaves 141 addresses.
  EXPECT_EQ(std::count(receivers.begin(), receivers.end(), "--------"), 12);
  EXPECT_EQ(io_time_suggestions().size(), 8u);
  EXPECT_EQ(io_value_suggestions().size(), 7u);
  // (time, value) per behaviour, type 0 to 13.
  const std::vector<t_io_behaviour_fields> expected = {
      {false, false}, {false, false}, {false, false}, {true, true},  {false, false}, {false, false}, {true, true},
      {true, true},   {true, true},   {true, true},   {true, false}, {false, false}, {false, false}, {false, false}};
  for (size_t type = 0; type < names.size(); ++type)
    EXPECT_EQ(io_behaviour_fields(names[type]), expected[type]) << type;
  // A text that is none of the names leaves both fields in use.
  EXPECT_EQ(io_behaviour_fields("typed by hand"), (t_io_behaviour_fields{true, true}));
}

}  // namespace
}  // namespace ktv::test
