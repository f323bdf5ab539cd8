#pragma once
// What a show load is about to change, kept before it starts: each document written as its own file
// into a private temporary folder, with the file the document is bound to. A load that fails on the
// way loads those files back, so the show is either the new one whole or the old one as it was.
// GUI thread.

#include "core/ktv_filesaveable.h"
#include "editor/ktv_showarchive.h"

#include <string>
#include <vector>

class ktv_show_snapshot {
 public:
  // Writes every document (null ones left out). False with why when one could not be written; the
  // documents are then unchanged and nothing is kept.
  bool take(const std::vector<ktv_filesaveable*>& documents, std::string& why);
  // Loads every kept document back, in the order taken, with its file binding. False with the
  // documents that could not be loaded back.
  bool restore(std::string& failed);

 private:
  struct t_kept {
    ktv_filesaveable* document;
    std::string file;
    ktv_filesaveable::t_file_binding binding;
  };
  ktv_private_temp_folder folder_;
  std::vector<t_kept> kept_;
};
