// Protects where the client identity is read from, the sentence that names a missing or
// unreadable file, and that the credentials hand the handshake the configured certificate and
// key whatever the server asks for, leave no copy of the key in released memory, and fail with an
// exception (never a crash) when the files are gone or broken.
#include "connection/client_credentials.h"

#include <gtest/gtest.h>

#include <botan/x509cert.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/environment.h"
#include "support/paths.h"
#include "support/scratch_folder.h"

// Gives posix_spawn this process's environment, including the XDG_CONFIG_HOME the fixture set, so
// the probe finds the same identity files.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using test_support::environment_variable;

// Each test gets a new scratch folder with XDG_CONFIG_HOME pointing at it. folder is declared
// first, so it exists before config_home reads its path.
class client_identity : public ::testing::Test {
 protected:
  // fs::copy_file throws when the target already exists, which is why the case loop below removes
  // the folder before calling this again.
  void install_demo_identity() {
    fs::create_directories(folder / "kaldrion");
    fs::copy_file(test_paths::build_dir() / "demo" / "client-certificate.der", client_certificate_path());
    fs::copy_file(test_paths::build_dir() / "demo" / "client-key.der", client_key_path());
  }

  test_support::scratch_folder folder;
  environment_variable config_home{"XDG_CONFIG_HOME", folder.path().c_str()};
};

TEST_F(client_identity, folder_follows_xdg_config_home_else_home_config) {
  EXPECT_EQ(client_identity_folder(), folder.path() / "kaldrion");
  EXPECT_EQ(client_certificate_path(), folder.path() / "kaldrion" / "client-certificate.der");
  EXPECT_EQ(client_key_path(), folder.path() / "kaldrion" / "client-key.der");
  // With XDG_CONFIG_HOME unset, the folder comes from HOME plus .config.
  const environment_variable no_config("XDG_CONFIG_HOME", nullptr);
  const environment_variable home("HOME", "/home/someone");
  EXPECT_EQ(client_identity_folder(), fs::path("/home/someone/.config/kaldrion"));
}

TEST_F(client_identity, problem_is_empty_when_both_files_can_be_read) {
  install_demo_identity();
  EXPECT_EQ(client_identity_problem(), "");
}

TEST_F(client_identity, problem_names_the_missing_or_unreadable_file) {
  struct problem_case {
    const char* description;
    void (*break_identity)();
    fs::path (*named)();
    const char* says;
  };
  // The lambdas capture nothing, so they convert to the plain function pointers in problem_case.
  const problem_case cases[] = {
      {"certificate missing", [] { fs::remove(client_certificate_path()); }, client_certificate_path, "missing"},
      {"key missing", [] { fs::remove(client_key_path()); }, client_key_path, "missing"},
      {"key is a folder",
       [] {
         fs::remove(client_key_path());
         // The key path still exists, but as a folder it cannot be read as a file.
         fs::create_directory(client_key_path());
       },
       client_key_path, "cannot be read"},
      {"certificate empty", [] { test_support::write_file(client_certificate_path(), ""); }, client_certificate_path,
       "cannot be read"},
  };
  for (const auto& c : cases) {
    // Each case starts from an intact identity, so only one file is broken at a time.
    fs::remove_all(folder / "kaldrion");
    install_demo_identity();
    c.break_identity();
    const std::string problem = client_identity_problem();
    // The problem text must name the broken file's full path and also use the expected wording.
    EXPECT_NE(problem.find(c.named().string()), std::string::npos) << c.description << ": " << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.description << ": " << problem;
  }
}

// Nothing is installed, and with both files absent the certificate is the one named.
TEST_F(client_identity, problem_names_the_certificate_when_the_folder_is_missing) {
  const std::string problem = client_identity_problem();
  EXPECT_NE(problem.find(client_certificate_path().string()), std::string::npos) << problem;
}

TEST_F(client_identity, cert_chain_is_the_configured_certificate_whatever_is_asked) {
  install_demo_identity();
  Client_Credentials credentials;
  const Botan::X509_Certificate expected(client_certificate_path().string());
  // The empty list checks that the chain comes back even when the server names no key type.
  for (const auto& key_types : {std::vector<std::string>{"RSA"}, std::vector<std::string>{"ECDSA"},
                                std::vector<std::string>{}}) {
    const auto chain = credentials.cert_chain(key_types, {}, "tls-client", "localhost");
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], expected);
  }
}

