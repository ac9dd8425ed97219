#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {

namespace {

bool copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// A target may be replaced unless it is not a regular file, is the source itself, is being
// executed or cannot be written at all, as the copy with overwrite of other systems refuses such
// a file. A missing target is fine. The status of an existing target is kept in `existing`.
bool target_may_be_replaced(const std::string& target, const struct stat& source_status,
                            std::optional<struct stat>& existing) {
  struct stat target_status {};
  if (::stat(target.c_str(), &target_status) != 0) return errno == ENOENT;
  existing = target_status;
  if (!S_ISREG(target_status.st_mode)) return false;
  if (target_status.st_dev == source_status.st_dev && target_status.st_ino == source_status.st_ino) return false;
  // Opening for writing (without changing anything) fails with ETXTBSY while the file runs.
  const file_descriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return probe.valid();
}

// Gives the new file the permission bits and, where the user may set it, the group of the file it
// replaces, so an executable installed for every account stays usable by them; without a replaced
// file, the source's permission bits. Set-id bits are never carried onto a file of another owner.
bool take_mode(int file, const struct stat& source_status, const std::optional<struct stat>& replaced) {
  if (!replaced) return ::fchmod(file, source_status.st_mode & 0777) == 0;
  // A group the user is no member of is refused; the file then keeps the user's own group.
  if (::fchown(file, static_cast<uid_t>(-1), replaced->st_gid) != 0 && errno != EPERM) return false;
  return ::fchmod(file, replaced->st_mode & 0777) == 0;
}

bool is_private_folder(const char* path) {
  struct stat status {};
  return path != nullptr && path[0] == '/' && ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

constexpr std::string_view temp_folder_prefix = "kaldrion-";
constexpr std::size_t temp_folder_name_size = temp_folder_prefix.size() + 6;  // mkdtemp's XXXXXX

// Where temp_folder makes its own folder: $TMPDIR when absolute, else /tmp.
std::string temp_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  return (tmpdir != nullptr && tmpdir[0] == '/') ? tmpdir : "/tmp";
}

// A path without trailing slashes and without "." or ".." steps.
std::filesystem::path normal(const std::filesystem::path& path) {
  auto cleaned = path.lexically_normal();
  if (!cleaned.has_filename() && cleaned.has_parent_path() && cleaned != cleaned.root_path())
    cleaned = cleaned.parent_path();
  return cleaned;
}

}  // namespace

std::string executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string temp_folder() {
  static std::mutex mutex;
  static std::string made;  // the mkdtemp folder of this process, once made
  const std::lock_guard lock(mutex);

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (is_private_folder(runtime)) return with_slash(runtime);
  if (!made.empty() && is_private_folder(made.c_str())) return made;

  std::string pattern = with_slash(temp_base()) + std::string(temp_folder_prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  made = with_slash(pattern);
  return made;
}

bool remove_own_temp_folder_if_empty(const std::string& file) {
  const std::filesystem::path folder = normal(std::filesystem::path(file).parent_path());
  const std::string name = folder.filename().string();
  if (name.size() != temp_folder_name_size || name.rfind(temp_folder_prefix, 0) != 0) return false;
  if (normal(folder.parent_path()) != normal(temp_base())) return false;
  if (!is_private_folder(folder.c_str())) return false;
  // rmdir removes only an empty folder: anything else put there keeps it.
  return ::rmdir(folder.c_str()) == 0;
}

bool copy_file_overwrite(const std::string& source, const std::string& target) {
  const file_descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat source_status {};
  if (!from.valid() || ::fstat(from.get(), &source_status) != 0 || !S_ISREG(source_status.st_mode)) return false;
  std::optional<struct stat> replaced;
  if (!target_may_be_replaced(target, source_status, replaced)) return false;

  const std::filesystem::path target_path(target);
  const std::filesystem::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
  std::string temporary = (folder / ("." + target_path.filename().string() + ".XXXXXX")).string();
  const file_descriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!to.valid()) return false;

  const bool copied = copy_contents(from.get(), to.get()) && take_mode(to.get(), source_status, replaced) &&
                      ::fsync(to.get()) == 0;
  if (!copied || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool make_executable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && ::chmod(path.c_str(), (status.st_mode & 07777) | S_IXUSR) == 0;
}

}  // namespace platform
