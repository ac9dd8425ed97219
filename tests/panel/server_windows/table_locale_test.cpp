// Protects the value texts of table windows on a desktop whose locale writes numbers with a decimal
// comma: the GTK host takes the locale from the environment at start-up, and the rows must still
// show 230.46, never 230,46. The comma locale is generated into a private folder for the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/scratch_folder.h"

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command, int& status) {
  std::string text;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    status = -1;
    return text;
  }
  char buf[512];
  while (fgets(buf, sizeof buf, out)) text += buf;
  status = pclose(out);
  return text;
}

TEST(table_locale, values_keep_a_decimal_point_under_a_comma_locale) {
  if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  if (!have("localedef")) GTEST_SKIP() << "localedef is missing (Debian package locales)";
  test_support::scratch_folder folder;
  const std::string locales = (folder.path() / "locales").string();
  int status = 0;
  const std::string made = run("mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales +
                                   "/de_DE.UTF-8' 2>&1",
                               status);
  if (status != 0) GTEST_SKIP() << "cannot generate the de_DE.UTF-8 locale: " << made;

  const auto probe = test_paths::test_program("table_locale_probe");
  std::string text;
  std::srand(static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 3; ++attempt) {
    text = run("xvfb-run -a -n " + std::to_string(200 + std::rand() % 600) +
                   " -s '-screen 0 1024x768x24' env -u LANGUAGE LOCPATH='" + locales +
                   "' LC_ALL=de_DE.UTF-8 GDK_BACKEND=x11 NO_AT_BRIDGE=1 '" + probe.string() + "' 2>&1",
               status);
    if (text.find("Xvfb failed to start") == std::string::npos) break;
  }
  ASSERT_TRUE(WIFEXITED(status)) << text;
  ASSERT_EQ(WEXITSTATUS(status), 0) << text;
  ASSERT_NE(text.find("decimal=,\n"), std::string::npos) << "the comma locale is not in effect:\n" << text;
  for (const char* row : {"row=Voltage|230.46 V\n", "row=Energy|1234567.88\n", "row=Small|-0.00\n"})
    EXPECT_NE(text.find(row), std::string::npos) << row << "in:\n" << text;
}

}  // namespace
