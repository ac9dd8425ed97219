// Protects the client version report's exact form, each query's own "Unknown" fallback, and the
// build stamp's 19-character form.
#include "protocol/version_report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace {

// Each missing query is replaced by "Unknown" on its own, so a failed version lookup never hides
// the host name or the reverse, as the third and fourth cases show.
TEST(version_report, concatenates_its_parts_and_falls_back_per_query) {
  // The stamp is copied into a std::string so that the expected reports below can be built with +
  // from string literals.
  const std::string stamp = build_stamp;
  struct report_case {
    std::optional<platform::os_version_info> version;
    std::optional<std::string> host;
    std::string expected;
  };
  const report_case cases[] = {
      {platform::os_version_info{6, 2}, "PC01", "Windows NT Windows 6.2/Kaldrion-" + stamp + "/PC01"},
      {platform::os_version_info{10, 0}, "PC01", "Windows NT Windows 10.0/Kaldrion-" + stamp + "/PC01"},
      {std::nullopt, "PC01", "Windows NT Unknown/Kaldrion-" + stamp + "/PC01"},
      {platform::os_version_info{6, 1}, std::nullopt, "Windows NT Windows 6.1/Kaldrion-" + stamp + "/Unknown"},
      {std::nullopt, std::nullopt, "Windows NT Unknown/Kaldrion-" + stamp + "/Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_version_report(c.version, c.host), c.expected);
}

// With no arguments the report queries the running machine, so only the fixed prefix, the stamp
// piece and the trailing host name are checked, never the version digits.
TEST(version_report, names_this_computer_and_kernel) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  const std::string report = build_version_report();
  // rfind with position 0 can only match at the start, so a result of 0 means the report begins
  // with this prefix.
  EXPECT_EQ(report.rfind("Windows NT Windows ", 0), 0u) << report;
  EXPECT_NE(report.find("/Kaldrion-" + std::string(build_stamp) + "/"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - std::strlen(host)), host) << report;
}

TEST(build_stamp, is_19_characters_that_read_as_a_time) {
  const std::string stamp = build_stamp;
  // 19 is the length of the form YYYY-MM-DD-HH:MM:SS: four digits, five two-digit fields and five
  // separators.
  ASSERT_EQ(stamp.size(), 19u);
  std::tm parsed{};
  std::istringstream in(stamp);
  in >> std::get_time(&parsed, "%Y-%m-%d-%H:%M:%S");
  EXPECT_FALSE(in.fail()) << stamp;
  // get_time stores years counted from 1900, so 1900 is added back before the comparison.
  EXPECT_GE(parsed.tm_year + 1900, 2000) << stamp;
  char printed[20] = {};
  std::strftime(printed, sizeof printed, "%Y-%m-%d-%H:%M:%S", &parsed);
  // Printing the parsed time with the same format pads each field to two digits, so a stamp with a
  // one-digit field parses yet fails this comparison.
  EXPECT_EQ(stamp, printed);  // two digits for every field after the year
}

}  // namespace
