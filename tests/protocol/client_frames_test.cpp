// Protects the client frame layout (origin byte, command, big-endian length, zero padding to 16)
// and the sending rule: one frame per send, dropped while no session is active.
#include "protocol/client_frames.h"

#include <gtest/gtest.h>

#include <botan/tls_client.h>

#include <numeric>
#include <thread>

#include "connection/tls_session.h"
#include "support/counting_channel.h"
#include "support/loopback_session.h"

namespace {

using test_support::bytes;

// Builds n bytes counting up from 1 and wrapping past 255, so a shifted or dropped byte shows up
// in a comparison.
bytes payload_of(std::size_t n) {
  bytes payload(n);
  std::iota(payload.begin(), payload.end(), std::uint8_t{1});
  return payload;
}

// A frame is 4 header bytes plus the payload padded up to a multiple of 16, and an empty payload
// adds nothing. For N = 17 the payload pads to 32 and the frame is 36 bytes; for N = 65521 it pads
// to 65536, giving 65540.
TEST(client_frames, frame_size_is_four_plus_payload_rounded_up_to_sixteen) {
  struct size_case {
    std::size_t n;
    std::size_t frame_size;
  };
  const size_case cases[] = {{0, 4},   {1, 20},  {15, 20},   {16, 20},    {17, 36},
                             {32, 36}, {33, 52}, {6, 20},    {65520, 65524}, {65521, 65540},
                             {65535, 65540}};
  for (const auto& c : cases) {
    const bytes payload = payload_of(c.n);
    // The cast loses nothing: the largest case, 65535, fits the 16-bit length.
    const bytes frame = build_client_frame(0x42, payload.data(), static_cast<std::uint16_t>(c.n));
    ASSERT_EQ(frame.size(), c.frame_size) << "N = " << c.n;
    // Byte 0 is the origin byte 0x01 in every case, and byte 1 is the command.
    EXPECT_EQ(frame[0], 0x01);
    EXPECT_EQ(frame[1], 0x42);
    // The length field is big-endian and holds the unpadded size: for N = 17 it reads 0x00 0x11,
    // although 32 payload bytes follow.
    EXPECT_EQ(std::size_t{frame[2]} << 8 | frame[3], c.n) << "length field carries N, not P";
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4));
    EXPECT_TRUE(std::all_of(frame.begin() + 4 + static_cast<std::ptrdiff_t>(c.n), frame.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << "padding is zero for N = " << c.n;
  }
}

// With no payload the frame is the header alone, and a null data pointer is accepted when the
// length is 0.
TEST(client_frames, run_data_without_payload_is_four_bytes) {
  EXPECT_EQ(build_client_frame(cmd_run_data, nullptr, 0), (bytes{0x01, 0x0E, 0x00, 0x00}));
}

// Six id bytes give length 6 and are padded with ten zeros to a 20-byte frame.
TEST(client_frames, select_inverter_frame_is_twenty_bytes) {
  const bytes id{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  bytes expected{0x01, 0xFF, 0x00, 0x06, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  expected.resize(20, 0);
  EXPECT_EQ(build_client_frame(cmd_select_inverter, id.data(), 6), expected);
}

// Each wide character becomes one byte, and a character such as é becomes '?'. An empty string and
// a null pointer both yield no bytes.
TEST(client_frames, narrow_serial_takes_one_byte_per_wide_character) {
  EXPECT_EQ(narrow_serial(L"AB12cd"), (bytes{'A', 'B', '1', '2', 'c', 'd'}));
  EXPECT_EQ(narrow_serial(L""), bytes{});
  EXPECT_EQ(narrow_serial(nullptr), bytes{});
  EXPECT_EQ(narrow_serial(L"A\u00e9Z"), (bytes{'A', '?', 'Z'}));
}

// The first assertion checks that no session is published, so this case covers the path where
// there is nowhere to write.
TEST(client_frames, send_frame_without_session_does_nothing) {
  ASSERT_EQ(tls_client, nullptr);
  send_frame(cmd_run_data, nullptr, 0);  // must neither crash nor block
}

// wait_active blocks until the loopback session is active and fails the test otherwise. Each
// send_frame must then arrive as one separate frame, in the order sent.
TEST(client_frames, send_frame_writes_one_frame_into_the_active_session) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  const std::uint8_t percent[] = {0x01, 0xF4};
  send_frame(cmd_run_data, nullptr, 0);
  send_frame(cmd_active_power_limit, percent, 2);
  const auto frames = session.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (bytes{0x01, 0x0E, 0x00, 0x00}));
  EXPECT_EQ(frames[1], build_client_frame(cmd_active_power_limit, percent, 2));
}

// The serial goes out as command 0xFC (252) with its narrowed bytes, padded to 20 like any 6-byte
// payload.
TEST(client_frames, send_wide_string_sends_serial_as_command_252) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  send_wide_string(L"D12345");
  bytes expected{0x01, 0xFC, 0x00, 0x06, 'D', '1', '2', '3', '4', '5'};
  expected.resize(20, 0);
  EXPECT_EQ(session.received(), expected);
}

