// Protects the stand-in server's window answers: which commands open a table or an alarm list,
// that the refresh commands answer with the window's identifier and changed values, and that the
// texts are what the tool's readers take.
#include "server/window_answers.h"

#include <gtest/gtest.h>

#include "panel/server_windows/alarm_list.h"
#include "panel/server_windows/table_message.h"

namespace {

// The one frame of an answer: its type and payload (0xFF and empty when not exactly one frame).
std::pair<std::uint8_t, std::vector<std::uint8_t>> only_frame(const std::vector<std::vector<std::uint8_t>>& frames) {
  if (frames.size() != 1 || frames[0].size() < 4 || frames[0][0] != 0) return {0xFF, {}};
  const std::size_t length = static_cast<std::size_t>(frames[0][2]) << 8 | frames[0][3];
  return {frames[0][1], {frames[0].begin() + 4, frames[0].begin() + 4 + static_cast<std::ptrdiff_t>(length)}};
}

std::string value_of(const table_message& m, const std::string& name) {
  for (const auto& s : m.sections)
    for (const auto& r : s.rows)
      if (r.name == name) return r.value;
  return "<none>";
}

TEST(window_answers, tables_for_the_data_commands_and_an_alarm_list_for_alarm_data) {
  struct answer_case {
    std::uint8_t command;
    const char* title;
    std::optional<std::uint8_t> refresh;
  };
  const answer_case cases[] = {{6, "System config", sim::refresh_system_config},
                               {14, "Run data", sim::refresh_run_data},
                               {18, "Device info", std::nullopt}};
  sim::window_answers answers;
  for (const auto& c : cases) {
    const auto [type, payload] = only_frame(answers.answer(c.command, {}));
    ASSERT_EQ(type, 3) << int(c.command);
    const auto message = read_table_message(payload.data(), static_cast<std::uint16_t>(payload.size()));
    ASSERT_TRUE(message.has_value()) << int(c.command);
    EXPECT_EQ(message->title, c.title);
    EXPECT_EQ(message->identifier, 0u);
    EXPECT_EQ(message->refresh_command, c.refresh);
    EXPECT_GE(message->sections.size(), 2u);
  }
  const auto [type, payload] = only_frame(answers.answer(8, {}));
  ASSERT_EQ(type, 6);
  const auto rows = read_alarm_list(payload.data(), static_cast<std::uint16_t>(payload.size()));
  ASSERT_TRUE(rows.has_value());
  EXPECT_GE(rows->size(), 24u);
  for (std::uint8_t other : {1, 2, 9, 13, 252, 253}) EXPECT_TRUE(answers.answer(other, {}).empty()) << int(other);
}

TEST(window_answers, a_refresh_updates_the_named_window_with_changed_values) {
  sim::window_answers answers;
  const std::uint8_t id[4] = {0x78, 0x56, 0x34, 0x12};
  for (const std::uint8_t refresh : {sim::refresh_system_config, sim::refresh_run_data}) {
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i) {
      const auto [type, payload] = only_frame(answers.answer(refresh, id));
      ASSERT_EQ(type, 3);
      const auto message = read_table_message(payload.data(), static_cast<std::uint16_t>(payload.size()));
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(message->identifier, 0x12345678u);
      EXPECT_EQ(message->refresh_command, refresh);
      seen.push_back(value_of(*message, refresh == sim::refresh_run_data ? "Power" : "Read number"));
    }
    EXPECT_NE(seen[0], seen[1]) << "the values change";
    EXPECT_TRUE(answers.answer(refresh, std::span(id, 3)).empty()) << "an identifier is 4 bytes";
  }
}

}  // namespace
