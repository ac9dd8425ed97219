#pragma once
// One blocking HTTP or HTTPS GET into memory through libcurl's easy interface, identified by the
// client version report as User-Agent, within time limits; the version record's fetch also within a
// size limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The bytes of a fetched document on the heap, always followed by one zero byte so the whole reads
// as a zero-terminated text; size() does not count that byte. Starts as an empty text. Moves only.
// The block grows geometrically, so a body of many pieces is moved a logarithmic number of times
// whatever the allocator's realloc does (some copy the whole block on every growth).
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
  // Adds n bytes and moves the terminator after them; false when the block cannot grow to hold
  // them (or the size would pass the 32-bit count), leaving the old bytes as they were.
  bool append(const char* bytes, std::size_t n);
  // Releases the bytes; the buffer is an empty text again (or holds nothing when even that fails).
  void release();

 private:
  char* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes of the block, the terminator's among them
};

// libcurl's write callback: appends size * count bytes to the download_buffer given as write data
// and returns that count; 0 when the buffer could not grow, which makes libcurl fail the transfer.
std::size_t append_to_buffer(char* bytes, std::size_t size, std::size_t count, void* buffer);

// The write data of a fetch whose body may hold at most `most` bytes.
struct bounded_buffer {
  download_buffer* buffer;
  std::uint32_t most;
};

// libcurl's write callback for a bounded_buffer: as append_to_buffer, but 0 (so libcurl fails the
// transfer) when the piece would take the buffer past `most` bytes, keeping nothing of the piece.
// A server that sends without end thus costs no more memory than the bound, whatever length it
// announced or none.
std::size_t append_within_bound(char* bytes, std::size_t size, std::size_t count, void* bounded);

// Limits on one fetch, so that a server that stops answering cannot hold a thread for ever: a
// connection attempt (name resolution, TCP and TLS handshakes) longer than `connect`, or a transfer
// that moves fewer than `minimum_speed` bytes a second for `stall`, ends the fetch as a failure.
// The version record is small, and its fetch holds every check: it also fails when the whole fetch
// takes longer than `record_time` (a server that trickles above the stall rate), or as soon as more
// than `record_size` bytes of it have arrived.
struct transfer_limits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::seconds stall{60};
  long minimum_speed = 1;  // bytes a second
  std::chrono::milliseconds record_time{120'000};
  std::uint32_t record_size = 65'536;  // bytes
};

// The limits fetches use: transfer_limits{} unless set_transfer_limits gave others.
transfer_limits current_transfer_limits();
// Replaces the limits of the fetches started from now on; for tests, which shorten them.
void set_transfer_limits(const transfer_limits& limits);

// The protocols a fetch may speak, as libcurl's comma-separated list: "https", or "http,https"
// when the version record address of the settings is plain http (which the build allows only for
// an update server on this computer). Addresses come from the network, so no other protocol may
// make the tool read local files or talk to other services.
std::string allowed_protocols(std::string_view record_url);

// Fetches the address with one GET: only the allowed_protocols of the built-in version record
// address, no redirect followed, an HTTP error status is no failure (its page becomes the body),
// the server certificate verified against the system trust store, the current_transfer_limits.
// True when the transfer completed; false on any libcurl failure (an address of another protocol
// among them, which is never fetched), with whatever had arrived left in buffer.
bool http_get_to_string(const std::string& url, download_buffer* buffer);

// Fetches the version record: as http_get_to_string, and a failure too when the whole fetch takes
// longer than the current record_time or more than record_size bytes of body arrive; the buffer
// then holds at most record_size bytes.
bool http_get_version_record(const std::string& url, download_buffer* buffer);
