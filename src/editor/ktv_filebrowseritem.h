#pragma once
// One entry of the file browser: a row of its list (a file, a folder, a drive, or the parent row
// "..") or a button of its shortcut bar. A row shows its name and, by the browser's detail level,
// the file's size, its picture size, rate, duration and codecs, and its thumbnail; it offers the
// file operations in its context menu and is the source of drag and drop. GUI thread only.

#include "editor/ktv_fileinfo.h"
#include "gl/ktv_gl_object.h"
#include "widgets/ktv_widget.h"

#include <cstdint>
#include <string>

struct ImGuiWindow;

enum class t_filebrowseritem_kind { row, shortcut };

class ktv_filebrowseritem : public ktv_widget {
 public:
  explicit ktv_filebrowseritem(t_filebrowseritem_kind kind);
  ~ktv_filebrowseritem() override;
  t_widget_type get_type() const override {
    return shortcut_ ? WIDGET_TYPE_FILEBROWSERITEM_FLAGGED : WIDGET_TYPE_FILEBROWSERITEM;
  }
  bool drop_files(const std::vector<std::string>& files) override;
  void start_drag() override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;

  void set_path(const std::string& path, bool parent_row);
  const std::string& get_path() const { return path_; }
  bool is_folder() const { return folder_; }
  const std::string& display_name() const { return display_name_; }
  const std::string& size_text() const { return size_text_; }
  const std::string& detail_text() const { return detail_text_; }
  const ktv_fileinfo& info() const { return info_; }

  // Draws the row; true when its button was clicked this frame; held while it is the active item.
  bool draw_row(int index, bool& held);
  // Takes the browser's information while it is not there yet.
  void update_info();

 private:
  void draw_popup();
  void draw_operation_popups();
  // The shortcut's "Edit Path" popup inside its menu; true when it closed (Enter or Cancel).
  bool draw_edit_path_popup();
  void upload_thumbnail();

  bool shortcut_;
  bool folder_ = false;
  std::string path_;
  std::string display_name_;
  std::string size_text_;
  std::string detail_text_;
  ktv_fileinfo info_;
  ktv_gl_texture texture_;
  bool rename_open_ = false;
  bool delete_open_ = false;
  bool rename_focus_ = false;
  bool edit_path_open_ = false;
  double hover_start_ = -1;
  char rename_field_[2048] = {};
  char shortcut_field_[2048] = {};
};

// The detail text of a record: "1920x1080 / 25 fps / 00:10 / h264/aac" (the parts that are known).
std::string filebrowseritem_detail_text(const ktv_fileinfo& info);
