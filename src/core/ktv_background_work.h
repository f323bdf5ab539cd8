#pragma once
// Long work of the program that runs off the GUI thread while the show goes on (a PDF's page cache
// being rendered, a large model being parsed): each piece registers here for as long as it runs and
// says how far it is, and the status strip shows the oldest one with its progress. Any thread.

#include <memory>
#include <string>

class ktv_background_work {
 public:
  // what: the work as the operator reads it ("Caching the pages of show.pdf").
  explicit ktv_background_work(std::string what);
  ~ktv_background_work();
  ktv_background_work(const ktv_background_work&) = delete;
  ktv_background_work& operator=(const ktv_background_work&) = delete;

  // 0 .. 1.
  void set_progress(float fraction);

  struct t_entry;

 private:
  std::shared_ptr<t_entry> entry_;
};

// The oldest work still running and its progress ("Caching the pages of show.pdf: 34%"); empty
// while none runs.
std::string background_work_text();
