// Protects the command handlers' frames (one command per click, the right code for each button),
// the percent boxes' text filter and the power limit payload built from a box's text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "panel/command_buttons.h"
#include "support/loopback_session.h"

namespace {

using test_support::bytes;
using test_support::loopback_session;

// Builds the expected power limit frame: the plain commands' header with 0x02 where they carry
// 0x00, then the high and low payload bytes, zero-padded to 20 bytes in all. For example, code 13
// with "50" gives 01 0D 00 02 01 F4 followed by fourteen zeros.
bytes power_limit_frame(std::uint8_t code, std::uint8_t high, std::uint8_t low) {
  bytes frame{0x01, code, 0x00, 0x02, high, low};
  frame.resize(20, 0);
  return frame;
}

// Searches data_buttons before control_buttons and returns the first entry with that exact label.
// It returns nullptr when no entry matches, which the caller asserts against, so a renamed label
// fails the test instead of being dereferenced.
const command_button* find_button(std::string_view text) {
  for (const auto& b : data_buttons) if (b.text == text) return &b;
  for (const auto& b : control_buttons) if (b.text == text) return &b;
  return nullptr;
}

TEST(command_buttons, each_click_sends_its_command_without_payload) {
  struct button_case {
    const char* text;
    std::uint8_t code;
  };
  // Frames are compared by index with these rows, so the order here must be the order of the
  // clicks below.
  const button_case cases[] = {
      {"Read alarm data", 8},    {"Read system config", 6}, {"Grid profile download", 4},
      {"Firmware info", 12},     {"Set energy", 15},        {"Update dongle", 252},
      {"Firmware update", 9},    {"Change power limit", 10}, {"Grid profile upload", 11},
      {"Run data", 14},          {"Device info", 18},       {"Update dongle BL", 250},
      {"Turn on", 1},            {"Turn off", 2},           {"Restart", 3},
  };
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  for (const auto& c : cases) {
    const auto* button = find_button(c.text);
    ASSERT_NE(button, nullptr) << c.text;
    // The flag passed to on_click makes no difference to what is sent; the Run data test sends
    // once with true and once with false.
    button->on_click(false);
  }
  session.flush();
  const auto frames = session.frames();
  // Exactly one frame per click. A missing or doubled send fails here, before the per-index
  // comparison.
  ASSERT_EQ(frames.size(), std::size(cases));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Commands without a payload are four header bytes with no padding, unlike the 20-byte limit
    // frames.
    EXPECT_EQ(frames[i], (bytes{0x01, cases[i].code, 0x00, 0x00})) << cases[i].text;
  }
}

TEST(command_buttons, run_data_twice_sends_two_frames) {
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  // Both values of the flag send; 0x0E is 14, the Run data code in the table above.
  on_run_data(true);
  on_run_data(false);
  session.flush();
  EXPECT_EQ(session.frames(), (std::vector<bytes>{{0x01, 0x0E, 0x00, 0x00}, {0x01, 0x0E, 0x00, 0x00}}));
}

TEST(limit_boxes, enter_sends_the_percent_as_tenths) {
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  // The active limit goes out with code 13 and the reactive limit with code 17. Traced values:
  // "50" becomes 500 = 0x01F4, "100" becomes 1000 = 0x03E8, "7" becomes 70 = 0x0046, and "055"
  // becomes 550 = 0x0226, so a leading zero is read as decimal.
  EXPECT_TRUE(on_active_power_limit_enter("50"));
  EXPECT_TRUE(on_reactive_power_limit_enter("100"));
  EXPECT_TRUE(on_reactive_power_limit_enter("0"));
  EXPECT_TRUE(on_reactive_power_limit_enter("7"));
  EXPECT_TRUE(on_active_power_limit_enter("055"));
  session.flush();
  EXPECT_EQ(session.frames(), (std::vector<bytes>{power_limit_frame(13, 0x01, 0xF4),
                                                 power_limit_frame(17, 0x03, 0xE8),
                                                 power_limit_frame(17, 0x00, 0x00),
                                                 power_limit_frame(17, 0x00, 0x46),
                                                 power_limit_frame(13, 0x02, 0x26)}));
}

TEST(limit_boxes, enter_in_an_empty_box_sends_nothing_and_returns_true) {
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  // An empty box is not an error: the handlers return true and queue nothing.
  EXPECT_TRUE(on_active_power_limit_enter(""));
  EXPECT_TRUE(on_reactive_power_limit_enter(""));
  on_run_data(false);  // a marker: only this frame arrives
  session.flush();
  EXPECT_EQ(session.frames(), (std::vector<bytes>{{0x01, 0x0E, 0x00, 0x00}}));
}

struct filter_case {
  const char* typed;
  const char* kept;
};

// Only the leading digits are kept ("1a2" gives "1", "abc1" gives ""), at most three of them, and
// any value above 100 becomes "100". For example, "5100" cut to "510" is over 100, so it gives
// "100". Leading zeros stay ("055"), and the bytes of a non-ASCII letter are dropped.
TEST(percent_filter, keeps_at_most_three_digits_and_never_above_100) {
  const filter_case cases[] = {
      {"1005", "100"}, {"5100", "100"}, {"101", "100"}, {"100", "100"}, {"1009", "100"},
      {"12a", "12"},   {"1a2", "1"},    {"a", ""},      {"055", "055"}, {"", ""},
      {"99", "99"},    {"0", "0"},      {"abc1", ""},   {"7-", "7"},    {"\xc3\xa9", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_percent_text(c.typed), c.kept) << "typed: " << c.typed;
  }
}

struct payload_case {
  const char* text;
  std::optional<power_limit_payload> payload;
};

TEST(power_limit_value, is_percent_times_ten_big_endian) {
  const payload_case cases[] = {
      {"50", power_limit_payload{0x01, 0xF4}}, {"100", power_limit_payload{0x03, 0xE8}},
      {"0", power_limit_payload{0x00, 0x00}},  {"7", power_limit_payload{0x00, 0x46}},
      {"055", power_limit_payload{0x02, 0x26}},
      // Only the low 16 bits of N * 10 go out: 6554 * 10 = 65540 = 0x10004.
      {"6554", power_limit_payload{0x00, 0x04}},
  };
  // Comparing the whole optional checks both that a payload is present and what its bytes are.
  for (const auto& c : cases) EXPECT_EQ(power_limit_value(c.text), c.payload) << "text: " << c.text;
}

// A sign, a leading space or a trailing letter yields no payload at all. This differs from
// filter_percent_text, which keeps the leading digits.
TEST(power_limit_value, refuses_empty_and_non_digit_text) {
  for (const char* text : {"", "5a", " 5", "-1", "+7"}) {
    EXPECT_EQ(power_limit_value(text), std::nullopt) << "text: " << text;
  }
}

}  // namespace
