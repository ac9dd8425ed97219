// Protects the file stand-ins: the executable's own path, a temporary folder private to the user,
// a copy that replaces its target whole or not at all (refusing a running executable as other
// systems do) and keeps the replaced file's permission bits and group, and delete.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/environment.h"
#include "support/paths.h"
#include "support/scratch_folder.h"

// Declared for posix_spawn, which hands the test's own environment to the spawned copy of sleep in
// the running-executable test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::environment_variable;
using test_support::read_file;
using test_support::scratch_folder;
using test_support::write_file;

// Directory iteration order is unspecified, so the names are sorted before tests compare them with
// a fixed list; an extra entry in that list would be a temporary file the copy left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Masks with 07777 so set-id and sticky bits stay visible next to the permission bits; a failed
// stat is recorded as a non-fatal failure, and the zeroed status then yields 0.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(executable_path, is_the_running_test_program) {
  // fs::canonical resolves symlinks and relative parts, so executable_path must return the fully
  // resolved path of the test binary.
  EXPECT_EQ(fs::path(platform::executable_path()), fs::canonical(test_paths::program("kaldrion_tests")));
}

TEST(temp_folder, uses_xdg_runtime_dir_only_when_private_to_the_user) {
  scratch_folder base;
  const fs::path private_dir = base / "private";
  const fs::path shared_dir = base / "shared";
  fs::create_directory(private_dir);
  fs::create_directory(shared_dir);
  ::chmod(private_dir.c_str(), 0700);
  ::chmod(shared_dir.c_str(), 01777);
  // TMPDIR points into the scratch folder so any fallback folder is made there and its place can
  // be checked.
  const environment_variable tmpdir("TMPDIR", base.path().c_str());

  {
    const environment_variable runtime("XDG_RUNTIME_DIR", private_dir.c_str());
    EXPECT_EQ(platform::temp_folder(), private_dir.string() + "/");
  }
  // Each value must be passed over: a world-writable sticky folder, a relative path, an empty
  // string and a null value.
  for (const char* unsuitable : {shared_dir.c_str(), "relative/dir", "", static_cast<const char*>(nullptr)}) {
    const environment_variable runtime("XDG_RUNTIME_DIR", unsuitable);
    const std::string folder = platform::temp_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // For a folder "base/abc/", parent_path gives "base/abc" because the trailing slash leaves an
    // empty file name, and the next parent_path gives base; so the fallback is a direct child of
    // TMPDIR.
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), base.path()) << folder;
    EXPECT_NE(fs::path(folder).parent_path(), shared_dir);
    struct stat status {};
    // lstat rather than stat, so a symlink standing where the folder should be fails the S_ISDIR
    // check instead of being followed.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A second call with the same environment must return the identical string, not create another
    // folder.
    EXPECT_EQ(platform::temp_folder(), folder);  // made once per process
  }
}

TEST(copy_file_overwrite, creates_a_missing_target_with_the_source_bytes_and_mode) {
  scratch_folder folder;
  // The length-taking constructor keeps the embedded NUL, so a copy that stopped at the first zero
  // byte would fail the comparison.
  write_file(folder / "source", std::string("new\0bytes", 9));
  ::chmod((folder / "source").c_str(), 0751);
  ASSERT_TRUE(platform::copy_file_overwrite((folder / "source").string(), (folder / "target").string()));
  EXPECT_EQ(read_file(folder / "target"), std::string("new\0bytes", 9));
  EXPECT_EQ(mode_of(folder / "target"), 0751u);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"source", "target"}));  // no temporary left
}

// The private 0700 download replaces an installed executable: the installed file keeps its own
// permission bits and group, so other accounts can still run it.
TEST(copy_file_overwrite, replaces_the_target_keeping_its_permission_bits_and_group) {
  // Only root can chown a file to a group it is not a member of, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "setting another group on the target needs root";
  scratch_folder folder;
  write_file(folder / "source", std::string("new\0bytes", 9));
  ::chmod((folder / "source").c_str(), 0700);
  constexpr gid_t other_group = 4242;
  // With 04755 the expected mode is 04755 & 0777 = 0755: the set-user-id bit is dropped while the
  // rest is kept.
  for (const unsigned mode : {0755u, 0750u, 0700u, 0644u, 04755u}) {
    SCOPED_TRACE(mode);
    // The target is rewritten each round with content longer than the source, so a copy that
    // overwrote in place without truncating would leave trailing bytes.
    write_file(folder / "target", "an older and longer content");
    // A uid of -1 leaves the owner unchanged and sets only the group.
    ASSERT_EQ(::chown((folder / "target").c_str(), static_cast<uid_t>(-1), other_group), 0);
    ASSERT_EQ(::chmod((folder / "target").c_str(), mode), 0);
    ASSERT_TRUE(platform::copy_file_overwrite((folder / "source").string(), (folder / "target").string()));
    EXPECT_EQ(read_file(folder / "target"), std::string("new\0bytes", 9));
    EXPECT_EQ(mode_of(folder / "target"), mode & 0777u) << "set-id bits are not carried over";
    struct stat status {};
    ASSERT_EQ(::stat((folder / "target").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, other_group);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"source", "target"}));
  }
}

