// Protects when the build stamp is taken: at build time, again after a source change, never for a
// build without changes (nothing relinked), from SOURCE_DATE_EPOCH in the build's environment when
// set, and as given when fixed. Drives cmake/build_stamp.cmake in a small project of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "support/paths.h"
#include "support/scratch_folder.h"

namespace {

using test_support::write_file;

// Runs a shell command; its output and exit status.
struct run_result {
  // The raw wait status as pclose returns it, not the exit code, so callers only compare it with
  // zero; it stays -1 when popen fails.
  int status = -1;
  std::string output;
};

run_result run(const std::string& command) {
  run_result result;
  // Sends the command's error output into the same pipe, so cmake's messages reach the failure
  // text and the output checks.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

class build_stamp_step : public ::testing::Test {
 protected:
  void SetUp() override {
    // FIXED is empty unless configure passes -DFIXED, and DEPENDS lists work and main.cpp, so a
    // change to either source takes a new stamp.
    write_file(project / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(stamp_check CXX)\n"
               "include(" + (test_paths::source_dir() / "cmake" / "build_stamp.cmake").string() + ")\n"
               "add_library(work STATIC work.cpp)\n"
               "kaldrion_add_build_stamp(stamp OUTPUT_DIR ${CMAKE_BINARY_DIR}/generated FIXED \"${FIXED}\"\n"
               "  DEPENDS work ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)\n"
               "add_executable(show main.cpp)\n"
               "target_link_libraries(show PRIVATE work stamp)\n");
    write_file(project / "work.cpp", "int work() { return 0; }\n");
    // The stamp is declared as 20 chars: the 19 of YYYY-MM-DD-HH:MM:SS plus the terminating zero
    // that puts needs.
    write_file(project / "main.cpp",
               "#include <cstdio>\nextern const char build_stamp[20];\nint work();\n"
               "int main() { std::puts(build_stamp); return work(); }\n");
  }

  void configure(const std::string& options = "") {
    // Ninja is required because the unchanged build is checked for its "no work to do" message;
    // configuring again in the same folder keeps the cache.
    const auto r = run("cmake -S " + project.path().string() + " -B " + binary() + " -G Ninja " + options);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  // The build's output.
  std::string build(const std::string& environment = "") {
    // A prefix such as env -u SOURCE_DATE_EPOCH keeps a value set around the test from fixing the
    // stamp; on failure the output is still returned.
    const auto r = run(environment + " cmake --build " + binary());
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }
  std::string stamp() {
    auto r = run(binary() + "/show");
    EXPECT_EQ(r.status, 0) << r.output;
    // Drops the newline puts adds, so the whole text can be matched and compared.
    if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
  }
  std::string binary() const { return (project / "build").string(); }

  test_support::scratch_folder project;
};

const std::regex stamp_form("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}");

TEST_F(build_stamp_step, is_taken_when_built_again_after_a_change_and_not_without_one) {
  configure();
  build("env -u SOURCE_DATE_EPOCH");
  const std::string first = stamp();
  EXPECT_TRUE(std::regex_match(first, stamp_form)) << first;

  EXPECT_NE(build("env -u SOURCE_DATE_EPOCH").find("no work to do"), std::string::npos)
      << "a build without changes relinks nothing";
  EXPECT_EQ(stamp(), first);

  // The stamp counts whole seconds, so waiting past one makes the next stamp differ; with
  // fixed-width, zero-padded fields, comparing the texts orders them by time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  write_file(project / "work.cpp", "int work() { return 0; }  // changed\n");
  build("env -u SOURCE_DATE_EPOCH");
  const std::string second = stamp();
  EXPECT_TRUE(std::regex_match(second, stamp_form)) << second;
  EXPECT_GT(second, first) << "a build after a source change carries the new time";

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Only main.cpp changes here, so a newer stamp comes from its change alone.
  write_file(project / "main.cpp", test_support::read_file(project / "main.cpp") + "// changed\n");
  build("env -u SOURCE_DATE_EPOCH");
  EXPECT_GT(stamp(), second) << "main's source counts too";
}

TEST_F(build_stamp_step, follows_source_date_epoch_of_the_build_and_a_fixed_stamp) {
  configure();
  build("env SOURCE_DATE_EPOCH=86400");
  // 86400 seconds is one day after the epoch, so midnight on the second of January 1970.
  EXPECT_EQ(stamp(), "1970-01-02-00:00:00");
  configure("-DFIXED=2031-02-03-04:05:06");
  // The fixed stamp wins although SOURCE_DATE_EPOCH is still set.
  build("env SOURCE_DATE_EPOCH=86400");
  EXPECT_EQ(stamp(), "2031-02-03-04:05:06");
  configure("-DFIXED=yesterday");
  // Builds through run rather than build(), which would count this expected failure as an error.
  const auto r = run("cmake --build " + binary());
  EXPECT_NE(r.status, 0) << "a stamp of another form stops the build";
  EXPECT_NE(r.output.find("KALDRION_BUILD_STAMP must have the form"), std::string::npos) << r.output;
}

}  // namespace
