#pragma once
// The cue item kinds whose parameters are one record of values (numbers, switches, texts, moments,
// lists of numbers).
// Each such kind names every field once, in a table: its XML attribute, how a stored text is read,
// and the control of the item's own editor tab with its label and range. The shared base below
// follows that table for everything the kinds used to write out one by one:
//  - save_xml: the kind's element with the fields in table order, then the attributes of every item;
//  - load_xml: the fields in table order, then the common attributes, inside the guard that reports
//    a damaged element;
//  - the editor: the table's controls (a changed value goes into every selected item of the kind);
//  - undo: the item's history holds the common state and the record; a restored state relabels the
//    cell (unless the kind says otherwise) and selects the item. A kind may keep less (see
//    t_playlistitem_history).
// A kind adds what is its own: its action, texts, editor controls that are no plain field, and
// child elements of its own (write_more, read_more).
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

// How a field's stored text is read. Every kind keeps the reading its files have always had.
// Switches are stored as 1 and 0 and read true exactly for 1.
enum class t_playlistitem_read : uint8_t {
  whole_int,    // a whole 32-bit number; anything else reports the element as damaged
  leading_int,  // the leading decimal number; a text without one keeps the value
  text,         // a text as it is; a real number when the text starts with one
};

// The control of a field in the item's own editor tab.
enum class t_playlistitem_control : uint8_t {
  none,      // drawn by the kind itself, or not edited
  drag_int,  // a drag field over min..max
  checkbox,  // a switch
};

// The width of the editor's controls, from the panel.
enum class t_playlistitem_control_width : uint8_t {
  two_fifths,          // t_playlistitem_panel::two_fifths_width
  two_fifths_of_free,  // 0.4 of the space left in the window
  quarter_padded,      // t_playlistitem_panel::quarter_width_padded
};

// A field the record keeps as a value of its own and the file as a text: the text is made from the
// value on writing and parsed into it on reading.
template <class Record>
struct t_playlistitem_text_codec {
  std::string (*text)(const Record&);
  void (*set_text)(Record&, const std::string&);
};

// One field of a kind's parameter record.
template <class Record>
struct t_playlistitem_field {
  const char* attribute;
  // An int64_t field is a time span in milliseconds, stored as whole seconds; an optional one a
  // moment in milliseconds since 1970 UTC, stored as whole seconds, -1 for none (and, as always, for
  // moments before 1970). A list of real numbers is stored as each number with six decimals and a
  // ";" after it; reading replaces the whole list, a missing attribute leaves it empty. A text may
  // also stand in a fixed list of the record, reached by playlistitem_text_at.
  std::variant<int32_t Record::*, bool Record::*, double Record::*, int64_t Record::*, std::optional<int64_t> Record::*,
               std::string Record::*, std::vector<float> Record::*, std::string& (*)(Record&),
               t_playlistitem_text_codec<Record>>
      member;
  t_playlistitem_read read = t_playlistitem_read::text;
  t_playlistitem_control control = t_playlistitem_control::none;
  // A whole number read is brought into the kind's range by this, when given.
  int32_t (*bound)(int64_t) = nullptr;
  const char* label = nullptr;  // untranslated
  int label_id = 0;             // the label's hidden "##" id; 0: none
  float speed = 1.0f;
  int min = 0, max = 0;
};

// The text at place At of the record's list of texts List: a field of its own in the table.
template <class Record, auto List, size_t At>
std::string& playlistitem_text_at(Record& record) {
  return (record.*List)[At];
}

// The value a field names in the record.
template <class Record, class Value>
Value& playlistitem_field_value(Record& record, Value Record::*member) {
  return record.*member;
}
template <class Record>
std::string& playlistitem_field_value(Record& record, std::string& (*text)(Record&)) {
  return text(record);
}

// What the parent class of a kind keeps in the kind's history, and how it is taken and put back: the
// common state for kinds made directly on ktv_playlistitem; a parent with records of its own (the
// jump items) says so with a specialisation beside it.
template <class Parent>
struct t_playlistitem_parent_state {
  using type = ktv_playlistitem_state;
  static type get(const Parent& item) { return static_cast<const ktv_playlistitem_state&>(item); }
  static void set(Parent& item, type state) { static_cast<ktv_playlistitem_state&>(item) = std::move(state); }
};

