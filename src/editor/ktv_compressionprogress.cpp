/*
 * Shows compression jobs as rows of three buttons and passes clicks on them back to the
 * compression thread. set_jobs rebuilds the rows together with two maps of row positions: progress
 * finds its row by media, a click finds it by button index. The rows lock covers rows and maps,
 * while the atomic thread pointer is used outside it.
 */
#include "editor/ktv_compressionprogress.h"

#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/intl.h>
#include <wx/thread.h>

#include <algorithm>

namespace {

constexpr int32_t kStateIdBase = 100;
constexpr float kFixedWidth = 8.0f;  // state and progress buttons
constexpr float kGap = 0.05f;
constexpr float kScrollbarPixels = 17.0f;
constexpr int kPageRows = 30;

wxString suspended_label() { return "(" + wxGetTranslation("Suspended") + ")"; }

// The caller holds the rows lock and is on the GUI thread. 12 of 40 reads " 12/40"; the state
// label changes only when both numbers are equal.
void set_row_labels(t_compressionprogress_row& row) {
  row.progress.label = wxString::Format(" %d/%d", row.done, row.total);
  if (row.done == row.total) row.state.label = wxGetTranslation("Done");
  row.labels_stale = false;
}

}  // namespace

ktv_compressionprogress::ktv_compressionprogress() {
  // Index 0 lies below the rows' ids, so an event of the scrollbar finds no row in on_child_event.
  scrollbar.set_parent(ktv_wptr<ktv_widget>(this), 0);
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
}

ktv_compressionprogress::~ktv_compressionprogress() {
  // Detaching comes before the lock: it waits for a running call of the thread, and that call may
  // itself be waiting for the rows lock in set_progress.
  detach();
  std::lock_guard lock(rows_mutex_);
  clear_rows_locked();
}

void ktv_compressionprogress::attach(ktv_compressthread* thread) {
  detach();
  if (!thread) return;
  // Stored before the thread knows its listener, so that a notice of the thread's end finds the
  // pointer to clear.
  thread_ = thread;
  thread->set_listener(this);
  set_jobs(thread->jobs());
}

void ktv_compressionprogress::detach() {
  // The exchange takes the pointer out in one step, so a second detach, or one after the thread's
  // end, does nothing.
  if (ktv_compressthread* thread = thread_.exchange(nullptr)) thread->set_listener(nullptr);
}

void ktv_compressionprogress::clear_rows() {
  std::lock_guard lock(rows_mutex_);
  clear_rows_locked();
}

// The caller holds the rows lock. The maps hold positions in rows_, so all three are emptied
// together.
void ktv_compressionprogress::clear_rows_locked() {
  rows_.clear();
  row_by_id_.clear();
  row_by_media_.clear();
  labels_stale_ = false;
}

void ktv_compressionprogress::set_jobs(const t_compression_jobs& jobs) {
  if (!wxThread::IsMain()) return;
  std::lock_guard lock(rows_mutex_);
  jobs_ = jobs;
  clear_rows_locked();
  for (const auto& [media, job] : jobs_) {
    auto row = std::make_unique<t_compressionprogress_row>();
    const int32_t id = kStateIdBase + static_cast<int32_t>(rows_.size());
    row->media = media;
    row->total = job.total;
    row->done = job.done;
    // A media suspended before the table changed stays shown as suspended, so that the next press
    // resumes it under the right label.
    row->suspended = job.suspended;
    row->state.label = job.suspended ? suspended_label() : wxGetTranslation("Suspend");
    row->name.label = wxString::FromUTF8(media->get_filename());
    row->state.set_parent(ktv_wptr<ktv_widget>(this), id);
    // The row is not in rows_ yet, so the size is the position it is about to get: the third row
    // has position 2 and id 102.
    row_by_id_[id] = rows_.size();
    row_by_media_[media] = rows_.size();
    rows_.push_back(std::move(row));
  }
}

void ktv_compressionprogress::set_progress(const ktv_cached_media* media, int32_t total, int32_t done) {
  std::lock_guard lock(rows_mutex_);
  auto it = row_by_media_.find(media);
  // Progress for a media without a row is dropped.
  if (it == row_by_media_.end()) return;
  t_compressionprogress_row& row = *rows_[it->second];
  row.total = total;
  row.done = done;
  if (wxThread::IsMain()) {
    set_row_labels(row);
  } else {
    row.labels_stale = true;
    labels_stale_ = true;
  }
}