TEST_F(client_identity, private_key_matches_the_certificate_and_is_loaded_at_every_call) {
  install_demo_identity();
  Client_Credentials credentials;
  const Botan::X509_Certificate certificate(client_certificate_path().string());
  const auto first = credentials.private_key_for(certificate, "tls-client", "localhost");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->algo_name(), "ECDSA");
  EXPECT_EQ(first->public_key_bits(), certificate.subject_public_key()->public_key_bits());
  const auto second = credentials.private_key_for(certificate, "tls-client", "localhost");
  // Different pointers show that each call loads the key afresh rather than returning a cached
  // object.
  EXPECT_NE(first.get(), second.get());
}

TEST_F(client_identity, no_released_memory_holds_the_key_or_the_pins) {
  install_demo_identity();
  std::string program = test_paths::test_program("key_residue_probe").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // The probe runs as its own process, so its watching of freed memory does not affect this test
  // binary. Its exit code carries the result.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 3 means the probe could not watch frees on this system, so the test is skipped
  // rather than failed.
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the probe cannot watch frees here (see its output)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a released block held the private key or a pin; 2: the key did not load";
}

TEST_F(client_identity, trusted_authorities_are_the_system_store) {
  Client_Credentials credentials;
  const auto stores = credentials.trusted_certificate_authorities("tls-client", "localhost");
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_NE(stores[0], nullptr);
}

// Everything written to stderr (descriptor 2) while it lives.
class captured_stderr {
 public:
  explicit captured_stderr(const fs::path& file) : file_(file) {
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stderr);
    saved_ = ::dup(2);
    // O_CLOEXEC stops the probe or any other spawned child from inheriting this descriptor.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~captured_stderr() { restore(); }
  std::string text() {
    // Restoring first flushes stderr and puts descriptor 2 back, so the file is complete before it
    // is read.
    restore();
    return test_support::read_file(file_);
  }

 private:
  void restore() {
    // saved_ is set to -1 after the first restore, so the destructor does nothing after text() has
    // run.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search restarts one past each hit, so overlapping hits count; for example, "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(client_identity, an_identity_file_that_does_not_parse_is_named_once_on_stderr) {
  install_demo_identity();
  const Botan::X509_Certificate certificate(client_certificate_path().string());
  const std::string key = test_support::read_file(client_key_path());
  Client_Credentials credentials;
  std::string said;
  {
    captured_stderr err(folder / "stderr");
    test_support::write_file(client_key_path(), key.substr(0, key.size() / 2));  // truncated
    // Three failed loads must still print the key's line only once.
    for (int attempt = 0; attempt < 3; ++attempt)  // as the session loop retries
      EXPECT_ANY_THROW(credentials.private_key_for(certificate, "tls-client", "localhost"));
    test_support::write_file(client_certificate_path(), "not a certificate");
    EXPECT_ANY_THROW(credentials.cert_chain({"ECDSA"}, {}, "tls-client", "localhost"));
    said = err.text();
  }
  const std::string key_line = "the client key file " + client_key_path().string() + " cannot be read: ";
  EXPECT_EQ(count_of(said, key_line), 1u) << said;
  // The next newline must come after the end of key_line, so a reason follows the colon.
  EXPECT_GT(said.find('\n', said.find(key_line)), said.find(key_line) + key_line.size()) << "with the reason: " << said;
  EXPECT_EQ(count_of(said, "the client certificate file " + client_certificate_path().string() + " cannot be read: "), 1u)
      << said;

  // Mended, then broken again: said again.
  test_support::write_file(client_key_path(), key);
  EXPECT_NE(credentials.private_key_for(certificate, "tls-client", "localhost"), nullptr);
  // This capture lives to the end of the test, and its text() call restores stderr before the file
  // is read.
  captured_stderr err(folder / "stderr-again");
  test_support::write_file(client_key_path(), key.substr(0, 10));
  EXPECT_ANY_THROW(credentials.private_key_for(certificate, "tls-client", "localhost"));
  EXPECT_EQ(count_of(err.text(), key_line), 1u);
}

TEST_F(client_identity, missing_or_broken_identity_throws_instead_of_crashing) {
  Client_Credentials credentials;
  // The fixture installed nothing yet, so both files are absent and the call must throw rather
  // than crash.
  EXPECT_ANY_THROW(credentials.cert_chain({"ECDSA"}, {}, "tls-client", "localhost"));
  install_demo_identity();
  const Botan::X509_Certificate certificate(client_certificate_path().string());
  test_support::write_file(client_key_path(), "not a key");
  EXPECT_ANY_THROW(credentials.private_key_for(certificate, "tls-client", "localhost"));
  test_support::write_file(client_certificate_path(), "not a certificate");
  EXPECT_ANY_THROW(credentials.cert_chain({"ECDSA"}, {}, "tls-client", "localhost"));
}

}  // namespace
