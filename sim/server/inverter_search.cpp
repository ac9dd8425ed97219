#include "server/inverter_search.h"

namespace sim {

namespace {

constexpr std::uint8_t cmd_search = 247;

}  // namespace

std::vector<std::string> inverter_search_answer(std::uint8_t code, std::span<const std::uint8_t> payload) {
  if (code != cmd_search || payload.size() != 1 || payload[0] != 1) return {};
  return {
      "message 12",                       // the search has started
      "wait 700",
      "message 12 2822064298e8 526f6f66",  // symbol serial A12345678-155, named "Roof"
      "wait 700",
      "message 12 123456789012",          // decimal serial 123456789012
      "wait 700",
      "message 12 200000000001",          // listed in hexadecimal: 200000000001
  };
}

}  // namespace sim
