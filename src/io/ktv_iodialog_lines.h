#pragma once
// The IO dialog's own copy of one device's mapping lines. The dialog never edits a device's lines in
// place: it reads them from the device's mapping element, the operator edits this list, and the
// whole list goes back to the device ("apply") only when it was changed: on leaving the Events
// page, choosing another IO kind, saving and closing the dialog (OK and Cancel alike).
//
// Applying builds the script heap anew (every device's scripts compile again) and then replaces the
// device's lines, so a later line with the same key pair and receiver as an earlier one wins there.
// GUI thread.

#include "io/ktv_iobase.h"

#include <set>
#include <string>
#include <vector>

class TiXmlElement;

// What the editing controls hold when "Apply" takes them into a line.
struct t_iodialog_edit {
  std::string script;
  std::string receiver;
  int type = -1;  // the Type field's selected entry; none (-1) keeps the line's type
  std::string value_text;
  std::string time_text;
  std::string key_text;  // the learn field
};

// The "iomapline" children of a mapping element as lines: a missing key leaves -33, a missing
// receiver the empty text, the type is held to 0..13, a script is decoded.
std::vector<t_iomapline> iodialog_read_lines(const TiXmlElement& mapping);
// The element that applying hands to the device ("unused_vehicle"), one "iomapline" per line in
// order; a script is written only when there is one.
TiXmlElement iodialog_lines_element(const std::vector<t_iomapline>& lines);
// A receiver the dialog takes: no control characters, at most kMaxReceiverBytes, and either an
// address ("/...") or the text of a new line's receiver. The empty text is kept for lines read
// without a receiver.
constexpr size_t kMaxReceiverBytes = 1024;
bool iodialog_receiver_ok(const std::string& receiver);
// The device's key pair for the text; false (the pair untouched) when the text names no key.
bool iodialog_parse_key(ktv_iobase& device, const std::string& text, int32_t& keyA, int32_t& keyB);

// The printable overview of the lines: one bare HTML table (Action, Receiver, Type, Comment), "\n"
// line ends, UTF-8. Key, receiver and behaviour texts are escaped, so lines from elsewhere never
// become markup.
std::string iodialog_html_table(ktv_iobase& device, const std::vector<t_iomapline>& lines);
// Asks for a file ("LumerantaEvents.htm") and writes the table there; false when cancelled or when
// writing failed (IO042).
bool iodialog_save_html(ktv_iobase& device, const std::vector<t_iomapline>& lines);

class ktv_iodialog_lines {
 public:
  ktv_iodialog_lines() = default;

  void set_device(ktv_iobase* device) { device_ = device; }
  ktv_iobase* device() const { return device_; }

  // Position -33 replaces the shown lines; any other inserts the device's lines at that row. The
  // changed flag goes off and there is no current row. The number of lines read.
  int load_lines(int position);
  // Back to the device when changed; the changed flag goes off in every case.
  void apply_lines();
  void clear_lines() { lines_.clear(); }

  // "Apply" of the editing controls into the current row's line. A receiver or key text the
  // dialog cannot take leaves the line as it was and says so (IO040, IO041): false.
  bool apply_edit(const t_iodialog_edit& edit);
  // The key text of a row edited in place in the list; false (line unchanged, IO041) when it names
  // no key.
  bool set_key_text(int row, const std::string& text);

  // The list commands of the button grid. Each changes only the shown lines and sets the changed
  // flag. Moving walks from the edge the lines move towards and stops at the first line that cannot
  // move; the rows the selection then covers.
  std::set<int> move_selected(const std::set<int>& selected, int step);
  // A new line after the current row (at the end without one); its row, now the current one.
  int add_line();
  void remove_lines(const std::set<int>& selected);
  // A copy of the current row's line after it (a DMX copy one channel on, two for a 16-bit line);
  // its row, now the current one; -1 without a current row.
  int copy_line();
  void clear_all();
  // The selected lines, in row order, get keyA and consecutive keyB from first_b on (two for a
  // 16-bit line). A selection whose last key would pass last_b is refused (IO043): false, nothing
  // changed.
  bool reindex(const std::set<int>& selected, int32_t keyA, int32_t first_b, int32_t last_b);

  std::vector<t_iomapline>& lines() { return lines_; }
  const std::vector<t_iomapline>& lines() const { return lines_; }
  int current_row = IO_NO_KEY;
  bool changed = false;

 private:
  ktv_iobase* device_ = nullptr;
  std::vector<t_iomapline> lines_;
};
