/*
 * Produces the JSON bodies for windows the tool opens beside its main window and wraps them as
 * program frames. answer maps a command code to one frame, and the refresh codes carry a 4-byte
 * identifier naming the window to update. system_config and run_data both advance the shared
 * reads_ counter, so each read of either table changes its values. device_info and alarm_list keep
 * no state.
 */
#include "server/window_answers.h"

#include <fmt/format.h>

#include <array>

#include "server/server_frames.h"

namespace sim {

namespace {

// Type bytes of the program frames that carry a table or the alarm list.
constexpr std::uint8_t msg_table = 3;
constexpr std::uint8_t msg_alarms = 6;

constexpr std::uint8_t cmd_read_system_config = 6;
constexpr std::uint8_t cmd_read_alarm_data = 8;
constexpr std::uint8_t cmd_run_data = 14;
constexpr std::uint8_t cmd_device_info = 18;

std::vector<std::uint8_t> message(std::uint8_t type, const std::string& json) {
  // The JSON text's bytes are the payload as they stand, with no terminator.
  return program_frame(type, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
}

// A table row: a number (written with a fraction), with a unit.
std::string number_row(const char* name, double value, const char* unit) {
  // The doubled braces are literal JSON braces in fmt. {:.3f} always writes a fraction, so 230.0
  // becomes 230.000.
  return fmt::format(R"({{"n":"{}","v":{:.3f},"u":"{}"}})", name, value, unit);
}

std::string text_row(const char* name, const std::string& value) {
  // The value goes between quotes unescaped, so it must hold no quote or backslash.
  return fmt::format(R"({{"n":"{}","v":"{}"}})", name, value);
}

std::string flag_row(const char* name, bool value) {
  return fmt::format(R"({{"n":"{}","v":{}}})", name, value ? "true" : "false");
}

// The "i" and "c" members that make a window refreshable (identifier 0: a new window).
std::string refresh_members(std::uint32_t identifier, std::uint8_t command) {
  // For example, identifier 0 with refresh_system_config gives "i":0,"c":112.
  return fmt::format(R"("i":{},"c":{})", identifier, command);
}

}  // namespace

std::string window_answers::system_config(std::uint32_t identifier) {
  // With n = 3, the active power limit is 100 − 3·10 = 70 % and "Export limited" is false because
  // 3 is odd. The limit repeats every 5 reads.
  const unsigned n = ++reads_;
  return fmt::format(
      R"({{"t":"System config",{},"d":{{"Grid":[{},{},{}],"Limits":[{},{},{}],"Reading":[{}]}}}})",
      refresh_members(identifier, refresh_system_config), number_row("Nominal voltage", 230.0, "V"),
      number_row("Nominal frequency", 50.0, "Hz"), text_row("Grid profile", "VDE-AR-N 4105"),
      number_row("Active power limit", 100.0 - (n % 5) * 10.0, "%"), number_row("Reactive power limit", 0.0, "%"),
      flag_row("Export limited", n % 2 == 0), text_row("Read number", std::to_string(n)));
}

std::string window_answers::run_data(std::uint32_t identifier) {
  const unsigned n = ++reads_;
  // With n = 2 the power is 412.5 + 2·23.75 = 460 W, so the current row is 460 / 230 = 2.000 A.
  // "Today" and "Total" grow by 0.05 kWh per read.
  const double power = 412.5 + (n % 9) * 23.75;
  return fmt::format(
      R"({{"t":"Run data",{},"d":{{"AC":[{},{},{},{}],"DC":[{},{}],"Energy":[{},{}],"Status":[{},{}]}}}})",
      refresh_members(identifier, refresh_run_data), number_row("Voltage", 229.5 + (n % 7) * 0.37, "V"),
      number_row("Current", power / 230.0, "A"), number_row("Power", power, "W"),
      number_row("Frequency", 49.98 + (n % 3) * 0.01, "Hz"), number_row("PV1 voltage", 36.2 + (n % 4) * 0.4, "V"),
      number_row("PV1 current", 11.4 + (n % 5) * 0.1, "A"), number_row("Today", 2.75 + n * 0.05, "kWh"),
      number_row("Total", 1834.6 + n * 0.05, "kWh"), number_row("Temperature", 41.0 + (n % 6) * 0.5, "\u00b0C"),
      flag_row("Online", true));
}

std::string window_answers::device_info() {
  // Has no "i" and "c" members, so this window cannot be refreshed, and reads_ is left unchanged.
  return fmt::format(R"({{"t":"Device info","d":{{"Inverter":[{},{},{},{}],"Dongle":[{},{}]}}}})",
                     text_row("Model", "KD-600"), text_row("Serial number", "A12345678-155"),
                     text_row("Firmware", "1.4.2"), text_row("Hardware", "rev C"),
                     text_row("Dongle firmware", "2.0.7"), number_row("Signal", -61.0, "dBm"));
}

std::string window_answers::alarm_list() {
  static constexpr std::array<const char*, 6> texts = {
      "Grid overvoltage", "Grid frequency out of range", "PV input overvoltage",
      "Over temperature", "Insulation fault", "Communication lost"};
  std::string json = "[";
  for (int i = 0; i < 36; ++i) {
    if (i > 0) json += ',';
    // Entry i falls on day 1 + i % 28. Entry 0 is 07:00, the first text, Code 101. Entry 1 is
    // 12:17, the second text, Code 138. The six texts repeat every six entries.
    json += fmt::format(R"({{"m":"2026-12-{:02d} {:02d}:{:02d}","s":"{}","e":"Code {}"}})", 1 + i % 28,
                        (7 + i * 5) % 24, (i * 17) % 60, texts[static_cast<std::size_t>(i) % texts.size()],
                        101 + (i * 37) % 400);
  }
  return json + "]";
}

std::vector<std::vector<std::uint8_t>> window_answers::answer(std::uint8_t code,
                                                              std::span<const std::uint8_t> payload) {
  // Reads the identifier as little-endian; bytes 01 02 00 00 give 513. It is called only after the
  // size check below.
  const auto identifier = [&payload] {
    return static_cast<std::uint32_t>(payload[0]) | static_cast<std::uint32_t>(payload[1]) << 8 |
           static_cast<std::uint32_t>(payload[2]) << 16 | static_cast<std::uint32_t>(payload[3]) << 24;
  };
  switch (code) {
    // The plain read commands pass identifier 0, so the tool opens a new window.
    case cmd_read_system_config: return {message(msg_table, system_config(0))};
    case cmd_run_data: return {message(msg_table, run_data(0))};
    case cmd_device_info: return {message(msg_table, device_info())};
    case cmd_read_alarm_data: return {message(msg_alarms, alarm_list())};
    case refresh_system_config:
      // A refresh needs exactly the 4-byte identifier; any other size produces no frames.
      if (payload.size() != 4) return {};
      return {message(msg_table, system_config(identifier()))};
    case refresh_run_data:
      if (payload.size() != 4) return {};
      return {message(msg_table, run_data(identifier()))};
    default: return {};
  }
}

}  // namespace sim
