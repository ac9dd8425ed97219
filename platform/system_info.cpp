/*
 * Reads the kernel release through uname and parses its leading major and minor numbers, and reads
 * the host name through gethostname; each returns nullopt when its query fails.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>

namespace platform {

namespace {

// A decimal number at position pos, advancing pos past it.
std::optional<unsigned> read_number(const std::string& text, std::size_t& pos) {
  unsigned value = 0;
  const char* begin = text.data() + pos;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(begin, end, value);
  // For unsigned, from_chars rejects a leading sign or space and reports overflow as an error, so
  // such text yields nullopt.
  if (error != std::errc() || next == begin) return std::nullopt;
  pos += static_cast<std::size_t>(next - begin);
  return value;
}

}  // namespace

std::optional<os_version_info> parse_kernel_release(const std::string& release) {
  std::size_t pos = 0;
  const auto major = read_number(release, pos);
  // For "6.1.0-18-amd64", major reads 6 with pos at 1, the dot is skipped, and minor reads 1; the
  // rest is ignored.
  if (!major || pos >= release.size() || release[pos] != '.') return std::nullopt;
  ++pos;
  const auto minor = read_number(release, pos);
  if (!minor) return std::nullopt;
  return os_version_info{*major, *minor};
}

std::optional<os_version_info> os_version() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return parse_kernel_release(name.release);
}

std::optional<std::string> host_name() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer) != 0) return std::nullopt;
  buffer[sizeof buffer - 1] = '\0';  // a truncated name need not be terminated
  return std::string(buffer);
}

}  // namespace platform
