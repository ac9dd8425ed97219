/*
 * Drives the openssl command-line tool for tests. run_openssl runs one command inside a folder and
 * appends its output to openssl.log there. openssl_workshop makes a temporary folder with a
 * minimal CA configuration and creates P-256 keys and certificates in it. openssl_server runs
 * s_server on a free loopback port until it is stopped. A workshop must outlive the certificates
 * and servers made from it, because their files and logs live in its folder, which its destructor
 * removes. The certificate methods ignore each command's result and report failure only through
 * finish().
 */
#include "support/openssl_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// A missing or unreadable file yields an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pointers point into the strings of arguments, which must outlive the returned vector and
// stay unchanged; the final nullptr ends the list as exec expects.
std::vector<char*> argv_of(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// True once a socket listens on 127.0.0.1:port (state 0A in /proc/net/tcp).
bool wait_listening(int port, int timeout_ms) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream table(read_file("/proc/net/tcp"));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      // The columns are slot, local address, remote address and state; state 0A is LISTEN.
      fields >> slot >> local >> remote >> state;
      if (local == wanted && state == "0A") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Returns openssl's exit status, or −1 when it could not be spawned or waited for, or did not exit
// normally.
int run_openssl(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  std::vector<std::string> all{"openssl"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  auto argv = argv_of(all);
  const std::string log = (folder / "openssl.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative file names in the arguments resolve inside folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output is appended, so every command's output builds up in one log; stderr is then duplicated
  // onto it.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

openssl_workshop::openssl_workshop() {
  // mkdtemp replaces the trailing Xs in place and creates the directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "kaldrion-openssl-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // The CA section serves openssl ca on the self-signed path with a policy that only makes fields
  // optional; v3_ca marks issuers and v3_leaf marks end certificates.
  std::ofstream(folder_ / "ca.cnf") << "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\n"
                                       "new_certs_dir = .\nserial = serial\ndefault_md = sha256\n"
                                       "policy = p\nunique_subject = no\n[p]\n"
                                       "countryName = optional\norganizationName = optional\n"
                                       "commonName = optional\n"
                                       "[v3_ca]\nbasicConstraints = critical,CA:TRUE\n"
                                       "keyUsage = keyCertSign,cRLSign\n"
                                       "[v3_leaf]\nbasicConstraints = CA:FALSE\n";
  // An empty index.txt and a serial file form the database that openssl ca requires.
  std::ofstream(folder_ / "index.txt");
  std::ofstream(folder_ / "serial") << "1000\n";
}

openssl_workshop::~openssl_workshop() {
  std::error_code ignored;
  // Errors are swallowed so that destruction never throws.
  std::filesystem::remove_all(folder_, ignored);
}

made_certificate openssl_workshop::finish(const std::string& name) {
  const auto print = folder_ / (name + ".sha1");
  // The fingerprint goes to name.sha1 because stdout goes to openssl.log.
  run_openssl({"x509", "-in", name + ".pem", "-noout", "-fingerprint", "-sha1", "-out", name + ".sha1"},
              folder_);
  std::string line = read_file(print);
  const auto equals = line.find('=');
  // Keeps what follows the '=', for example the colon-separated hex after "SHA1 Fingerprint=".
  std::string fingerprint = equals == std::string::npos ? "" : line.substr(equals + 1);
  while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
    fingerprint.pop_back();
  // Twenty bytes written as hex pairs joined by colons make 40 + 19 = 59 characters; any other
  // length means an earlier step made no certificate.
  if (fingerprint.size() != 59) throw std::runtime_error("openssl made no certificate " + name);
  return {folder_ / (name + ".pem"), folder_ / (name + ".key"), fingerprint};
}

made_certificate openssl_workshop::self_signed(const std::string& name, const std::string& subject,
                                               const std::string& start, const std::string& end) {
  run_openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key"},
              folder_);
  // An empty start gives a plain one-year req -x509 certificate. Otherwise openssl ca self-signs a
  // request with exactly the given start and end dates, as a non-CA leaf.
  if (start.empty()) {
    run_openssl({"req", "-utf8", "-x509", "-new", "-key", name + ".key", "-subj", subject, "-days", "365",
                 "-out", name + ".pem"},
                folder_);
  } else {
    run_openssl({"req", "-utf8", "-new", "-key", name + ".key", "-subj", subject, "-out", name + ".csr"}, folder_);
    run_openssl({"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", name + ".key", "-in",
                 name + ".csr", "-out", name + ".pem", "-startdate", start, "-enddate", end, "-notext",
                 "-preserveDN", "-extensions", "v3_leaf"},
                folder_);
  }
  return finish(name);
}

made_certificate openssl_workshop::signed_by(const std::string& name, const std::string& subject,
                                             const made_certificate& issuer, bool ca) {
  run_openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key"},
              folder_);
  run_openssl({"req", "-utf8", "-new", "-key", name + ".key", "-subj", subject, "-out", name + ".csr"}, folder_);
  // Each certificate takes the next serial_, so certificates from one workshop don't share a
  // serial.
  std::vector<std::string> arguments{"x509", "-req", "-in", name + ".csr", "-CA", issuer.certificate.string(),
                                     "-CAkey", issuer.key.string(), "-set_serial",
                                     std::to_string(++serial_), "-days", "365", "-out", name + ".pem"};
  // Adds the v3_ca extensions so that the result can sign further certificates.
  if (ca) arguments.insert(arguments.end(), {"-extfile", "ca.cnf", "-extensions", "v3_ca"});
  run_openssl(arguments, folder_);
  return finish(name);
}

// Binding port 0 lets the kernel choose a free port, which is read back before the socket is
// closed. The port is free only at that moment, which is why openssl_server tries again when
// nothing ends up listening.
int free_loopback_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

openssl_server::openssl_server(const openssl_workshop& workshop, const made_certificate& certificate,
                               const std::vector<std::string>& extra) {
  ::signal(SIGPIPE, SIG_IGN);  // a server that has exited must not end the test with SIGPIPE
  // Numbers the logs so that several servers in one workshop don't overwrite each other's log.
  static int instance = 0;
  log_ = workshop.folder() / ("s_server-" + std::to_string(++instance) + ".log");
  // Makes up to five attempts, each on a new port, and stop() first ends the previous attempt's
  // process and pipe. If none listens, the constructor returns without throwing.
  for (int attempt = 0; attempt < 5 && !listening_; ++attempt) {
    stop();
    port_ = free_loopback_port();
    std::vector<std::string> all{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                 "-cert", certificate.certificate.string(), "-key", certificate.key.string()};
    all.insert(all.end(), extra.begin(), extra.end());
    auto argv = argv_of(all);
    int in_pipe[2];
    // The pipe becomes s_server's stdin, through which type() sends text.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("openssl s_server could not start");
    }
    // Waits up to 5 s for the port to appear as listening.
    listening_ = wait_listening(port_, 5000);
  }
}

openssl_server::~openssl_server() { stop(); }

void openssl_server::stop() {
  // Closes stdin, then kills and reaps the process so no zombie remains; a second call finds
  // nothing left to do.
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

void openssl_server::type(const std::string& text) {
  // Nothing is written once stop() has run, and the write's result is ignored.
  if (stdin_fd_ >= 0) [[maybe_unused]] auto written = ::write(stdin_fd_, text.data(), text.size());
}

std::string openssl_server::output() const { return read_file(log_); }

// Rereads the whole log every 20 ms until text appears or timeout_ms has passed.
bool openssl_server::wait_for_output(const std::string& text, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace test_support
