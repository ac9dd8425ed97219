#pragma once
// The stand-in server's answers that open windows beside the tool's main window: table messages
// for "Read system config" (6), "Run data" (14) and "Device info" (18), whose first two carry a
// refresh command that the server answers by updating the window in place with changed values,
// and an alarm list for "Read alarm data" (8).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The refresh commands that the server chooses for its refreshable tables.
inline constexpr std::uint8_t refresh_system_config = 0x70;
inline constexpr std::uint8_t refresh_run_data = 0x71;

class window_answers {
 public:
  // The frames to send in answer to a client frame; none for commands these answers do not cover
  // (and for a refresh whose payload is not a 4-byte identifier).
  std::vector<std::vector<std::uint8_t>> answer(std::uint8_t code, std::span<const std::uint8_t> payload);

  // The JSON texts, for tests: identifier 0 opens a new window.
  std::string system_config(std::uint32_t identifier);
  std::string run_data(std::uint32_t identifier);
  static std::string device_info();
  static std::string alarm_list();

 private:
  unsigned reads_ = 0;  // how many tables were sent: the values change with it
};

}  // namespace sim
