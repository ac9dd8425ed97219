#include "update/http_download.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "protocol/version_report.h"

download_buffer::download_buffer() : data_(static_cast<char*>(std::malloc(1))) {
  if (data_ == nullptr) throw std::bad_alloc();
  data_[0] = '\0';
}

download_buffer::~download_buffer() { std::free(data_); }

download_buffer::download_buffer(download_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

download_buffer& download_buffer::operator=(download_buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool download_buffer::append(const char* bytes, std::size_t n) {
  if (data_ == nullptr) return false;
  // The count is 32 bits wide: a body that would pass it cannot be held.
  if (n > std::numeric_limits<std::uint32_t>::max() - size_) return false;
  auto* grown = static_cast<char*>(std::realloc(data_, std::size_t{size_} + n + 1));
  if (grown == nullptr) return false;  // the old block stays valid
  data_ = grown;
  if (n > 0) std::memcpy(data_ + size_, bytes, n);
  size_ += static_cast<std::uint32_t>(n);
  data_[size_] = '\0';
  return true;
}

void download_buffer::release() {
  std::free(data_);
  size_ = 0;
  data_ = static_cast<char*>(std::malloc(1));
  if (data_ != nullptr) data_[0] = '\0';
}

std::size_t append_to_buffer(char* bytes, std::size_t size, std::size_t count, void* buffer) {
  if (count != 0 && size > std::numeric_limits<std::size_t>::max() / count) return 0;
  const std::size_t n = size * count;
  return static_cast<download_buffer*>(buffer)->append(bytes, n) ? n : 0;
}

bool http_get_to_string(const std::string& url, download_buffer* buffer) {
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    curl_global_cleanup();
    return false;
  }
  // Nothing else is set: libcurl's defaults follow no redirect, fail on no HTTP status and verify
  // the server's certificate against the system trust store.
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_buffer);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, buffer);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, build_version_report().c_str());  // libcurl copies it
  const CURLcode result = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  return result == CURLE_OK;
}