// The inner block shows that a client paused mid-handshake is published but not active. The lock
// guards tls_client while it is read.
TEST(client_frames, send_frame_during_handshake_is_dropped) {
  // A real client mid-handshake is published but not active.
  {
    test_support::loopback_options options;
    options.publish_during_handshake = true;
    options.start_paused = true;
    test_support::loopback_session session(options);
    const std::lock_guard lock(tls_client_mutex);
    ASSERT_NE(tls_client, nullptr);
    EXPECT_FALSE(tls_client->is_active());
  }
  // Nothing reaches such a client; once it is active the next frame does.
  test_support::counting_channel channel(false);
  send_frame(cmd_run_data, nullptr, 0);
  EXPECT_TRUE(channel.sent().empty()) << "dropped, not handed to an inactive client";
  channel.set_active(true);
  send_frame(cmd_turn_on, nullptr, 0);
  EXPECT_EQ(channel.sent(), (std::vector<bytes>{{0x01, 0x01, 0x00, 0x00}})) << "and not queued either";
}

// After close, the same channel receives nothing more, so the count stays at the one frame sent
// before.
TEST(client_frames, send_frame_after_close_is_dropped) {
  test_support::counting_channel channel(true);
  send_frame(cmd_run_data, nullptr, 0);
  ASSERT_EQ(channel.sent().size(), 1u);
  channel.close();
  send_frame(cmd_run_data, nullptr, 0);
  EXPECT_EQ(channel.sent().size(), 1u) << "a closed client gets nothing more";
}

// Two threads send at once: 200 frames with 1000-byte payloads (1012 bytes each after padding) and
// 200 empty frames. Every received frame must equal one whole frame, so each send is written as a
// single unit.
TEST(client_frames, frames_from_several_threads_never_interleave) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  constexpr int per_thread = 200;
  const bytes big = payload_of(1000);
  std::thread a([&] {
    for (int i = 0; i < per_thread; ++i) send_frame(0x21, big.data(), 1000);
  });
  std::thread b([&] {
    for (int i = 0; i < per_thread; ++i) send_frame(0x22, nullptr, 0);
  });
  a.join();
  b.join();
  const auto frames = session.frames();
  ASSERT_EQ(frames.size(), 2u * per_thread);
  const bytes whole_big = build_client_frame(0x21, big.data(), 1000);
  // Frames are told apart by their command byte; every 0x21 frame must match the full big frame
  // exactly.
  for (const auto& f : frames) {
    if (f[1] == 0x21)
      EXPECT_EQ(f, whole_big);
    else
      EXPECT_EQ(f, (bytes{0x01, 0x22, 0x00, 0x00}));
  }
}

}  // namespace
