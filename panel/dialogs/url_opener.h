#pragma once
// The opener worker: one long-lived thread that hands addresses to open_url, so that an opener
// that takes seconds stalls neither the UI thread nor the connection thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class url_opener {
 public:
  // open runs on the worker thread for every address taken, in order.
  explicit url_opener(std::function<void(const std::string&)> open, std::size_t capacity = 8);
  ~url_opener();  // waits for the address being opened, drops the rest
  url_opener(const url_opener&) = delete;
  url_opener& operator=(const url_opener&) = delete;

  // Queues the address and returns at once; false when the queue is full or no worker thread
  // could be made (the address is dropped; a later call tries to start the worker again).
  bool hand_over(std::string address);

 private:
  void run();

  std::function<void(const std::string&)> open_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

// Hands the bytes to the process-wide opener worker, which calls open_url with them; the result is
// not used. Returns at once; false when the address was dropped.
bool open_url_later(std::string bytes);
