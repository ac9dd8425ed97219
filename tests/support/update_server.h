#pragma once
// The update server stand-in (nginx through sim/update_server/start) for tests, and a trust store
// of the test's own: inside a private mount namespace the system's CA bundle path shows a bundle
// holding only the build's test authority, so libcurl verifies the stand-in's certificate exactly
// as it verifies a real server's. The machine's own trust store is never touched.
//
//   if (!enter_private_network() || !trust_only_test_authority()) GTEST_SKIP();
//   update_server server(dir, 41980, 41981);
//   write_file(server.www() / "updates/version.txt", "...");
//   http_get_to_string(server.https_url("/updates/version.txt"), &buffer);
#include <filesystem>
#include <optional>
#include <string>

#include "support/sim_harness.h"

namespace test_support {

// libcurl's built-in CA bundle path (where the system trust store lies); empty when unknown.
std::string curl_ca_bundle_path();

// Moves this process (and every child started later) into a private mount namespace in which the
// CA bundle path shows the build's test authority alone. Call after enter_private_network; false
// when the namespace or the bind mount cannot be had.
bool trust_only_test_authority();

// Enters the private network namespace and then the private trust store: nothing when both are
// had, else why the test cannot run on this machine (to skip it with).
std::optional<std::string> enter_update_test_namespaces();

// The SHA-256 of bytes in lowercase hex, as a version record carries it.
std::string digest_of(const std::string& bytes);

// Mounts a fresh tmpfs of the given size with mode 0700 on folder (inside the private mount
// namespace); false on failure.
bool mount_small_folder(const std::filesystem::path& folder, std::size_t bytes);

// nginx serving <dir>/<name>/www over plain HTTP on http_port and, when https_port is not 0, over
// HTTPS with the build's certificate `certificate` ("server": issued by the test authority,
// "stranger": self-issued). Waits until both ports take connections; stopped when destroyed.
class update_server {
 public:
  update_server(const scratch_dir& dir, int http_port, int https_port = 0,
                const std::string& certificate = "server", const std::string& name = "update");
  ~update_server();
  const std::filesystem::path& www() const { return www_; }
  const std::filesystem::path& access_log() const { return access_log_; }
  std::string http_url(const std::string& path) const;
  std::string https_url(const std::string& path) const;
  // Stops (true) or continues nginx and its workers: while stopped, requests wait unanswered.
  void pause(bool stopped);
  // Whether it started and both its ports take connections.
  bool ready() const { return ready_; }

 private:
  std::filesystem::path root_, www_, access_log_;
  int http_port_, https_port_;
  std::optional<child_process> nginx_;
  bool ready_ = false;
};

}  // namespace test_support
