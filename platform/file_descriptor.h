#pragma once
// An owned POSIX file descriptor and a write that goes on until every byte is written.
#include <cstddef>

namespace platform {

// Closes its descriptor when it goes out of scope.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  ~file_descriptor();
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close reports a failure.
  bool close();

 private:
  int fd_;
};

// Writes all count bytes, again after an interruption; false when a write fails or writes nothing.
bool write_all(int fd, const char* bytes, std::size_t count);

}  // namespace platform
