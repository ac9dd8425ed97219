/*
 * Builds the update tests' surroundings: private namespaces, a bind mount of the build's test
 * authority over libcurl's CA bundle path, tmpfs folders, and an nginx child started by a script
 * that is polled until its ports accept connections. pause signals the nginx master and the
 * children /proc lists for it. The destructor continues them before nginx_ is reset.
 */
#include "support/update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <csignal>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/scratch_folder.h"

#include "support/e2e_harness.h"
#include "support/paths.h"
#include "update/update_check.h"

namespace test_support {

namespace {

bool takes_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::filesystem::path certificates() { return test_paths::build_dir() / "update_server"; }

}  // namespace

std::string curl_ca_bundle_path() {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return {};
  char* path = nullptr;
  std::string result;
  // A fresh handle reports libcurl's built-in bundle through CURLINFO_CAINFO; a null path leaves
  // result empty.
  if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) result = path;
  curl_easy_cleanup(handle);
  return result;
}

bool trust_only_test_authority() {
  const std::string bundle = curl_ca_bundle_path();
  // A bind mount needs its target to exist, so an unknown or unreadable bundle gives false before
  // any namespace is entered.
  if (bundle.empty() || ::access(bundle.c_str(), R_OK) != 0) return false;
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Nothing mounted here may reach the machine's own mount namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string authority = (certificates() / "ca.pem").string();
  // The file bind-mounted over the bundle path replaces what that path shows, in this namespace
  // only.
  return ::mount(authority.c_str(), bundle.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::optional<std::string> enter_update_test_namespaces() {
  if (!enter_private_network()) return "no private network namespace available (needs root or user namespaces)";
  if (!trust_only_test_authority()) return "no private mount namespace for the test trust store";
  return std::nullopt;
}

std::string digest_of(const std::string& bytes) {
  return sha256_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool mount_small_folder(const std::filesystem::path& folder, std::size_t bytes) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // bytes goes into the options as is, so 4096 gives "size=4096,mode=0700".
  return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

update_server::update_server(const scratch_dir& dir, int http_port, int https_port, const std::string& certificate,
                             const std::string& name)
    : root_(dir / name), www_(root_ / "www"), access_log_(root_ / "access.log"), http_port_(http_port),
      https_port_(https_port) {
  std::filesystem::create_directories(www_ / "updates");
  std::vector<std::string> argv = {(test_paths::source_dir() / "sim" / "update_server" / "start").string(),
                                   "--root", root_.string(), "--http-port", std::to_string(http_port)};
  // With https_port 0, the script gets no HTTPS arguments and only the HTTP port is waited for.
  if (https_port != 0) {
    argv.insert(argv.end(), {"--https-port", std::to_string(https_port), "--certificate",
                             (certificates() / (certificate + ".pem")).string(), "--key",
                             (certificates() / (certificate + ".key")).string()});
  }
  nginx_.emplace(argv, std::map<std::string, std::string>{}, root_ / "start.out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for at most 20 s and stops early if nginx exits. ready_ is set only when
  // every requested port accepts a connection.
  while (std::chrono::steady_clock::now() < deadline && nginx_->running()) {
    if (takes_connections(http_port) && (https_port == 0 || takes_connections(https_port))) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // For the log of the failed test: why nginx did not come up.
  std::cerr << "the update server stand-in did not start (" << (nginx_->running() ? "no connections" : "ended")
            << ")\n";
  for (const char* name : {"start.out", "error.log"}) {
    std::cerr << "--- " << name << "\n";
    for (const auto& line : read_lines(root_ / name)) std::cerr << line << "\n";
  }
}

update_server::~update_server() {
  // nginx is continued first, so a test that left it stopped does not leave its processes stopped
  // when nginx_ is reset.
  if (nginx_) pause(false);
  nginx_.reset();
}

void update_server::pause(bool stopped) {
  const pid_t master = nginx_->pid();
  std::vector<pid_t> processes = {master};
  std::istringstream children(read_file(std::filesystem::path("/proc") / std::to_string(master) / "task" /
                                        std::to_string(master) / "children"));
  // The children file lists pids separated by spaces; extraction runs until it fails at the end.
  for (pid_t worker = 0; children >> worker;) processes.push_back(worker);
  // Only the master and the children listed for it are signalled.
  for (const pid_t pid : processes) ::kill(pid, stopped ? SIGSTOP : SIGCONT);
}

std::string update_server::http_url(const std::string& path) const {
  return "http://localhost:" + std::to_string(http_port_) + path;
}

std::string update_server::https_url(const std::string& path) const {
  return "https://localhost:" + std::to_string(https_port_) + path;
}

}  // namespace test_support
