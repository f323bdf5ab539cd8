/*
 * Draws the file browser's rows and shortcut buttons with ImGui and turns clicks in their menus,
 * drags and drops into calls on g_filebrowser, which holds the selection and the clipboard.
 * set_path points an item at a path and clears what was known about the old one; draw_row then
 * asks for the file's record through update_info until it arrives and uploads its thumbnail on the
 * way, so a GL context must be current. Menu picks that need a dialog just raise a flag, and
 * draw_operation_popups opens the dialog after the menu has ended. File operations act on the
 * browser's selection, not on this row alone.
 */
#include "editor/ktv_filebrowseritem.h"

#include "core/ktv_folders.h"
#include "controls/ktv_skin.h"
#include "core/ktv_host.h"
#include "core/ktv_utf8_buffer.h"
#include "gl/ktv_glstate.h"
#include "dialogs/ktv_messagebox.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "editor/ktv_filebrowser_model.h"
#include "platform/user_folders.h"

#include <GL/glew.h>
#include <imgui.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <cstring>

namespace {

const ImVec4 kSelectedColour(0.3f, 0, 0, 1);

// Neighbouring rows differ slightly in grey so that they can be told apart: an even index gives
// 0.45 * 0.65 = 0.2925, an odd one 0.45 * 0.7 = 0.315.
ImVec4 row_colour(int index) {
  const float f = index % 2 == 0 ? 0.65f : 0.7f;
  return ImVec4(0.45f * f, 0.45f * f, 0.45f * f, 1);
}

// fps must not be 0; the caller tests it. The division drops the fraction of a second: 250 frames
// at 25 fps are 10 s, "00:10", and 93600 frames are 3744 s, "01:02:24".
std::string duration_text(uint64_t frames, uint64_t fps) {
  const uint64_t seconds = frames / fps;
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%02u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(seconds / 3600), unsigned(seconds / 60 % 60),
                  unsigned(seconds % 60));
  }
  return text;
}

}  // namespace

// A still picture is recorded with fps and frame_count of 1, so the tests for more than 1 leave
// out its rate and duration: a picture of 800 by 600 reads "800x600 / png".
std::string filebrowseritem_detail_text(const ktv_fileinfo& info) {
  std::string t;
  if (info.width && info.height) t = std::to_string(info.width) + "x" + std::to_string(info.height);
  if (info.fps > 1) t += " / " + std::to_string(info.fps) + " fps";
  // Testing fps against 0 here protects the division in duration_text; a clip of 1 fps shows its
  // duration without a rate.
  if (info.frame_count > 1 && info.fps > 0) t += " / " + duration_text(info.frame_count, info.fps);
  if (!info.video_codec.empty()) t += " / " + info.video_codec;
  if (!info.audio_codec.empty()) t += "/" + info.audio_codec;
  return t;
}

ktv_filebrowseritem::ktv_filebrowseritem(t_filebrowseritem_kind kind)
    : shortcut_(kind == t_filebrowseritem_kind::shortcut) {}

ktv_filebrowseritem::~ktv_filebrowseritem() = default;

void ktv_filebrowseritem::set_path(const std::string& path, bool parent_row) {
  path_ = path;
  if (parent_row) {
    display_name_ = "..";
  } else if (shortcut_) {
    // A shortcut shows its whole path, since set_path is also how an edited path gets in; draw_row
    // shortens it to the final element for the button.
    display_name_ = path.empty() ? wxGetTranslation("This PC").utf8_string() : path;
  } else if (path == "/") {
    display_name_ = "/";
  } else {
    display_name_ = filebrowser_full_name(path);
  }
  // The fresh record makes update_info ask again for the new path. The two texts are derived from
  // the record, so they are emptied along with it.
  info_ = ktv_fileinfo();
  folder_ = !path.empty() && ktv::platform::folder_exists(path);
  size_text_.clear();
  detail_text_.clear();
}

void ktv_filebrowseritem::update_info() {
  // Called in every drawn frame of a row, so it must be cheap once the answer is known. It stops
  // when the record is valid, and also when the record is no longer pending, which is how a failed
  // probe ends the asking. Folders have no record to fetch.
  if (info_.valid || !info_.pending || folder_ || !g_filebrowser || path_.empty()) return;
  info_ = g_filebrowser->get_fileinfo(path_);
  if (!info_.valid) return;
  size_text_ = info_.size_text;
  detail_text_ = filebrowseritem_detail_text(info_);
  if (info_.has_pixels()) upload_thumbnail();
}