// What a kind's history holds: its parent's state and its own record.
template <class Record, class Base = ktv_playlistitem_state>
struct t_playlistitem_record_state {
  Base base;
  Record data;
};

// Reads and writes one field of a record; the non-template part of the shared base.
void playlistitem_field_write(TiXmlElement& element, const char* attribute, int32_t value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, bool value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, double value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, int64_t value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::optional<int64_t>& value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::string& value);
void playlistitem_field_write(TiXmlElement& element, const char* attribute, const std::vector<float>& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             int32_t& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read, bool& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             double& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             int64_t& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             std::optional<int64_t>& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             std::string& value);
void playlistitem_field_read(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                             std::vector<float>& value);
// A whole number read as given, then brought into range; nothing changes when none was read.
void playlistitem_field_read_bounded(const TiXmlElement& element, const char* attribute, t_playlistitem_read read,
                                     int32_t (*bound)(int64_t), int32_t& value);
float playlistitem_control_width(const t_playlistitem_panel& panel, t_playlistitem_control_width width);
// "<translated label>" or "<translated label>##<id>".
std::string playlistitem_control_label(const char* label, int id);

// What a kind's undo history keeps.
enum class t_playlistitem_history : uint8_t {
  record,       // the parent's state and the record; a restored state selects the item
  common_only,  // the common state alone: edits of the record are not undone; a restored state leaves
                // the selection as it is
  none,         // nothing: the item records no step, and undo and redo pass it by
};

// A kind's history: its kHistory when it names one, the record otherwise.
template <class Item>
constexpr t_playlistitem_history playlistitem_history_of() {
  if constexpr (requires { Item::kHistory; }) {
    return Item::kHistory;
  } else {
    return t_playlistitem_history::record;
  }
}

// A kind without a parameter record of its own.
struct t_playlistitem_no_fields {};

// Whether an item is in the widget registry's per-frame update.
enum class t_playlistitem_frame_update : uint8_t { none, every_frame };
// How a new item records its first undo step, if it records one (ungrouped and forced also while
// recording is suspended; normal joins the pending group as an edit does).
enum class t_playlistitem_first_step : uint8_t { none, ungrouped, forced, normal };

