#pragma once
// Parts of a projection-mapping document that this program keeps without editing them: a record
// read from a file and written back unchanged, and the element kinds whose editing lives
// elsewhere, which keep their records as they were read.
//
// GUI thread only.

#include <GL/glew.h>

#include <memory>
#include <string>

#include "mapping/ktv_keystone2element.h"

class TiXmlElement;
class TiXmlNode;

// One child record of a document root, kept as it was read.
class t_keystone2_kept_record {
 public:
  explicit t_keystone2_kept_record(std::string tag);
  ~t_keystone2_kept_record();
  t_keystone2_kept_record(const t_keystone2_kept_record&) = delete;
  t_keystone2_kept_record& operator=(const t_keystone2_kept_record&) = delete;

  // Keeps a copy of the root's first child of the tag; without one, the record is empty again.
  void read_from_root(const TiXmlElement& root);
  // Appends the kept record, or an empty element of the tag, to the root.
  void write_to_root(TiXmlNode& root) const;
  const TiXmlElement* record() const { return record_.get(); }
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
  std::unique_ptr<TiXmlElement> record_;
};

// An element of a kind whose own behaviour is not in this program yet (the 3D element): it
// keeps its record and writes it back unchanged, draws nothing into the output and cannot be
// duplicated. The nested "Keystone2Element" record, when there is one, gives
// its base geometry (so it shows in the editor and can be picked).
class ktv_keystone2element_kept : public ktv_keystone2element {
 public:
  // tag: the record tag of the kind; type: its element type.
  ktv_keystone2element_kept(std::string tag, int32_t element_type);

  std::string get_type_name() override;
  bool can_duplicate() override { return false; }
  bool has_content_source() override { return false; }
  ktv_wptr<ktv_keystone2element> duplicate() override;
  void draw_output_mesh() override {}
  void render_source() override {}
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  const std::string& record_tag() const { return tag_; }

 private:
  std::string tag_;
  std::unique_ptr<TiXmlElement> whole_;  // the record as read; null for a new element
};

// The element type of a record tag of a later kind; -1 for tags that are no such kind.
int32_t keystone2_kept_kind_type(const std::string& tag);
