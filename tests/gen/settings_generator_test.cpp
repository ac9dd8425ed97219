// Protects the build step that turns the settings into sources: values outside their limits stop
// the build with a message naming the setting, configured pins replace the demo certificate's, and
// every scrambled constant unscrambles to its text padded with zeros.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <botan/hex.h>
#include <botan/pkix_types.h>
#include <botan/x509cert.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "protocol/scrambled_strings.h"
#include "support/paths.h"
#include "support/scratch_folder.h"

// Declared for posix_spawn, which hands the test's own environment to the generator.
extern char** environ;

namespace {

using test_support::read_file;
using test_support::scratch_folder;
using test_support::write_file;

using settings = std::map<std::string, std::string>;

// Every value here is within its limits, so each bad case changes one setting of a run that
// succeeds; the website address holds a quote and a backslash to test escaping.
settings valid_settings() {
  settings values = {{"server_host", "server.example.com"},
                     {"pinned_server_name", "Real Server"},
                     {"pinned_server_fingerprint", "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01"},
                     {"website_url", "https://example.com/\"quoted\"\\path"},
                     {"support_mail_address", "help@example.com"},
                     {"about_maker_line", "Made by Marvek \xC2\xA9"},
                     {"version_record_url", "https://example.com/updates/version.txt"}};
  for (int code = 0; code < 8; ++code) values["notice_" + std::to_string(code)] = "Notice " + std::to_string(code);
  return values;
}

struct generator_run {
  int status = -1;
  std::string errors;
};

class settings_generator : public ::testing::Test {
 protected:
  // Values are hex-encoded in settings.in so quotes, backslashes and non-ASCII bytes survive the
  // name=value line format; the map writes them in name order.
  generator_run run(const settings& values) {
    std::string lines;
    for (const auto& [name, value] : values)
      lines += name + "=" + Botan::hex_encode(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()) + "\n";
    write_file(folder / "settings.in", lines);

    std::vector<std::string> words = {test_paths::build_dir().string() + "/gen/kaldrion_gen_settings",
                                      (folder / "settings.in").string(),
                                      (test_paths::build_dir() / "demo" / "server-certificate.der").string(),
                                      (folder / "out").string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The generator's standard error goes to the errors file, truncated on each run so it holds
    // only this run's messages.
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    generator_run result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // The status stays -1 when the spawn fails or the generator ends by a signal, so tests
      // expecting 0 or 1 then fail.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = read_file(folder / "errors");
    return result;
  }

  // The plain bytes of one generated constant: its bytes unscrambled with its key.
  std::string unscrambled(const std::string& symbol) {
    const std::string inc = read_file(folder / "out" / "scrambled_texts.inc");
    // Matches the constant's initializer: a brace list of decimal bytes, then a hexadecimal key
    // with a ULL suffix.
    const std::regex pattern(symbol + R"(\{\{([0-9,]+)\}, 0x([0-9a-f]+)ULL\})");
    std::smatch match;
    if (!std::regex_search(inc, match, pattern)) return "<missing>";
    std::vector<std::uint8_t> bytes;
    std::string list = match[1];
    for (std::size_t pos = 0; pos < list.size();) {
      const std::size_t comma = list.find(',', pos);
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(list.substr(pos, comma - pos))));
      // For the last byte find returns npos, so substr takes the rest of the list and the loop
      // ends.
      pos = comma == std::string::npos ? list.size() : comma + 1;
    }
    // Unscrambles in place with the parsed key; the zero padding stays, so the tests compare whole
    // padded sizes.
    xor_with_key64(bytes.data(), bytes.size(), std::stoull(match[2].str(), nullptr, 16));
    return std::string(bytes.begin(), bytes.end());
  }

  scratch_folder folder;
};

