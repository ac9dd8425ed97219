/*
 * Owns a POSIX descriptor, closing it on destruction or on demand, and writes buffers completely
 * by looping over partial writes.
 */
#include "platform/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

file_descriptor::~file_descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Setting fd_ to -1 before closing keeps the destructor from closing the descriptor a second time.
bool file_descriptor::close() { return ::close(std::exchange(fd_, -1)) == 0; }

bool write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace platform