void ktv_filebrowseritem::upload_thumbnail() {
  glBindTexture(GL_TEXTURE_2D, texture_.ensure());
  // The rows are packed, kThumbnailSize * 3 bytes without padding, while GL assumes rows aligned
  // to 4 bytes by default.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL_BGR matches the byte order of the stored thumbnail. Its bottom row comes first, and the
  // draw calls turn it upright with the texture coordinates (0, 1) to (1, 0).
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kThumbnailSize, kThumbnailSize, 0, GL_BGR, GL_UNSIGNED_BYTE,
               info_.pixels->data());
  // This filter samples smaller mip levels, which is why they are generated after the upload. GLEW
  // leaves the function pointer null where the driver lacks the function, hence the test before
  // the call.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (glGenerateMipmap) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool ktv_filebrowseritem::draw_row(int index, bool& held) {
  const int level = g_filebrowser ? g_filebrowser->get_detail_level() : 0;
  const float frame = ImGui::GetFrameHeight();
  const float padding = level == 0 ? 0.0f : level == 1 ? 4.0f : 10.0f;
  // The height follows the detail level: with a frame height of 20, a row is 20, 2 * 20 + 8 = 48
  // or 3 * 20 + 20 = 80 high at levels 0, 1 and 2. A shortcut is one frame high at any level.
  const float height = shortcut_ ? frame : (level + 1) * frame + 2 * padding;
  const bool selected = g_filebrowser && g_filebrowser->is_selected(path_);
  // The zero spacing has to stay pushed until after EndChild, so that consecutive rows touch. The
  // two style variables and the one colour pushed here are popped at the end of the function, on
  // the path where the child is not visible too.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().WindowPadding.x, shortcut_ ? 0 : padding));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, selected ? kSelectedColour : row_colour(index));
  // The ID comes from the position and not from the path, so ImGui's state belongs to the place in
  // the list. The two prefixes keep row 0 and shortcut 0 apart.
  const std::string id = (shortcut_ ? "filebrowsershortcut_" : "filebrowseritem_") + std::to_string(index);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse;
  bool clicked = false;
  // ImGui wants EndChild whatever BeginChild returns. When the child is clipped the body is
  // skipped: clicked stays false and held keeps the value the caller gave it.
  if (ImGui::BeginChild(id.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, height), false, flags)) {
    const ImVec2 origin = ImGui::GetCursorPos();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
    // The button fills the whole child and is drawn first, so that the texts and icons placed
    // afterwards lie on top of it while it still takes the clicks.
    ImGui::SetCursorPos(ImVec2(0, 0));
    // ImGui shows no text from "##" on. A row's button is therefore blank, with the name drawn
    // over it later, and a shortcut to /mnt/media is labelled "media".
    const std::string label = shortcut_ ? filebrowser_full_name(display_name_) + "##shortcut" : "##background_button";
    clicked = ImGui::Button(label.empty() ? "/##shortcut" : label.c_str(), ImGui::GetWindowSize());
    // This and the popup call refer to the last item submitted, so no other widget may come
    // between them and the button.
    held = ImGui::IsItemActive();
    // The row's menu opens on a right click anywhere on the row's button.
    ImGui::OpenPopupOnItemClick("filebrowser item popup", ImGuiPopupFlags_MouseButtonRight);
    ImGui::PopStyleColor(2);
    if (!shortcut_) {
      // The row is a drag source (the selection goes where it is dropped) and a drop target (rows
      // dropped on a folder row move there).
      imgui_drag_drop([this] { ImGui::TextUnformatted(display_name_.c_str()); }, 0, false);
      ImGui::SetCursorPos(origin);
      update_info();
      ImGui::TextUnformatted(display_name_.c_str());
      if (level >= 1 && !folder_ && info_.valid) {
        ImGui::Indent(ImGui::GetStyle().WindowPadding.x);
        if (level == 1) {
          ImGui::Text("%s  %s", size_text_.c_str(), detail_text_.c_str());
        } else {
          ImGui::TextUnformatted(detail_text_.c_str());
          ImGui::TextUnformatted(size_text_.c_str());
        }
        ImGui::Unindent(ImGui::GetStyle().WindowPadding.x);
      }
      const float row_h = ImGui::GetWindowHeight();
      const float right = ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
      if (level == 2 && info_.valid && texture_ && info_.width && info_.height) {
        // At level 2 with a frame height of 20 the row is 80 high, so the picture is 80 - 20 = 60
        // high and 84 wide. The shape is 1.4 to 1 whatever the file's proportions, which keeps the
        // thumbnails in one column.
        const float h = row_h - 2 * padding;
        ImGui::SetCursorPos(ImVec2(right - 1.4f * h, padding));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_.get())), ImVec2(1.4f * h, h),
                     ImVec2(0, 1), ImVec2(1, 0), ImVec4(1, 1, 1, 1), ImVec4(1, 1, 1, 1));
      } else if (level == 2 && info_.valid && info_.video_codec.empty() && !info_.audio_codec.empty() && g_skin) {
        // A sound file: the skin's file-item icon in place of a thumbnail.
        ImGui::SetCursorPos(ImVec2(right - row_h, 0));
        g_skin->draw_fileitem_icon(row_h, row_h);
      }
      if (folder_ && g_skin) {
        ImGui::SetCursorPos(ImVec2(right - row_h, 0));
        g_skin->draw_icon_436_0(row_h, row_h);
      }
    }
    // ImGui derives popup IDs from the current window, so both calls must stay inside the child in
    // which the button opened the menu.
    draw_popup();
    draw_operation_popups();
  }
  ImGui::EndChild();
  // After EndChild the last item is the child itself, so this covers the whole row.
  const bool hovered = ImGui::IsItemHovered();
  // A value of -1 means the pointer is elsewhere. Leaving the row resets it, so the half second
  // before the tooltip starts anew at the next visit.
  if (!hovered) hover_start_ = -1;
  if (hovered && hover_start_ < 0) hover_start_ = ImGui::GetTime();
  const double hover_s = hovered ? ImGui::GetTime() - hover_start_ : 0;
  if (!shortcut_ && level < 2 && !folder_ && hovered && hover_s > 0.5 && info_.valid) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(info_.path.c_str());
    if (texture_ && info_.width && info_.height) {
      // 64 pixels, doubled after 2 s and again after 4 s of hovering.
      const float side = 64.0f * main_window_scale_factor() * (hover_s > 4 ? 4 : hover_s > 2 ? 2 : 1);
      const float aspect = static_cast<float>(info_.width) / static_cast<float>(info_.height);
      // The stored thumbnail is square; this gives the picture its real proportions back, with the
      // longer edge equal to side. At a side of 64, a 1920x1080 file is drawn 64 by 36 and a
      // 1080x1920 file 36 by 64.
      const ImVec2 size = aspect >= 1 ? ImVec2(side, side / aspect) : ImVec2(side * aspect, side);
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_.get())), size, ImVec2(0, 1),
                   ImVec2(1, 0));
    }
    ImGui::EndTooltip();
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return clicked;
}

