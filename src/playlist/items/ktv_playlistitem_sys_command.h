#pragma once
// ktv_playlistitem_sys_command: the "System Command" cue item. When its row plays it starts a program
// in a working folder of the operator's choice and does not wait for it. The command line is split
// into arguments by sys_command_split and started directly, never through a shell; the program reads
// and writes /dev/null. New items are in dry run, which only shows the command. A command runs for
// real only while "/stability/" "cue_system_commands_live" is on and no file is being read; otherwise
// the cue acts as a dry run and says why (PL015, PL016).
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <optional>
#include <string>
#include <vector>

struct t_playlistitem_sys_command_data {
  bool dry_run = true;
  std::string executable;
  std::string working_directory;
};

// Splits a command line into the program and its arguments. Blanks and tabs separate arguments;
// text in double quotes is one argument, inside it a backslash keeps a following " or \ as it is;
// text in single quotes is one argument taken as it stands; outside quotes a backslash keeps the
// next character. Nothing is expanded ($, *, ~ and ; are plain characters). An unclosed quote or a
// final backslash gives nothing, with the reason in why.
std::optional<std::vector<std::string>> sys_command_split(const std::string& line, std::string* why = nullptr);
// The command line that starts the program at the path with no arguments: the path itself, or, when
// it holds blanks, quotes or backslashes, the path in single quotes (a single quote in it as '\'').
std::string sys_command_quote(const std::string& path);
// The program and its arguments of an item's command line in its working folder: split as above;
// a line that names an existing file as a whole (a path with blanks stored unquoted) is that
// program alone.
std::optional<std::vector<std::string>> sys_command_arguments(const std::string& line,
                                                              const std::string& working_directory,
                                                              std::string* why = nullptr);

class ktv_playlistitem_sys_command
    : public ktv_playlistitem_with_fields<ktv_playlistitem_sys_command, t_playlistitem_sys_command_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemSysCommand";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_sys_command element";
  static std::span<const t_playlistitem_field<t_playlistitem_sys_command_data>> fields();

  ktv_playlistitem_sys_command(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

 private:
  void draw_tab(class t_playlistitem_panel& panel);
};
