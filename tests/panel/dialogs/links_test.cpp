// Protects the links: which addresses go to the desktop's opener and exactly what it receives, the
// opener worker (the caller never waits for the opener, a full queue drops the new address), and
// the "Open Website" and "E-Mail support" buttons handing over exactly their settings and sending
// nothing to the server.
#include "panel/dialogs/links.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/control_panel.h"
#include "panel/dialogs/url_opener.h"
#include "panel/inverters/inverter_lists.h"
#include "protocol/settings.h"
#include "support/environment.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::read_file;
using test_support::write_file;

TEST(accepted_address, takes_the_three_prefixes_only_and_cuts_at_a_zero_byte) {
  struct address_case {
    std::string bytes;
    std::optional<std::string> handed_on;
  };
  const address_case cases[] = {
      {"http://example.com/", "http://example.com/"},
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      {"mailto://support@example.com", "mailto://support@example.com"},
      {"http://", "http://"},
      {"https://", "https://"},
      {"http:/", std::nullopt},
      {"http:/example.com", std::nullopt},
      {"https:/example.com", std::nullopt},
      {"", std::nullopt},
      {"HTTP://EXAMPLE.COM/", std::nullopt},
      {"Https://example.com/", std::nullopt},
      {"MAILTO://a@b.c", std::nullopt},
      {"mailto:support@example.com", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {" https://example.com/", std::nullopt},
      {"https://example.com/\0--evil"s, "https://example.com/"},
      {"http://\0"s, "http://"},
      {"http:/\0/x"s, std::nullopt},
  };
  // The size is passed explicitly so the zero bytes inside the literals count as data.
  for (const auto& c : cases) {
    EXPECT_EQ(accepted_address(c.bytes.data(), static_cast<std::uint16_t>(c.bytes.size())), c.handed_on)
        << c.bytes;
  }
  // Only the given length counts: the bytes need not end in a zero byte.
  const char longer[] = "https://example.com/more";
  EXPECT_EQ(accepted_address(longer, 8), "https://");
  EXPECT_EQ(accepted_address(longer, 7), std::nullopt);
}

// A fake xdg-open, first on PATH, that appends each argument to a record, one per line, and exits
// with the status in the file "status".
class opener_on_path : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes each argument on its own line, so the record shows how many arguments
    // arrived and their exact text.
    write_file(folder / "xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + record().string() +
                   "\"\nexit $(cat \"" + (folder / "status").string() + "\")\n");
    ::chmod((folder / "xdg-open").c_str(), 0755);
    // Status 0 makes the fake opener succeed until a test writes another value.
    write_file(folder / "status", "0");
  }
  fs::path record() const { return folder / "arguments"; }
  std::string recorded() const { return read_file(record()); }
  // Polls every 10 ms, for up to about 10 seconds, until the record matches.
  bool wait_for_record(const std::string& expected) const {
    for (int i = 0; i < 1000; ++i) {
      if (recorded() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  test_support::scratch_folder folder;
  // The scratch folder comes first on PATH, so its xdg-open is found before any installed one.
  test_support::environment_variable path{"PATH", (folder.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST_F(opener_on_path, open_url_hands_over_accepted_addresses_and_refuses_the_rest) {
  struct open_case {
    std::string bytes;
    bool result;
    std::string received;  // what the opener recorded for this call
  };
  // The first row holds a space, a semicolon and $(id), and it must arrive as one unchanged
  // argument, so nothing splits or expands the address. A refused address must not start the
  // opener at all.
  const open_case cases[] = {
      {"https://example.com/a b;$(id)", true, "https://example.com/a b;$(id)\n"},
      {"http://", true, "http://\n"},
      {"mailto://support@example.com", true, "mailto://support@example.com\n"},
      {"https://example.com/\0tail"s, true, "https://example.com/\n"},
      {"mailto:support@example.com", false, ""},
      {"HTTPS://example.com/", false, ""},
      {"", false, ""},
      {"/bin/sh", false, ""},
  };
  for (const auto& c : cases) {
    // Removing the record makes each row's check see only its own call.
    fs::remove(record());
    EXPECT_EQ(open_url(c.bytes.data(), static_cast<std::uint16_t>(c.bytes.size())), c.result) << c.bytes;
    EXPECT_EQ(recorded(), c.received) << c.bytes;
  }
  // A nonzero exit status from the opener makes open_url report failure even for an accepted
  // address.
  write_file(folder / "status", "3");
  EXPECT_FALSE(open_url("https://example.com/", 20)) << "an opener that fails";
}

TEST(url_opener, the_caller_does_not_wait_for_the_opener) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> opened;
  std::promise<void> first_started;
  bool started = false;
  {
    // The function records each address and then blocks until release, holding the worker inside
    // the first call. The 2 is the queue capacity the hand_over results below bear out.
    url_opener opener([&](const std::string& a) {
      {
        std::lock_guard lock(m);
        opened.push_back(a);
        if (!started) {
          started = true;
          first_started.set_value();
        }
      }
      released.wait();
    }, 2);
    EXPECT_TRUE(opener.hand_over("https://one/"));
    // Waiting here makes the count certain: "one" has left the queue, so "two" and "three" fill
    // both places and "four" finds it full.
    first_started.get_future().wait();  // the worker is inside the (blocked) opener now
    EXPECT_TRUE(opener.hand_over("https://two/")) << "returns although the opener is busy";
    EXPECT_TRUE(opener.hand_over("https://three/"));
    EXPECT_FALSE(opener.hand_over("https://four/")) << "a full queue drops the new address";
    release.set_value();
    // Waits up to about 5 seconds for the queued addresses to be opened after the release, reading
    // the list under the lock the worker uses.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(m);
        if (opened.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Addresses are opened in the order handed over, and the dropped one never is.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://one/", "https://two/", "https://three/"}));
}

class link_buttons : public opener_on_path {
 protected:
  void SetUp() override {
    opener_on_path::SetUp();
    ASSERT_TRUE(session.wait_active());
    create_serial_input();
    // The controls are built with all flags zero, yet both link buttons must be enabled.
    ui.v().content({make_controls(ui.view(), 0x00), window_background});
  }
  test_support::loopback_session session;
  test_support::panel_view ui;
};

TEST_F(link_buttons, hand_over_exactly_the_setting_and_send_nothing) {
  struct button_case {
    const char* text;
    const char* setting;
  };
  for (const auto& c : {button_case{"Open Website", website_url}, button_case{"E-Mail support", support_mail_url}}) {
    fs::remove(record());
    auto* b = ui.find(c.text);
    ASSERT_NE(b, nullptr) << c.text;
    ASSERT_TRUE(kit::headless::is_enabled(ui.v(), *b)) << c.text << " is enabled whatever the flags";
    ASSERT_TRUE(kit::headless::click(ui.v(), *b)) << c.text;
    EXPECT_TRUE(wait_for_record(std::string(c.setting) + "\n")) << c.text << ": " << recorded();
  }
  // Opening a link stays on the desktop, so no frame reaches the server.
  session.flush();
  EXPECT_TRUE(session.frames().empty());
}

}  // namespace
