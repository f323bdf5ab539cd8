#pragma once
// The editor's compression view: one row per picture folder the compression thread works on, with a
// state button (press: suspend or resume that media), the media's full path and the frames written
// of the frames queued.
//
// The view is the compression thread's listener while it is attached; the thread builds chunks only
// while a view listens. Its destructor detaches it first, and detaching returns only when no call
// from the thread runs into the view, so whoever owns the view may destroy it at any time. A thread
// destroyed first lets go of the view by itself.
//
// Threads: the job table is taken only on the GUI thread (a table announced from another thread is
// dropped); progress may arrive from the compression thread. Rows are guarded by the rows lock; the
// buttons' labels are written only on the GUI thread: progress from another thread is kept in the
// row and reaches the labels at the next update or draw.

#include "controls/ktv_button.h"
#include "controls/ktv_slider.h"
#include "media/ktv_compressthread.h"
#include "widgets/ktv_widget.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct t_compressionprogress_row {
  const ktv_cached_media* media = nullptr;  // identity only, never dereferenced
  int32_t total = 0;
  int32_t done = 0;
  bool suspended = false;
  bool labels_stale = false;  // total and done changed off the GUI thread
  ktv_textbutton state;
  ktv_textbutton name;
  ktv_textbutton progress;
};

class ktv_compressionprogress : public ktv_widget, public ktv_compression_listener {
 public:
  ktv_compressionprogress();  // enters the registry's update set
  ~ktv_compressionprogress() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_COMPRESSIONPROGRESS; }

  // Listens to the thread (replacing any thread listened to before) and shows its current jobs.
  void attach(ktv_compressthread* thread);
  // Stops listening; returns when no call from the thread runs into the view.
  void detach();

  // GUI thread only: keeps the copy and builds one row per media. The state button of row i gets
  // the index 100 + i and the view as its parent.
  void set_jobs(const t_compression_jobs& jobs);
  // Any thread: the media's row shows " done/total", and "Done" once all its frames are written.
  void set_progress(const ktv_cached_media* media, int32_t total, int32_t done);
  void clear_rows();

  // A release (kind 1) of a row's state button suspends or resumes its media.
  void on_child_event(const t_widget_event& event) override;
  void on_mouse(const t_pointer_event&) override {}
  void update() override;
  void draw() override;

  // What a row shows, for the owner's status texts and for checks.
  struct t_row_text {
    std::string state, name, progress;
    int32_t total = 0, done = 0;
    bool suspended = false;
  };
  std::vector<t_row_text> row_texts() const;
  // The state button of a row; null out of range. GUI thread.
  ktv_textbutton* state_button(size_t row);

  ktv_scrollbar scrollbar;

 private:
  void compression_jobs_changed(const t_compression_jobs& jobs) override { set_jobs(jobs); }
  void compression_progress(const ktv_cached_media* media, int32_t total, int32_t done) override {
    set_progress(media, total, done);
  }
  void compression_thread_ending() override { thread_ = nullptr; }
  void clear_rows_locked();
  void refresh_labels();  // GUI thread

  std::atomic<ktv_compressthread*> thread_{nullptr};
  mutable std::mutex rows_mutex_;  // guards everything below
  t_compression_jobs jobs_;
  std::vector<std::unique_ptr<t_compressionprogress_row>> rows_;
  std::map<int32_t, size_t> row_by_id_;
  std::map<const ktv_cached_media*, size_t> row_by_media_;
  bool labels_stale_ = false;
};
