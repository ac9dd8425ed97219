/*
 * Test paths come from KALDRION_SOURCE_DIR and KALDRION_BUILD_DIR, which must be defined when this
 * file is compiled. Program names are joined under bin or tests/programs of the build tree.
 */
#include "support/paths.h"

namespace test_paths {
std::filesystem::path source_dir() { return KALDRION_SOURCE_DIR; }
std::filesystem::path build_dir() { return KALDRION_BUILD_DIR; }
std::filesystem::path program(const char* name) { return build_dir() / "bin" / name; }
std::filesystem::path test_program(const char* name) { return build_dir() / "tests" / "programs" / name; }
}
