#pragma once
// The self-update hand-over by command-line words: "u" <target> makes the running copy replace
// the target and start it with "d" <own path>; "d" <file> removes the downloaded copy.
#include <chrono>
#include <string>
#include <vector>

enum update_arg_result : int {
  update_arg_none = 0,          // no hand-over word, or "d" handled: normal start
  update_arg_done = 1,          // "u": target replaced and started; end at once
  update_arg_copy_failed = 2,   // "u": the last attempt could not copy
  update_arg_start_failed = 3,  // "u": the last attempt copied but could not start the target
};

inline constexpr int update_copy_attempts = 5;
inline constexpr std::chrono::seconds update_copy_delay{1};     // before every attempt
inline constexpr std::chrono::seconds update_cleanup_delay{1};  // before the downloaded copy is removed

// Looks at the process's arguments as main receives them; returns update_arg_none when they hold
// no hand-over, else the outcome of the "u" replacement.
update_arg_result handle_update_arguments(int argc, const char* const* argv);

// Thread entry of the clean-up: waits update_cleanup_delay, then deletes the file once, and then
// its folder when that is the tool's own private temporary folder and now empty.
void remove_update_file(std::string path);

// Starts the program with the arguments without waiting; false when it could not be started.
bool run_program(const std::string& path, const std::vector<std::string>& arguments);

// Copies source over target; false when the copy failed (the target is then unchanged).
bool copy_file_overwrite(const std::string& source, const std::string& target);

// Full path of the running executable; empty on failure.
std::string executable_path();
