#pragma once
// The base of documents that are saved to a file of their own: each carries its document name, the
// filter and the title of its file dialogs. The base's save_file and load_file do nothing and answer
// true; open_file_list receives the files an operator chose in the document's open dialog.
//
// This is the part of the document base that the media cache needs; loading and saving through
// dialogs and paths come with the documents that use them.

#include <string>
#include <vector>

class ktv_filesaveable {
 public:
  ktv_filesaveable(std::string document_name, std::string file_filter, std::string dialog_title)
      : document_name_(std::move(document_name)),
        file_filter_(std::move(file_filter)),
        dialog_title_(std::move(dialog_title)) {}
  virtual ~ktv_filesaveable() = default;

  virtual bool save_file(const std::string& /*file_name*/) { return true; }
  virtual bool load_file(const std::string& /*file_name*/) { return true; }
  virtual bool open_file_list(const std::vector<std::string>& /*files*/) { return true; }

  const std::string& document_name() const { return document_name_; }
  const std::string& file_filter() const { return file_filter_; }
  const std::string& dialog_title() const { return dialog_title_; }

 private:
  std::string document_name_;
  std::string file_filter_;
  std::string dialog_title_;
};
