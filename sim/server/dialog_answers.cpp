/*
 * Answers the three dialog-opening commands with fixed server messages and turns the dialogs'
 * answer frames into hex log lines. The texts are JSON and go out as program frames of the choice,
 * input-request and server-text types.
 */
#include "server/dialog_answers.h"

#include <string_view>

#include "common/hex.h"
#include "server/server_frames.h"

namespace sim {

namespace {

constexpr std::uint8_t change_power_limit = 10;
constexpr std::uint8_t firmware_info = 12;
constexpr std::uint8_t set_energy = 15;
constexpr std::uint8_t msg_server_text = 2;
constexpr std::uint8_t msg_choice = 5;
constexpr std::uint8_t msg_input_request = 8;
constexpr std::uint16_t firmware_notice_code = 1;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> dialog_for_command(const client_frame_seen& frame) {
  if (!frame.payload.empty()) return std::nullopt;
  switch (frame.code) {
    case change_power_limit: {
      auto payload = bytes_of(
          R"({"d":"Choose the active power limit of the inverter.",)"
          R"("w":"The inverter's output changes at once. Continue?",)"
          R"("a":[{"i":100,"d":"100 %"},{"i":80,"d":"80 %"},{"i":60,"d":"60 %"},{"i":30,"d":"30 %"}]})");
      // The choice payload starts with the answer code 0x30, ahead of the JSON. The input request
      // instead names its answer code inside the JSON, as "c":49, which is 0x31.
      payload.insert(payload.begin(), power_choice_answer);
      return program_frame(msg_choice, payload);
    }
    case set_energy: {
      const auto payload = bytes_of(
          R"({"c":49,"q":[{"n":true,"q":"Energy to set, in kWh:"},{"n":false,"q":"A note for the inverter's log:"}]})");
      return program_frame(msg_input_request, payload);
    }
    case firmware_info: {
      const std::uint8_t payload[4] = {firmware_notice_code >> 8, firmware_notice_code & 0xFF, 0, 0};
      return program_frame(msg_server_text, payload);
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> answer_log_line(const client_frame_seen& frame) {
  if (frame.code != power_choice_answer && frame.code != energy_answer) return std::nullopt;
  const std::size_t size = frame.payload.size();
  std::vector<std::uint8_t> whole = {0x01, frame.code, static_cast<std::uint8_t>(size >> 8),
                                     static_cast<std::uint8_t>(size & 0xFF)};
  whole.insert(whole.end(), frame.payload.begin(), frame.payload.end());
  // The frame is rebuilt with zero padding up to a multiple of 16, so 3 payload bytes give a
  // 20-byte frame; padding_zero flags a received padding that was not all zero.
  whole.resize(4 + (size + 15) / 16 * 16, 0);
  return "answer " + to_hex(whole) + (frame.padding_zero ? "" : " bad-padding");
}

}  // namespace sim
