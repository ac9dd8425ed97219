#include "update/http_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "protocol/settings.h"
#include "protocol/version_report.h"

download_buffer::download_buffer() : data_(static_cast<char*>(std::malloc(1))), capacity_(1) {
  if (data_ == nullptr) throw std::bad_alloc();
  data_[0] = '\0';
}

download_buffer::~download_buffer() { std::free(data_); }

download_buffer::download_buffer(download_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

download_buffer& download_buffer::operator=(download_buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool download_buffer::append(const char* bytes, std::size_t n) {
  if (data_ == nullptr) return false;
  // The count is 32 bits wide: a body that would pass it cannot be held.
  if (n > std::numeric_limits<std::uint32_t>::max() - size_) return false;
  const std::size_t needed = std::size_t{size_} + n + 1;
  if (needed > capacity_) {
    // Twice the block, or what is needed when that is more; when the doubled block cannot be had,
    // exactly what is needed.
    const std::size_t doubled = std::max(needed, 2 * capacity_);
    auto* grown = static_cast<char*>(std::realloc(data_, doubled));
    std::size_t capacity = doubled;
    if (grown == nullptr && doubled > needed) {
      grown = static_cast<char*>(std::realloc(data_, needed));
      capacity = needed;
    }
    if (grown == nullptr) return false;  // the old block stays valid
    data_ = grown;
    capacity_ = capacity;
  }
  if (n > 0) std::memcpy(data_ + size_, bytes, n);
  size_ += static_cast<std::uint32_t>(n);
  data_[size_] = '\0';
  return true;
}

void download_buffer::release() {
  std::free(data_);
  size_ = 0;
  data_ = static_cast<char*>(std::malloc(1));
  capacity_ = data_ != nullptr ? 1 : 0;
  if (data_ != nullptr) data_[0] = '\0';
}

namespace {

// size * count, or empty when the product does not fit.
std::optional<std::size_t> piece_size(std::size_t size, std::size_t count) {
  if (count != 0 && size > std::numeric_limits<std::size_t>::max() / count) return std::nullopt;
  return size * count;
}

}  // namespace

std::size_t append_to_buffer(char* bytes, std::size_t size, std::size_t count, void* buffer) {
  const auto n = piece_size(size, count);
  return n && static_cast<download_buffer*>(buffer)->append(bytes, *n) ? *n : 0;
}

std::size_t append_within_bound(char* bytes, std::size_t size, std::size_t count, void* bounded) {
  const auto& [buffer, most] = *static_cast<bounded_buffer*>(bounded);
  const auto n = piece_size(size, count);
  if (!n || buffer->size() > most || *n > most - buffer->size()) return 0;
  return buffer->append(bytes, *n) ? *n : 0;
}

namespace {

std::mutex limits_mutex;
transfer_limits limits_in_use;

// Restricts the handle to the allowed protocols and sets the time limits, with `whole_time` the
// limit on the whole fetch when there is one; false when libcurl refuses one of them, so that a
// fetch never runs without them.
bool restrict_transfer(CURL* handle, const transfer_limits& limits,
                       std::optional<std::chrono::milliseconds> whole_time) {
  const std::string protocols = allowed_protocols(version_record_url);
  return curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.minimum_speed) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count())) == CURLE_OK &&
         (!whole_time ||
          curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(whole_time->count())) == CURLE_OK);
}

// One GET whose body goes to `write` with `sink` as its data, under the limits (and the limit on
// the whole fetch, when given); true when the transfer completed.
bool get(const std::string& url, curl_write_callback write, void* sink, const transfer_limits& limits,
         std::optional<std::chrono::milliseconds> whole_time) {
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    curl_global_cleanup();
    return false;
  }
  // libcurl's defaults follow no redirect, fail on no HTTP status and verify the server's
  // certificate against the system trust store.
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, build_version_report().c_str());  // libcurl copies it
  const CURLcode result =
      restrict_transfer(handle, limits, whole_time) ? curl_easy_perform(handle) : CURLE_UNSUPPORTED_PROTOCOL;
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  return result == CURLE_OK;
}

}  // namespace

transfer_limits current_transfer_limits() {
  const std::lock_guard lock(limits_mutex);
  return limits_in_use;
}

void set_transfer_limits(const transfer_limits& limits) {
  const std::lock_guard lock(limits_mutex);
  limits_in_use = limits;
}

std::string allowed_protocols(std::string_view record_url) {
  return record_url.starts_with("http://") ? "http,https" : "https";
}

bool http_get_to_string(const std::string& url, download_buffer* buffer) {
  return get(url, append_to_buffer, buffer, current_transfer_limits(), std::nullopt);
}

bool http_get_version_record(const std::string& url, download_buffer* buffer) {
  const transfer_limits limits = current_transfer_limits();
  bounded_buffer bounded{buffer, limits.record_size};
  return get(url, append_within_bound, &bounded, limits, limits.record_time);
}
