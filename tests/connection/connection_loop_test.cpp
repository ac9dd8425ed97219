// Protects the connection loop: the opening frames go out as the version report (253) then the
// serial (252); session_ready is released exactly once per pass; the tool waits the whole poll
// interval before each look for the dongle; the data handler feeds the process-wide parser, which
// every session starts afresh. And the whole flow a user sees, with the
// stand-in server and dongle in a private network namespace: waiting, connecting, controls, the
// waiting text after an unplug, "Error connecting to the server!" until OK then a retry, the
// missing identity file named in that alert without a connection attempt, the updating text.
#include "connection/connection_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>

#include "protocol/client_frames.h"
#include "protocol/server_stream.h"
#include "protocol/version_report.h"
#include "panel/inverters/inverter_lists.h"
#include "support/counting_channel.h"
#include "support/panel_fixture.h"
#include "support/paths.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes frame_of(std::uint8_t code, const std::string& payload) {
  return build_client_frame(code, reinterpret_cast<const std::uint8_t*>(payload.data()),
                            static_cast<std::uint16_t>(payload.size()));
}

TEST(connection_loop, opening_frames_are_the_version_report_then_the_serial_read_after_it) {
  test_support::counting_channel channel(true);
  session_gate gate;
  std::size_t sent_before_serial_read = 99;
  open_session(gate, [&](wchar_t* into, std::size_t size) {
    sent_before_serial_read = channel.sent().size();
    EXPECT_FALSE(gate.session_ready.try_acquire()) << "the reader still waits while the serial is read";
    std::wcsncpy(into, L"D1234567890", size);
  });
  EXPECT_EQ(sent_before_serial_read, 1u) << "the version report goes out before the serial is read";
  EXPECT_EQ(channel.sent(), (std::vector<bytes>{frame_of(cmd_client_report, build_version_report()),
                                                frame_of(cmd_update_dongle, "D1234567890")}));
  EXPECT_TRUE(gate.session_ready.try_acquire()) << "then the reader is let go";
}

TEST(connection_loop, unreadable_serial_goes_out_as_an_empty_payload) {
  test_support::counting_channel channel(true);
  session_gate gate;
  open_session(gate, [](wchar_t*, std::size_t) {});  // a failed read writes nothing
  const auto sent = channel.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (bytes{0x01, 0xFC, 0x00, 0x00}));
}

TEST(connection_loop, a_serial_filling_the_whole_buffer_is_cut_to_16_characters) {
  test_support::counting_channel channel(true);
  session_gate gate;
  open_session(gate, [](wchar_t* into, std::size_t size) { std::wmemset(into, L'K', size); });
  const auto sent = channel.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], frame_of(cmd_update_dongle, std::string(16, 'K')));
}

TEST(connection_loop, session_ready_is_released_once_per_pass) {
  session_gate gate;
  EXPECT_FALSE(gate.session_ready.try_acquire());
  gate.release();
  gate.release();  // the loop's release after an activated session does nothing more
  EXPECT_TRUE(gate.session_ready.try_acquire());
  EXPECT_FALSE(gate.session_ready.try_acquire());
}

TEST(connection_loop, connect_error_text_names_the_identity_problem) {
  EXPECT_EQ(connect_error_text(""), "Error connecting to the server!");
  EXPECT_EQ(connect_error_text("The client key file /x/client-key.der is missing."),
            "Error connecting to the server!\n\nThe client key file /x/client-key.der is missing.");
}

TEST(connection_loop, data_handler_feeds_the_parser_and_a_new_session_starts_afresh) {
  test_support::panel_view ui;
  dongle_updating = false;
  reset_server_stream();
  const bytes status_on{0x00, 0x09, 0x00, 0x01, 0x01};
  // The frame arrives in two chunks, as TLS records may cut it.
  on_server_data(nullptr, ui.view(), std::span(status_on).first(2));
  on_server_data(nullptr, ui.view(), std::span(status_on).subspan(2));
  on_server_data(nullptr, ui.view(), bytes(15, 0));
  EXPECT_TRUE(dongle_updating);
  // A session ends in the middle of a frame; the next one starts at a dest byte.
  on_server_data(nullptr, ui.view(), bytes{0x00, 0x09, 0x00});
  reset_server_stream();
  bytes status_off{0x00, 0x09, 0x00, 0x01, 0x00};
  status_off.resize(20, 0);
  on_server_data(nullptr, ui.view(), status_off);
  EXPECT_FALSE(dongle_updating);
}

