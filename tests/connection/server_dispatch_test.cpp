// Protects what each server frame does: dest-1 frames reach the dongle output as type, length and
// the padded payload area (R + 2 bytes), a failed write keeps the stream in step, dest-0 messages
// run only when their length condition holds (flags, busy, status flag, known-inverter list), and
// other dests and types have no effect.
#include "connection/server_dispatch.h"

#include <gtest/gtest.h>

#include "connection/dongle_updating.h"
#include "connection/dongle_link.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "support/panel_fixture.h"

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;

// Builds a dest-0 frame as the parser reads it: dest byte 0, the type, a big-endian 16-bit length,
// then the payload. For example, type 9 with payload {1} starts 00 09 00 01 01. Dest-0 frames
// carry two length bytes, while the dest-1 frames written by hand below carry one.
bytes program_frame(std::uint8_t type, const bytes& payload) {
  bytes frame{0x00, type, static_cast<std::uint8_t>(payload.size() >> 8),
              static_cast<std::uint8_t>(payload.size() & 0xFF)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  // Zero-fills the payload area up to the size padded_payload_size gives. A frame cut short here
  // would make the parser take the next frame's bytes as padding.
  frame.resize(4 + padded_payload_size(static_cast<std::uint32_t>(payload.size())), 0);
  return frame;
}

// Lets several frames go to the parser in one chunk, so each test also checks that frame
// boundaries are found inside a single buffer.
bytes join_streams(std::initializer_list<bytes> parts) {
  bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// message_accepted decides by type and length alone. Type 0 needs exactly 1 byte, type 2 exactly
// 4, and type 11 takes 0, 6 or 12 but not 5 or 7. The table's types 3 and 5 take any length, from
// 0 up to 9000. Types 1, 10, 13, 200 and 255 are refused at every length tried.
TEST(server_dispatch, length_conditions_decide_which_messages_run) {
  struct accept_case {
    std::uint8_t type;
    std::uint16_t length;
    bool accepted;
  };
  const accept_case cases[] = {
      {0, 1, true},   {0, 0, false},  {0, 2, false},  {1, 1, false},  {2, 4, true},   {2, 3, false},
      {2, 5, false},  {3, 0, true},   {3, 9000, true}, {4, 1, true},  {4, 0, false},  {5, 0, true},
      {6, 17, true},  {7, 30, true},  {8, 2, true},   {9, 1, true},   {9, 2, false},  {10, 1, false},
      {11, 0, true},  {11, 6, true},  {11, 12, true}, {11, 7, false}, {11, 5, false}, {12, 9, true},
      {13, 1, false}, {200, 0, false}, {255, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_accepted(c.type, c.length), c.accepted) << int(c.type) << " / " << c.length;
}

class server_dispatch_view : public ::testing::Test {
 protected:
  // The parser stream, dongle_updating and the known-inverter list are process-wide. Without this
  // reset, a partial frame or flag left by an earlier test would shift or decide this one.
  void SetUp() override {
    create_serial_input();
    reset_server_stream();
    dongle_updating = false;
    known_inverter_ids.clear();
  }
  void TearDown() override { busy_bar->animate(std::chrono::duration<double>::zero()); }

  // Feeds the stream to the process-wide parser as the session does; dest-1 frames are recorded.
  void feed(const bytes& stream) {
    parse_stream_chunk(server_stream, record_output, ui.view(), stream.data(), stream.size());
  }

  test_support::panel_view ui;
  std::vector<bytes> written;
  bool fail_writes = false;
  // prepare_dongle_output runs before the failure check, so its byte count n is always taken. Then
  // fail_writes makes the write report failure, and otherwise the first n bytes of frame are kept.
  dongle_output record_output = [this](std::uint8_t type, std::uint8_t length, std::uint8_t* frame) {
    const std::size_t n = prepare_dongle_output(type, length, frame);
    if (fail_writes) return false;
    written.emplace_back(frame, frame + n);
    return true;
  };
};

// Three dest-1 frames arrive in one chunk. Length 0 gives 2 bytes (type, length). Length 1 comes
// with 16 payload bytes and gives 18. Length 20 comes with 32 bytes and gives 34, so the whole
// padded area goes out, not just the stated 20.
TEST_F(server_dispatch_view, dongle_frames_reach_the_dongle_as_r_plus_2_bytes) {
  bytes twenty{0x01, 0x33, 20};
  for (int i = 0; i < 32; ++i) twenty.push_back(static_cast<std::uint8_t>(0x80 + i));
  feed(join_streams({{0x01, 0x07, 0x00}, {0x01, 0x09, 0x01, 0xAB}, bytes(15, 0), twenty}));
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], (bytes{0x07, 0x00}));
  bytes one{0x09, 0x01, 0xAB};
  one.resize(18, 0);
  EXPECT_EQ(written[1], one);
  ASSERT_EQ(written[2].size(), 34u);
  // The written frame is the input minus its dest byte: 0x33, 20, then all 32 bytes, including the
  // 12 past the stated length.
  EXPECT_EQ(written[2], bytes(twenty.begin() + 1, twenty.end()));
}

// After the failed write, the next chunk must start on a frame boundary. It holds a dest-1 frame
// (type 5, one byte, 16-byte area) and then a type-9 frame. If the stream had lost step, the
// type-9 frame would not be found and dongle_updating would stay false.
TEST_F(server_dispatch_view, failed_dongle_write_keeps_the_stream_in_step) {
  fail_writes = true;
  feed({0x01, 0x07, 0x00});
  EXPECT_EQ(server_stream.buffer, nullptr) << "the failed frame's buffer was released";
  fail_writes = false;
  feed(join_streams({{0x01, 0x05, 0x01, 0xEE}, bytes(15, 0), program_frame(9, {1})}));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0][0], 0x05);
  EXPECT_TRUE(dongle_updating);
}

