// Protects the system-information stand-ins: the kernel release read as major.minor (absent when
// it cannot be read) and the host name as the system reports it.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fstream>

namespace {

TEST(os_version, reads_major_and_minor_from_the_start_of_a_release) {
  struct release_case {
    const char* release;
    std::optional<platform::os_version_info> expected;
  };
  const release_case cases[] = {
      {"6.1.0-18-amd64", platform::os_version_info{6, 1}},
      {"5.15.153.1-microsoft-standard-WSL2", platform::os_version_info{5, 15}},
      {"10.0", platform::os_version_info{10, 0}},
      {"6", std::nullopt},
      {"6.", std::nullopt},
      {".1", std::nullopt},
      {"linux", std::nullopt},
      {"", std::nullopt},
      {"99999999999.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = platform::parse_kernel_release(c.release);
    // Presence is compared first, so expected is dereferenced only when both results hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.release;
    if (got) {
      EXPECT_EQ(got->major, c.expected->major) << c.release;
      EXPECT_EQ(got->minor, c.expected->minor) << c.release;
    }
  }
}

TEST(os_version, is_the_running_kernel) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const auto version = platform::os_version();
  ASSERT_TRUE(version.has_value()) << name.release;
  const std::string release = name.release;
  // rfind with position 0 returning 0 is a starts-with test: the release must begin with
  // "major.minor".
  EXPECT_EQ(release.rfind(std::to_string(version->major) + "." + std::to_string(version->minor), 0), 0u) << release;
}

TEST(host_name, is_the_kernel_host_name) {
  std::ifstream in("/proc/sys/kernel/hostname");
  std::string expected;
  // getline drops the trailing newline in the proc file, matching a host name without one.
  std::getline(in, expected);
  const auto name = platform::host_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, expected);
}

}  // namespace
