/*
 * Turns a device's mapping element into an editable list of lines and back again, and writes such
 * a list out as an HTML table. Loading fills lines_ from the device; the editing commands then
 * work on that list alone, by row number, and set the changed flag. apply_lines hands the complete
 * list to the device and rebuilds the script heap, but only when the flag is set. current_row
 * names the line that the single-line commands act on. A receiver, key text or re-indexing range
 * that is refused is logged and leaves the lines as they were.
 */
#include "io/ktv_iodialog_lines.h"

#include "core/ktv_conversions.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "io/ktv_iodialog_vocab.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <charconv>

namespace {

// The upper bound both for a type read from a mapping element and for the entry picked in the Type
// field.
constexpr int kLastType = IOLINE_LAST;

// A text read as a number, 0 when it starts with none.
double number_or_zero(const std::string& text) {
  double value = 0;
  return ktv::scan_decimal_prefix(text.c_str(), value) ? value : 0;
}

// The shortest text that reads back as the same number, "." as decimal point in every locale.
std::string exact_number(double value) {
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 bytes always hold it. to_chars writes no terminating zero; result.ptr marks the end of the
  // text.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string iodialog_html_table(ktv_iobase& device, const std::vector<t_iomapline>& lines) {
  std::string html =
      "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup><col "
      "width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
      "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
  const std::vector<std::string>& names = io_value_behaviour_names();
  for (const t_iomapline& line : lines) {
    // The type indexes the name list, so it is checked against both ends first; a type without a
    // name gives an empty cell.
    const std::string type = line.type >= 0 && line.type < static_cast<int>(names.size()) ? names[line.type] : "";
    html += "<tr>\n<td>" + html_escaped(device.key_to_text(line.keyA, line.keyB)) + "</td><td>" +
            html_escaped(line.receiver) + "</td><td>" + html_escaped(type) + "</td><td>  </td></tr>\n";
  }
  return html + "</table>\n";
}

bool iodialog_save_html(ktv_iobase& device, const std::vector<t_iomapline>& lines) {
  const std::string html = iodialog_html_table(device, lines);
  ktv_dialog_provider* dialogs = get_dialog_provider();
  // Without a dialog provider this ends like a cancelled dialog: false, and nothing is logged.
  if (!dialogs) return false;
  t_file_dialog_request request;
  request.open = false;
  request.overwrite_prompt = true;
  request.message = wxGetTranslation("HTML File").utf8_string();
  request.file = "LumerantaEvents.htm";
  request.wildcard = "*.htm";
  const t_file_dialog_answer answer = dialogs->show_file_dialog(request);
  if (!answer.confirmed || answer.paths.empty()) return false;
  std::string error;
  if (!ktv::write_file_atomically(answer.paths.front(), html, &error)) {
    KTV_ERROR("IO042: Cannot write the HTML overview " + answer.paths.front() + ": " + error);
    return false;
  }
  return true;
}

std::vector<t_iomapline> iodialog_read_lines(const TiXmlElement& mapping) {
  std::vector<t_iomapline> lines;
  for (const TiXmlElement* e = mapping.FirstChildElement("iomapline"); e; e = e->NextSiblingElement("iomapline")) {
    t_iomapline line;
    xml_attr_read_int32(*e, "keyA", line.keyA);
    xml_attr_read_int32(*e, "keyB", line.keyB);
    // The number goes through a plain integer so that it can be clamped before it becomes a line
    // type: a stored 99 ends as 13 and a stored -2 as 0.
    int32_t type = line.type;
    xml_attr_read_int32(*e, "type", type);
    // 14 behaviours have names; a stored number beyond them is the last one.
    line.type = ioline_type_of_number(std::clamp(type, 0, kLastType));
    xml_attr_read_double(*e, "delta", line.delta);
    xml_attr_read_double(*e, "time", line.time);
    const char* receiver = e->Attribute("receiver");
    line.receiver = receiver ? receiver : "";
    if (const char* script = e->Attribute("script")) line.script = iobase_script_decode(script);
    lines.push_back(std::move(line));
  }
  return lines;
}

TiXmlElement iodialog_lines_element(const std::vector<t_iomapline>& lines) {
  TiXmlElement vehicle("unused_vehicle");
  for (const t_iomapline& line : lines) {
    TiXmlElement e("iomapline");
    xml_attr_write_int32(e, "keyA", line.keyA);
    xml_attr_write_int32(e, "keyB", line.keyB);
    e.SetAttribute("receiver", line.receiver.c_str());
    if (!line.script.empty()) e.SetAttribute("script", iobase_script_encode(line.script).c_str());
    e.SetAttribute("delta", exact_number(line.delta).c_str());
    e.SetAttribute("time", exact_number(line.time).c_str());
    xml_attr_write_int32(e, "type", ioline_type_number(line.type));
    // TinyXML copies the element here, so the local one may go away at the end of each round.
    vehicle.InsertEndChild(e);
  }
  return vehicle;
}

bool iodialog_receiver_ok(const std::string& receiver) {
  if (receiver.size() > kMaxReceiverBytes) return false;
  // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there and
  // count as control characters.
  if (std::any_of(receiver.begin(), receiver.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  // The default receiver text passes although it is no address, so a line fresh from add_line can
  // be applied before it has a receiver.
  return receiver.empty() || receiver == t_iomapline().receiver || receiver[0] == '/';
}

bool iodialog_parse_key(ktv_iobase& device, const std::string& text, int32_t& keyA, int32_t& keyB) {
  if (text.empty() || text.size() > kMaxReceiverBytes) return false;
  // The text shown for "no key" is accepted explicitly, because below an unchanged pair is the
  // sign that the device did not know the text.
  if (text == device.key_to_text(IO_NO_KEY, IO_NO_KEY)) {
    keyA = keyB = IO_NO_KEY;
    return true;
  }
  // The device writes into locals and the caller's pair is set only on success. set_key_text
  // relies on this, as it passes the fields of the line itself.
  int32_t a = IO_NO_KEY, b = IO_NO_KEY;
  device.text_to_key(text, a, b);
  if (a == IO_NO_KEY && b == IO_NO_KEY) return false;
  keyA = a;
  keyB = b;
  return true;
}

int ktv_iodialog_lines::load_lines(int position) {
  if (!device_) return 0;
  if (position == IO_NO_KEY) clear_lines();
  changed = false;
  current_row = IO_NO_KEY;
  std::vector<t_iomapline> read = iodialog_read_lines(iobase_get_mappings_xml(device_));
  // Taken after the list may have been cleared, and held to the list: with 4 lines, position 10
  // inserts at 4 and position -5 at 0.
  const size_t at = position == IO_NO_KEY ? lines_.size() : std::min<size_t>(std::max(position, 0), lines_.size());
  const int count = static_cast<int>(read.size());
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(read.begin()),
                std::make_move_iterator(read.end()));
  return count;
}

void ktv_iodialog_lines::apply_lines() {
  if (device_ && changed) {
    // The lines first, then the new heap, whose set-up rebuilds every device's table and compiles
    // every script once more: the same end as heap, lines and a rebuild of all, with one compile of
    // every script fewer (the apply holds the frame loop).
    device_->apply_copycontainer(iodialog_lines_element(lines_));
    ktv_iobase::js_global_recreate_and_setup_ktv_object();
  }
  changed = false;
}

bool ktv_iodialog_lines::apply_edit(const t_iodialog_edit& edit) {
  if (!device_ || current_row < 0 || current_row >= static_cast<int>(lines_.size())) return false;
  if (!iodialog_receiver_ok(edit.receiver)) {
    KTV_ERROR("IO040: The receiver \"" + edit.receiver.substr(0, 80) +
              "\" is no widget address (it must begin with \"/\"); the line stays as it was");
    return false;
  }
  int32_t keyA = IO_NO_KEY, keyB = IO_NO_KEY;
  if (!iodialog_parse_key(*device_, edit.key_text, keyA, keyB)) {
    KTV_ERROR("IO041: \"" + edit.key_text.substr(0, 80) + "\" is no event of " + device_->get_display_name() +
              " (copy it from the IO panel or use Learn); the line stays as it was");
    return false;
  }
  // Receiver and key have both passed by now, so a refused edit never leaves a line half written.
  t_iomapline& line = lines_[current_row];
  line.script = edit.script;
  line.receiver = edit.receiver;
  if (edit.type >= 0 && edit.type <= kLastType) line.type = ioline_type_of_number(edit.type);
  // Value and time are not refused like the key: a text that starts with no number is stored as 0.
  line.delta = number_or_zero(edit.value_text);
  line.time = number_or_zero(edit.time_text);
  line.keyA = keyA;
  line.keyB = keyB;
  changed = true;
  return true;
}

bool ktv_iodialog_lines::set_key_text(int row, const std::string& text) {
  if (!device_ || row < 0 || row >= static_cast<int>(lines_.size())) return false;
  t_iomapline& line = lines_[row];
  if (!iodialog_parse_key(*device_, text, line.keyA, line.keyB)) {
    KTV_ERROR("IO041: \"" + text.substr(0, 80) + "\" is no event of " + device_->get_display_name() +
              " (copy it from the IO panel or use Learn); the line stays as it was");
    return false;
  }
  changed = true;
  return true;
}

std::set<int> ktv_iodialog_lines::move_selected(const std::set<int>& selected, int step) {
  if (selected.empty() || step == 0) return selected;
  std::set<int> moved = selected;
  const int count = static_cast<int>(lines_.size());
  // The row nearest the target edge goes first. With lines A B C D, rows 1 and 2 and step 1, C
  // moves to 3 and then B to 2, giving A D B C and rows 2 and 3; in the other order B would be
  // carried along twice.
  std::vector<int> order(selected.begin(), selected.end());
  if (step > 0) std::reverse(order.begin(), order.end());
  for (int row : order) {
    const int target = row + step;
    // Stopping here keeps a block together at the edge: with rows 0 and 1 and step -1, going on
    // would swap the two selected lines.
    if (row < 0 || row >= count || target < 0 || target >= count) break;
    std::swap(lines_[row], lines_[target]);
    moved.erase(row);
    moved.insert(target);
  }
  changed = true;
  return moved;
}

int ktv_iodialog_lines::add_line() {
  const int count = static_cast<int>(lines_.size());
  const int row = current_row < 0 || current_row >= count ? count : current_row + 1;
  lines_.insert(lines_.begin() + row, t_iomapline());
  current_row = row;
  changed = true;
  return row;
}

void ktv_iodialog_lines::remove_lines(const std::set<int>& selected) {
  std::vector<t_iomapline> kept;
  for (int row = 0; row < static_cast<int>(lines_.size()); ++row) {
    // The selection holds row numbers of the old list, so the survivors are collected in one pass
    // instead of erasing rows, which would shift the later numbers.
    if (!selected.contains(row)) kept.push_back(std::move(lines_[row]));
  }
  lines_ = std::move(kept);
  current_row = IO_NO_KEY;
  changed = true;
}

int ktv_iodialog_lines::copy_line() {
  if (current_row < 0 || current_row >= static_cast<int>(lines_.size())) return -1;
  t_iomapline copy = lines_[current_row];
  if (device_ && device_ == g_iodmx) copy.keyB += copy.type == IOLINE_PASS_DOUBLE_PRECISION ? 2 : 1;
  lines_.insert(lines_.begin() + current_row + 1, std::move(copy));
  current_row += 1;
  changed = true;
  return current_row;
}

void ktv_iodialog_lines::clear_all() {
  current_row = IO_NO_KEY;
  clear_lines();
  changed = true;
}

bool ktv_iodialog_lines::reindex(const std::set<int>& selected, int32_t keyA, int32_t first_b, int32_t last_b) {
  // A dry run over the selection before any line changes, in 64 bits so that the sum cannot
  // overflow. Two 16-bit lines from 510 take 510-511 and 512-513; last_used is then 513, and a
  // last_b of 512 refuses them.
  int64_t b = first_b;
  int64_t last_used = first_b;
  for (int row : selected) {
    if (row < 0 || row >= static_cast<int>(lines_.size())) continue;
    const int width = lines_[row].type == IOLINE_PASS_DOUBLE_PRECISION ? 2 : 1;
    last_used = b + width - 1;
    b += width;
  }
  if (last_used > last_b) {
    KTV_ERROR("IO043: Re-indexing these " + std::to_string(selected.size()) + " lines from " + std::to_string(first_b) +
              " would run past " + std::to_string(last_b) + " (to " + std::to_string(last_used) +
              "); choose an earlier start or fewer lines");
    return false;
  }
  b = first_b;
  for (int row : selected) {
    if (row < 0 || row >= static_cast<int>(lines_.size())) continue;
    t_iomapline& line = lines_[row];
    line.keyA = keyA;
    line.keyB = static_cast<int32_t>(b);
    b += line.type == IOLINE_PASS_DOUBLE_PRECISION ? 2 : 1;
  }
  changed = true;
  return true;
}