void ktv_filebrowseritem::draw_popup() {
  ktv_filebrowser* browser = g_filebrowser;
  // Once BeginPopup has returned true, each way out of this function has to pass through EndPopup.
  if (!browser || !ImGui::BeginPopup("filebrowser item popup")) return;
  if (shortcut_) {
    // The menu must stay open after this pick, because the edit popup is nested in it and would
    // close together with it.
    if (!path_.empty() && ImGui::Selectable(wxGetTranslation("Edit Path").utf8_string().c_str(), false,
                                            ImGuiSelectableFlags_DontClosePopups)) {
      // The whole path to edit: a name alone would turn the shortcut into a relative path.
      ktv::copy_utf8_bounded(shortcut_field_, sizeof shortcut_field_, path_);
      edit_path_open_ = true;
    }
    // True means the nested popup has just finished; the menu around it is closed too instead of
    // being left on the screen.
    if (draw_edit_path_popup()) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      return;
    }
    // The entry is offered from two shortcuts up, so the last one cannot be removed here and its
    // menu stays reachable for adding others.
    if (browser->shortcut_count() >= 2 && ImGui::MenuItem(wxGetTranslation("Remove").utf8_string().c_str())) {
      browser->remove_shortcut(path_);
    }
    if (ImGui::BeginMenu(wxGetTranslation("Add Shortcut").utf8_string().c_str())) {
      if (ImGui::MenuItem(wxGetTranslation("Home").utf8_string().c_str()))
        browser->add_shortcut(wxGetHomeDir().utf8_string());
      if (ImGui::BeginMenu(wxGetTranslation("Drives").utf8_string().c_str())) {
        for (const std::string& drive : filebrowser_drive_entries()) {
          if (ImGui::MenuItem(drive.c_str())) browser->add_shortcut(drive);
        }
        ImGui::EndMenu();
      }
      ImGui::EndMenu();
    }
    ImGui::EndPopup();
    return;
  }
  if (ImGui::MenuItem(wxGetTranslation("Cut").utf8_string().c_str())) browser->cut_to_clipboard(this);
  if (ImGui::MenuItem(wxGetTranslation("Copy").utf8_string().c_str())) browser->copy_to_clipboard(this);
  // Paste is off when the clipboard is empty, and on a folder that is itself on the clipboard,
  // since it would go into itself: after cutting /a/b the entry is grey on the row /a/b. On an
  // existing file it stays on.
  const bool paste_off =
      browser->clipboard().empty() || (!ktv::platform::file_exists(path_) && browser->clipboard().count(path_));
  if (ImGui::MenuItem(wxGetTranslation("Paste").utf8_string().c_str(), nullptr, false, !paste_off)) {
    browser->paste_into_item(this);
  }
  if (ImGui::MenuItem(wxGetTranslation("Rename files").utf8_string().c_str(), nullptr, false, true)) {
    // The operation works on the selection, so a row outside it first becomes the selection. A row
    // that is already part of a larger selection leaves that as it is. Deletion below does the
    // same.
    if (!browser->is_selected(path_)) browser->select(path_);
    // The field starts with the name without its extension, because a rename gives each file its
    // own extension back.
    ktv::copy_utf8_bounded(rename_field_, sizeof rename_field_, filebrowser_split_name(path_).name);
    // OpenPopup called here would tie the dialog to the menu, which closes with this click. The
    // flag lets draw_operation_popups open it from the row's own window.
    rename_open_ = true;
    rename_focus_ = true;
  }
  if (ImGui::MenuItem(wxGetTranslation("Delete files").utf8_string().c_str())) {
    if (!browser->is_selected(path_)) browser->select(path_);
    delete_open_ = true;
  }
  if (folder_) {
    ImGui::Separator();
    if (ImGui::MenuItem(wxGetTranslation("Add to shortcuts").utf8_string().c_str())) browser->add_shortcut(path_);
    if (ImGui::MenuItem(wxGetTranslation("Open in explorer").utf8_string().c_str())) open_folder_or_report(path_, "");
  }
  ImGui::EndPopup();
}

