#pragma once
// System information: the operating system's version and the computer's host name.
#include <optional>
#include <string>

namespace platform {

struct os_version_info {
  unsigned major = 0;
  unsigned minor = 0;
};

// Kernel release major and minor number (uname); nullopt when the query or its parse fails.
std::optional<os_version_info> os_version();

// Major and minor number at the start of a kernel release text such as "6.1.0-18-amd64";
// nullopt when it does not start with two dot-separated decimal numbers.
std::optional<os_version_info> parse_kernel_release(const std::string& release);

// The computer's host name (gethostname into a 256-byte buffer); nullopt on failure.
std::optional<std::string> host_name();

}  // namespace platform