TEST_F(settings_generator, configured_texts_unscramble_to_themselves_padded_to_their_size) {
  ASSERT_EQ(run(valid_settings()).status, 0);
  // Padded sizes: 18 characters plus 4 zeros make 22 for the host, 11 plus 16 make 27 for the
  // server name, 8 plus 26 make 34 for the seventh notice.
  EXPECT_EQ(unscrambled("server_host_constant"), "server.example.com" + std::string(4, '\0'));
  EXPECT_EQ(unscrambled("pinned_server_name_constant"), "Real Server" + std::string(16, '\0'));
  EXPECT_EQ(unscrambled("notice_7_constant"), "Notice 7" + std::string(26, '\0'));
  const std::string inc = read_file(folder / "out" / "scrambled_texts.inc");
  EXPECT_NE(inc.find("pins_from_demo_certificate = false"), std::string::npos);
  // The host text may appear in the include only in scrambled form.
  EXPECT_EQ(inc.find("server.example.com"), std::string::npos);
  const std::string cpp = read_file(folder / "out" / "settings.cpp");
  EXPECT_NE(cpp.find(R"("https://example.com/\042quoted\042\134path")"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find(R"("mailto://help@example.com")"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find(R"("Made by Marvek \302\251")"), std::string::npos) << cpp;
}

TEST_F(settings_generator, empty_pins_come_from_the_demo_server_certificate) {
  settings values = valid_settings();
  values["pinned_server_name"] = "";
  values["pinned_server_fingerprint"] = "";
  ASSERT_EQ(run(values).status, 0);
  const Botan::X509_Certificate demo((test_paths::build_dir() / "demo" / "server-certificate.der").string());
  // c_str() cuts the text at its first zero, dropping the padding; the name is the last entry of
  // the certificate's subject and the fingerprint is Botan's SHA-1 text.
  EXPECT_EQ(unscrambled("pinned_server_name_constant").c_str(), demo.subject_dn().dn_info().back().second.value());
  EXPECT_EQ(unscrambled("pinned_server_fingerprint_constant").c_str(), demo.fingerprint("SHA-1"));
  EXPECT_NE(read_file(folder / "out" / "scrambled_texts.inc").find("pins_from_demo_certificate = true"),
            std::string::npos);
}

TEST_F(settings_generator, values_outside_their_limits_stop_the_build_naming_the_setting) {
  struct bad_case {
    const char* setting;
    std::string value;
    const char* named;
  };
  // Each value breaks one limit: an 18-character notice_0 beside the accepted 17, a host and a
  // name as long as their padded sizes, a lowercase fingerprint, a plain-http website, record
  // addresses on ftp, on http away from localhost or on a host only beginning with localhost, and
  // a mail address already carrying mailto:.
  const bad_case cases[] = {
      {"notice_0", std::string(18, 'x'), "notice_0"},
      {"notice_6", std::string(97, 'x'), "notice_6"},
      {"server_host", std::string(22, 'h'), "server_host"},
      {"server_host", "", "KALDRION_SERVER_HOST"},
      {"pinned_server_name", std::string(27, 'n'), "pinned_server_name"},
      {"pinned_server_fingerprint", "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01",
       "KALDRION_PINNED_SERVER_FINGERPRINT"},
      {"website_url", "http://example.com/", "KALDRION_WEBSITE_URL"},
      {"version_record_url", "ftp://example.com/version.txt", "KALDRION_VERSION_RECORD_URL"},
      {"version_record_url", "http://example.com/updates/version.txt", "KALDRION_VERSION_RECORD_URL"},
      {"version_record_url", "http://localhost.example.com/updates/version.txt", "KALDRION_VERSION_RECORD_URL"},
      {"support_mail_address", "mailto:help@example.com", "KALDRION_SUPPORT_MAIL_ADDRESS"},
  };
  // Each case starts again from the valid settings, so exactly one value is wrong and the exit
  // status must be exactly 1.
  for (const auto& c : cases) {
    settings values = valid_settings();
    values[c.setting] = c.value;
    const generator_run result = run(values);
    EXPECT_EQ(result.status, 1) << c.setting;
    EXPECT_NE(result.errors.find(c.named), std::string::npos) << c.setting << ": " << result.errors;
  }
  settings values = valid_settings();
  values["notice_0"] = std::string(17, 'x');  // exactly at the limit
  EXPECT_EQ(run(values).status, 0);
  // values still holds the 17-character notice; plain http passes here with localhost and a port,
  // whereas the two other http addresses above were refused.
  values["version_record_url"] = "http://localhost:41980/updates/version.txt";  // the demo stand-in
  EXPECT_EQ(run(values).status, 0);
}

}  // namespace
