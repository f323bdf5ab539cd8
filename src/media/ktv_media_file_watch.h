#pragma once
// ktv_media_file_watch: notices when the file of an open media goes away (renamed, moved or deleted)
// while the media plays on from what it has open, so that the operator hears of it before the next
// load of that file fails. A thread of its own looks at the files: a slow or vanished network share
// never holds a frame. The GUI thread hands it the open media's files and takes its answers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ktv_media_file_watch {
 public:
  // Whether a file is there; the file system's answer by default.
  using t_exists = std::function<bool(const std::string& path)>;
  static constexpr size_t kMaxFiles = 4096;  // files looked at in one round; the rest wait

  explicit ktv_media_file_watch(std::chrono::milliseconds interval = std::chrono::seconds(1), t_exists exists = {});
  ~ktv_media_file_watch();  // ends the round it is in and joins the thread
  ktv_media_file_watch(const ktv_media_file_watch&) = delete;
  ktv_media_file_watch& operator=(const ktv_media_file_watch&) = delete;

  // GUI thread, every frame. files names the files the open media opened from (asked for only when
  // a new round is due, at most once per interval, while the thread is idle). Answers the files the
  // last round found gone: each once, until a round finds it there again. Files no longer handed
  // over are forgotten.
  std::vector<std::string> poll(const std::function<std::vector<std::string>()>& files);

 private:
  void run();

  const std::chrono::milliseconds interval_;
  const t_exists exists_;
  std::chrono::steady_clock::time_point last_round_{};

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  bool stop_ = false;
  bool busy_ = false;                                 // a round is handed over and not answered yet
  std::vector<std::string> round_;                    // the files of the round handed over
  std::vector<std::pair<std::string, bool>> answer_;  // the last round's files and whether each is there
  bool answered_ = false;

  std::map<std::string, bool> reported_;  // files handed over, and whether said gone; GUI thread only
  std::thread thread_;
};
