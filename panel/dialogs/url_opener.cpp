#include "panel/dialogs/url_opener.h"

#include <system_error>

#include "panel/dialogs/links.h"

url_opener::url_opener(std::function<void(const std::string&)> open, std::size_t capacity)
    : open_(std::move(open)), capacity_(capacity) {}

url_opener::~url_opener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool url_opener::hand_over(std::string address) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    if (!worker_.joinable()) {
      // Unlike the tool's other threads, a worker that cannot be made only costs this address.
      try {
        worker_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    queue_.push_back(std::move(address));
  }
  wake_.notify_one();
  return true;
}

void url_opener::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const std::string address = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    open_(address);
    lock.lock();
  }
}

bool open_url_later(std::string bytes) {
  // Made on first use and never destroyed: the worker may be inside an opener call at exit.
  static auto* const opener = new url_opener([](const std::string& b) {
    open_url(b.data(), static_cast<std::uint16_t>(b.size()));
  });
  return opener->hand_over(std::move(bytes));
}
