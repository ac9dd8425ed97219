#pragma once
// One blocking HTTP or HTTPS GET into memory through libcurl's easy interface, identified by the
// client version report as User-Agent.
#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of a fetched document on the heap, always followed by one zero byte so the whole reads
// as a zero-terminated text; size() does not count that byte. Starts as an empty text. Moves only.
class download_buffer {
 public:
  download_buffer();  // throws std::bad_alloc when not even the terminator can be had
  ~download_buffer();
  download_buffer(download_buffer&& other) noexcept;
  download_buffer& operator=(download_buffer&& other) noexcept;
  download_buffer(const download_buffer&) = delete;
  download_buffer& operator=(const download_buffer&) = delete;

  const char* data() const { return data_; }
  std::uint32_t size() const { return size_; }
  // Grows by exactly n bytes plus the terminator and copies them in; false when the block cannot
  // grow (or the size would pass the 32-bit count), leaving the old bytes as they were.
  bool append(const char* bytes, std::size_t n);
  // Releases the bytes; the buffer is an empty text again (or holds nothing when even that fails).
  void release();

 private:
  char* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// libcurl's write callback: appends size * count bytes to the download_buffer given as write data
// and returns that count; 0 when the buffer could not grow, which makes libcurl fail the transfer.
std::size_t append_to_buffer(char* bytes, std::size_t size, std::size_t count, void* buffer);

// Fetches the address with one GET: no redirect followed, an HTTP error status is no failure (its
// page becomes the body), the server certificate verified against the system trust store. True when
// the transfer completed; false on any libcurl failure, with whatever had arrived left in buffer.
bool http_get_to_string(const std::string& url, download_buffer* buffer);
