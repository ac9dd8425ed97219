#include "update/update_handover.h"

#include <exception>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

bool run_program(const std::string& path, const std::vector<std::string>& arguments) {
  return platform::run_program(path, arguments);
}

bool copy_file_overwrite(const std::string& source, const std::string& target) {
  return platform::copy_file_overwrite(source, target);
}

std::string executable_path() { return platform::executable_path(); }

void remove_update_file(std::string path) {
  std::this_thread::sleep_for(update_cleanup_delay);
  platform::delete_file(path);
  // A download into the tool's own mkdtemp folder leaves that folder empty: remove it too.
  platform::remove_own_temp_folder_if_empty(path);
}

namespace {

update_arg_result replace_target(const std::string& target) {
  const std::string self = executable_path();
  update_arg_result result = update_arg_copy_failed;
  for (int attempt = 0; attempt < update_copy_attempts; ++attempt) {
    std::this_thread::sleep_for(update_copy_delay);
    // The old process may still be running from the target: the copy then fails and is retried.
    if (self.empty() || !copy_file_overwrite(self, target)) {
      result = update_arg_copy_failed;
      continue;
    }
    if (run_program(target, {"d", self})) return update_arg_done;
    result = update_arg_start_failed;
  }
  return result;
}

}  // namespace

update_arg_result handle_update_arguments(int argc, const char* const* argv) {
  if (argc < 3 || argv == nullptr) return update_arg_none;
  const std::string_view word = argv[1];
  if (word == "u") return replace_target(argv[2]);
  if (word == "d") {
    try {
      std::thread(remove_update_file, std::string(argv[2])).detach();
    } catch (const std::exception&) {
      // Without the clean-up thread the file stays; the tool starts normally.
    }
  }
  return update_arg_none;
}
