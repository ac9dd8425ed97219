#pragma once
// Where the tests find the source tree, the build tree and the programs built in it.
#include <filesystem>

namespace test_paths {
std::filesystem::path source_dir();
std::filesystem::path build_dir();
std::filesystem::path program(const char* name);  // build_dir()/bin/<name>
std::filesystem::path test_program(const char* name);  // build_dir()/tests/programs/<name>
}