TEST(connection_loop, the_tool_waits_the_whole_poll_interval_before_each_look_for_the_dongle) {
  // What the tool, these tests and the helper programs link; only the test build of the executable
  // for long runs of sessions links a shorter wait.
  EXPECT_EQ(dongle_poll_wait, std::chrono::milliseconds(500));
}

struct flow {
  std::vector<std::string> seen;    // the probe's screens, alerts and "controls", in order
  std::vector<std::string> server;  // the stand-in server's log
  std::string missed;               // each state the scenario waited for in vain, one a line
};

flow run_flow(const std::string& scenario) {
  const auto script = test_paths::source_dir() / "tests" / "connection" / "connection_loop_flow.sh";
  const std::string command = script.string() + " " + test_paths::build_dir().string() + " " + scenario + " 2>&1";
  flow out;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind("probe ", 0) == 0) out.seen.push_back(text.substr(6));
    if (text.rfind("server ", 0) == 0) out.server.push_back(text.substr(7));
    if (text.rfind("missed ", 0) == 0) out.missed += "never came: " + text.substr(7) + "\n";
  }
  return out;
}

std::ptrdiff_t first_index(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Whether `wanted` appears in `seen` in this order (other lines may come between).
bool in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const auto& line : seen)
    if (next < wanted.size() && line == wanted[next]) ++next;
  return next == wanted.size();
}

TEST(connection_loop_flow, plugged_dongle_connects_shows_controls_and_unplug_returns_to_waiting) {
  const auto f = run_flow("normal");
  ASSERT_FALSE(f.seen.empty()) << "the probe did not run";
  EXPECT_EQ(f.missed, "") << joined(f.seen);
  EXPECT_EQ(f.seen.front(), "screen Please connect your Dongle.") << joined(f.seen);
  EXPECT_TRUE(in_order(f.seen, {"screen Please connect your Dongle.", "screen Connecting to server...", "controls",
                                "screen Please connect your Dongle."}))
      << joined(f.seen);
  const auto report = first_index(f.server, "client 253 ");
  const auto serial = first_index(f.server, "client 252 4b4430303030303030303031");
  const auto first_report = first_index(f.server, "dongle ");
  ASSERT_GE(report, 0) << joined(f.server);
  EXPECT_GT(serial, report) << "the serial follows the version report";
  ASSERT_GT(first_report, serial) << "dongle reports only after the opening frames";
  // The stand-in dongle's reports carry 12 data bytes: 3 + 16 bytes on the wire.
  EXPECT_EQ(f.server[static_cast<std::size_t>(first_report)].size(), std::string("dongle ").size() + 2 * 19);
  EXPECT_GE(first_index(f.server, "closed"), 0) << "the unplug closed the session";
}

TEST(connection_loop_flow, unreachable_server_alerts_until_ok_then_tries_again) {
  const auto f = run_flow("no_server");
  EXPECT_EQ(f.missed, "") << joined(f.seen);
  EXPECT_TRUE(in_order(f.seen, {"screen Connecting to server...", "alert Error connecting to the server!",
                                "screen Please connect your Dongle.", "screen Connecting to server...",
                                "alert Error connecting to the server!"}))
      << "after OK the loop starts over\n" << joined(f.seen);
  EXPECT_EQ(first_index(f.seen, "controls"), -1) << joined(f.seen);
}

TEST(connection_loop_flow, missing_identity_is_named_in_the_alert_without_connecting) {
  const auto f = run_flow("no_identity");
  EXPECT_EQ(f.missed, "") << joined(f.seen);
  const auto alert = first_index(f.seen, "alert ");
  ASSERT_GE(alert, 0) << joined(f.seen);
  const std::string& text = f.seen[static_cast<std::size_t>(alert)];
  EXPECT_EQ(text.rfind("alert Error connecting to the server!\\n\\nThe client certificate file ", 0), 0u) << text;
  EXPECT_NE(text.find("client-certificate.der is missing."), std::string::npos) << text;
  EXPECT_GE(std::count(f.seen.begin(), f.seen.end(), text), 2) << "asked again after OK\n" << joined(f.seen);
  EXPECT_EQ(first_index(f.server, "connect"), -1) << "no connection was attempted";
}

TEST(connection_loop_flow, announced_dongle_update_selects_the_updating_text) {
  const auto f = run_flow("updating");
  EXPECT_EQ(f.missed, "") << joined(f.seen);
  EXPECT_TRUE(in_order(f.seen, {"controls", "screen Your dongle is updating. Do not disconnect it."}))
      << joined(f.seen);
}

}  // namespace
