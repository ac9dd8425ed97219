// Protects the cutting of the server's byte stream into frames: sizes from the dest byte and the
// length field, byte-exact results whatever the chunking, the padding rule, reset between sessions,
// and the oversized dest-0 frame that is consumed without being stored or handed over.
#include "protocol/server_stream.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using bytes = std::vector<std::uint8_t>;

// Records one frame as the handler saw it: the dest, the type, the raw length byte, the decoded
// size, and the whole payload area.
struct cut_frame {
  std::uint8_t dest, type, length_byte;
  std::uint16_t size;
  bytes area;  // the payload area, padding included
  bool operator==(const cut_frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const cut_frame& f) {
  return out << "{dest " << int(f.dest) << " type " << int(f.type) << " size " << f.size << " area "
             << f.area.size() << "}";
}

// Feeds the stream in chunks ending at each split offset, then the rest, keeping one state across
// all calls. Splits must be ascending and inside the stream. Every frame handed over is recorded.
std::vector<cut_frame> cut(const bytes& stream, const std::vector<std::size_t>& splits = {}) {
  server_stream_state state;
  std::vector<cut_frame> frames;
  // Copies capacity bytes starting two past the buffer start, so each record survives the buffer
  // being released later.
  const frame_handler record = [&](server_stream_state& s) {
    EXPECT_EQ(s.state, stream_position::done);
    frames.push_back({s.dest, s.type, s.length_byte, s.size,
                      bytes(s.buffer.get() + 2, s.buffer.get() + 2 + s.capacity)});
  };
  std::size_t from = 0;
  for (std::size_t to : splits) {
    cut_server_stream(state, stream.data() + from, to - from, record);
    from = to;
  }
  cut_server_stream(state, stream.data() + from, stream.size() - from, record);
  return frames;
}

// Builds n bytes counting up from first and wrapping at 256.
bytes area(std::size_t n, std::uint8_t first = 0x10) {
  bytes a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<std::uint8_t>(first + i);
  return a;
}

bytes join(std::initializer_list<bytes> parts) {
  bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct stream_case {
  const char* what;
  bytes stream;
  std::vector<cut_frame> frames;
};

// Lists hand-made streams with their expected cuts. Dest 0 has a two-byte big-endian length and
// any other dest a one-byte length. A non-empty payload is padded to a multiple of 16, and an
// empty one has no area. For example, dest 2 with length 5 takes 3 + 16 bytes, so the next frame
// starts at byte 19.
std::vector<stream_case> stream_cases() {
  return {
      {"control flags of length 0", {0x00, 0x00, 0x00, 0x00}, {{0, 0, 0, 0, {}}}},
      {"dongle frame of length 0", {0x01, 0x07, 0x00}, {{1, 7, 0, 0, {}}}},
      {"dongle frame of length 1 is 3 + 16 bytes", join({{0x01, 0x05, 0x01}, area(16)}),
       {{1, 5, 1, 1, area(16)}}},
      {"dest-0 frame of length 17 is 4 + 32 bytes", join({{0x00, 0x03, 0x00, 0x11}, area(32)}),
       {{0, 3, 0x11, 17, area(32)}}},
      {"dest 2 with length 5 is consumed by its one-byte length",
       join({{0x02, 0x09, 0x05}, area(16), {0x00, 0x00, 0x00, 0x01, 0x1F}, bytes(15, 0)}),
       {{2, 9, 5, 5, area(16)}, {0, 0, 1, 1, join({{0x1F}, bytes(15, 0)})}}},
      {"dongle frame of length 255 has a 256-byte area", join({{0x01, 0x02, 0xFF}, area(256)}),
       {{1, 2, 0xFF, 255, area(256)}}},
      {"two-byte length is big-endian", join({{0x00, 0x06, 0x01, 0x02}, area(0x110)}),
       {{0, 6, 0x02, 0x102, area(0x110)}}},
      {"frames follow each other",
       join({{0x00, 0x04, 0x00, 0x01, 0x01}, bytes(15, 0), {0x01, 0x07, 0x00}, {0x00, 0x0B, 0x00, 0x00}}),
       {{0, 4, 1, 1, join({{0x01}, bytes(15, 0)})}, {1, 7, 0, 0, {}}, {0, 11, 0, 0, {}}}},
  };
}

// Each stream must cut the same way in one chunk, when split once at every offset, and when fed
// one byte at a time, so no state is lost at a chunk boundary.
TEST(server_stream, cuts_every_listed_stream_the_same_at_every_split_point) {
  for (const auto& c : stream_cases()) {
    EXPECT_EQ(cut(c.stream), c.frames) << c.what;
    for (std::size_t split = 1; split < c.stream.size(); ++split)
      EXPECT_EQ(cut(c.stream, {split}), c.frames) << c.what << ", split at " << split;
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < c.stream.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(cut(c.stream, every_byte), c.frames) << c.what << ", one byte at a time";
  }
}

// The empty dongle frame is complete after 3 bytes and is handed over at once. Its buffer is kept
// until the next frame's first byte arrives, which moves the state to type and frees the buffer.
TEST(server_stream, hands_a_frame_over_before_the_next_byte_is_read) {
  server_stream_state state;
  const bytes stream{0x01, 0x07, 0x00, 0x00};
  int frames = 0;
  cut_server_stream(state, stream.data(), 3, [&](server_stream_state&) { ++frames; });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(state.state, stream_position::done);
  EXPECT_NE(state.buffer, nullptr) << "the buffer lives until the next byte";
  cut_server_stream(state, stream.data() + 3, 1, [&](server_stream_state&) { ++frames; });
  EXPECT_EQ(state.state, stream_position::type);
  EXPECT_EQ(state.buffer, nullptr) << "the next frame's first byte released it";
}

// Resetting the buffer inside the handler must not disturb the cutting: the next frame still
// begins at the right byte.
TEST(server_stream, a_handler_may_release_the_buffer) {
  server_stream_state state;
  const bytes stream = join({{0x01, 0x07, 0x01}, area(16), {0x01, 0x08, 0x00}});
  std::vector<std::uint8_t> types;
  cut_server_stream(state, stream.data(), stream.size(), [&](server_stream_state& s) {
    types.push_back(s.type);
    s.buffer.reset();  // as a failed dongle write does
  });
  EXPECT_EQ(types, (std::vector<std::uint8_t>{7, 8})) << "the stream stays in step";
}

// Six bytes of a dest-0 frame declaring 32 (0x20) bytes stop mid-payload. After the reset the
// leftovers are gone, and the next byte is read as a dest rather than as payload.
TEST(server_stream, reset_discards_a_cut_off_frame) {
  server_stream_state state;
  const bytes partial{0x00, 0x03, 0x00, 0x20, 0xAA, 0xBB};
  int frames = 0;
  cut_server_stream(state, partial.data(), partial.size(), [&](server_stream_state&) { ++frames; });
  reset_stream_state(state);
  EXPECT_EQ(state.state, stream_position::dest);
  EXPECT_EQ(state.buffer, nullptr);
  const bytes next{0x01, 0x07, 0x00};
  std::uint8_t dest = 0xEE;
  cut_server_stream(state, next.data(), next.size(), [&](server_stream_state& s) {
    ++frames;
    dest = s.dest;
  });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(dest, 1) << "the new session's first byte is a dest byte";
}

// Declared lengths above 65520 pad to a 65536-byte area, which is read and skipped with no frame
// recorded. The following frame starts at byte 65540 and must still cut correctly at every split,
// including splits around that boundary.
TEST(server_stream, oversized_program_frame_is_consumed_without_being_handed_over) {
  const bytes follow = join({{0x00, 0x00, 0x00, 0x01, 0x1F}, bytes(15, 0)});
  const cut_frame follow_frame{0, 0, 1, 1, join({{0x1F}, bytes(15, 0)})};
  for (const std::uint16_t declared : {std::uint16_t{65521}, std::uint16_t{65535}}) {
    const bytes stream = join({{0x00, 0x03, static_cast<std::uint8_t>(declared >> 8),
                                static_cast<std::uint8_t>(declared & 0xFF)},
                               bytes(65536, 0x5A), follow});
    EXPECT_EQ(stream.size(), 4 + 65536 + follow.size());
    const std::vector<cut_frame> expected{follow_frame};
    EXPECT_EQ(cut(stream), expected) << declared;
    for (std::size_t split : {1, 3, 4, 5, 100, 65539, 65540, 65541, 65542, 65543})
      EXPECT_EQ(cut(stream, {split}), expected) << declared << " split at " << split;
  }
  // 65520 still fits: handed over whole.
  const bytes largest = join({{0x00, 0x03, 0xFF, 0xF0}, area(65520)});
  // At 65520 the payload is the largest that is handed over. It is already a multiple of 16, so
  // the frame is 4 + 65520 bytes with no padding.
  const auto frames = cut(largest);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size, 65520);
  EXPECT_EQ(frames[0].area, area(65520));
}

// server_frame_size counts bytes on the wire: the header (4 for dest 0, 3 otherwise) plus the
// padded payload. For dest 1 with length 20, the payload pads to 32, giving 35.
TEST(server_stream, frame_sizes_follow_dest_and_padding) {
  struct size_case {
    std::uint8_t dest;
    std::uint32_t length, stream_bytes;
  };
  const size_case cases[] = {{0, 0, 4},  {0, 1, 20},  {0, 16, 20},   {0, 17, 36},    {0, 65520, 65524},
                             {1, 0, 3},  {1, 1, 19},  {1, 20, 35},   {1, 255, 259},  {2, 5, 19}};
  for (const auto& c : cases) EXPECT_EQ(server_frame_size(c.dest, c.length), c.stream_bytes);
}

// Generates 3000 random frames and leaves the rare oversized dest-0 frames out of the expected
// list. The stream must cut to exactly the generated frames in one chunk, then again under 50
// random chunkings.
TEST(server_stream, random_chunking_of_a_long_stream_matches_one_chunk) {
  std::mt19937 random(20261215);
  bytes stream;
  std::vector<cut_frame> generated;
  for (int i = 0; i < 3000; ++i) {
    const int pick = static_cast<int>(random() % 20);
    // Picks 0 to 8 give dest 0 and picks 9 to 17 give dest 1 (9 in 20 each); picks 18 and 19 give
    // a dest from 2 to 251.
    const std::uint8_t dest = pick < 9 ? 0 : pick < 18 ? 1 : static_cast<std::uint8_t>(2 + random() % 250);
    const std::uint8_t type = static_cast<std::uint8_t>(random());
    // Dest-0 lengths are mostly under 40, with one in eight up to 2999. Other dests use the
    // one-byte length, so 0 to 255.
    std::uint32_t length = dest == 0 ? (random() % 8 == 0 ? random() % 3000 : random() % 40) : random() % 256;
    // Adding 0 to 14 gives 65521 to 65535, all above the largest payload that is handed over.
    if (dest == 0 && random() % 500 == 0) length = 65521 + random() % 15;  // oversized: dropped
    const std::uint32_t padded = padded_payload_size(length);
    bytes frame{dest, type};
    if (dest == 0) frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length & 0xFF));
    bytes payload(padded);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    frame.insert(frame.end(), payload.begin(), payload.end());
    stream.insert(stream.end(), frame.begin(), frame.end());
    // Records the padded payload as the area, matching what the handler in cut copies.
    if (!(dest == 0 && length > largest_program_payload))
      generated.push_back({dest, type, static_cast<std::uint8_t>(length & 0xFF),
                           static_cast<std::uint16_t>(length), payload});
  }
  const auto whole = cut(stream);
  ASSERT_EQ(whole, generated);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::size_t> splits;
    std::size_t at = 0;
    for (;;) {
      // Even rounds use chunks of 1 to 7 bytes and odd rounds chunks of up to 5000, so both
      // byte-level cuts and cuts spanning whole frames are tried.
      at += 1 + random() % (round % 2 == 0 ? 7 : 5000);
      if (at >= stream.size()) break;
      splits.push_back(at);
    }
    ASSERT_EQ(cut(stream, splits), whole) << "round " << round;
  }
}

}  // namespace