// A user who may not give the new file the replaced one's group still replaces it, with the
// replaced permission bits and the user's own group.
TEST(copy_file_overwrite, replaces_the_target_when_its_group_cannot_be_set) {
  if (::geteuid() != 0) GTEST_SKIP() << "an account without that group needs root to be had";
  scratch_folder folder;
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  constexpr gid_t foreign_group = 4242;
  const fs::path shared = folder / "shared";
  fs::create_directory(shared);
  ::chmod(folder.path().c_str(), 0755);
  ::chown(shared.c_str(), nobody, nogroup);
  write_file(shared / "source", "new");
  write_file(shared / "target", "old");
  ASSERT_EQ(::chown((shared / "source").c_str(), nobody, nogroup), 0);
  // The target carries a group nobody is not in, so the child's attempt to give the new file that
  // group fails.
  ASSERT_EQ(::chown((shared / "target").c_str(), nobody, foreign_group), 0);
  ASSERT_EQ(::chmod((shared / "target").c_str(), 0750), 0);
  // EXPECT_EXIT runs the block in a separate process, so the test process keeps root.
  // Supplementary groups and gid are dropped before uid, because after setuid the process can no
  // longer change them; exit 0 means both the drop and the copy succeeded.
  EXPECT_EXIT(
      {
        const gid_t groups[] = {nogroup};
        const bool dropped = ::setgroups(1, groups) == 0 && ::setgid(nogroup) == 0 && ::setuid(nobody) == 0;
        std::exit(dropped && platform::copy_file_overwrite((shared / "source").string(), (shared / "target").string())
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(shared / "target"), "new");
  EXPECT_EQ(mode_of(shared / "target"), 0750u);
  struct stat status {};
  ASSERT_EQ(::stat((shared / "target").c_str(), &status), 0);
  // The replacement ends up with the child's own group, nogroup, not foreign_group.
  EXPECT_EQ(status.st_gid, nogroup);
}

TEST(copy_file_overwrite, fails_and_leaves_the_target_for_a_missing_source_folder_or_odd_target) {
  scratch_folder folder;
  write_file(folder / "target", "kept");
  write_file(folder / "source", "new");
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "missing").string(), (folder / "target").string()));
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "source").string(), (folder / "no-such-dir" / "t").string()));
  // The scratch folder itself is passed as the source.
  EXPECT_FALSE(platform::copy_file_overwrite(folder.path().string(), (folder / "target").string()));  // a folder
  EXPECT_EQ(read_file(folder / "target"), "kept");
  fs::create_directory(folder / "folder target");
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "source").string(), (folder / "folder target").string()));
  // Opening a fifo for writing with no reader blocks, so the copy must reject a target that is not
  // a regular file before writing to it.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);  // must neither block nor be replaced
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "source").string(), (folder / "fifo").string()));
  // The fifo and the folder target remain as they were, and no temporary file was left by any
  // failed call.
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"fifo", "folder target", "source", "target"}));
}

TEST(copy_file_overwrite, refuses_to_copy_a_file_onto_itself) {
  scratch_folder folder;
  write_file(folder / "same", "content");
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "same").string(), (folder / "same").string()));
  // A hard link is a different path to the same file, so refusing it needs a comparison of file
  // identity, not of path strings.
  fs::create_hard_link(folder / "same", folder / "link");
  EXPECT_FALSE(platform::copy_file_overwrite((folder / "same").string(), (folder / "link").string()));
  EXPECT_EQ(read_file(folder / "same"), "content");
}

TEST(copy_file_overwrite, refuses_a_running_executable_until_it_has_ended) {
  scratch_folder folder;
  const fs::path busy = folder / "busy program";
  // The test runs its own copy of sleep so the busy file is one it may replace.
  fs::copy_file("/bin/sleep", busy);
  const std::string original = read_file(busy);
  write_file(folder / "source", "replacement");

  pid_t pid = 0;
  std::string program = busy.string();
  std::string seconds = "30";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  // posix_spawn returns an error number directly instead of setting errno; 0 means the child was
  // started.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // Wait until the child has really executed the file (its exe link names it).
  for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != busy; ++i) ::usleep(10000);

  EXPECT_FALSE(platform::copy_file_overwrite((folder / "source").string(), busy.string()));
  EXPECT_EQ(read_file(busy), original);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Once waitpid has reaped the killed child, nothing is executing the file and the same copy
  // succeeds.
  EXPECT_TRUE(platform::copy_file_overwrite((folder / "source").string(), busy.string()));
  EXPECT_EQ(read_file(busy), "replacement");
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"busy program", "source"}));
}

TEST(delete_file, removes_a_file_and_reports_a_missing_one) {
  scratch_folder folder;
  write_file(folder / "file", "x");
  EXPECT_TRUE(platform::delete_file((folder / "file").string()));
  EXPECT_FALSE(fs::exists(folder / "file"));
  EXPECT_FALSE(platform::delete_file((folder / "file").string()));
}

// From 0600 only the owner execute bit (0100) is added, giving 0700; group and other bits stay
// clear.
TEST(make_executable, adds_execute_permission_for_the_owner) {
  scratch_folder folder;
  write_file(folder / "download", "#!/bin/sh\n");
  ::chmod((folder / "download").c_str(), 0600);
  EXPECT_TRUE(platform::make_executable((folder / "download").string()));
  EXPECT_EQ(mode_of(folder / "download"), 0700u);
  EXPECT_FALSE(platform::make_executable((folder / "missing").string()));
}

}  // namespace
