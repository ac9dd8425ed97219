#pragma once
// Running one test again in a child process with a mount namespace of its own, where chosen files
// or folders are bind-mounted over system paths (an empty certificate folder over /etc/ssl/certs,
// a hosts file over /etc/hosts). The machine's own files are never changed.
//
//   TEST(suite, name) {
//     if (!test_support::inside_private_mounts()) {
//       test_support::expect_passes_in_private_mounts({{scratch / "hosts", "/etc/hosts"}});
//       return;
//     }
//     ... the test proper, seeing the private files ...
//   }
#include <filesystem>
#include <optional>
#include <vector>

namespace test_support {

struct bind_mount {
  std::filesystem::path source;
  std::filesystem::path target;
  bool no_exec = false;  // nothing on the target can be executed
};

// Whether this process is such a child.
bool inside_private_mounts();

// Runs the current test in a child with the binds in place. The child's exit status (0: the test
// passed there), or nothing when this machine gives no mount namespace (not privileged).
std::optional<int> rerun_in_private_mounts(const std::vector<bind_mount>& binds);

// rerun_in_private_mounts, failing the current test unless the child passed; skips it where no
// mount namespace can be made.
void expect_passes_in_private_mounts(const std::vector<bind_mount>& binds);

}  // namespace test_support