void ktv_compressionprogress::refresh_labels() {
  std::lock_guard lock(rows_mutex_);
  if (!labels_stale_) return;
  for (auto& row : rows_) {
    if (row->labels_stale) set_row_labels(*row);
  }
  labels_stale_ = false;
}

void ktv_compressionprogress::on_child_event(const t_widget_event& event) {
  if (!button_event_is_click(event.kind)) return;
  const ktv_cached_media* media = nullptr;
  {
    std::lock_guard lock(rows_mutex_);
    auto it = row_by_id_.find(event.child());
    if (it == row_by_id_.end()) return;
    t_compressionprogress_row& row = *rows_[it->second];
    // The label is chosen from the flag before it flips: a running row turns to "(Suspended)", a
    // suspended one to "Running".
    row.state.label = row.suspended ? wxGetTranslation("Running") : suspended_label();
    row.suspended = !row.suspended;
    media = row.media;
  }
  // Outside the rows lock: the thread takes its queue lock before it reports into the rows.
  if (ktv_compressthread* thread = thread_.load()) thread->toggle_suspend(media);
}

void ktv_compressionprogress::update() {
  refresh_labels();
  ktv_widget::update();
}

std::vector<ktv_compressionprogress::t_row_text> ktv_compressionprogress::row_texts() const {
  std::lock_guard lock(rows_mutex_);
  std::vector<t_row_text> texts;
  for (const auto& row : rows_) {
    texts.push_back({row->state.label.utf8_string(), row->name.label.utf8_string(), row->progress.label.utf8_string(),
                     row->total, row->done, row->suspended});
  }
  return texts;
}

ktv_textbutton* ktv_compressionprogress::state_button(size_t row) {
  std::lock_guard lock(rows_mutex_);
  // Rows live on the heap, so the pointer stays good until the rows are cleared or rebuilt.
  return row < rows_.size() ? &rows_[row]->state : nullptr;
}

void ktv_compressionprogress::draw() {
  refresh_labels();
  gl_set_color(0.12f, 0.12f, 0.12f, 1);
  ktv_widget::draw();
  // Turns pixels into the view's units: 80 units over 800 pixels give 0.1, so the bar is 1.7 wide
  // and the name gets 80 - 1.7 - 16 - 0.1 = 62.2. A view without a screen width gives 0 instead of
  // a division by zero.
  const float units_per_pixel = screen_rect.width() > 0 ? bbox.width() / screen_rect.width() : 0;
  const float bar = kScrollbarPixels * units_per_pixel;
  const float name_width = std::max(0.0f, bbox.width() - bar - 2 * kFixedWidth - 2 * kGap);
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  size_t count = 0;
  {
    std::lock_guard lock(rows_mutex_);
    // Rows are stacked downwards from the top edge, each by its own height.
    float y = bbox.y2;
    for (auto& row : rows_) {
      const float h = row->state.get_bbox_height();
      y -= h;
      float x = bbox.x1;
      row->state.set_bbox({x, y, x + kFixedWidth, y + h});
      x += kFixedWidth + kGap;
      row->name.set_bbox({x, y, x + name_width, y + h});
      x += name_width + kGap;
      row->progress.set_bbox({x, y, x + kFixedWidth, y + h});
      gl_set_color(0.22f, 0.3f, 0.42f, 1);
      row->state.draw();
      gl_set_color(0.2f, 0.2f, 0.2f, 1);
      row->name.draw();
      gl_set_color(0.2f, 0.2f, 0.2f, 1);
      row->progress.draw();
    }
    count = rows_.size();
  }
  const int rows = static_cast<int>(count);
  // 12 rows give a thumb of 12 of 12, 100 rows one of 30 of 100.
  scrollbar.set_thumb_size(std::min(rows, kPageRows), rows);
  scrollbar.set_bbox({bbox.x2 - bar, bbox.y1, bbox.x2, bbox.y2});
  scrollbar.draw();
  gl_pop_matrix();
}
