// Protects the connection loop's pieces that need no dongle: the opening frames go out as the
// version report (253) then the serial (252); session_ready is released exactly once per pass;
// the data handler feeds the process-wide parser, which every session starts afresh; the alert
// text names a missing identity file.
#include "connection/connection_loop.h"

#include <gtest/gtest.h>

#include "connection/client_frames.h"
#include "connection/server_stream.h"
#include "connection/version_report.h"
#include "panel/inverter_lists.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"

namespace {

using test_support::bytes;

TEST(connection_loop, opening_frames_are_the_version_report_then_the_serial) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  send_opening_frames(L"D1234567890");
  const auto frames = session.frames();
  ASSERT_EQ(frames.size(), 2u);
  const std::string report = build_version_report();
  EXPECT_EQ(frames[0], build_client_frame(cmd_client_report, reinterpret_cast<const std::uint8_t*>(report.data()),
                                          static_cast<std::uint16_t>(report.size())));
  const std::string serial = "D1234567890";
  EXPECT_EQ(frames[1], build_client_frame(cmd_update_dongle, reinterpret_cast<const std::uint8_t*>(serial.data()),
                                          static_cast<std::uint16_t>(serial.size())));
}

TEST(connection_loop, unreadable_serial_goes_out_as_an_empty_payload) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  const wchar_t zero_filled[dongle_serial_length] = {};
  send_opening_frames(zero_filled);
  const auto frames = session.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], (bytes{0x01, 0xFC, 0x00, 0x00}));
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

}  // namespace
