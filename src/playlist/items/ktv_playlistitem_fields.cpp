/*
 * Turns single fields of a cue item's record into XML attributes and back, and gives the field
 * table's editor controls their width and label. The shared base visits each table entry and the
 * C++ type of its member picks the overload here, so a new member type needs both a write and a
 * read. The read functions write into the record's present value, which is how a default can
 * outlive an attribute that yields nothing. No state is kept between calls.
 */
#include "playlist/items/ktv_playlistitem_fields.h"

void playlistitem_field_write(TiXmlElement& element, const char* attribute, int32_t value) {
  xml_attr_write_int32(element, attribute, value);
}

// The number form matches the reader, which takes exactly 1 as true.
void playlistitem_field_write(TiXmlElement& element, const char* attribute, bool value) {
  xml_attr_write_int32(element, attribute, value ? 1 : 0);
}

void playlistitem_field_write(TiXmlElement& element, const char* attribute, double value) {
  xml_attr_write_double(element, attribute, value);
}

void playlistitem_field_write(TiXmlElement& element, const char* attribute, int64_t value) {
  xml_attr_write_time_ms(element, attribute, value);
}

void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::optional<int64_t>& value) {
  // Whole seconds in 64 bits.
  int64_t seconds = -1;
  // The division drops the milliseconds, so 1999 is stored as 1 and comes back as a whole second.
  // An empty value and a negative one both keep the -1 set above.
  if (value && *value >= 0) seconds = *value / 1000;
  xml_attr_write_string(element, attribute, std::to_string(seconds));
}

void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::string& value) {
  xml_attr_write_string(element, attribute, value);
}

void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::vector<float>& value) {
  xml_attr_write_float_list(element, attribute, value);
}

// The mode decides how strict the reading is: whole_int goes to the reader that reports a damaged
// element, the other modes to the lenient one that keeps the value when the text has no number.
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             int32_t& value) {
  if (read == t_playlistitem_read::whole_int) {
    playlistitem_read_int_attribute(element, attribute, value);
  } else {
    xml_attr_read_int(element, attribute, value);
  }
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             bool& value) {
  if (read == t_playlistitem_read::whole_int) {
    playlistitem_read_flag_attribute(element, attribute, value);
    return;
  }
  // The result goes through a local number, so the switch changes only when a number was really
  // read: 1 gives true, 0 or 2 gives false, and a failed read leaves it as it was.
  int32_t number = 0;
  if (xml_attr_read_int32(element, attribute, number)) value = number == 1;
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read, double& value) {
  xml_attr_read_double(element, attribute, value);
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read, int64_t& value) {
  xml_attr_read_time_ms(element, attribute, value);
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read,
                             std::optional<int64_t>& value) {
  xml_attr_read_datetime(element, attribute, value);
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read,
                             std::string& value) {
  xml_attr_read_string(element, attribute, value);
}

void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read,
                             std::vector<float>& value) {
  xml_attr_read_float_list(element, attribute, value);
}

void playlistitem_field_read_bounded(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                                     int32_t (*bound)(int64_t), int32_t& value) {
  // Starting from the present value means the strict reader is handed the same default it would
  // get without a bound.
  int32_t number = value;
  if (read == t_playlistitem_read::whole_int) {
    // Without this test a missing attribute would still send the present value through the bound,
    // and a default outside the range would change on load.
    if (!element.Attribute(attribute)) return;
    playlistitem_read_int_attribute(element, attribute, number);
  } else if (!xml_attr_read_int(element, attribute, number)) {
    return;
  }
  value = bound(number);
}

float playlistitem_control_width(const t_playlistitem_panel& panel, t_playlistitem_control_width width) {
  switch (width) {
    case t_playlistitem_control_width::two_fifths_of_free:
      // Measured from the current cursor position in the window at the time of the call, so it has
      // to be asked right before the control is drawn: 500 free pixels give 200.
      return ImGui::GetContentRegionAvail().x * 0.4f;
    case t_playlistitem_control_width::quarter_padded:
      return panel.quarter_width_padded();
    case t_playlistitem_control_width::two_fifths:
      break;
  }
  return panel.two_fifths_width();
}

std::string playlistitem_control_label(const char* label, int id) {
  std::string text = wxGetTranslation(label).utf8_string();
  // ImGui hides what follows "##" but counts it in the control's identity, so equal labels in one
  // window stay apart. "Frames" with id 49 becomes "Frames##49"; id 0 adds nothing.
  if (id) text += "##" + std::to_string(id);
  return text;
}
