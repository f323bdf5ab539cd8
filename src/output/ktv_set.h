#pragma once
// The set (the collection of patches), as the widget framework reaches it. It is registered under
// the name "/ktv/set"; its named children ("play_patch_indexed" ...) are widget children.

#include "widgets/ktv_widget.h"

class ktv_patch;

class ktv_set : public ktv_widget {
 public:
  // Registers the output's addresses with the widget resolver (as the render does).
  ktv_set();
  t_widget_type get_type() const override { return WIDGET_TYPE_SET; }
  // Empty when the index (0-based) is out of range.
  virtual ktv_wptr<ktv_patch> get_patch(int index) = 0;
  // For an IO line to the set: the preview of the patch the delta names.
  unsigned int get_io_preview_texture(t_io_preview_kind kind, double delta) override;
  // The patch applied last becomes the set's active one (and is marked).
  virtual void set_active_patch(const ktv_wptr<ktv_patch>& patch) {}
  // Asks for a snapshot into a patch on the next pass; mode from the keys (Shift, Ctrl).
  virtual void request_snapshot() {}
  // What a patch asks of its set: to be deleted (dropped on the status area, its delete button),
  // or to take the target patch's place (dropped on it).
  virtual void delete_patch(const ktv_wptr<ktv_patch>& patch) {}
  virtual void move_patch(const ktv_wptr<ktv_patch>& dragged, const ktv_wptr<ktv_patch>& target) {}
  // The lines of the duplicate IO load index warning for the patch; empty for an index of 0 or less.
  virtual std::string list_same_load_index(const ktv_patch& patch, int index) const { return {}; }
};

// The one set, created by the editor; null before and after.
extern ktv_set* g_set;