bool ktv_filebrowseritem::draw_edit_path_popup() {
  const std::string id = wxGetTranslation("Edit Path").utf8_string();
  // The flag is dropped at once so that the popup is opened in one frame; opening it again in each
  // frame would keep it from being closed. The position has to be set before BeginPopup.
  if (edit_path_open_) {
    ImGui::OpenPopup(id.c_str());
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    edit_path_open_ = false;
  }
  // False covers both "not open" and "still being edited"; in either case the menu around it goes
  // on.
  if (!ImGui::BeginPopup(id.c_str())) return false;
  bool done = false;
  ImGui::TextUnformatted(wxGetTranslation("Edit path for shortcut").utf8_string().c_str());
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  if (ImGui::InputText("##Edit_shortcut", shortcut_field_, sizeof shortcut_field_,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
    // An empty field is accepted as well and turns the button into "This PC".
    set_path(shortcut_field_, false);
    done = true;
  }
  if (ImGui::Button(wxGetTranslation("Cancel").utf8_string().c_str())) done = true;
  if (done) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return done;
}

bool ktv_filebrowseritem::drop_files(const std::vector<std::string>& files) {
  // Shortcuts and file rows ignore the files but return true like the other exits, so the result
  // does not tell whether anything was moved.
  if (shortcut_ || !folder_ || !g_filebrowser) return true;
  ktv_messagebox question(ktv_host_main_window(), wxGetTranslation("Do you want to move these items?"),
                          wxGetTranslation("Do you want to move these items?"), wxYES_NO);
  if (question.ShowModal() != wxID_YES) return true;
  // Dropping a selection on one of its own folders moves nothing at all, since that folder would
  // have to go into itself.
  if (std::find(files.begin(), files.end(), path_) != files.end()) return true;
  for (const std::string& f : files) g_filebrowser->move_into(f, path_);
  g_filebrowser->refresh();
  return true;
}

void ktv_filebrowseritem::start_drag() {
  // The label is held back until the left button has been down for a quarter of a second, so that
  // an ordinary click does not flash it. Folder rows show none.
  if (folder_ || ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().MouseDownDuration[0] < 0.25f) return;
  // At least one file is counted, even with an empty selection: " 1 File", " 3 Files".
  const size_t n = std::max<size_t>(1, g_filebrowser ? g_filebrowser->get_selection().size() : 1);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ImGui::SetNextWindowPos(ImVec2(mouse.x, mouse.y + 10), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::Begin("##FileBrowserItemDuringDrag", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::Text(" %zu File%s", n, n > 1 ? "s" : "");
  if (texture_)
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_.get())), ImVec2(80, 80), ImVec2(0, 1),
                 ImVec2(1, 0));
  ImGui::End();
}

