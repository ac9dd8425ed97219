#pragma once
// Files: the running executable's path, the user's private temporary folder, copy and delete.
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe); empty on failure.
std::string executable_path();

// A folder private to the user (a directory owned by the user with mode 0700), ending in '/':
// $XDG_RUNTIME_DIR when it qualifies, else a folder made once per process with mkdtemp under
// $TMPDIR or /tmp. Empty on failure.
std::string temp_folder();

// Removes the folder holding `file` when it is a folder that temp_folder makes (named
// kaldrion-XXXXXX directly under $TMPDIR or /tmp, the user's own, mode 0700) and it is empty;
// $XDG_RUNTIME_DIR and every other folder stay. Returns true when the folder was removed.
bool remove_own_temp_folder_if_empty(const std::string& file);

// Copies source over target through a sibling temporary file and a rename. The new file keeps the
// replaced target's permission bits (rwx for owner, group and others) and, where the user may set
// it, its group; a target that did not exist gets the source's permission bits. Fails, leaving the
// target as it was, when the target is being executed (text file busy) or is the source itself.
// Returns false on any failure.
bool copy_file_overwrite(const std::string& source, const std::string& target);

// Removes the file; false when it could not be removed.
bool delete_file(const std::string& path);

// Adds execute permission for the owner; false on failure.
bool make_executable(const std::string& path);

}  // namespace platform