// The shared base of a kind Item whose parameters are the record Record, made on Parent (the item
// base or one of the shared bases of a family of kinds, with the same constructor). Item provides
//   static constexpr const char* kElement;    the element it saves as
//   static constexpr const char* kLoadWhat;   what a damaged element is reported as
//   static std::span<const t_playlistitem_field<Record>> fields();
// and, when its history keeps less than the record,
//   static constexpr t_playlistitem_history kHistory;
template <class Item, class Record, class Parent = ktv_playlistitem>
class ktv_playlistitem_with_fields
    : public Parent,
      public ktv_undoable<t_playlistitem_record_state<Record, typename t_playlistitem_parent_state<Parent>::type>>,
      public Record {
 public:
  using t_parent_state = t_playlistitem_parent_state<Parent>;
  using t_state = t_playlistitem_record_state<Record, typename t_parent_state::type>;
  using t_history = ktv_undoable<t_state>;

  void store_undo_step() override {
    if (history() != t_playlistitem_history::none) this->push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL);
  }
  void undo() override {
    if (history() != t_playlistitem_history::none) t_history::undo();
  }
  void redo() override {
    if (history() != t_playlistitem_history::none) t_history::redo();
  }

  t_state get_state() override {
    if constexpr (history() == t_playlistitem_history::record) {
      return {t_parent_state::get(*this), static_cast<const Record&>(*this)};
    } else {
      return {t_parent_state::get(*this), {}};
    }
  }
  void set_state(t_state state) override {
    t_parent_state::set(*this, std::move(state.base));
    if constexpr (history() == t_playlistitem_history::record) {
      static_cast<Record&>(*this) = std::move(state.data);
    }
    on_state_restored();
    if (history() == t_playlistitem_history::record && this->container) {
      this->container->select_item(ktv_wptr<ktv_playlistitem>(this));
    }
  }

  void save_xml(TiXmlNode* parent) override {
    playlistitem_save_element(parent, Item::kElement, [this](TiXmlElement& element) {
      for (const t_playlistitem_field<Record>& field : Item::fields()) {
        std::visit(
            [&](auto member) {
              if constexpr (std::is_same_v<decltype(member), t_playlistitem_text_codec<Record>>) {
                playlistitem_field_write(element, field.attribute, member.text(*this));
              } else {
                playlistitem_field_write(element, field.attribute, playlistitem_field_value<Record>(*this, member));
              }
            },
            field.member);
      }
      write_more(element);
      Parent::save(element);
    });
  }
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override {
    if (!element) return;
    playlistitem_guarded_load(Item::kLoadWhat, [&] {
      for (const t_playlistitem_field<Record>& field : Item::fields()) {
        std::visit(
            [&](auto member) {
              if constexpr (std::is_same_v<decltype(member), t_playlistitem_text_codec<Record>>) {
                std::string text = member.text(*this);
                playlistitem_field_read(*element, field.attribute, field.read, text);
                member.set_text(*this, text);
              } else {
                auto& value = playlistitem_field_value<Record>(*this, member);
                if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, int32_t>) {
                  if (field.bound) {
                    playlistitem_field_read_bounded(*element, field.attribute, field.read, field.bound, value);
                    return;
                  }
                }
                playlistitem_field_read(*element, field.attribute, field.read, value);
              }
            },
            field.member);
      }
      read_more(*element, load_tag);
      Parent::load(*element, load_tag);
    });
    after_load();
  }

 protected:
  // The item of the kind for the grid at the cell, coloured as its kind, with its first undo step as
  // given.
  ktv_playlistitem_with_fields(ktv_playlistcontainer* container, t_cue_position position, t_playlistitem_type kind,
                               t_playlistitem_frame_update update,
                               t_playlistitem_first_step first_step = t_playlistitem_first_step::ungrouped)
      : Parent(container, position) {
    this->type = kind;
    if (update == t_playlistitem_frame_update::every_frame && g_widgetregistry) {
      g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
    }
    this->update_cell_color();
    if (first_step != t_playlistitem_first_step::none) {
      const t_undo_mode mode = first_step == t_playlistitem_first_step::forced   ? UNDO_MODE_FORCED
                               : first_step == t_playlistitem_first_step::normal ? UNDO_MODE_NORMAL
                                                                                 : UNDO_MODE_UNGROUPED;
      this->push_state(ktv_wptr<ktv_widget>(this), mode);
    }
  }

  // What the kind's history keeps; asked where the kind is complete.
  static constexpr t_playlistitem_history history() { return playlistitem_history_of<Item>(); }

  // After an undo or redo put a state back, before the item is selected.
  virtual void on_state_restored() { this->update_cell_label(); }
  // What a kind writes into its element besides the table's fields, before the common attributes.
  virtual void write_more(TiXmlElement& /*element*/) {}
  // What a kind reads from its element besides the table's fields, before the common attributes;
  // load_tag as load_xml was given it.
  virtual void read_more(const TiXmlElement& /*element*/, uint32_t /*load_tag*/) {}
  // After an element was read, also when reading it failed part way.
  virtual void after_load() {}

  // The controls of the table's edited fields, each at the width given. A change goes into every
  // selected item of the kind.
  void draw_field_controls(const t_playlistitem_panel& panel, t_playlistitem_control_width width) {
    for (const t_playlistitem_field<Record>& field : Item::fields()) {
      if (field.control == t_playlistitem_control::none) continue;
      const std::string label = playlistitem_control_label(field.label, field.label_id);
      if (const auto* number = std::get_if<int32_t Record::*>(&field.member);
          number && field.control == t_playlistitem_control::drag_int) {
        ImGui::SetNextItemWidth(playlistitem_control_width(panel, width));
        int value = this->**number;
        if (imgui_drag_int(label.c_str(), value, field.speed, field.min, field.max)) set_field(*number, value);
      } else if (const auto* flag = std::get_if<bool Record::*>(&field.member);
                 flag && field.control == t_playlistitem_control::checkbox) {
        bool value = this->**flag;
        if (ImGui::Checkbox(label.c_str(), &value)) set_field(*flag, value);
      }
    }
  }

  // The value into the field of every selected item of the kind.
  template <class Value>
  void set_field(Value Record::*member, Value value) {
    playlistitem_apply_edit<Item>(*this, [member, value](Item& item) { item.*member = value; });
  }
};