bool ktv_filebrowseritem::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  if (!onto || onto.raw() == this || !g_filebrowser) return false;
  // This is a copy, so the list of dropped files stays the same while the receiving widget's
  // handler runs and possibly changes the selection.
  const std::set<std::string> selected = g_filebrowser->get_selection();
  if (selected.empty()) return false;
  const std::vector<std::string> files(selected.begin(), selected.end());
  switch (static_cast<int>(onto->get_type())) {
    case WIDGET_TYPE_LINKSUNTEN:
      // A gesture is easily made by mistake: the deletion is asked for first.
      return g_filebrowser->delete_selected_after_prompt();
    case WIDGET_TYPE_LAYERMANAGER:
    case WIDGET_TYPE_TRACK:
    case WIDGET_TYPE_EDITOR:
      // As files dropped there: each that opens becomes a clip, on the active track's first free
      // layer (the editor keeps it in the Live Editor).
      onto->drop_files(files);
      return false;
    case WIDGET_TYPE_PRELOADCLIP:
    case WIDGET_TYPE_PRELOADBUTTON:
    case WIDGET_TYPE_PLAYLISTITEM:
    case WIDGET_TYPE_PRELOADBANK:
    case WIDGET_TYPE_CLIP:
    case WIDGET_TYPE_FILEBROWSERITEM:
    case WIDGET_TYPE_FILEBROWSERITEM_FLAGGED:
      // Browser items end in the drop_files above: a folder row asks and moves, while a file row
      // or a shortcut does nothing, and true is returned for them all.
      onto->drop_files(files);
      return true;
    default:
      return false;
  }
}

void ktv_filebrowseritem::draw_operation_popups() {
  ktv_filebrowser* browser = g_filebrowser;
  if (!browser) return;
  const std::string rename_id = wxGetTranslation("Rename").utf8_string();
  const std::string delete_id = wxGetTranslation("Delete").utf8_string();
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  if (rename_open_) {
    // The ID is the translated title, and OpenPopup and BeginPopup must be given the same string
    // in the same window, or the dialog would not appear.
    ImGui::OpenPopup(rename_id.c_str());
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    rename_open_ = false;
  }
  if (ImGui::BeginPopup(rename_id.c_str())) {
    // This row decides the wording first: on a folder the directory prompt appears even when
    // several entries are selected.
    const char* prompt = folder_ ? "Enter new directory name"
                         : browser->get_selection().size() > 1
                             ? "Enter name template for multi-rename\n\nName_000.ext -> Name_000.ext, Name_001.ext .."
                             : "Enter new file name";
    ImGui::TextUnformatted(wxGetTranslation(prompt).utf8_string().c_str());
    // The focus is requested once. Asking for it in every frame would take it away from the Cancel
    // button again.
    if (rename_focus_) {
      ImGui::SetKeyboardFocusHere();
      rename_focus_ = false;
    }
    if (ImGui::InputText("##Rename_tab", rename_field_, sizeof rename_field_,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
      browser->rename_selected(rename_field_);
      ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button(wxGetTranslation("Cancel").utf8_string().c_str())) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (delete_open_) {
    ImGui::OpenPopup(delete_id.c_str());
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    delete_open_ = false;
  }
  if (ImGui::BeginPopupModal(delete_id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    bool deletable = false, non_empty = false;
    // Asked again in every frame the dialog is open. With neither flag set, the dialog offers
    // Cancel alone.
    browser->classify_selection(deletable, non_empty);
    if (deletable) {
      ImGui::TextUnformatted(wxGetTranslation("Delete selected files and directories?").utf8_string().c_str());
      if (ImGui::Button(wxGetTranslation("Delete").utf8_string().c_str(),
                        ImVec2(ImGui::GetContentRegionAvail().x * 0.5f, 0))) {
        browser->delete_selected();
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
    } else if (non_empty) {
      ImGui::TextUnformatted(wxGetTranslation("Cannot delete non-empty directories").utf8_string().c_str());
    }
    // After the Delete button and SameLine the remaining width is half the dialog, otherwise
    // Cancel fills the whole line.
    if (ImGui::Button(wxGetTranslation("Cancel").utf8_string().c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}