// Lengths 0 and 2 are fed first. The 50 ms pump gives the UI thread time to show "Turn on" if
// either had been acted on.
TEST_F(server_dispatch_view, control_flags_rebuild_the_controls_only_with_one_byte) {
  feed(program_frame(0, {}));
  feed(program_frame(0, {0x1F, 0x00}));
  ui.pump_for(50ms);
  EXPECT_FALSE(ui.shown("Turn on")) << "lengths other than 1 are dropped";
  feed(program_frame(0, {0x1F}));
  EXPECT_TRUE(ui.pump_until([&] { return ui.shown("Turn on"); }));
}

// Payload 1 starts the bar and a repeat of it changes nothing. A two-byte payload is dropped by
// its length. A single byte other than 1, here 2, stops the bar.
TEST_F(server_dispatch_view, busy_message_starts_and_stops_the_busy_bar) {
  feed(program_frame(4, {1}));
  ui.pump_for(20ms);
  EXPECT_TRUE(busy_bar->is_animating());
  feed(program_frame(4, {1}));
  ui.pump_for(20ms);
  EXPECT_TRUE(busy_bar->is_animating()) << "a second start changes nothing";
  feed(program_frame(4, {0, 0}));
  ui.pump_for(20ms);
  EXPECT_TRUE(busy_bar->is_animating()) << "two bytes are dropped";
  feed(program_frame(4, {2}));
  ui.pump_for(20ms);
  EXPECT_FALSE(busy_bar->is_animating()) << "any byte but 1 stops it";
}

// A non-zero byte (7) sets the flag and a single 0 clears it. The two-byte payload is refused by
// length, so it leaves the flag set.
TEST_F(server_dispatch_view, status_flag_sets_dongle_updating) {
  feed(program_frame(9, {7}));
  EXPECT_TRUE(dongle_updating);
  feed(program_frame(9, {0, 0}));
  EXPECT_TRUE(dongle_updating) << "two bytes are dropped";
  feed(program_frame(9, {0}));
  EXPECT_FALSE(dongle_updating);
}

// Twelve bytes give two 6-byte ids, taken in order. The list changes only once the UI thread is
// pumped. A 7-byte list is refused and keeps the old ids, while an empty list clears them.
TEST_F(server_dispatch_view, inverter_list_replaces_known_ids_on_the_ui_thread) {
  const bytes two{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
  feed(program_frame(11, two));
  EXPECT_TRUE(known_inverter_ids.empty()) << "not before the UI thread runs";
  ui.pump_for(10ms);
  ASSERT_EQ(known_inverter_ids.size(), 2u);
  EXPECT_EQ(known_inverter_ids[0], (inverter_id{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8}));
  EXPECT_EQ(known_inverter_ids[1], (inverter_id{0x12, 0x34, 0x56, 0x78, 0x90, 0x12}));
  feed(program_frame(11, bytes(7, 0x55)));
  ui.pump_for(10ms);
  EXPECT_EQ(known_inverter_ids.size(), 2u) << "7 bytes are no whole number of ids";
  feed(program_frame(11, {}));
  ui.pump_for(10ms);
  EXPECT_TRUE(known_inverter_ids.empty()) << "an empty list empties it";
}

// The dest-2 header 02 00 05 is padded out to 19 bytes, and an unknown type-10 frame follows.
// Neither writes nor shows anything. The type-9 frame after them still sets dongle_updating, which
// proves both were skipped by their full size.
TEST_F(server_dispatch_view, other_dests_and_unknown_types_have_no_effect) {
  bytes stream{0x02, 0x00, 0x05};
  stream.resize(19, 0x01);
  const auto unknown = program_frame(10, {1});
  stream.insert(stream.end(), unknown.begin(), unknown.end());
  const auto flag = program_frame(9, {1});
  stream.insert(stream.end(), flag.begin(), flag.end());
  feed(stream);
  ui.pump_for(20ms);
  EXPECT_TRUE(written.empty());
  EXPECT_FALSE(ui.shown("Turn on"));
  EXPECT_TRUE(dongle_updating) << "the frame after them was read in step";
}

}  // namespace
