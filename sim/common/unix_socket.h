#pragma once
// UNIX-domain sockets for the stand-ins' control channels and the simulated HID link.
#include <cstddef>
#include <string>

namespace sim {

// A listening socket bound to path (an old socket file there is replaced); -1 on failure.
int listen_unix(const std::string& path, int type);

// A socket connected to path; -1 on failure.
int connect_unix(const std::string& path, int type);

// Writes all bytes (retrying short writes and EINTR); false on failure.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace sim
