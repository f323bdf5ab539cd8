#pragma once
// The stand-in for a cue item kind whose class this program does not have: it keeps the element it
// was loaded from exactly as read and writes it back unchanged, so that a show passes through this
// program without losing the item. Played, it does nothing but tell the operator (PL010).

#include "playlist/items/ktv_playlistitem.h"

#include <tinyxml.h>

#include <memory>

class ktv_playlistitem_placeholder : public ktv_playlistitem {
 public:
  ktv_playlistitem_placeholder(ktv_playlistcontainer* container, t_cue_position position, int32_t kind);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override { return type_title(); }
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // The element as loaded; null until one was loaded.
  const TiXmlElement* kept_element() const { return kept_.get(); }

 private:
  std::unique_ptr<TiXmlElement> kept_;
};
